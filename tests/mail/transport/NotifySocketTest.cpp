// CNotifySocket against loopback servers: waits, stop signals, time-outs,
// the deadline, name lookups that never answer, partial sends, closed and
// refused connections, address families.

#include "mail/transport/NotifySocket.h"

#include "mail/transport/PlainStreamLayer.h"
#include "mail/transport/StopSignal.h"
#include "servers/ClosedPort.h"
#include "servers/ScriptedLineServer.h"
#include "servers/TestResolver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each test ends with the system's resolver, which is process-wide.
class NotifySocketTest : public ::testing::Test
{
protected:
    // Runs even after a failed ASSERT ends a test body early, so a resolver installed by a
    // name-lookup test does not carry over into the next test.
    void TearDown() override { CTestResolver::Uninstall(); }
};

// Connect is tried only if Create succeeded. On a false result, the callers read the reason from
// CNotifySocket::GetLastError on the same thread.
bool ConnectTo(CNotifySocket& socket, const CScriptedLineServer& server)
{
    return socket.Create() && socket.Connect(server.Address().c_str(), server.Port());
}

// Counts down a latch the first time a read finds nothing to read, that is,
// just before the socket starts to wait: lets a test raise a stop
// while a wait is under way.
class CWaitSignalLayer : public CPlainStreamLayer
{
public:
    // Holds the latch by reference. The latch must outlive the layer, which the socket owns after
    // SetStreamLayer. In the tests both sit on the same thread's stack or the test's, and the
    // threads end before the test returns.
    explicit CWaitSignalLayer(std::latch& latch)
        : m_latch(latch)
    {}

    // Forwards to the plain layer and only watches the result. The errno from the plain read is
    // saved and put back after count_down, so the socket still sees the would-block code that
    // decides whether it waits.
    ssize_t Read(int hSocket, char* pData, std::size_t nLength, int nFlags,
                 int& nWaitEvent) override
    {
        const ssize_t nRead = CPlainStreamLayer::Read(hSocket, pData, nLength, nFlags, nWaitEvent);
        // The flag allows one count per layer even if the socket reads several times. The latch
        // was made with one count per waiting thread, and counting it below zero is not allowed.
        if (nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !m_bSignalled) {
            const int nSaved = errno;
            m_bSignalled = true;
            m_latch.count_down();
            errno = nSaved;
        }
        return nRead;
    }

private:
    std::latch& m_latch;
    bool m_bSignalled = false;
};

// Records what each write asked for and what it moved.
class CWriteRecordLayer : public CPlainStreamLayer
{
public:
    // A partial write shows as nMoved < nAsked. A would-block call is recorded with nMoved == -1,
    // which also counts as less than asked.
    struct SWrite
    {
        std::size_t nAsked;
        ssize_t nMoved;
    };

    // Every call is recorded, failed ones included. errno is saved around push_back because the
    // allocation in push_back could change it, and the socket must see the plain layer's errno.
    ssize_t Write(int hSocket, const char* pData, std::size_t nLength, int nFlags,
                  int& nWaitEvent) override
    {
        const ssize_t nMoved =
            CPlainStreamLayer::Write(hSocket, pData, nLength, nFlags, nWaitEvent);
        const int nSaved = errno;
        m_arrWrites.push_back({nLength, nMoved});
        errno = nSaved;
        return nMoved;
    }

    // The test reads this after Send returns, through a reference taken before the layer was moved
    // into the socket. Only the sending thread writes it.
    std::vector<SWrite> m_arrWrites;
};

// Takes at most 3 bytes per write and claims every other call would block,
// as a nearly full socket does.
class CShortWriteLayer : public CPlainStreamLayer
{
public:
    // Alternates from the first call: write at most 3 bytes, then fail with EAGAIN, then write 3
    // again. For the 37-byte USER line that is 13 writes (12 of 3 bytes, then 1) with 12 refusals
    // between them, so Send must loop on both short counts and would-block.
    ssize_t Write(int hSocket, const char* pData, std::size_t nLength, int nFlags,
                  int& nWaitEvent) override
    {
        if (m_bBlockNext) {
            m_bBlockNext = false;
            errno = EAGAIN;
            return -1;
        }
        m_bBlockNext = true;
        return CPlainStreamLayer::Write(hSocket, pData, std::min<std::size_t>(nLength, 3), nFlags,
                                        nWaitEvent);
    }

private:
    // Starts false, so the first call writes instead of refusing.
    bool m_bBlockNext = false;
};

