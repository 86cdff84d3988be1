// The check cycle with idle watchers: new mail in an idling IMAP account
// starts one check of that account, coalesced behind a running check, kept
// a few seconds apart however many EXISTS come, and without touching the
// interval's timer; the interval passes by accounts whose IDLE has shown
// that it reports mail once a check of them has completed, and keeps
// checking the others (a failed check, a server whose IDLE never reports,
// a connection that fell silent); a refused login stops an account's idling
// until a check succeeds or its settings change; idling ends on Stop, Exit,
// suspend and a change of accounts, and begins again where it should.
#include "servers/DovecotServer.h"
#include "servers/IdleRelay.h"
#include "servers/ImapScripts.h"
#include "servers/MailutilsImapServer.h"
#include "support/EngineFixture.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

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

// When the watchers of a test began and ended idling, and which logins they
// had refused, by account, from their threads.
class CIdleLog
{
public:
    void Note(const std::string& alias, bool idling)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++(idling ? m_starts : m_ends)[alias];
        m_changed.notify_all();
    }
    void NoteRefused(const std::string& alias)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_refusals[alias];
        m_changed.notify_all();
    }
    // Waits until `alias` has begun to idle `times` times in all.
    bool WaitIdling(const std::string& alias, int times = 1)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [&] { return m_starts[alias] >= times; });
    }
    // Waits until `alias` has ended idling `times` times in all.
    bool WaitIdlingEnded(const std::string& alias, int times = 1)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [&] { return m_ends[alias] >= times; });
    }
    // Waits until the server has refused the login of `alias`'s watcher.
    bool WaitRefused(const std::string& alias)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [&] { return m_refusals[alias] >= 1; });
    }
    int Refusals(const std::string& alias)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_refusals[alias];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, int> m_starts;
    std::map<std::string, int> m_ends;
    std::map<std::string, int> m_refusals;
};

// The main thread's event loop, as far as the cycle's timers go: the timers
// the cycle starts, from any thread, tick on the test's thread, which hands
// them to the cycle (OnTimer) as the tray's Qt timers do, each again every
// period until stopped. Everything is recorded by the recording shell too.
class CTimerLoop : public CCycleHost
{
public:
    using Clock = std::chrono::steady_clock;

    explicit CTimerLoop(CRecordingShell& shell)
        : m_shell(shell)
    {}

    void OnStateChanged(CheckerState state) override { m_shell.OnStateChanged(state); }
    void OnNewMailWaiting(bool waiting) override { m_shell.OnNewMailWaiting(waiting); }
    void StartTimer(ECycleTimer timer, std::chrono::milliseconds period) override
    {
        m_shell.StartTimer(timer, period);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_timers[timer] = {Clock::now() + period, period};
        m_changed.notify_all();
    }
    void StopTimer(ECycleTimer timer) override
    {
        m_shell.StopTimer(timer);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_timers.erase(timer);
        m_changed.notify_all();
    }

    // Runs the timers until `done` holds (asked after every tick, and at
    // least every 100 ms); false when that takes longer than a minute.
    bool RunUntil(CCheckCycle& cycle, const std::function<bool()>& done)
    {
        const Clock::time_point limit = Clock::now() + std::chrono::minutes(1);
        for (;;) {
            if (done())
                return true;
            if (Clock::now() > limit)
                return false;
            std::optional<ECycleTimer> due;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                Clock::time_point next = Clock::now() + 100ms;
                for (const auto& [timer, state] : m_timers)
                    next = std::min(next, state.due);
                m_changed.wait_until(lock, next);
                for (auto& [timer, state] : m_timers) {
                    if (state.due <= Clock::now()) {
                        due = timer;
                        state.due = Clock::now() + state.period; // it repeats
                        break;
                    }
                }
            }
            if (!due)
                continue;
            const bool wasRunning = cycle.IsCheckRunning();
            cycle.OnTimer(*due);
            if (*due == ECycleTimer::IdleCheck && !wasRunning && cycle.IsCheckRunning())
                m_idleCheckStarts.push_back(Clock::now());
        }
    }

    // When the IdleCheck ticks that started a check were handled.
    const std::vector<Clock::time_point>& IdleCheckStarts() const { return m_idleCheckStarts; }

