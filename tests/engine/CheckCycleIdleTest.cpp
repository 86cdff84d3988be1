// The check cycle with idle watchers: new mail in an idling IMAP account
// starts one check of that account, coalesced behind a running check; the
// interval passes by accounts that idle; idling ends on Stop, Exit, suspend
// and a change of accounts, and begins again where it should.
#include "servers/DovecotServer.h"
#include "servers/ImapScripts.h"
#include "support/EngineFixture.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <map>
#include <mutex>

using ::testing::IsEmpty;
using namespace script;
using namespace std::chrono_literals;

namespace {

// Login, EXAMINE, IDLE, then `inIdle` from the server.
CImapScript Idling(CImapScript inIdle = {Stall()})
{
    CImapScript rest = {Client("a3 IDLE\r\n"), Server("+ idling\r\n")};
    rest.insert(rest.end(), inIdle.begin(), inIdle.end());
    return ImapExamined(rest);
}

// When the watchers of a test began to idle, by account, from their threads.
class CIdleLog
{
public:
    void Note(const std::string& strAlias, bool bIdling)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (bIdling)
            ++m_mapStarts[strAlias];
        m_changed.notify_all();
    }
    // Waits until `strAlias` has begun to idle nTimes times in all.
    bool WaitIdling(const std::string& strAlias, int nTimes = 1)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [&] { return m_mapStarts[strAlias] >= nTimes; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, int> m_mapStarts;
};

class CheckCycleIdleTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        COptions options;
        options.m_autoCheck = true;
        options.m_interval = 5;
        options.m_ignoreErrors = m_ignoreErrors;
        options.m_downloadAgent = false;
        SaveOptions(options);
    }

    void AddImapAccount(const std::string& alias, unsigned port)
    {
        AddAccount(alias, port, "bob", "secret");
        CAccounts accounts;
        ASSERT_TRUE(accounts.Load());
        CAccount account;
        ASSERT_TRUE(accounts.GetAccount(accounts.FindAlias(alias), account));
        account.SetProtocol(CAccount::ProtocolImap);
        accounts.SetAccount(accounts.FindAlias(alias), account);
        ASSERT_TRUE(accounts.Save());
    }

    SIdleTiming TestTiming()
    {
        SIdleTiming timing;
        timing.firstDelay = 100ms;
        timing.longestDelay = 400ms;
        timing.nCommandTimeoutMs = 10000;
        timing.onIdling = [this](const std::string& strAlias, bool bIdling) {
            m_idleLog.Note(strAlias, bIdling);
        };
        return timing;
    }

    // A real Dovecot serving IMAP: it serves the watcher's connection and
    // the checks' at once, which the scripted server, one connection after
    // another, cannot while a watcher idles.
    void StartDovecot()
    {
        std::string strError;
        m_dovecot.EnableImap();
        ASSERT_TRUE(m_dovecot.Start("bob", "secret", strError)) << strError;
    }

    void Deliver(const std::string& strSubject)
    {
        std::string strError;
        ASSERT_TRUE(m_dovecot.Deliver(
            "From: a@example.org\r\nSubject: " + strSubject + "\r\n\r\nbody\r\n", strError))
            << strError;
    }

    // The main loop's part: the tick that an idle watcher's new mail asks for.
    void TickIdleCheck(CCheckCycle& cycle) { cycle.OnTimer(ECycleTimer::IdleCheck); }

    bool m_ignoreErrors = true;
    CIdleLog m_idleLog;
    CDovecotServer m_dovecot;
};

TEST_F(CheckCycleIdleTest, NewMailInAnIdlingAccountStartsOneCheckOfThatAccount)
{
    StartDovecot();
    CScriptedLineServer pop({});
    AddImapAccount("Box", m_dovecot.ImapPort());
    AddAccount("Pop", pop.Port());

    CCheckCycle cycle(m_shell, m_shell);
    cycle.SetIdleTiming(TestTiming());
    cycle.Start(StoredOptions());
    ASSERT_TRUE(m_idleLog.WaitIdling("Box"));
    EXPECT_FALSE(m_shell.Has("start idle-check"));
    Deliver("one");
    ASSERT_TRUE(m_shell.WaitFor("start idle-check 1"))
        << "the watcher asks the main thread for a check";
    EXPECT_FALSE(cycle.IsCheckRunning()) << "nothing runs before the main thread's tick";
    m_shell.Clear();
    TickIdleCheck(cycle);
    cycle.WaitForCheck();

    EXPECT_EQ(m_shell.Count("checked"), 1);
    EXPECT_TRUE(m_shell.Has("checked Box"));
    EXPECT_EQ(pop.ConnectionCount(), 0) << "the other account is not checked";
    EXPECT_TRUE(m_shell.Has("stop auto-check"))
        << "as a Check Now while sleeping: the interval starts anew";
    EXPECT_TRUE(m_shell.Has("start auto-check 300000"));
    EXPECT_EQ(cycle.GetState(), Sleeping);
    EXPECT_EQ(cycle.IdlingAccounts(), std::vector<std::string>{"Box"}) << "and the watch goes on";

    // A second tick with nothing new checks nothing.
    m_shell.Clear();
    TickIdleCheck(cycle);
    EXPECT_FALSE(cycle.IsCheckRunning());
    EXPECT_EQ(m_shell.Count("checked"), 0);

    // The next delivery is noticed in the same connection.
    Deliver("two");
    ASSERT_TRUE(m_shell.WaitFor("start idle-check 1"));
    TickIdleCheck(cycle);
    cycle.WaitForCheck();
    EXPECT_EQ(m_shell.Count("checked Box"), 1);
    cycle.OnExit();
}