// A reader on 127.0.0.1 with a small receive buffer that takes its bytes a
// kilobyte at a time until the peer closes. Runs on its own thread.
class CSlowReader
{
public:
    // The receive buffer is set on the listening socket before listen, so the accepted connection
    // starts small. Binding to port 0 lets the kernel pick a free port, which getsockname reads
    // back. If any step fails, m_nPort stays 0, which the test asserts against.
    CSlowReader()
    {
        m_hListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int nSmall = 4096;
        setsockopt(m_hListen, SOL_SOCKET, SO_RCVBUF, &nSmall, sizeof nSmall);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof address;
        if (bind(m_hListen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(m_hListen, 1) == 0 &&
            getsockname(m_hListen, reinterpret_cast<sockaddr*>(&address), &nLength) == 0)
            m_nPort = ntohs(address.sin_port);
        // Accepts a single connection and reads 1024 bytes at a time until recv returns 0 (peer
        // closed) or an error. m_strReceived is written only here and read only after the thread
        // is joined.
        m_thread = std::thread([this] {
            const int hConnection = accept(m_hListen, nullptr, nullptr);
            if (hConnection < 0)
                return;
            char szBuffer[1024];
            ssize_t nRead = 0;
            while ((nRead = recv(hConnection, szBuffer, sizeof szBuffer, 0)) > 0)
                m_strReceived.append(szBuffer, static_cast<std::size_t>(nRead));
            close(hConnection);
        });
    }

    // shutdown on the listening socket wakes a thread still blocked in accept when no client ever
    // connected, so the join cannot hang. After Received has joined, joinable is false and the
    // join is skipped.
    ~CSlowReader()
    {
        shutdown(m_hListen, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        close(m_hListen);
    }

    unsigned Port() const { return m_nPort; }

    // Everything received, once the peer has closed.
    std::string Received()
    {
        // Blocks until the reader thread ends, which happens only once the sender closes its end.
        // The test therefore calls socket.Close() first.
        m_thread.join();
        return m_strReceived;
    }

private:
    int m_hListen = -1;
    unsigned m_nPort = 0;
    std::thread m_thread;
    std::string m_strReceived;
};

// nResult -2 marks a failure to connect, kept apart from Receive's -1.
struct SWaitOutcome
{
    int nResult;
    int nError;
};

TEST_F(NotifySocketTest, StopEndsEveryStalledWaitAtOnce)
{
    // Three sockets on three threads of one check wait without a time-out on
    // servers that never answer; one raise of the check's stop must end all
    // three waits.
    constexpr int nWaiters = 3;
    // Each server stalls, so none sends a byte and only the stop can end a Receive.
    std::vector<std::unique_ptr<CScriptedLineServer>> arrServers;
    for (int i = 0; i < nWaiters; ++i)
        arrServers.push_back(
            std::make_unique<CScriptedLineServer>(CScriptedLineServer::CScript{Stall()}));

    CStopSignal stop;
    // Counted down once per thread, either on a failed connect or at its first empty read. wait()
    // returns only when all three are about to block or have given up.
    std::latch waiting(nWaiters);
    std::vector<std::future<SWaitOutcome>> arrOutcomes;
    for (int i = 0; i < nWaiters; ++i) {
        arrOutcomes.push_back(std::async(std::launch::async, [&, i] {
            // All three threads scope the same signal, so the single Raise below must reach every
            // one of them.
            const CThreadStopScope stopScope(stop);
            CNotifySocket socket;
            if (!ConnectTo(socket, *arrServers[static_cast<std::size_t>(i)])) {
                waiting.count_down();
                return SWaitOutcome{-2, CNotifySocket::GetLastError()};
            }
            // Installed after Connect, so the latch is counted by the first empty read of Receive.
            socket.SetStreamLayer(std::make_unique<CWaitSignalLayer>(waiting));
            char szBuffer[16];
            const int nResult = socket.Receive(szBuffer, sizeof szBuffer);
            return SWaitOutcome{nResult, CNotifySocket::GetLastError()};
        }));
    }
    // Raising only after all threads reached their wait tests that a wait already under way ends,
    // not just one that checks the flag before starting.
    waiting.wait();
    stop.Raise();
    for (auto& outcome : arrOutcomes) {
        const bool bEnded = outcome.wait_for(20s) == std::future_status::ready;
        EXPECT_TRUE(bEnded) << "a wait did not end on stop";
        // If a wait is stuck, stopping the servers lets get() return. The value checks below then
        // report the failure instead of hanging.
        if (!bEnded) {
            // Closing the servers' ends releases the wait, so the test
            // reports instead of hanging.
            for (auto& pServer : arrServers)
                pServer->Stop();
        }
        const SWaitOutcome result = outcome.get();
        // A stop is reported like a time-out: -1 with SOCKERR_TIMEDOUT.
        EXPECT_EQ(result.nResult, -1);
        EXPECT_EQ(result.nError, SOCKERR_TIMEDOUT);
    }
}

TEST_F(NotifySocketTest, RaisedStopEndsWaitEvenWhenTheEventHasArrived)
{
    CScriptedLineServer server({Server("+OK\r\n"), Stall()});
    CStopSignal stop;
    const CThreadStopScope stopScope(stop);
    CNotifySocket socket;
    ASSERT_TRUE(ConnectTo(socket, server));
    // The greeting is there: with the stop down, the wait for it succeeds.
    ASSERT_TRUE(socket.WaitForEvent(SOCKEVENT_READ, 0));

    stop.Raise();
    // Cleared first, so the check below proves this call set SOCKERR_TIMEDOUT rather than a
    // leftover code.
    CNotifySocket::SetLastError(SOCKERR_NONE);
    EXPECT_FALSE(socket.WaitForEvent(SOCKEVENT_READ, 0));
    EXPECT_EQ(CNotifySocket::GetLastError(), SOCKERR_TIMEDOUT);

    // Every read gives way to the stop, even one that bytes already there
    // would satisfy without a wait: a server that keeps sending never lets a
    // read wait.
    char buffer[16];
    CNotifySocket::SetLastError(SOCKERR_NONE);
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer), -1);
    EXPECT_EQ(CNotifySocket::GetLastError(), SOCKERR_TIMEDOUT);
}

