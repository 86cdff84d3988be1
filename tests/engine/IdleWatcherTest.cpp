// One account's idle watcher against the scripted IMAP server: which
// responses in IDLE count as new mail, renewal before the server's
// inactivity limit, reconnecting after a hang-up with growing delays, one
// login attempt after a refusal, when a watch covers the mailbox, a server
// without IDLE, and a stop that ends the watch at once. Against a real
// Dovecot behind a relay: TCP keepalive on the idle connection, and a
// connection that falls silent.
#include "engine/IdleWatcher.h"

#include "mail/transport/StopSignal.h"
#include "servers/DovecotServer.h"
#include "servers/IdleRelay.h"
#include "servers/ImapScripts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

namespace {

// What a watcher reported, from its thread; read by the test's.
class CWatchLog
{
public:
    void NewMail(const std::string& strAlias)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrNewMail.push_back(strAlias);
        m_changed.notify_all();
    }
    void Refused(const std::string& alias)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refusals.push_back(alias);
        m_changed.notify_all();
    }
    void Idling(bool idling)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++(idling ? m_idleStarts : m_idleEnds);
        m_changed.notify_all();
    }
    // Waits until the watcher has either refused to go on or begun a delay.
    bool WaitForRefusalOrDelay()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 30s,
                                  [&] { return !m_refusals.empty() || !m_arrDelays.empty(); });
    }
    // Waits until connections have begun to idle `starts` times and ended
    // idling `ends` times.
    bool WaitForIdling(int starts, int ends = 0)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 30s,
                                  [&] { return m_idleStarts >= starts && m_idleEnds >= ends; });
    }
    std::vector<std::string> Refusals() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_refusals;
    }
    void Delay(std::chrono::milliseconds delay)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrDelays.push_back(delay);
        m_arrDelayTimes.push_back(std::chrono::steady_clock::now());
        m_changed.notify_all();
    }
    bool WaitForDelays(std::size_t nCount)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [&] { return m_arrDelays.size() >= nCount; });
    }
    bool WaitForNewMail(std::size_t nCount)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [&] { return m_arrNewMail.size() >= nCount; });
    }
    std::vector<std::string> NewMailCalls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrNewMail;
    }
    std::vector<std::chrono::milliseconds> Delays() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrDelays;
    }
    std::vector<std::chrono::steady_clock::time_point> DelayTimes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrDelayTimes;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_arrNewMail;
    std::vector<std::chrono::milliseconds> m_arrDelays;
    std::vector<std::chrono::steady_clock::time_point> m_arrDelayTimes;
    std::vector<std::string> m_refusals;
    int m_idleStarts = 0;
    int m_idleEnds = 0;
};

CAccount ImapAccount(unsigned nPort)
{
    CAccount account;
    account.SetAlias("Box");
    account.SetServer("127.0.0.1");
    account.SetPort(static_cast<std::int32_t>(nPort));
    account.SetUser("bob");
    account.SetPassword("secret");
    account.SetProtocol(CAccount::ProtocolImap);
    account.SetSecurity(CAccount::SecurityNone);
    return account;
}

// Timings short enough for a test; renewal far away unless a case wants it.
SIdleTiming TestTiming(CWatchLog& log)
{
    SIdleTiming timing;
    timing.renew = 1h;
    timing.firstDelay = 100ms;
    timing.longestDelay = 400ms;
    timing.commandTimeoutMs = 10000;
    timing.onDelay = [&log](std::chrono::milliseconds delay) { log.Delay(delay); };
    timing.onIdling = [&log](const std::string&, bool idling) { log.Idling(idling); };
    timing.onLoginRefused = [&log](const std::string& alias) { log.Refused(alias); };
    return timing;
}

// A watcher with its own stop signal, stopped and joined when it goes;
// started at once unless told otherwise.
class CTestWatcher
{
public:
    CTestWatcher(unsigned nPort, const SIdleTiming& timing, CWatchLog& log, bool start = true)
        : m_watcher(ImapAccount(nPort), timing, m_stop,
                    [&log](const std::string& strAlias) { log.NewMail(strAlias); })
    {
        if (start)
            m_watcher.Start();
    }
    ~CTestWatcher() { Stop(); }
    void Stop()
    {
        m_stop.Raise();
        m_watcher.Join();
    }
    CIdleWatcher& Watcher() { return m_watcher; }

private:
    CStopSignal m_stop;
    CIdleWatcher m_watcher;
};

