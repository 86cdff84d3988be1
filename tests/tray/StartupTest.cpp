#include "settings/AutostartEntry.h"
#include "support/ProcessRun.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The real program, started as a user would: arguments that must end it
// before anything starts. No display is offered, so a program that went on
// to start the tray would fail differently.
class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ASSERT_TRUE(CAutostartEntry::PrepareFolder());
        ASSERT_TRUE(CAutostartEntry::Write(POSTLARK_PATH));
        ASSERT_TRUE(CAutostartEntry::Exists());
    }

    bool StoreExists() const { return std::filesystem::exists(m_home.ConfigHome() + "/postlark"); }

    CTempHome m_home;
};

class UninstallTest : public StartupTest, public ::testing::WithParamInterface<const char*>
{};

TEST_P(UninstallTest, RemovesTheAutostartEntryAndStartsNothing)
{
    const CProcessResult result = RunProcess(POSTLARK_PATH, {GetParam()});
    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_FALSE(CAutostartEntry::Exists());
    EXPECT_EQ(result.strOut, "");
    EXPECT_EQ(result.strErr, "");
    EXPECT_FALSE(StoreExists());

    // Again, with nothing left to remove: the same quiet end.
    const CProcessResult again = RunProcess(POSTLARK_PATH, {GetParam()});
    EXPECT_EQ(again.nExitCode, 0);
    EXPECT_EQ(again.strErr, "");
}

INSTANTIATE_TEST_SUITE_P(Spellings, UninstallTest,
                         ::testing::Values("/uninstall", "  /UNINSTALL  ", "\t/UnInstall\n"));

class TwoArgumentsTest : public StartupTest,
                         public ::testing::WithParamInterface<std::vector<std::string>>
{};

TEST_P(TwoArgumentsTest, EndAtOnceAndChangeNothing)
{
    const CProcessResult result = RunProcess(POSTLARK_PATH, GetParam());
    EXPECT_EQ(result.nExitCode, 2) << result.strErr;
    EXPECT_TRUE(CAutostartEntry::Exists());
    EXPECT_FALSE(StoreExists());
    EXPECT_EQ(result.strOut, "");
}

INSTANTIATE_TEST_SUITE_P(Arguments, TwoArgumentsTest,
                         ::testing::Values(std::vector<std::string>{"/uninstall", "/uninstall"},
                                           std::vector<std::string>{"a", "b"},
                                           std::vector<std::string>{"--help", "x", "y"}));

TEST_F(StartupTest, HelpAndVersionPrintAndEnd)
{
    const CProcessResult version = RunProcess(POSTLARK_PATH, {"--version"});
    EXPECT_EQ(version.nExitCode, 0);
    EXPECT_EQ(version.strOut, std::string("postlark ") + POSTLARK_VERSION + "\n");

    const CProcessResult help = RunProcess(POSTLARK_PATH, {"--help"});
    EXPECT_EQ(help.nExitCode, 0);
    EXPECT_NE(help.strOut.find("/uninstall"), std::string::npos) << help.strOut;
    EXPECT_TRUE(CAutostartEntry::Exists());
    EXPECT_FALSE(StoreExists());
}

// A running instance holds the lock in the runtime folder (here the test,
// which answers no one): the arguments that print or uninstall are done by
// the new start itself, never handed over, whatever runs already.
TEST_F(StartupTest, ArgumentsAreDoneWithoutAskingARunningInstance)
{
    const std::string runtime = m_home.Root() + "/run";
    std::filesystem::create_directories(runtime);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const int lock =
        ::open((runtime + "/postlark.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    const CProcessResult version = RunProcess(POSTLARK_PATH, {"--version"});
    EXPECT_EQ(version.nExitCode, 0);
    EXPECT_EQ(version.strOut, std::string("postlark ") + POSTLARK_VERSION + "\n");
    EXPECT_EQ(version.strErr, "");
    const CProcessResult help = RunProcess(POSTLARK_PATH, {"-h"});
    EXPECT_EQ(help.nExitCode, 0);
    EXPECT_NE(help.strOut.find("/uninstall"), std::string::npos);
    EXPECT_EQ(help.strErr, "");
    const CProcessResult uninstall = RunProcess(POSTLARK_PATH, {"/uninstall"});
    EXPECT_EQ(uninstall.nExitCode, 0);
    EXPECT_EQ(uninstall.strErr, "");
    EXPECT_FALSE(CAutostartEntry::Exists());

    ::close(lock);
    ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