TEST_F(NotifySocketTest, AThreadsOwnStopEndsOnlyItsOwnWaits)
{
    // Two threads wait without a time-out on servers that never answer, each
    // under a stop signal of its own. Raising the first signal ends the first
    // wait only; the second signal stays down and the second thread waits on
    // until its own signal is raised.
    CScriptedLineServer first({Stall()});
    CScriptedLineServer second({Stall()});
    CStopSignal signal;
    CStopSignal otherSignal;
    ASSERT_TRUE(signal.IsUsable());
    std::latch waiting(2);
    // bOwnStop picks which signal this thread's scope binds. Both threads count the shared latch
    // once.
    const auto wait = [&](CScriptedLineServer& server, bool bOwnStop) {
        const CThreadStopScope scope(bOwnStop ? signal : otherSignal);
        CNotifySocket socket;
        if (!ConnectTo(socket, server)) {
            waiting.count_down();
            return SWaitOutcome{-2, CNotifySocket::GetLastError()};
        }
        socket.SetStreamLayer(std::make_unique<CWaitSignalLayer>(waiting));
        char szBuffer[16];
        const int nResult = socket.Receive(szBuffer, sizeof szBuffer);
        return SWaitOutcome{nResult, CNotifySocket::GetLastError()};
    };
    // std::ref is needed because std::async copies its arguments, and the lambda takes the server
    // by non-const reference.
    auto own = std::async(std::launch::async, wait, std::ref(first), true);
    auto other = std::async(std::launch::async, wait, std::ref(second), false);
    waiting.wait();
    EXPECT_FALSE(IsStopRaised()) << "this thread has no scope";
    signal.Raise();
    ASSERT_EQ(own.wait_for(20s), std::future_status::ready) << "the own stop did not end the wait";
    EXPECT_EQ(own.get().nError, SOCKERR_TIMEDOUT);
    EXPECT_FALSE(otherSignal.IsRaised());
    // 300 ms only shows the other wait did not end promptly on the foreign raise. Its own raise
    // below must then end it.
    EXPECT_EQ(other.wait_for(300ms), std::future_status::timeout)
        << "another thread's wait ended on a signal that was not its own";
    otherSignal.Raise();
    ASSERT_EQ(other.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(other.get().nError, SOCKERR_TIMEDOUT);
}

TEST_F(NotifySocketTest, AStopSignalsWaitEndsOnItsOwnRaiseOnly)
{
    CStopSignal signal;
    EXPECT_FALSE(signal.Wait(20)) << "the time passed quietly";
    // The raiser may run before or after Wait begins. The test passes either way only if a raise
    // that came first still makes Wait return true.
    std::thread raiser([&] { signal.Raise(); });
    EXPECT_TRUE(signal.Wait(3600 * 1000)) << "an hour's wait ends on the raise";
    raiser.join();

    // Stop and Exit raise the signals of the check and of the idle watchers;
    // no other signal's wait ends on them.
    CStopSignal quiet;
    // Raises the already-raised signal again while quiet waits for 300 ms.
    std::thread stopper([&] { signal.Raise(); });
    EXPECT_FALSE(quiet.Wait(300)) << "a wait ended on a signal that was not its own";
    stopper.join();
    EXPECT_FALSE(quiet.IsRaised());
}

TEST_F(NotifySocketTest, TimeOutEndsAWaitAfterItsWholeSeconds)
{
    CScriptedLineServer server({Stall()});
    CNotifySocket socket;
    ASSERT_TRUE(ConnectTo(socket, server));
    // The server stalls, so only this time-out can end the Receive.
    socket.SetTimeout(1000);

    const auto start = Clock::now();
    char szBuffer[16];
    const int nResult = socket.Receive(szBuffer, sizeof szBuffer);
    const auto elapsed = Clock::now() - start;

    EXPECT_EQ(nResult, -1);
    EXPECT_EQ(CNotifySocket::GetLastError(), SOCKERR_TIMEDOUT);
    // More than one whole second must pass; a loose upper bound catches a
    // time-out taken in the wrong unit.
    EXPECT_GE(elapsed, 1000ms);
    EXPECT_LT(elapsed, 10s);
}

TEST_F(NotifySocketTest, SendContinuesAfterPartialSendsToASlowReader)
{
    CSlowReader reader;
    ASSERT_NE(reader.Port(), 0u);
    CNotifySocket socket;
    ASSERT_TRUE(socket.Create());
    // A small send buffer makes the kernel take the data in many bites.
    const int nSmall = 4096;
    // Set before Connect, together with the reader's 4096-byte receive buffer. The return value is
    // not checked; the bPartial check below reports a run where no write came up short.
    setsockopt(socket.GetHandle(), SOL_SOCKET, SO_SNDBUF, &nSmall, sizeof nSmall);
    auto pRecorder = std::make_unique<CWriteRecordLayer>();
    // The reference is taken before ownership moves into the socket. It stays valid while the
    // socket lives, which is to the end of the test.
    const CWriteRecordLayer& recorder = *pRecorder;
    socket.SetStreamLayer(std::move(pRecorder));
    ASSERT_TRUE(socket.Connect("127.0.0.1", reader.Port()));

    // 4 << 20 is 4194304 bytes, far more than the two 4096-byte buffers hold, so the kernel has to
    // take it in pieces.
    std::string strData(4 << 20, '\0');
    for (std::size_t i = 0; i < strData.size(); ++i)
        strData[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    // Send returns the full size only if it loops over every partial and would-block write.
    EXPECT_EQ(socket.Send(strData.data(), static_cast<int>(strData.size())),
              static_cast<int>(strData.size()));

    bool bPartial = false;
    for (const auto& write : recorder.m_arrWrites)
        bPartial = bPartial || write.nMoved < static_cast<ssize_t>(write.nAsked);
    EXPECT_TRUE(bPartial) << "the kernel never took less than asked; the test proves nothing";
    // Must come before Received(), whose join waits for the peer to close.
    socket.Close();
    EXPECT_TRUE(reader.Received() == strData) << "bytes lost, doubled or reordered";
}

TEST_F(NotifySocketTest, SendContinuesAfterShortWritesOfItsLayer)
{
    CScriptedLineServer server({Client("USER a.rather.long.name@example.org\r\n")});
    {
        // The inner scope destroys the socket, closing the connection before WaitUntilFinished
        // waits for the script to end.
        CNotifySocket socket;
        ASSERT_TRUE(ConnectTo(socket, server));
        socket.SetStreamLayer(std::make_unique<CShortWriteLayer>());
        const std::string strLine = "USER a.rather.long.name@example.org\r\n";
        EXPECT_EQ(socket.Send(strLine.data(), static_cast<int>(strLine.size())),
                  static_cast<int>(strLine.size()));
    }
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_THAT(server.Problems(), ::testing::IsEmpty());
    // A single log entry equal to the whole line shows the 3-byte pieces arrived in order, with
    // nothing lost or repeated.
    EXPECT_THAT(server.CommandLog(),
                ::testing::ElementsAre("USER a.rather.long.name@example.org\r\n"));
}

TEST_F(NotifySocketTest, ReceiveReturnsZeroOnceThePeerHasClosed)
{
    CScriptedLineServer server({Server("+OK bye\r\n"), CloseConnection()});
    CNotifySocket socket;
    ASSERT_TRUE(ConnectTo(socket, server));
    std::string strReceived;
    char szBuffer[64];
    int nRead = 0;
    // The loop stops on 0 or -1. The check below tells an orderly close (0) apart from an error.
    while ((nRead = socket.Receive(szBuffer, sizeof szBuffer)) > 0)
        strReceived.append(szBuffer, static_cast<std::size_t>(nRead));
    EXPECT_EQ(nRead, 0);
    EXPECT_EQ(strReceived, "+OK bye\r\n");
}

TEST_F(NotifySocketTest, RefusedConnectionFailsConnect)
{
    CClosedPort closed;
    ASSERT_NE(closed.Port(), 0u);
    CNotifySocket socket;
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.Connect("127.0.0.1", closed.Port()));
    // The error code here is the system's ECONNREFUSED, not a SOCKERR_ constant. GetLastError
    // carries both kinds.
    EXPECT_EQ(CNotifySocket::GetLastError(), ECONNREFUSED);
}

TEST_F(NotifySocketTest, ConnectsByIPv4IPv6AndName)
{
    struct SCase
    {
        const char* pListen;
        const char* pHost;
    };
    // The third case connects by name to a listener on 127.0.0.1. No test resolver is installed
    // here, so the lookup is the system's.
    const SCase arrCases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"::1", "::1"},
        {"127.0.0.1", "localhost"},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pHost);
        CScriptedLineServer server({Server("+OK hello\r\n")}, test.pListen);
        // A listen failure, for example when ::1 is not available, stops the whole test at that
        // case.
        ASSERT_TRUE(server.IsListening()) << "cannot listen on " << test.pListen;
        CNotifySocket socket;
        ASSERT_TRUE(socket.Create());
        ASSERT_TRUE(socket.Connect(test.pHost, server.Port()))
            << "error " << CNotifySocket::GetLastError();
        char szBuffer[64];
        const int nRead = socket.Receive(szBuffer, sizeof szBuffer);
        ASSERT_GT(nRead, 0);
        EXPECT_EQ(std::string(szBuffer, static_cast<std::size_t>(nRead)), "+OK hello\r\n");
    }
}