struct SIdleResponsesCase
{
    const char* pName;
    std::string strResponses; // what the server sends while the client idles
    std::size_t nNewMail;     // how many times the watcher reports new mail
};

TEST(IdleWatcherTest, OnlyARisingCountIsNewMailAndIdleIsRenewed)
{
    const std::vector<SIdleResponsesCase> arrCases = {
        {"a rising count", "* 3 EXISTS\r\n", 1},
        {"the same count again", "* 2 EXISTS\r\n", 0},
        {"a message gone and another come", "* 1 EXPUNGE\r\n* 2 EXISTS\r\n", 1},
        {"a message gone", "* 2 EXPUNGE\r\n", 0},
        {"flags and keep-alives", "* 1 FETCH (FLAGS (\\Seen))\r\n* OK Still here\r\n", 0},
        {"two rises", "* 3 EXISTS\r\n* 4 EXISTS\r\n", 2},
        {"a rise split across reads", "* 3 EXI", 1},
    };
    for (const SIdleResponsesCase& testCase : arrCases) {
        SCOPED_TRACE(testCase.pName);
        // The responses come in IDLE; then the renewal (DONE, IDLE again)
        // shows that the watcher took all of them before going on.
        CImapScript script = ImapExamined(
            {Client("a3 IDLE\r\n"), Server("+ idling\r\n"), Server(testCase.strResponses)});
        if (testCase.strResponses == "* 3 EXI")
            script.push_back(Server("STS\r\n"));
        script.insert(script.end(), {Client("DONE\r\n"), Server("a3 OK Idle completed.\r\n"),
                                     Client("a4 IDLE\r\n"), Server("+ idling\r\n"), Stall()});
        CScriptedLineServer server(script);
        CWatchLog log;
        SIdleTiming timing = TestTiming(log);
        timing.renew = 300ms;
        CTestWatcher watcher(server.Port(), timing, log);
        ASSERT_TRUE(server.WaitForCommand("a4 IDLE\r\n"));
        EXPECT_TRUE(log.WaitForNewMail(testCase.nNewMail));
        watcher.Stop();
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), IsEmpty());
        EXPECT_EQ(log.NewMailCalls(), std::vector<std::string>(testCase.nNewMail, "Box"));
        EXPECT_THAT(log.Delays(), IsEmpty()) << "the connection was never dropped";
    }
}

TEST(IdleWatcherTest, MailThatArrivesWhileIdleIsRenewedIsNotMissed)
{
    // The EXISTS comes with the end of the first IDLE, where the wait in
    // IDLE does not see it.
    CScriptedLineServer server(
        ImapExamined({Client("a3 IDLE\r\n"), Server("+ idling\r\n"), Client("DONE\r\n"),
                      Server("* 3 EXISTS\r\na3 OK Idle completed.\r\n"), Client("a4 IDLE\r\n"),
                      Server("+ idling\r\n"), Stall()}));
    CWatchLog log;
    SIdleTiming timing = TestTiming(log);
    timing.renew = 200ms;
    CTestWatcher watcher(server.Port(), timing, log);
    ASSERT_TRUE(log.WaitForNewMail(1));
    ASSERT_TRUE(server.WaitForCommand("a4 IDLE\r\n"));
    watcher.Stop();
    EXPECT_THAT(log.NewMailCalls(), ElementsAre("Box"));
}

TEST(IdleWatcherTest, AHungUpConnectionIsOpenedAgainAfterGrowingDelays)
{
    // Four connections that end at once, then one that idles until its
    // renewal is answered by a hang-up (it idled longer than the longest
    // delay, so the delays begin again), then one more that ends at once.
    CScriptedLineServer server({HangUp()});
    server.AddConnection({HangUp()});
    server.AddConnection({HangUp()});
    server.AddConnection({HangUp()});
    server.AddConnection(ImapExamined(
        {Client("a3 IDLE\r\n"), Server("+ idling\r\n"), Client("DONE\r\n"), HangUp()}));
    server.AddConnection({HangUp()});
    CWatchLog log;
    SIdleTiming timing = TestTiming(log);
    timing.renew = 600ms; // longer than the longest delay
    CTestWatcher watcher(server.Port(), timing, log);
    ASSERT_TRUE(log.WaitForDelays(6));
    watcher.Stop(); // in the sixth delay
    EXPECT_THAT(log.Delays(), ElementsAre(100ms, 200ms, 400ms, 400ms, 100ms, 200ms));
    EXPECT_EQ(server.ConnectionCount(), 6);
    EXPECT_EQ(watcher.Watcher().GetConnectionCount(), 6);
    // Each delay was waited out before the next connection.
    const auto arrTimes = log.DelayTimes();
    EXPECT_GE(arrTimes[3] - arrTimes[0], 100ms + 200ms + 400ms);
    EXPECT_THAT(log.NewMailCalls(), IsEmpty());
}

