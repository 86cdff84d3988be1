/*
 * Drives CCheckCycle through its states and checks them against the recording shell's event list,
 * in order. The shell serves as both host and shell, and scripted POP3 servers play the accounts.
 * The tests cover the first state taken from the options, a check run on a thread of its own, one
 * check at a time, the new-mail count and how launching the mailer clears it, and checks of a
 * single account by index. WakeTest adds the delayed wake-check and how it meets Stop, Check Now,
 * a running check and a lost network.
 */
#include "support/EngineFixture.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace script;

namespace {

using CheckCycleTest = EngineTest;

TEST_F(CheckCycleTest, FirstStateFollowsAutoCheckOption)
{
    {
        CCheckCycle cycle(m_shell, m_shell);
        // A default COptions leaves auto check off, so the cycle starts Stopped and arms no timer.
        cycle.Start(COptions());
        EXPECT_EQ(cycle.GetState(), Stopped);
        EXPECT_THAT(m_shell.Events(), ElementsAre("state stopped"));
    }
    m_shell.Clear();
    COptions options;
    options.m_autoCheck = true;
    options.m_interval = 3;
    SaveOptions(options);
    CCheckCycle cycle(m_shell, m_shell);
    cycle.Start(StoredOptions());
    EXPECT_EQ(cycle.GetState(), Sleeping);
    // The interval is stored in minutes and the timer is armed in milliseconds: 3 × 60000 =
    // 180000.
    EXPECT_THAT(m_shell.Events(), ElementsAre("state sleeping", "start auto-check 180000"));
}

TEST_F(CheckCycleTest, NoAccountsChangesNothing)
{
    COptions options;
    options.m_autoCheck = true;
    SaveOptions(options);
    CCheckCycle cycle(m_shell, m_shell);
    cycle.Start(StoredOptions());
    m_shell.Clear();
    RunCheck(cycle);
    EXPECT_EQ(cycle.GetState(), Sleeping);
    // With no accounts, a check neither enters Checking nor stops or restarts the auto-check
    // timer.
    EXPECT_THAT(m_shell.Events(), ElementsAre()) << "no state or timer change";
}

TEST_F(CheckCycleTest, OneAccountIsCheckedOnTheCheckThreadItself)
{
    // One connection: login, a STAT showing an empty mailbox, then QUIT.
    CScriptedLineServer server(Join({Login(), StatList({}), Quit()}));
    AddAccount("Home", server.Port());
    CCheckCycle cycle(m_shell, m_shell);
    cycle.Start(COptions());
    m_shell.Clear();
    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());

    EXPECT_THAT(m_shell.Events(),
                ElementsAre("state checking", "checked Home ok", "state stopped"));
    // The first two events, the Checking state and the account's result, come from one thread, and
    // that thread is not the test's.
    const auto events = m_shell.EventsWithThreads();
    EXPECT_EQ(events.front().thread, events[1].thread)
        << "no thread of its own for a single account";
    EXPECT_NE(events.front().thread, std::this_thread::get_id());
    // Login() with no arguments expects user "u" and password "p". No LIST is sent because STAT
    // reported nothing.
    EXPECT_THAT(server.CommandLog(),
                ElementsAre("USER u\r\n", "PASS p\r\n", "STAT \r\n", "QUIT \r\n"))
        << "an empty mailbox is not listed";
    EXPECT_TRUE(StoredListing("Home").empty()) << "nor is its record touched";
    EXPECT_EQ(cycle.GetState(), Stopped);
}