class CheckCycleIdleErrorTest : public CheckCycleIdleTest
{
protected:
    CheckCycleIdleErrorTest() { m_ignoreErrors = false; }
};

TEST_F(CheckCycleIdleErrorTest, NewMailDuringARunningCheckQueuesOneCheckAfterIt)
{
    // Each check of the account fails and shows an error box, which the
    // test holds open: the check runs until the test releases it.
    CScriptedLineServer pop({HangUp()});
    pop.AddConnection({HangUp()});
    AddAccount("Home", pop.Port());
    CCheckCycle cycle(m_shell, m_shell);
    cycle.Start(StoredOptions());
    m_shell.HoldRequests(true);
    cycle.OnCheckAccount(0);
    ASSERT_TRUE(m_shell.WaitFor("error"));

    // New mail, twice, while the check runs: the ticks start nothing.
    cycle.OnIdleNewMail("Home");
    cycle.OnIdleNewMail("Home");
    TickIdleCheck(cycle);
    TickIdleCheck(cycle);
    EXPECT_EQ(pop.ConnectionCount(), 1);

    m_shell.Clear();
    m_shell.ReleaseHeld();
    cycle.WaitForCheck();
    EXPECT_TRUE(m_shell.Has("start idle-check 1"))
        << "the ending check hands the waiting account back";
    m_shell.HoldRequests(false);
    TickIdleCheck(cycle);
    cycle.WaitForCheck();
    EXPECT_EQ(pop.ConnectionCount(), 2);
    EXPECT_EQ(m_shell.Count("checked Home"), 2) << "the held one, then one more";

    // Once: the two reports made one check.
    TickIdleCheck(cycle);
    EXPECT_FALSE(cycle.IsCheckRunning());
    EXPECT_EQ(pop.ConnectionCount(), 2);
    EXPECT_THAT(pop.Problems(), IsEmpty());
}

TEST_F(CheckCycleIdleTest, TheIntervalPassesByAnAccountThatIdlesOnceItWasChecked)
{
    StartDovecot();
    CScriptedLineServer noIdle(
        ImapExamined({Client("a3 LOGOUT\r\n"), Server("* BYE bye\r\na3 OK Logout completed.\r\n")},
                     2, 7, "IMAP4rev1 UIDPLUS"));
    noIdle.AddConnection({HangUp()}); // the interval's checks
    noIdle.AddConnection({HangUp()});
    CScriptedLineServer pop(Join({Login(), StatList({}), Quit()}));
    pop.AddConnection(Join({Login(), StatList({}), Quit()}));
    AddImapAccount("Watched", m_dovecot.ImapPort());
    AddImapAccount("NoIdle", noIdle.Port());
    AddAccount("Pop", pop.Port());

    CCheckCycle cycle(m_shell, m_shell);
    cycle.SetIdleTiming(TestTiming());
    cycle.Start(StoredOptions());
    ASSERT_TRUE(m_idleLog.WaitIdling("Watched"));
    ASSERT_TRUE(noIdle.WaitForCommand("a3 LOGOUT\r\n"));

    // Idling, but not checked since it began: the interval checks it once,
    // so that what came before the watch is not missed.
    m_shell.Clear();
    cycle.OnTimer(ECycleTimer::AutoCheck);
    cycle.WaitForCheck();
    EXPECT_TRUE(m_shell.Has("checked Watched"));
    EXPECT_TRUE(m_shell.Has("checked NoIdle"));
    EXPECT_TRUE(m_shell.Has("checked Pop ok"));

    m_shell.Clear();
    cycle.OnTimer(ECycleTimer::AutoCheck);
    cycle.WaitForCheck();
    EXPECT_FALSE(m_shell.Has("checked Watched"));
    EXPECT_TRUE(m_shell.Has("checked NoIdle"));
    EXPECT_TRUE(m_shell.Has("checked Pop ok"));
    EXPECT_EQ(noIdle.ConnectionCount(), 3);
    EXPECT_EQ(cycle.IdlingAccounts(), std::vector<std::string>{"Watched"});

    // Check Now checks every account, the idling one too.
    m_shell.Clear();
    cycle.OnCheckNow();
    cycle.WaitForCheck();
    EXPECT_TRUE(m_shell.Has("checked Watched"));
    cycle.OnExit();
    EXPECT_THAT(noIdle.Problems(), IsEmpty());
}