TEST_F(NotifySocketTest, CreateOnAnOpenSocketFailsAndKeepsIt)
{
    CNotifySocket socket;
    ASSERT_TRUE(socket.Create());
    const int hBefore = socket.GetHandle();
    // A second Create on an open socket fails and must not replace or close the handle it already
    // has.
    EXPECT_FALSE(socket.Create());
    EXPECT_TRUE(socket.IsOpen());
    EXPECT_EQ(socket.GetHandle(), hBefore);
}

TEST_F(NotifySocketTest, CreateWithAnUnreadableLocalAddressLeavesNoSocket)
{
    CNotifySocket socket;
    // The third argument is a local address to bind. When it cannot be read, Create fails with
    // SOCKERR_INVAL and must close whatever it opened.
    EXPECT_FALSE(socket.Create(0, SOCK_STREAM, "not.an.address"));
    EXPECT_EQ(CNotifySocket::GetLastError(), SOCKERR_INVAL);
    EXPECT_FALSE(socket.IsOpen());
}

TEST_F(NotifySocketTest, ErrorCodeBelongsToTheFailingThread)
{
    // The main thread's code is set first. The worker's failure must leave it unchanged, which
    // shows the error code is kept per thread.
    CNotifySocket::SetLastError(SOCKERR_NONE);
    CClosedPort closed;
    std::thread([&] {
        CNotifySocket socket;
        // An ASSERT failing inside the lambda returns only from the lambda. The thread still ends
        // and is joined.
        ASSERT_TRUE(socket.Create());
        EXPECT_FALSE(socket.Connect("127.0.0.1", closed.Port()));
        EXPECT_EQ(CNotifySocket::GetLastError(), ECONNREFUSED);
    }).join();
    EXPECT_EQ(CNotifySocket::GetLastError(), SOCKERR_NONE);
}