private:
    struct STimer
    {
        Clock::time_point due;
        std::chrono::milliseconds period;
    };

    CRecordingShell& m_shell;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<ECycleTimer, STimer> m_timers;
    std::vector<Clock::time_point> m_idleCheckStarts; // the test's thread only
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

    void AddImapAccount(const std::string& alias, unsigned port, const std::string& user = "bob")
    {
        AddAccount(alias, port, user, "secret");
        CAccounts accounts;
        ASSERT_TRUE(accounts.Load());
        CAccount account;
        ASSERT_TRUE(accounts.GetAccount(accounts.FindAlias(alias), account));
        account.SetProtocol(CAccount::ProtocolImap);
        accounts.SetAccount(accounts.FindAlias(alias), account);
        ASSERT_TRUE(accounts.Save());
    }

    // The stored password of `alias`, changed behind the cycle's back (no
    // OnAccountsChanged): the watcher keeps its connection, the checks use
    // the new password.
    void StorePassword(const std::string& alias, const std::string& password)
    {
        CAccounts accounts;
        ASSERT_TRUE(accounts.Load());
        CAccount account;
        ASSERT_TRUE(accounts.GetAccount(accounts.FindAlias(alias), account));
        account.SetPassword(password);
        accounts.SetAccount(accounts.FindAlias(alias), account);
        ASSERT_TRUE(accounts.Save());
    }

    // Checks that IDLE starts follow one another at once here, unless a
    // test sets a spacing of its own.
    SIdleTiming TestTiming()
    {
        SIdleTiming timing;
        timing.firstDelay = 100ms;
        timing.longestDelay = 400ms;
        timing.commandTimeoutMs = 10000;
        timing.checkSpacing = 0ms;
        timing.onIdling = [this](const std::string& alias, bool idling) {
            m_idleLog.Note(alias, idling);
        };
        timing.onLoginRefused = [this](const std::string& alias) { m_idleLog.NoteRefused(alias); };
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

    void Deliver(const std::string& subject)
    {
        std::string error;
        ASSERT_TRUE(m_dovecot.Deliver(
            "From: a@example.org\r\nSubject: " + subject + "\r\n\r\nbody\r\n", error))
            << error;
    }

    // The main loop's part: the tick that an idle watcher's new mail asks for.
    void TickIdleCheck(CCheckCycle& cycle) { cycle.OnTimer(ECycleTimer::IdleCheck); }

    // A delivery to Dovecot, noticed in IDLE, and the check that follows:
    // from then on Dovecot's IDLE has shown that it reports mail.
    void DeliverAndCheck(CCheckCycle& cycle, const std::string& alias, const std::string& subject)
    {
        m_shell.Clear();
        Deliver(subject);
        ASSERT_TRUE(m_shell.WaitFor("start idle-check 1"));
        TickIdleCheck(cycle);
        cycle.WaitForCheck();
        ASSERT_TRUE(m_shell.Has("checked " + alias + " ok"));
        ASSERT_EQ(m_shell.Outcome(alias)->newCount, 1);
    }

    // One tick of the interval, and the check it starts.
    void TickInterval(CCheckCycle& cycle)
    {
        cycle.OnTimer(ECycleTimer::AutoCheck);
        cycle.WaitForCheck();
    }

    bool m_ignoreErrors = true;
    CIdleLog m_idleLog;
    CDovecotServer m_dovecot;
};

TEST_F(CheckCycleIdleTest, NewMailInAnIdlingAccountStartsOneCheckOfThatAccountAlone)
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
    EXPECT_FALSE(m_shell.Has("stop auto-check"))
        << "the interval runs on, or the other account would wait for ever";
    EXPECT_FALSE(m_shell.Has("start auto-check"));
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