TEST_F(CheckCycleTest, AutomaticCheckReturnsToSleepingAndBlinksForNewMailWithoutPopup)
{
    COptions options;
    options.m_autoCheck = true;
    options.m_interval = 7;
    options.m_downloadAgent = false;
    SaveOptions(options);
    CNotifyMode notify;
    notify.m_popupWindow = false;
    SaveNotifyMode(notify);

    // STAT reports two messages, of 120 and 200 bytes, which gives new=2. A second connection is
    // scripted for the second check further down.
    CScriptedLineServer server(Join({Login(), StatList({120, 200}), Quit()}));
    server.AddConnection(Join({Login(), StatList({120, 200}), Quit()}));
    AddAccount("Home", server.Port());

    CCheckCycle cycle(m_shell, m_shell);
    cycle.Start(StoredOptions());
    m_shell.Clear();
    RunCheck(cycle);
    // The auto-check timer is stopped while the check runs and re-armed afterwards at 7 × 60000 =
    // 420000 ms. The blink starts only after the state is back to Sleeping.
    EXPECT_THAT(m_shell.Events(),
                ElementsAre("stop auto-check", "state checking", "notify Home new=2 entries=0",
                            "checked Home ok", "start auto-check 420000", "state sleeping",
                            "newmail on"));
    EXPECT_EQ(cycle.NewMailCount(), 2u);
    EXPECT_EQ(cycle.GetState(), Sleeping);

    // Launching the mail client ends the wait (and with it the tray's blink)
    // and the count.
    m_shell.Clear();
    cycle.OnMailerLaunched();
    EXPECT_THAT(m_shell.Events(), ElementsAre("newmail off"));
    EXPECT_EQ(cycle.NewMailCount(), 0u);

    // The next check finds nothing new and does not blink.
    m_shell.Clear();
    // The same two messages are no longer new after the launch, so "newmail on" must not appear.
    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_FALSE(m_shell.Has("newmail on"));
    EXPECT_THAT(server.CommandLog(),
                ::testing::Not(::testing::Contains(::testing::StartsWith("TOP"))))
        << "neither window nor agent: no header is fetched";
}

// The count is of mail announced since the mail client was last launched:
// launched from an account's window (its "Launch mailer") while the check
// still waits on it, the launch clears that account's mail as well.
TEST_F(CheckCycleTest, LaunchWhileTheWindowIsOpenClearsTheMailItShows)
{
    // The TOP replies give the headers that the account's window shows for messages 1 and 2.
    CScriptedLineServer server(
        Join({Login(), StatList({120, 200}), Top(1, "one"), Top(2, "two"), Quit()}));
    AddAccount("Home", server.Port());
    CCheckCycle cycle(m_shell, m_shell);
    // Holding the shell's requests keeps the window open, so the check is still running when the
    // launch arrives.
    m_shell.HoldRequests(true);
    ASSERT_TRUE(cycle.StartCheck(-1));
    ASSERT_TRUE(m_shell.WaitFor("window Home new=2"));
    EXPECT_EQ(cycle.NewMailCount(), 2u) << "counted before the window opened";
    cycle.OnMailerLaunched();
    m_shell.ReleaseHeld();
    cycle.WaitForCheck();
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_EQ(cycle.NewMailCount(), 0u);
    EXPECT_TRUE(cycle.IsMailerLaunched());
}

TEST_F(CheckCycleTest, AccountIndexThatNoLongerExistsChecksNothing)
{
    CScriptedLineServer server({});
    AddAccount("Home", server.Port());
    CCheckCycle cycle(m_shell, m_shell);
    cycle.Start(COptions());
    m_shell.Clear();
    // Index 4 points past the one stored account. The cycle still passes through Checking, but it
    // connects to nothing and keeps 4 as its target.
    cycle.OnCheckAccount(4);
    cycle.WaitForCheck();
    EXPECT_THAT(m_shell.Events(), ElementsAre("state checking", "state stopped"));
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_EQ(cycle.GetCheckTarget(), 4);
}

TEST_F(CheckCycleTest, SecondAccountCommandChecksThatAccountOnly)
{
    CScriptedLineServer first({});
    CScriptedLineServer second(Join({Login("u2"), StatList({}), Quit()}));
    AddAccount("One", first.Port());
    AddAccount("Two", second.Port(), "u2");
    CCheckCycle cycle(m_shell, m_shell);
    // Indexes count from zero, so 1 picks "Two".
    cycle.OnCheckAccount(1);
    cycle.WaitForCheck();
    ASSERT_TRUE(second.WaitUntilFinished());
    EXPECT_EQ(first.ConnectionCount(), 0);
    EXPECT_TRUE(m_shell.Has("checked Two ok"));
    EXPECT_FALSE(m_shell.Has("checked One"));
}

TEST_F(CheckCycleTest, AutoCheckAndStopCommands)
{
    COptions options;
    options.m_interval = 2;
    SaveOptions(options);
    CCheckCycle cycle(m_shell, m_shell);
    cycle.Start(COptions());
    m_shell.Clear();
    // Start was given default options, yet OnAutoCheck arms the timer from the stored interval: 2
    // minutes gives 120000 ms.
    cycle.OnAutoCheck();
    EXPECT_EQ(cycle.GetState(), Sleeping);
    cycle.OnStop();
    EXPECT_EQ(cycle.GetState(), Stopped);
    EXPECT_THAT(m_shell.Events(), ElementsAre("state sleeping", "start auto-check 120000",
                                              "stop auto-check", "state stopped"));
}