// nError -2 marks a failed Create, a value no Connect result gives.
struct SConnectOutcome
{
    bool bConnected;
    int nError;
    std::string strGreeting;
};

TEST_F(NotifySocketTest, NameLookupEndsWithItsAnswerTheStopTheTimeOutOrTheDeadline)
{
    using EAnswer = CTestResolver::EAnswer;
    enum class EEnd { Answer, Stop, TimeOut, Deadline };
    struct SCase
    {
        const char* pWhy;
        EAnswer eAnswer;
        EEnd eEnd;
        bool bConnected;
        int nError;
    };
    // A name that does not resolve fails with SOCKERR_INVAL. A lookup that never answers ends in
    // one of three ways, all reported as SOCKERR_TIMEDOUT.
    const SCase arrCases[] = {
        {"the name resolves", EAnswer::Loopback, EEnd::Answer, true, SOCKERR_NONE},
        {"the name does not resolve", EAnswer::Unknown, EEnd::Answer, false, SOCKERR_INVAL},
        {"stop during a lookup that never answers", EAnswer::Never, EEnd::Stop, false,
         SOCKERR_TIMEDOUT},
        {"time-out during a lookup that never answers", EAnswer::Never, EEnd::TimeOut, false,
         SOCKERR_TIMEDOUT},
        {"deadline during a lookup that never answers", EAnswer::Never, EEnd::Deadline, false,
         SOCKERR_TIMEDOUT},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhy);
        CStopSignal stop;
        CScriptedLineServer server({Server("+OK hello\r\n")});
        // A new resolver per case, so one case's gate and asked state do not carry into the next.
        auto pResolver = std::make_shared<CTestResolver>(test.eAnswer);
        CTestResolver::Install(pResolver);

        auto outcome = std::async(std::launch::async, [&] {
            const CThreadStopScope stopScope(stop);
            CNotifySocket socket;
            if (!socket.Create())
                return SConnectOutcome{false, -2, ""};
            // Only one of time-out or deadline is set per case. The Stop case sets neither, so
            // only the raise can end its lookup.
            if (test.eEnd == EEnd::TimeOut)
                socket.SetTimeout(1000);
            if (test.eEnd == EEnd::Deadline)
                socket.SetDeadline(Clock::now() + 1s);
            // Cleared so nError reflects this Connect alone.
            CNotifySocket::SetLastError(SOCKERR_NONE);
            // A name rather than a numeric address, so Connect must consult the installed
            // resolver.
            const bool bConnected = socket.Connect("pop.example.test", server.Port());
            SConnectOutcome result{bConnected, CNotifySocket::GetLastError(), ""};
            char szBuffer[64];
            // Reading the greeting proves the connection reached the scripted server, not merely
            // that Connect returned true.
            const int nRead = bConnected ? socket.Receive(szBuffer, sizeof szBuffer) : 0;
            if (nRead > 0)
                result.strGreeting.assign(szBuffer, static_cast<std::size_t>(nRead));
            return result;
        });
        // Waiting until the resolver is asked makes the raise land during the lookup. Without
        // this, the stop could be seen before any lookup starts.
        if (test.eEnd == EEnd::Stop) {
            ASSERT_TRUE(pResolver->WaitUntilAsked());
            stop.Raise();
        }
        const bool bEnded = outcome.wait_for(20s) == std::future_status::ready;
        EXPECT_TRUE(bEnded) << "Connect went on waiting for the lookup";
        // Lets a stuck lookup answer, so get() below can return.
        if (!bEnded)
            pResolver->OpenGate();
        const SConnectOutcome result = outcome.get();
        EXPECT_EQ(result.bConnected, test.bConnected);
        EXPECT_EQ(result.nError, test.nError);
        if (test.bConnected) {
            EXPECT_EQ(result.strGreeting, "+OK hello\r\n");
        }
        // The abandoned lookup now answers into state that only it still
        // holds; the sanitizers would see a write to freed memory.
        pResolver->OpenGate();
    }
}