TEST_F(CheckCycleIdleTest, AnIntervalTickDuringACheckThatIdleStartedIsHeldUntilItEnds)
{
    StartDovecot();
    CScriptedLineServer pop(Join({Login(), StatList({}), Quit()}));
    AddImapAccount("Box", m_dovecot.ImapPort());
    AddAccount("Pop", pop.Port());
    CCheckCycle cycle(m_shell, m_shell);
    cycle.SetIdleTiming(TestTiming());
    cycle.Start(StoredOptions());
    ASSERT_TRUE(m_idleLog.WaitIdling("Box"));

    // The check of Box holds its new-mail window open while the interval ticks.
    Deliver("one");
    ASSERT_TRUE(m_shell.WaitFor("start idle-check 1"));
    m_shell.Clear();
    m_shell.HoldRequests(true);
    TickIdleCheck(cycle);
    ASSERT_TRUE(m_shell.WaitFor("window Box"));
    cycle.OnTimer(ECycleTimer::AutoCheck);
    EXPECT_EQ(pop.ConnectionCount(), 0) << "one check at a time";
    m_shell.HoldRequests(false);
    m_shell.ReleaseHeld();
    cycle.WaitForCheck();
    EXPECT_FALSE(m_shell.Has("stop auto-check"));
    EXPECT_FALSE(m_shell.Has("start auto-check"));

    // The tick was not lost: the interval's check follows at once, and it
    // passes Box by, whose IDLE has just shown that it reports mail.
    ASSERT_TRUE(m_shell.WaitFor("start idle-check 1")) << "the ending check hands the tick back";
    m_shell.Clear();
    TickIdleCheck(cycle);
    cycle.WaitForCheck();
    EXPECT_TRUE(m_shell.Has("checked Pop ok"));
    EXPECT_FALSE(m_shell.Has("checked Box"));
    EXPECT_TRUE(m_shell.Has("start auto-check 300000")) << "the interval's own check restarts it";
    EXPECT_EQ(pop.ConnectionCount(), 1);
    cycle.OnExit();
    EXPECT_THAT(pop.Problems(), IsEmpty());
}

TEST_F(CheckCycleIdleTest, TheIntervalPassesByAnIdlingAccountOnceItsIdleHasReportedMail)
{
    StartDovecot();
    CScriptedLineServer noIdle(
        ImapExamined({Client("a3 LOGOUT\r\n"), Server("* BYE bye\r\na3 OK Logout completed.\r\n")},
                     2, 7, "IMAP4rev1 UIDPLUS"));
    for (int i = 0; i < 3; ++i)
        noIdle.AddConnection({HangUp()}); // the interval's checks
    CScriptedLineServer pop(Join({Login(), StatList({}), Quit()}));
    for (int i = 0; i < 2; ++i)
        pop.AddConnection(Join({Login(), StatList({}), Quit()}));
    AddImapAccount("Watched", m_dovecot.ImapPort());
    AddImapAccount("NoIdle", noIdle.Port());
    AddAccount("Pop", pop.Port());

    CCheckCycle cycle(m_shell, m_shell);
    cycle.SetIdleTiming(TestTiming());
    cycle.Start(StoredOptions());
    ASSERT_TRUE(m_idleLog.WaitIdling("Watched"));
    ASSERT_TRUE(noIdle.WaitForCommand("a3 LOGOUT\r\n"));

    // Idling, checked since it began, but its server has not yet shown that
    // IDLE reports anything: the interval goes on checking it.
    for (int i = 0; i < 2; ++i) {
        m_shell.Clear();
        TickInterval(cycle);
        EXPECT_TRUE(m_shell.Has("checked Watched ok")) << i;
        EXPECT_TRUE(m_shell.Has("checked NoIdle"));
        EXPECT_TRUE(m_shell.Has("checked Pop ok"));
    }

    // An EXISTS in IDLE, confirmed by the check that follows: from then on
    // the interval passes the account by, and only it.
    DeliverAndCheck(cycle, "Watched", "one");
    m_shell.Clear();
    TickInterval(cycle);
    EXPECT_FALSE(m_shell.Has("checked Watched"));
    EXPECT_TRUE(m_shell.Has("checked NoIdle"));
    EXPECT_TRUE(m_shell.Has("checked Pop ok"));
    EXPECT_EQ(noIdle.ConnectionCount(), 4);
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
    DeliverAndCheck(cycle, "Box", "one"); // after which the watch covers the mailbox
    m_shell.Clear();
    TickInterval(cycle);
    EXPECT_THAT(m_shell.Events(), IsEmpty()) << "no Checking state, no timer change";
    cycle.OnExit();
}