TEST_F(CheckCycleTest, OnlyOneCheckRunsAtATime)
{
    CScriptedLineServer server(Join({Login(), StatList({}), Quit()}));
    AddAccount("Home", server.Port());
    CCheckCycle cycle(m_shell, m_shell);
    ASSERT_TRUE(cycle.StartCheck(-1));
    // The refusal is immediate, because the first check's thread has not yet run when the second
    // StartCheck is called.
    EXPECT_FALSE(cycle.StartCheck(-1)) << "refused before the thread reached Checking";
    cycle.WaitForCheck();
    EXPECT_TRUE(cycle.StartCheck(-1)) << "a new check once the last one ended";
    cycle.WaitForCheck();
    EXPECT_EQ(m_shell.Count("checked Home"), 2);
}

// A cycle in Sleeping (auto check on, 7 minutes) with one account whose
// server answers `checks` checks with an empty mailbox.
class WakeTest : public EngineTest
{
protected:
    // The stored options set the interval but leave auto check off, so each test calls OnAutoCheck
    // to reach Sleeping.
    void SetUp() override
    {
        EngineTest::SetUp();
        COptions options;
        options.m_interval = 7;
        SaveOptions(options);
    }

    void Serve(int checks)
    {
        // The constructor takes the first connection's script and the loop adds the rest, which
        // makes `checks` connections in all.
        m_pServer = std::make_unique<CScriptedLineServer>(Join({Login(), StatList({}), Quit()}));
        for (int i = 1; i < checks; ++i)
            m_pServer->AddConnection(Join({Login(), StatList({}), Quit()}));
        AddAccount("Home", m_pServer->Port());
    }

    // Ticks the timer as the shell would and lets a check it starts end.
    void Tick(CCheckCycle& cycle, ECycleTimer timer)
    {
        cycle.OnTimer(timer);
        cycle.WaitForCheck();
    }

    std::unique_ptr<CScriptedLineServer> m_pServer;
};

TEST_F(WakeTest, ResumeOrReconnectInSleepingChecksOnceAfterTheDelay)
{
    Serve(1);
    CCheckCycle cycle(m_shell, m_shell);
    cycle.OnAutoCheck();
    m_shell.Clear();
    // A resume brings several signals: one delayed check, not restarted.
    cycle.OnWake();
    cycle.OnWake();
    cycle.OnWake();
    EXPECT_THAT(m_shell.Events(), ElementsAre("start wake-check 5000"));
    EXPECT_FALSE(cycle.IsCheckRunning()) << "nothing before the delay";

    m_shell.Clear();
    Tick(cycle, ECycleTimer::WakeCheck);
    ASSERT_TRUE(m_pServer->WaitUntilFinished());
    EXPECT_EQ(m_pServer->ConnectionCount(), 1);
    // The wake timer stops itself on its first tick. The check then stops and re-arms the
    // auto-check timer as an interval tick would.
    EXPECT_THAT(m_shell.Events(),
                ElementsAre("stop wake-check", "stop auto-check", "state checking",
                            "checked Home ok", "start auto-check 420000", "state sleeping"))
        << "the wake timer runs once; the check re-arms the auto-check timer";
    EXPECT_EQ(cycle.GetState(), Sleeping);

    // A later wake starts a later check: the first one is not remembered.
    m_shell.Clear();
    cycle.OnWake();
    EXPECT_THAT(m_shell.Events(), ElementsAre("start wake-check 5000"));
}