TEST(IdleWatcherTest, AServerWithoutIdleIsLoggedOutOfAndLeftToTheInterval)
{
    CScriptedLineServer server(ImapExamined(
        {Client("a3 LOGOUT\r\n"), Server("* BYE Logging out\r\na3 OK Logout completed.\r\n")}, 2, 7,
        "IMAP4rev1 UIDPLUS"));
    CWatchLog log;
    CTestWatcher watcher(server.Port(), TestTiming(log), log);
    ASSERT_TRUE(server.WaitUntilFinished());
    watcher.Watcher().Join();
    EXPECT_TRUE(watcher.Watcher().LacksIdle());
    EXPECT_FALSE(watcher.Watcher().IsIdling());
    EXPECT_THAT(server.Problems(), IsEmpty());
    EXPECT_EQ(server.ConnectionCount(), 1) << "no reconnecting";
    EXPECT_THAT(log.Delays(), IsEmpty());
}

TEST(IdleWatcherTest, AStopEndsTheWatchAtOnceWithoutAWordToTheServer)
{
    // In IDLE, with the server silent and no renewal due for an hour.
    {
        CScriptedLineServer server(
            ImapExamined({Client("a3 IDLE\r\n"), Server("+ idling\r\n"), Stall()}));
        CWatchLog log;
        CTestWatcher watcher(server.Port(), TestTiming(log), log);
        ASSERT_TRUE(server.WaitForCommand("a3 IDLE\r\n"));
        watcher.Stop(); // would wait an hour if the stop did not wake the poll
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_EQ(server.CommandLog().back(), "a3 IDLE\r\n") << "no DONE, no LOGOUT";
        EXPECT_FALSE(watcher.Watcher().IsIdling());
    }
    // In the delay before reconnecting, an hour long.
    {
        CScriptedLineServer server({HangUp()});
        CWatchLog log;
        SIdleTiming timing = TestTiming(log);
        timing.firstDelay = 1h;
        timing.longestDelay = 1h;
        CTestWatcher watcher(server.Port(), timing, log);
        ASSERT_TRUE(log.WaitForDelays(1));
        watcher.Stop();
        EXPECT_EQ(server.ConnectionCount(), 1);
    }
    // The stop signal the watcher was made with, raised from another thread
    // (as the check cycle's Stop and Exit do), ends a watch as well.
    {
        CScriptedLineServer server(
            ImapExamined({Client("a3 IDLE\r\n"), Server("+ idling\r\n"), Stall()}));
        CWatchLog log;
        CStopSignal stop;
        CIdleWatcher watcher(ImapAccount(server.Port()), TestTiming(log), stop,
                             [&log](const std::string& strAlias) { log.NewMail(strAlias); });
        watcher.Start();
        ASSERT_TRUE(server.WaitForCommand("a3 IDLE\r\n"));
        stop.Raise();
        watcher.Join();
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_EQ(server.ConnectionCount(), 1) << "a stop is no reason to reconnect";
    }
}

// A connection that idles: login, EXAMINE, IDLE, then `inIdle` from the
// server and silence.
CImapScript IdlingScript(const std::string& inIdle = std::string())
{
    CImapScript script = ImapExamined({Client("a3 IDLE\r\n"), Server("+ idling\r\n")});
    if (!inIdle.empty())
        script.push_back(Server(inIdle));
    script.push_back(Stall());
    return script;
}

struct SRefusalCase
{
    const char* name;
    CImapScript refusal; // the first connection, whose login the server refuses
};