TEST_F(CheckCycleIdleTest, AFailedCheckNeitherCoversTheAccountNorConfirmsItsIdle)
{
    StartDovecot();
    AddImapAccount("Box", m_dovecot.ImapPort());
    CCheckCycle cycle(m_shell, m_shell);
    cycle.SetIdleTiming(TestTiming());
    cycle.Start(StoredOptions());
    ASSERT_TRUE(m_idleLog.WaitIdling("Box"));

    // The password changes on the server side of things (here: in the
    // store, so that the checks fail while the watcher's connection stays):
    // the check that the EXISTS starts fails.
    StorePassword("Box", "wrong");
    m_shell.Clear();
    Deliver("one");
    ASSERT_TRUE(m_shell.WaitFor("start idle-check 1"));
    TickIdleCheck(cycle);
    cycle.WaitForCheck();
    ASSERT_TRUE(m_shell.Has("checked Box failed"));

    // So the interval still checks the account, while its checks fail.
    for (int i = 0; i < 2; ++i) {
        m_shell.Clear();
        TickInterval(cycle);
        EXPECT_TRUE(m_shell.Has("checked Box failed")) << i;
    }

    // The first check that completes finds the mail the EXISTS announced,
    // and from then on the account is covered.
    StorePassword("Box", "secret");
    m_shell.Clear();
    TickInterval(cycle);
    ASSERT_TRUE(m_shell.Has("checked Box ok"));
    EXPECT_EQ(m_shell.Outcome("Box")->newCount, 1);
    m_shell.Clear();
    TickInterval(cycle);
    EXPECT_THAT(m_shell.Events(), IsEmpty());
    cycle.OnExit();
}

TEST_F(CheckCycleIdleTest, AnAccountWhoseIdleNeverReportsStaysWithTheInterval)
{
    // GNU imap4d answers IDLE, and then says nothing of new mail.
    CMailutilsImapServer imap4d;
    std::string error;
    ASSERT_TRUE(imap4d.Start("bob", "secret", error)) << error;
    AddImapAccount("Box", imap4d.Port(), imap4d.LoginName());
    CNotifyMode notify;
    notify.m_showSubject = true;
    SaveNotifyMode(notify);
    CCheckCycle cycle(m_shell, m_shell);
    cycle.SetIdleTiming(TestTiming());
    cycle.Start(StoredOptions());
    ASSERT_TRUE(m_idleLog.WaitIdling("Box"));

    for (const std::string subject : {"first", "second", "third"}) {
        SCOPED_TRACE(subject);
        ASSERT_TRUE(imap4d.Deliver(
            "From: a@example.org\r\nSubject: " + subject + "\r\n\r\nbody\r\n", error))
            << error;
        m_shell.Clear();
        TickInterval(cycle);
        ASSERT_TRUE(m_shell.Has("checked Box ok"));
        EXPECT_GE(m_shell.Outcome("Box")->newCount, 1);
        bool announced = false;
        std::string shown;
        for (const CRecordingShell::CWindowEntry& entry : m_shell.WindowEntries("Box")) {
            // The subject as the header has it, after the colon.
            announced = announced || (entry.bNew && entry.strSubject == " " + subject);
            shown += (entry.bNew ? " new:" : " old:") + entry.strSubject;
        }
        EXPECT_TRUE(announced) << "the delivery was not announced as new; shown:" << shown;
    }
    EXPECT_EQ(cycle.IdlingAccounts(), std::vector<std::string>{"Box"});
    EXPECT_FALSE(m_shell.Has("start idle-check")) << "imap4d sent an EXISTS after all";
    cycle.OnExit();
}

TEST_F(CheckCycleIdleTest, ARefusedLoginStopsIdlingUntilACheckSucceedsOrTheSettingsChange)
{
    const CDialogueStep greeting = ImapGreeting();
    const CDialogueStep refused = Server("a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
    // The watcher's login is refused; a check at the interval succeeds; the
    // watcher then logs in once more, and idles.
    {
        CScriptedLineServer server({greeting, Client("a1 LOGIN \"bob\" \"secret\"\r\n"), refused});
        server.AddConnection(ImapExamined(
            {Client("a3 LOGOUT\r\n"), Server("* BYE bye\r\na3 OK Logout completed.\r\n")}, 0));
        server.AddConnection(Idling());
        AddImapAccount("Box", server.Port());
        CCheckCycle cycle(m_shell, m_shell);
        cycle.SetIdleTiming(TestTiming());
        cycle.Start(StoredOptions());
        ASSERT_TRUE(m_idleLog.WaitRefused("Box"));
        EXPECT_EQ(server.ConnectionCount(), 1);
        m_shell.Clear();
        TickInterval(cycle);
        EXPECT_TRUE(m_shell.Has("checked Box ok"));
        ASSERT_TRUE(m_idleLog.WaitIdling("Box"));
        EXPECT_EQ(server.ConnectionCount(), 3);
        cycle.OnExit();
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), IsEmpty());
        EXPECT_EQ(m_idleLog.Refusals("Box"), 1);
        CAccounts accounts;
        ASSERT_TRUE(accounts.Load());
        ASSERT_TRUE(accounts.RemoveAt(0));
        ASSERT_TRUE(accounts.Save());
    }
    // Refused again; the password is set anew in the preferences.
    {
        CScriptedLineServer server({greeting, Client("a1 LOGIN \"bob\" \"secret\"\r\n"), refused});
        server.AddConnection({greeting, Client("a1 LOGIN \"bob\" \"new-secret\"\r\n"),
                              Server("a1 OK [CAPABILITY IMAP4rev1 IDLE UIDPLUS] Logged in\r\n"),
                              Client("a2 EXAMINE INBOX\r\n"), Server(ImapOpenReply("a2", 2, 7)),
                              Client("a3 IDLE\r\n"), Server("+ idling\r\n"), Stall()});
        AddImapAccount("Work", server.Port());
        CCheckCycle cycle(m_shell, m_shell);
        cycle.SetIdleTiming(TestTiming());
        cycle.Start(StoredOptions());
        ASSERT_TRUE(m_idleLog.WaitRefused("Work"));
        EXPECT_EQ(server.ConnectionCount(), 1);
        StorePassword("Work", "new-secret");
        cycle.OnAccountsChanged();
        ASSERT_TRUE(m_idleLog.WaitIdling("Work"));
        EXPECT_EQ(server.ConnectionCount(), 2);
        cycle.OnExit();
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), IsEmpty());
    }
}