TEST_F(WakeTest, StoppedStaysStoppedAndARunningCheckIsLeftAlone)
{
    Serve(1);
    CCheckCycle cycle(m_shell, m_shell);
    cycle.Start(COptions());
    ASSERT_EQ(cycle.GetState(), Stopped);
    m_shell.Clear();
    // While Stopped, a wake, a network loss and its return, and even a wake tick all leave the
    // event list empty.
    cycle.OnWake();
    cycle.SetNetworkDown(true);
    cycle.SetNetworkDown(false);
    Tick(cycle, ECycleTimer::WakeCheck); // a tick already queued does nothing either
    EXPECT_THAT(m_shell.Events(), ElementsAre());
    EXPECT_EQ(cycle.GetState(), Stopped);

    // While a check waits on its error box, a wake changes nothing.
    COptions options;
    options.m_ignoreErrors = false;
    SaveOptions(options);
    // This server refuses the user, so the check fails and shows an error box, which the held
    // requests keep open.
    CScriptedLineServer refusing(
        {Server("+OK\r\n"), Client("USER u\r\n"), Server("-ERR no such user\r\n")});
    AddAccount("Refusing", refusing.Port());
    m_shell.HoldRequests(true);
    cycle.OnAutoCheck();
    // Index 1 is the "Refusing" account, added after "Home".
    ASSERT_TRUE(cycle.StartCheck(1));
    ASSERT_TRUE(m_shell.WaitFor("error"));
    m_shell.Clear();
    cycle.OnWake();
    EXPECT_THAT(m_shell.Events(), ElementsAre()) << "no second check is lined up";
    m_shell.ReleaseHeld();
    cycle.WaitForCheck();
    // "Home" was never part of the held check, and the wake did not start one.
    EXPECT_EQ(m_pServer->ConnectionCount(), 0);
}

TEST_F(WakeTest, StopAndCheckNowCancelAPendingWake)
{
    Serve(1);
    CCheckCycle cycle(m_shell, m_shell);
    cycle.OnAutoCheck();
    cycle.OnWake();
    m_shell.Clear();
    cycle.OnCheckNow();
    cycle.WaitForCheck();
    ASSERT_TRUE(m_pServer->WaitUntilFinished());
    ASSERT_FALSE(m_shell.Events().empty());
    // Check Now stops the pending wake timer before anything else, so the wake cannot start a
    // second check.
    EXPECT_EQ(m_shell.Events().front(), "stop wake-check")
        << "the check the wake would have started";

    cycle.OnWake();
    m_shell.Clear();
    cycle.OnStop();
    // Stop stops both timers before it reports the Stopped state.
    EXPECT_THAT(m_shell.Events(),
                ElementsAre("stop auto-check", "stop wake-check", "state stopped"));
    // A wake tick that arrives after Stop connects to nothing.
    Tick(cycle, ECycleTimer::WakeCheck);
    EXPECT_EQ(m_pServer->ConnectionCount(), 1) << "only Check Now connected";
}

TEST_F(WakeTest, TicksWithoutNetworkPassQuietlyAndTheNetworkComingBackChecks)
{
    Serve(1);
    COptions options;
    options.m_interval = 7;
    options.m_ignoreErrors = false;
    SaveOptions(options);
    CCheckCycle cycle(m_shell, m_shell);
    cycle.OnAutoCheck();
    cycle.SetNetworkDown(true);
    m_shell.Clear();
    // Interval ticks while the network is down pass silently. There is no Checking state and no
    // error box.
    Tick(cycle, ECycleTimer::AutoCheck);
    Tick(cycle, ECycleTimer::AutoCheck);
    // Woken without a network: that check waits for the network too.
    cycle.OnWake();
    // The wake tick stops its timer but does not check while the network is down.
    Tick(cycle, ECycleTimer::WakeCheck);
    EXPECT_THAT(m_shell.Events(), ElementsAre("start wake-check 5000", "stop wake-check"))
        << "no check, no box, no icon change";
    EXPECT_EQ(m_pServer->ConnectionCount(), 0);
    EXPECT_EQ(cycle.GetState(), Sleeping);

    m_shell.Clear();
    cycle.SetNetworkDown(false);
    // The network coming back arms the same 5000 ms wake delay, because ticks were passed over
    // while it was down.
    EXPECT_THAT(m_shell.Events(), ElementsAre("start wake-check 5000"));
    Tick(cycle, ECycleTimer::WakeCheck);
    ASSERT_TRUE(m_pServer->WaitUntilFinished());
    EXPECT_EQ(m_pServer->ConnectionCount(), 1);
    EXPECT_TRUE(m_shell.Has("checked Home ok"));

    // Back without a tick passed over meanwhile: the next tick checks as usual.
    m_shell.Clear();
    cycle.SetNetworkDown(true);
    cycle.SetNetworkDown(false);
    // No tick fell while the network was down, so its return arms nothing.
    EXPECT_THAT(m_shell.Events(), ElementsAre());
}

} // namespace
