#include "servers/TestResolver.h"
#include "support/EngineFixture.h"
#include "support/StoreLock.h"

#include <gmock/gmock.h>

#include <future>

using namespace script;
using namespace std::chrono_literals;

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
    options.m_ignoreErrors = kind != "error";
    options.m_downloadAgent = kind == "handoff";
    options.m_timeout = 0;
    SaveOptions(options);
    CNotifyMode notify;
    notify.m_popupWindow = kind == "window";
    notify.m_playWav = kind == "sound";
    notify.SetWavFile("/nonexistent/new-mail.wav");
    SaveNotifyMode(notify);

    CScriptedLineServer::CScript steps;
    if (kind == "error")
        steps = {Server("+OK\r\n"), Client("USER u\r\n"), Server("-ERR no\r\n")};
    else if (kind == "handoff")
        steps =
            Join({Login(), StatList({10}), Top(1, "%grabbit% -dl http://example.org/f"), Quit()});
    else
        steps = Join({Login(), StatList({10}), Quit()});
    CScriptedLineServer server(steps);
    AddAccount("Home", server.Port());
    // An earlier check saw the mailbox empty: the message arrived since, so
    // the agent hands its command on.
    StoreListing("Home", {});

    m_shell.HoldRequests(true);
    CCheckCycle cycle(m_shell, m_shell);
    ASSERT_TRUE(cycle.StartCheck(-1));
    ASSERT_TRUE(m_shell.WaitFor(kind)) << "the request is pending";
    cycle.OnStop(); // would never return if the pending request kept waiting
    EXPECT_EQ(cycle.GetState(), Stopped);
    EXPECT_FALSE(cycle.IsCheckRunning());
    EXPECT_EQ(g_modalCount.load(), 0) << "every window and box was counted out again";

    // The next check has a stop of its own and runs normally.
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
    options.m_downloadAgent = false;
    SaveOptions(options);
    CScriptedLineServer one(Join({Login("a"), StatList({10}), Quit()}));
    CScriptedLineServer two(Join({Login("b"), StatList({20}), Quit()}));
    AddAccount("One", one.Port(), "a");
    AddAccount("Two", two.Port(), "b");
    m_shell.HoldRequests(true);
    CCheckCycle cycle(m_shell, m_shell);
    ASSERT_TRUE(cycle.StartCheck(-1));
    ASSERT_TRUE(m_shell.WaitFor("window One"));
    ASSERT_TRUE(m_shell.WaitFor("window Two"));
    EXPECT_EQ(g_modalCount.load(), 2);
    cycle.OnExit();
    EXPECT_FALSE(cycle.IsCheckRunning());
    EXPECT_EQ(g_modalCount.load(), 0);
}

// Stop and Exit wait for the check thread on the main thread, so nothing the
// check does may hold them up: not a name lookup that a dead name server
// never answers, not a store that another connection keeps locked.
class StopWhileBlockedTest : public EngineTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void TearDown() override { CTestResolver::Uninstall(); }

    // The main thread's Stop or Exit, run on a thread of its own so that a
    // wrong wait shows up as a failure rather than a hung test. True when it
    // returned before `release` had to run.
    bool StopReturnsBeforeRelease(CCheckCycle& cycle, std::chrono::seconds limit,
                                  const std::function<void()>& release)
    {
        const bool bExit = std::string(GetParam()) == "exit";
        auto stopped = std::async(std::launch::async, [&] {
            if (bExit)
                cycle.OnExit();
            else
                cycle.OnStop();
        });
        const bool bReturned = stopped.wait_for(limit) == std::future_status::ready;
        if (!bReturned)
            release();
        stopped.get();
        return bReturned;
    }
};

TEST_P(StopWhileBlockedTest, NameLookupThatNeverAnswers)
{
    COptions options;
    options.m_timeout = 0; // nothing but the stop ends the lookup's wait
    SaveOptions(options);
    auto pResolver = std::make_shared<CTestResolver>(CTestResolver::EAnswer::Never);
    CTestResolver::Install(pResolver);
    AddAccount("Home", 110, "u", "p", "pop.example.test");

    CCheckCycle cycle(m_shell, m_shell);
    ASSERT_TRUE(cycle.StartCheck(-1));
    ASSERT_TRUE(pResolver->WaitUntilAsked());
    EXPECT_TRUE(StopReturnsBeforeRelease(cycle, 20s, [&] { pResolver->OpenGate(); }))
        << "Stop waited for the name lookup";
    EXPECT_FALSE(cycle.IsCheckRunning());
    EXPECT_TRUE(m_shell.Has("checked Home failed: Server can not be connected!"));
    EXPECT_FALSE(m_shell.Has("error")) << "a stopped check shows no box";
    // The lookup that was given up on answers now, into nothing.
    pResolver->OpenGate();
}

TEST_P(StopWhileBlockedTest, StoreLockedWhileTheRecordIsSaved)
{
    COptions options;
    options.m_timeout = 0;
    SaveOptions(options);
    CScriptedLineServer server(Join({Login(), StatList({10})}));
    AddAccount("Home", server.Port());
    StoreListing("Home", {5}); // the record's key exists: its load reads only

    CStoreLock lock;
    ASSERT_TRUE(lock.IsHeld());
    CCheckCycle cycle(m_shell, m_shell);
    ASSERT_TRUE(cycle.StartCheck(-1));
    ASSERT_TRUE(lock.WaitForWaiter()) << "the check never came to save its record";
    // The store's own busy wait ends after 15 s; a Stop that waited for it
    // would still be waiting when this gives up.
    EXPECT_TRUE(StopReturnsBeforeRelease(cycle, 10s, [&] { lock.Release(); }))
        << "Stop waited for the store";
    EXPECT_TRUE(lock.IsHeld()) << "Stop returned only once the store was free";
    EXPECT_FALSE(cycle.IsCheckRunning());
    EXPECT_TRUE(m_shell.Has("checked Home failed")) << "the stopped check ended";
    lock.Release();
    EXPECT_EQ(StoredListing("Home"), std::vector<std::uint32_t>{5})
        << "the stopped check saved its record after all";
    EXPECT_THAT(server.CommandLog(), ::testing::ElementsAre("USER u\r\n", "PASS p\r\n", "STAT \r\n",
                                                            "LIST \r\n", "UIDL\r\n"))
        << "after the stop nothing more goes to the server";
}

INSTANTIATE_TEST_SUITE_P(StopAndExit, StopWhileBlockedTest, ::testing::Values("stop", "exit"));

} // namespace