TEST_F(CheckCycleIdleTest, AnExistsFloodMakesAHandfulOfChecksAndFewCallsToTheMainThread)
{
    StartDovecot();
    CIdleRelay relay(m_dovecot.ImapPort());
    AddImapAccount("Box", relay.Port());
    CTimerLoop loop(m_shell);
    CCheckCycle cycle(loop, m_shell);
    SIdleTiming timing = TestTiming();
    timing.checkSpacing = 1s;
    cycle.SetIdleTiming(timing);
    cycle.Start(StoredOptions());
    ASSERT_TRUE(m_idleLog.WaitIdling("Box"));

    // Thousands of EXISTS, a millisecond apart, until the third check.
    m_shell.Clear();
    relay.Flood(1ms);
    ASSERT_TRUE(loop.RunUntil(
        cycle, [&] { return loop.IdleCheckStarts().size() >= 3 && relay.FloodedCount() >= 2000; }))
        << loop.IdleCheckStarts().size() << " checks, " << relay.FloodedCount() << " EXISTS";
    cycle.OnExit();

    const std::vector<CTimerLoop::Clock::time_point>& starts = loop.IdleCheckStarts();
    const std::uint64_t flooded = relay.FloodedCount();
    // The checks keep their spacing (the ticks that started them are taken
    // after the spacing is reckoned: a few milliseconds of slack).
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts[i] - starts[i - 1], 1s - 50ms) << "checks " << i << " and " << i + 1;
    const auto checks = static_cast<std::uint64_t>(m_shell.Count("checked Box"));
    EXPECT_LE(checks, starts.size() + 1);
    // Each EXISTS asked for nothing while a tick was due: a few calls to
    // the main thread per check, not one per EXISTS.
    const auto requests = static_cast<std::uint64_t>(m_shell.Count("start idle-check"));
    EXPECT_LE(requests, 3 * checks + 3) << flooded << " EXISTS";
    EXPECT_GE(flooded, 20 * requests);
}

TEST_F(CheckCycleIdleTest, AnIdleConnectionThatFallsSilentPutsTheAccountBackUnderTheInterval)
{
    StartDovecot();
    CIdleRelay relay(m_dovecot.ImapPort());
    AddImapAccount("Box", relay.Port());
    CCheckCycle cycle(m_shell, m_shell);
    SIdleTiming timing = TestTiming();
    // Room for a slow machine to answer a live renewal in time.
    timing.renew = 300ms;
    timing.commandTimeoutMs = 2000;
    cycle.SetIdleTiming(timing);
    cycle.Start(StoredOptions());
    ASSERT_TRUE(m_idleLog.WaitIdling("Box"));
    DeliverAndCheck(cycle, "Box", "one");
    m_shell.Clear();
    TickInterval(cycle);
    ASSERT_FALSE(m_shell.Has("checked Box")) << "covered by its watch";

    // The path stops passing anything: the renewal goes unanswered, the
    // watch ends, and the interval checks the account again (through a new
    // connection, which the relay passes).
    relay.GoSilent();
    ASSERT_TRUE(m_idleLog.WaitIdlingEnded("Box"));
    m_shell.Clear();
    TickInterval(cycle);
    EXPECT_TRUE(m_shell.Has("checked Box ok"));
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
