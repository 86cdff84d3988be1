#include "support/EngineFixture.h"

#include <gmock/gmock.h>

using namespace script;

namespace {

// Stop (and Exit) wait on the main thread for the check to end. While they
// wait, an account thread may be blocked in a request that only the main
// thread could serve: the request must give up, and the stop must return.
class StopDuringRequestTest : public EngineTest, public ::testing::WithParamInterface<const char*>
{};

TEST_P(StopDuringRequestTest, StopEndsTheCheckWithoutDeadlock)
{
    const std::string kind = GetParam();
    COptions options;
    options.m_bIgnoreErrors = kind != "error";
    options.m_bDownloadAgent = kind == "handoff";
    options.m_nTimeOut = 0;
    SaveOptions(options);
    CNotifyMode notify;
    notify.m_bPopupWindow = kind == "window";
    notify.m_bPlayWav = kind == "sound";
    notify.SetWavFile("/nonexistent/new-mail.wav");
    SaveNotifyMode(notify);

    CScriptedPop3Server::CScript steps;
    if (kind == "error")
        steps = {Server("+OK\r\n"), Client("USER u\r\n"), Server("-ERR no\r\n")};
    else if (kind == "handoff")
        steps =
            Join({Login(), StatList({10}), Top(1, "%grabbit% -dl http://example.org/f"), Quit()});
    else
        steps = Join({Login(), StatList({10}), Quit()});
    CScriptedPop3Server server(steps);
    AddAccount("Home", server.Port());

    m_shell.HoldRequests(true);
    CCheckCycle cycle(m_shell);
    ASSERT_TRUE(cycle.StartCheck(-1));
    ASSERT_TRUE(m_shell.WaitFor(kind)) << "the request is pending";
    cycle.OnStop(); // would never return if the pending request kept waiting
    EXPECT_EQ(cycle.GetState(), Stopped);
    EXPECT_FALSE(cycle.IsCheckRunning());
    EXPECT_EQ(g_modalCount.load(), 0) << "every window and box was counted out again";

    // The flag is lowered again: the next check runs normally.
    m_shell.HoldRequests(false);
    server.AddConnection(Join({Login(), StatList({10}), Quit()}));
    m_shell.Clear();
    RunCheck(cycle);
    EXPECT_TRUE(m_shell.Has("checked Home ok"));
}

INSTANTIATE_TEST_SUITE_P(Requests, StopDuringRequestTest,
                         ::testing::Values("handoff", "error", "window", "sound"));

TEST_F(EngineTest, ExitDuringTwoPendingWindowsReturns)
{
    COptions options;
    options.m_bDownloadAgent = false;
    SaveOptions(options);
    CScriptedPop3Server one(Join({Login("a"), StatList({10}), Quit()}));
    CScriptedPop3Server two(Join({Login("b"), StatList({20}), Quit()}));
    AddAccount("One", one.Port(), "a");
    AddAccount("Two", two.Port(), "b");
    m_shell.HoldRequests(true);
    CCheckCycle cycle(m_shell);
    ASSERT_TRUE(cycle.StartCheck(-1));
    ASSERT_TRUE(m_shell.WaitFor("window One"));
    ASSERT_TRUE(m_shell.WaitFor("window Two"));
    EXPECT_EQ(g_modalCount.load(), 2);
    cycle.OnExit();
    EXPECT_FALSE(cycle.IsCheckRunning());
    EXPECT_EQ(g_modalCount.load(), 0);
}

} // namespace