TEST(IdleWatcherTest, ARefusedLoginIsTriedOnceAndAgainOnlyAfterACompletedCheck)
{
    const std::vector<SRefusalCase> cases = {
        {"NO to LOGIN",
         {ImapGreeting(), Client("a1 LOGIN \"bob\" \"secret\"\r\n"),
          Server("a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n")}},
        {"NO to AUTHENTICATE",
         {ImapGreeting("IMAP4rev1 IDLE LOGINDISABLED AUTH=PLAIN SASL-IR"),
          Client("a1 AUTHENTICATE PLAIN AGJvYgBzZWNyZXQ=\r\n"),
          Server("a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n")}},
    };
    for (const SRefusalCase& refusalCase : cases) {
        SCOPED_TRACE(refusalCase.name);
        CScriptedLineServer server(refusalCase.refusal);
        server.AddConnection(IdlingScript());
        CWatchLog log;
        CTestWatcher watcher(server.Port(), TestTiming(log), log);

        // The watcher stops at the refusal: no delay, no second attempt.
        ASSERT_TRUE(log.WaitForRefusalOrDelay());
        EXPECT_THAT(log.Refusals(), ElementsAre("Box"));
        EXPECT_THAT(log.Delays(), IsEmpty()) << "a refused login is no lost connection";
        EXPECT_TRUE(watcher.Watcher().IsLoginRefused());
        EXPECT_FALSE(watcher.Watcher().IsIdling());

        // A failed check leaves it so; one that completes (the password
        // works again) has the watcher log in once more.
        watcher.Watcher().NoteCheckStarted();
        watcher.Watcher().NoteCheckEnded(false, 0);
        EXPECT_TRUE(watcher.Watcher().IsLoginRefused());
        watcher.Watcher().NoteCheckStarted();
        watcher.Watcher().NoteCheckEnded(true, 0);
        ASSERT_TRUE(server.WaitForCommand("a3 IDLE\r\n"));
        EXPECT_TRUE(log.WaitForIdling(1));
        EXPECT_FALSE(watcher.Watcher().IsLoginRefused());
        EXPECT_EQ(server.ConnectionCount(), 2);
        EXPECT_EQ(watcher.Watcher().GetConnectionCount(), 2);
        watcher.Stop();
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), IsEmpty());
        EXPECT_THAT(log.Refusals(), ElementsAre("Box"));
    }
}

// One check of the account, as the watcher hears of it.
struct SCheckNote
{
    bool completed; // no failure, not stopped
    int newCount;
};

struct SCoverageCase
{
    const char* name;
    bool exists;      // the server sends an EXISTS while the client idles
    bool beganBefore; // the first check began before the connection idled
    std::vector<SCheckNote> checks;
    bool reportsMail; // the server has shown that IDLE reports mail
    bool covers;      // the interval may pass the mailbox by
};

TEST(IdleWatcherTest, OnlyACompletedCheckAfterAnExistsInIdleCoversTheMailbox)
{
    const std::vector<SCoverageCase> cases = {
        {"no EXISTS, a check completes (an IDLE that never reports, as GNU imap4d's)",
         false,
         false,
         {{true, 0}},
         false,
         false},
        {"no EXISTS, a check at the interval finds mail", false, false, {{true, 2}}, false, false},
        {"an EXISTS, and the check that found its mail", true, false, {{true, 1}}, true, true},
        {"an EXISTS, and a check that found nothing new", true, false, {{true, 0}}, false, false},
        {"an EXISTS, and a check that failed (login refused, connection limit)",
         true,
         false,
         {{false, 0}},
         false,
         false},
        {"an EXISTS, a failed check, then one that found the mail",
         true,
         false,
         {{false, 0}, {true, 1}},
         true,
         true},
        {"covered, then a check that failed", true, false, {{true, 1}, {false, 0}}, true, true},
        {"a check that began before the connection idled", true, true, {{true, 1}}, false, false},
        {"a check that began before the connection idled, then one in it",
         true,
         true,
         {{true, 1}, {true, 1}},
         true,
         true},
    };
    for (const SCoverageCase& coverageCase : cases) {
        SCOPED_TRACE(coverageCase.name);
        CScriptedLineServer server(IdlingScript(coverageCase.exists ? "* 3 EXISTS\r\n" : ""));
        CWatchLog log;
        CTestWatcher watcher(server.Port(), TestTiming(log), log, false);
        CIdleWatcher& idle = watcher.Watcher();
        if (coverageCase.beganBefore)
            idle.NoteCheckStarted();
        idle.Start();
        ASSERT_TRUE(log.WaitForIdling(1));
        ASSERT_TRUE(log.WaitForNewMail(coverageCase.exists ? 1 : 0));
        EXPECT_FALSE(idle.CoversMailbox()) << "idling alone covers nothing";
        for (std::size_t i = 0; i < coverageCase.checks.size(); ++i) {
            if (i > 0 || !coverageCase.beganBefore)
                idle.NoteCheckStarted();
            idle.NoteCheckEnded(coverageCase.checks[i].completed, coverageCase.checks[i].newCount);
        }
        EXPECT_EQ(idle.ReportsMail(), coverageCase.reportsMail);
        EXPECT_EQ(idle.CoversMailbox(), coverageCase.covers);
        watcher.Stop();
        EXPECT_FALSE(idle.CoversMailbox()) << "a watch that ended covers nothing";
        EXPECT_THAT(server.Problems(), IsEmpty());
    }
}

