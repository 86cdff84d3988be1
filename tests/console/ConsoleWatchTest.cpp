// postlark-check --watch end to end: the real program idling on a real
// Dovecot's IMAP INBOX, a delivery while it idles, and SIGTERM.
#include "servers/DovecotServer.h"
#include "support/BackgroundProcess.h"
#include "support/DesktopDriver.h"
#include "support/ProcessRun.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;

const std::string kProgram = POSTLARK_CHECK_PATH;

std::string ReadLog(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ConsoleWatchTest, ADeliveryWhileIdlingIsPrintedAndSigtermEndsTheWatch)
{
    CTempHome home;
    CDovecotServer dovecot;
    dovecot.EnableImap();
    std::string error;
    ASSERT_TRUE(dovecot.Start("bob", "s3cret", error)) << error;
    ASSERT_TRUE(dovecot.Deliver("From: ann@example.org\r\nSubject: before\r\n\r\nhi\r\n", error))
        << error;
    const CProcessResult added =
        RunProcess(kProgram,
                   {"--add-account", "Box", "127.0.0.1", std::to_string(dovecot.ImapPort()), "bob",
                    "--protocol", "imap", "--security", "none"},
                   "s3cret\n");
    ASSERT_EQ(added.nExitCode, 0) << added.strErr;

    const std::string log = home.Root() + "/watch.log";
    CBackgroundProcess watch;
    ASSERT_TRUE(watch.Start(kProgram, {"--watch"}, log));
    // The first check lists what is there; then the account idles.
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [&] { return ReadLog(log).find("postlark-check: Box: idling\n") != std::string::npos; },
        30s))
        << ReadLog(log);
    EXPECT_NE(ReadLog(log).find("Box: 1 new\n"), std::string::npos) << ReadLog(log);
    EXPECT_NE(ReadLog(log).find(" before\n"), std::string::npos) << ReadLog(log);

    ASSERT_TRUE(dovecot.Deliver("From: ben@example.org\r\nSubject: during\r\n\r\nhi\r\n", error))
        << error;
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [&] { return ReadLog(log).find(" during\n") != std::string::npos; }, 30s))
        << "the delivery was not printed: " << ReadLog(log);
    const std::string text = ReadLog(log);
    EXPECT_EQ(text.find(" before\n"), text.rfind(" before\n"))
        << "only the new one the second time";

    watch.Stop();
    EXPECT_EQ(watch.EndingSignal(), 0) << "SIGTERM ends the watch, not the process";
    EXPECT_EQ(watch.ExitCode(), 0);
}

} // namespace