TEST_F(NotifySocketTest, NumericAddressesNeverReachTheResolver)
{
    CScriptedLineServer server({Server("+OK hello\r\n")});
    // The resolver never answers. If Connect consulted it, only the 10 s time-out would end the
    // attempt and Connect would fail, so success shows the numeric address bypassed it.
    auto pResolver = std::make_shared<CTestResolver>(CTestResolver::EAnswer::Never);
    CTestResolver::Install(pResolver);
    CNotifySocket socket;
    ASSERT_TRUE(socket.Create());
    socket.SetTimeout(10000);
    EXPECT_TRUE(socket.Connect("127.0.0.1", server.Port()));
    // Releases anything waiting on the gate before the resolver is uninstalled at TearDown.
    pResolver->OpenGate();
}

TEST_F(NotifySocketTest, DeadlineEndsWaitsThatEachTimeOutWouldNot)
{
    struct SCase
    {
        const char* pWhy;
        CDialogueStep server;
        std::uint32_t nTimeoutMs;
    };
    // A byte every 300 ms keeps each wait of a 1 s time-out alive; only the
    // deadline can end the conversation.
    const SCase arrCases[] = {
        {"a byte just inside each time-out", ServerTrickle("+", "x", 300ms), 1000},
        {"a silent server and no time-out", Stall(), 0},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhy);
        CScriptedLineServer server({test.server});
        // The deadline is set 1500 ms after connecting. In the trickle case each single wait stays
        // inside its 1000 ms time-out, so only the deadline can end the loop.
        auto outcome = std::async(std::launch::async, [&] {
            CNotifySocket socket;
            if (!ConnectTo(socket, server))
                return std::make_tuple(-2, CNotifySocket::GetLastError(), std::size_t{0});
            socket.SetTimeout(test.nTimeoutMs);
            socket.SetDeadline(Clock::now() + 1500ms);
            std::size_t nTotal = 0;
            char szBuffer[16];
            int nRead = 0;
            while ((nRead = socket.Receive(szBuffer, sizeof szBuffer)) > 0)
                nTotal += static_cast<std::size_t>(nRead);
            return std::make_tuple(nRead, CNotifySocket::GetLastError(), nTotal);
        });
        const bool bEnded = outcome.wait_for(20s) == std::future_status::ready;
        EXPECT_TRUE(bEnded) << "the deadline did not end the conversation";
        if (!bEnded)
            server.Stop();
        const auto [nResult, nError, nTotal] = outcome.get();
        EXPECT_EQ(nResult, -1);
        EXPECT_EQ(nError, SOCKERR_TIMEDOUT);
        // More than one byte shows the trickle went past its first byte, so waits really were kept
        // alive before the deadline hit.
        if (test.nTimeoutMs != 0) {
            EXPECT_GT(nTotal, 1u) << "the trickle never kept a wait alive; the case proves nothing";
        }
    }
}

} // namespace