TEST_F(CheckCycleIdleTest, AnIntervalWithEveryAccountIdlingChecksNothing)
{
    StartDovecot();
    AddImapAccount("Box", m_dovecot.ImapPort());
    CCheckCycle cycle(m_shell, m_shell);
    cycle.SetIdleTiming(TestTiming());
    cycle.Start(StoredOptions());
    ASSERT_TRUE(m_idleLog.WaitIdling("Box"));
    cycle.OnCheckAccount(0); // after which the watch covers the mailbox
    cycle.WaitForCheck();
    m_shell.Clear();
    cycle.OnTimer(ECycleTimer::AutoCheck);
    cycle.WaitForCheck();
    EXPECT_THAT(m_shell.Events(), IsEmpty()) << "no Checking state, no timer change";
    cycle.OnExit();
}

TEST_F(CheckCycleIdleTest, IdlingEndsAtOnceOnStopSuspendNetworkLossAndExitAndBeginsAgain)
{
    CScriptedLineServer imap(Idling());
    for (int i = 0; i < 3; ++i)
        imap.AddConnection(Idling());
    AddImapAccount("Box", imap.Port());
    CCheckCycle cycle(m_shell, m_shell);
    cycle.SetIdleTiming(TestTiming());
    cycle.Start(StoredOptions());
    ASSERT_TRUE(m_idleLog.WaitIdling("Box", 1));

    cycle.OnStop(); // returns at once: the wait in IDLE has no time-out
    EXPECT_FALSE(cycle.IsIdleWatching());
    EXPECT_EQ(imap.ConnectionCount(), 1);

    cycle.OnAutoCheck();
    EXPECT_TRUE(cycle.IsIdleWatching());
    ASSERT_TRUE(m_idleLog.WaitIdling("Box", 2));
    cycle.OnSuspend();
    EXPECT_FALSE(cycle.IsIdleWatching());
    cycle.OnResume();
    EXPECT_TRUE(cycle.IsIdleWatching());
    ASSERT_TRUE(m_idleLog.WaitIdling("Box", 3));
    cycle.OnAccountsChanged(); // nothing changed: the connection stays

    // No network: idling ends, and begins again when the network is back.
    cycle.SetNetworkDown(true);
    EXPECT_FALSE(cycle.IsIdleWatching());
    cycle.OnResume(); // a resume while the network is still down opens nothing
    EXPECT_FALSE(cycle.IsIdleWatching());
    cycle.SetNetworkDown(false);
    EXPECT_TRUE(cycle.IsIdleWatching());
    ASSERT_TRUE(m_idleLog.WaitIdling("Box", 4));
    cycle.OnExit();
    EXPECT_FALSE(cycle.IsIdleWatching());
    ASSERT_TRUE(imap.WaitUntilFinished());
    EXPECT_THAT(imap.Problems(), IsEmpty()) << "each connection reached IDLE, none said more";

    // Stopped: nothing idles, and a resume does not change that.
    CCheckCycle stopped(m_shell, m_shell);
    stopped.OnStop();
    stopped.OnResume();
    EXPECT_FALSE(stopped.IsIdleWatching());
}

TEST_F(CheckCycleIdleTest, AChangeOfAccountsEndsAndBeginsIdlingWhereItChanged)
{
    CScriptedLineServer first(Idling());
    CScriptedLineServer second(Idling());
    AddImapAccount("Box", first.Port());
    CCheckCycle cycle(m_shell, m_shell);
    cycle.SetIdleTiming(TestTiming());
    cycle.Start(StoredOptions());
    ASSERT_TRUE(m_idleLog.WaitIdling("Box"));

    // Preferences closed with the accounts as they were, or with a POP3
    // account added: the connection stays.
    cycle.OnAccountsChanged();
    AddAccount("Pop", 110);
    cycle.OnAccountsChanged();
    EXPECT_EQ(first.ConnectionCount(), 1);

    // The account moves to another server.
    {
        CAccounts accounts;
        ASSERT_TRUE(accounts.Load());
        CAccount account;
        ASSERT_TRUE(accounts.GetAccount(0, account));
        account.SetPort(static_cast<std::int32_t>(second.Port()));
        ASSERT_TRUE(accounts.SetAccount(0, account));
        ASSERT_TRUE(accounts.Save());
    }
    cycle.OnAccountsChanged();
    ASSERT_TRUE(first.WaitUntilFinished());
    ASSERT_TRUE(m_idleLog.WaitIdling("Box", 2));
    EXPECT_EQ(second.ConnectionCount(), 1);

    // The account goes.
    {
        CAccounts accounts;
        ASSERT_TRUE(accounts.Load());
        ASSERT_TRUE(accounts.RemoveAt(0));
        ASSERT_TRUE(accounts.Save());
    }
    cycle.OnAccountsChanged();
    ASSERT_TRUE(second.WaitUntilFinished());
    EXPECT_TRUE(cycle.IdlingAccounts().empty());
    EXPECT_THAT(first.Problems(), IsEmpty());
    EXPECT_THAT(second.Problems(), IsEmpty());
    cycle.OnExit();
}

} // namespace
