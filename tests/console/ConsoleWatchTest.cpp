// postlark-check --watch end to end: the real program idling on a real
// Dovecot's IMAP INBOX, a delivery while it idles, and SIGTERM; and SIGINT
// or SIGTERM while a server holds a check up.
#include "console/CheckProgram.h"
#include "servers/DovecotServer.h"
#include "servers/ScriptedLineServer.h"
#include "settings/Options.h"
#include "support/BackgroundProcess.h"
#include "support/DesktopDriver.h"
#include "support/ProcessRun.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;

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

    // One SIGTERM: a second one that comes while the watch is ending takes
    // its default action, as a second Ctrl+C does (CBackgroundProcess::Stop
    // sends two, to the process and to its group).
    ASSERT_EQ(kill(watch.Pid(), SIGTERM), 0);
    ASSERT_TRUE(watch.WaitForExit(20s)) << "SIGTERM did not end the watch";
    EXPECT_EQ(watch.EndingSignal(), 0) << "SIGTERM ends the watch, not the process";
    EXPECT_EQ(watch.ExitCode(), 0);
}

// A server that takes the connection and then never answers (here after
// USER), with no time-out set, so that nothing but the signal can end the
// check. Under --watch, SIGINT and SIGTERM stop the running check as Stop
// does: it says so, and the program ends with 0 as a watch does. A single
// check ends by the signal itself, as any program does.
TEST(ConsoleInterruptTest, ASignalEndsACheckThatAServerHoldsUp)
{
    struct Case
    {
        int signal;
        bool watch;
    };
    for (const Case& c :
         {Case{SIGINT, true}, Case{SIGTERM, true}, Case{SIGINT, false}, Case{SIGTERM, false}}) {
        SCOPED_TRACE(std::string(c.watch ? "--watch, " : "single check, ") +
                     (c.signal == SIGINT ? "SIGINT" : "SIGTERM"));
        CTempHome home;
        COptions options;
        options.m_timeout = 0; // no time-out: the server could hold the check for ever
        options.Save();        // false for the autostart entry it does not write; stored
        CScriptedLineServer server({Server("+OK ready\r\n"), Client("USER u\r\n"), Stall()});
        const CProcessResult added = RunProcess(
            kProgram, {"--add-account", "Box", "127.0.0.1", std::to_string(server.Port()), "u"},
            "p\n");
        ASSERT_EQ(added.nExitCode, 0) << added.strErr;

        const std::string log = home.Root() + "/check.log";
        CBackgroundProcess check;
        ASSERT_TRUE(check.Start(
            kProgram, c.watch ? std::vector<std::string>{"--watch"} : std::vector<std::string>{},
            log));
        ASSERT_TRUE(server.WaitForCommand("USER u\r\n")) << "the check is held up";
        ASSERT_EQ(kill(check.Pid(), c.signal), 0);
        ASSERT_TRUE(check.WaitForExit(20s)) << "the signal did not end the check";
        if (c.watch) {
            EXPECT_EQ(check.EndingSignal(), 0) << "the watch ends, not the process";
            EXPECT_EQ(check.ExitCode(), 0);
            const std::string text = ReadLog(log);
            const std::size_t line = text.find("Box: ");
            ASSERT_NE(line, std::string::npos) << text;
            EXPECT_NE(text.find("(check stopped)\n", line), std::string::npos) << text;
        } else {
            EXPECT_EQ(check.EndingSignal(), c.signal);
        }
    }
}

} // namespace