// The socket of this process whose peer is 127.0.0.1:`port`, or -1.
int SocketConnectedTo(unsigned port)
{
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    int found = -1;
    while (const dirent* entry = readdir(folder)) {
        const int descriptor = std::atoi(entry->d_name);
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (entry->d_name[0] == '.' || descriptor == dirfd(folder) ||
            getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
            continue;
        found = descriptor;
        break;
    }
    closedir(folder);
    return found;
}

int IntOption(int socket, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    if (getsockopt(socket, level, name, &value, &length) != 0)
        return -1;
    return value;
}

TEST(IdleWatcherTest, AnIdleConnectionIsProbedAndOneThatFallsSilentIsGivenUp)
{
    CDovecotServer dovecot;
    dovecot.EnableImap();
    std::string error;
    ASSERT_TRUE(dovecot.Start("bob", "secret", error)) << error;
    CIdleRelay relay(dovecot.ImapPort());
    ASSERT_NE(relay.Port(), 0u);
    CWatchLog log;
    SIdleTiming timing = TestTiming(log);
    timing.keepAliveIdle = 7s;
    timing.keepAliveInterval = 3s;
    timing.keepAliveCount = 5;
    // A path that stops forwarding is found at the next renewal, whose DONE
    // goes unanswered past the command time-out. The time-out leaves room for
    // a slow machine (sanitizers, load) to answer a live renewal in time.
    timing.renew = 300ms;
    timing.commandTimeoutMs = 2000;
    CTestWatcher watcher(relay.Port(), timing, log);
    ASSERT_TRUE(log.WaitForIdling(1));

    // The kernel probes the idle connection: a NAT or firewall that dropped
    // it, or a peer that vanished, ends it within 7 + 5 x 3 seconds, and so
    // does data that goes unacknowledged as long.
    const int socket = SocketConnectedTo(relay.Port());
    ASSERT_GE(socket, 0) << "no socket of this process is connected to the relay";
    EXPECT_EQ(IntOption(socket, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(IntOption(socket, IPPROTO_TCP, TCP_KEEPIDLE), 7);
    EXPECT_EQ(IntOption(socket, IPPROTO_TCP, TCP_KEEPINTVL), 3);
    EXPECT_EQ(IntOption(socket, IPPROTO_TCP, TCP_KEEPCNT), 5);
    EXPECT_EQ(IntOption(socket, IPPROTO_TCP, TCP_USER_TIMEOUT), 22000);

    // Loopback acknowledges every byte the relay no longer passes on, as a
    // relay or a hung server does: only the renewal can tell.
    relay.GoSilent();
    ASSERT_TRUE(log.WaitForIdling(1, 1)) << "the silent connection still counts as idling";
    EXPECT_FALSE(watcher.Watcher().CoversMailbox());
    // Given up as a lost connection: after the first delay, a new one idles.
    // Only the start is checked: the new connection renews every 300 ms too.
    ASSERT_TRUE(log.WaitForIdling(2, 1));
    EXPECT_GE(relay.ConnectionCount(), 2);
    const auto delays = log.Delays();
    ASSERT_FALSE(delays.empty());
    EXPECT_EQ(delays.front(), 100ms);
    watcher.Stop();
}

} // namespace
