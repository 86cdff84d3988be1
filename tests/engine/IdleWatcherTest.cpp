// One account's idle watcher against the scripted IMAP server: which
// responses in IDLE count as new mail, renewal before the server's
// inactivity limit, reconnecting after a hang-up with growing delays, a
// server without IDLE, and a stop that ends the watch at once.
#include "engine/IdleWatcher.h"

#include "mail/transport/StopSignal.h"
#include "servers/ImapScripts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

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
    timing.nCommandTimeoutMs = 10000;
    timing.onDelay = [&log](std::chrono::milliseconds delay) { log.Delay(delay); };
    return timing;
}

// A watcher with its own stop signal, stopped and joined when it goes.
class CTestWatcher
{
public:
    CTestWatcher(unsigned nPort, const SIdleTiming& timing, CWatchLog& log)
        : m_watcher(ImapAccount(nPort), timing, m_stop,
                    [&log](const std::string& strAlias) { log.NewMail(strAlias); })
    {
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

} // namespace
