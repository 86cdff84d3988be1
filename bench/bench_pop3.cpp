// Cost of the POP3 session's reply handling as replies grow, against a local
// server: LIST and UIDL of 10k and 100k messages, 1k and 10k TOP header
// blocks, and single header blocks of growing size. Linear growth shows as a
// ratio near 10 between the 10k and 100k rows (and the 1k and 10k rows), and
// as an even bytes_per_second across the header-block sizes.
//
// BM_ListInMemory and BM_TopInMemory take the replies from memory inside the
// client's stream layer: the session's own cost of LIST 100k and TOP 10k,
// with whole reads (1024) and with one byte a read (1), as from a server
// that drips; the ratio between the rows is what reading in pieces costs.
// BM_StatRoundTrips is the plain single-line path over a socket, one STAT and
// its reply per item; BM_DrippedStat reads the same reply a byte a read (1)
// or whole (1024), each read a system call.
//
// BM_WaitOnSilentServer shows what a wait costs: one Receive on a server
// that never answers, ended by a 5 s time-out; cpu_ms is the CPU time the
// waiting thread used meanwhile, which should be close to 0.

#include "mail/pop3/Pop3Session.h"
#include "mail/transport/MailConnection.h"
#include "mail/transport/NotifySocket.h"
#include "mail/transport/PlainStreamLayer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A POP3 server on 127.0.0.1 that answers each command with a canned reply
// chosen by the command's first word ("+OK\r\n" for any other), or, when
// silent, accepts and never says a thing. Serves one connection at a time
// on its own thread until it is destroyed.
class CCannedServer
{
public:
    explicit CCannedServer(std::map<std::string, std::string> mapReplies, bool bSilent = false)
        : m_mapReplies(std::move(mapReplies))
        , m_bSilent(bSilent)
    {
        m_hStop = eventfd(0, EFD_CLOEXEC);
        m_hListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof address;
        if (bind(m_hListen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(m_hListen, 4) == 0 &&
            getsockname(m_hListen, reinterpret_cast<sockaddr*>(&address), &nLength) == 0)
            m_nPort = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }

    ~CCannedServer()
    {
        const std::uint64_t nOne = 1;
        (void)!write(m_hStop, &nOne, sizeof nOne);
        m_thread.join();
        close(m_hListen);
        close(m_hStop);
    }

    int Port() const { return static_cast<int>(m_nPort); }

private:
    // Waits until hSocket is ready for nEvents; false when the server stops.
    bool WaitFor(int hSocket, short nEvents) const
    {
        pollfd fds[2] = {{hSocket, nEvents, 0}, {m_hStop, POLLIN, 0}};
        while (poll(fds, 2, -1) < 0) {
            if (errno != EINTR)
                return false;
        }
        return fds[1].revents == 0;
    }

    bool WriteAll(int hSocket, const std::string& strBytes) const
    {
        std::size_t nDone = 0;
        while (nDone < strBytes.size()) {
            if (!WaitFor(hSocket, POLLOUT))
                return false;
            const ssize_t nSent =
                send(hSocket, strBytes.data() + nDone, strBytes.size() - nDone, MSG_NOSIGNAL);
            if (nSent < 0 && errno != EINTR && errno != EAGAIN)
                return false;
            if (nSent > 0)
                nDone += static_cast<std::size_t>(nSent);
        }
        return true;
    }

    void Run()
    {
        while (WaitFor(m_hListen, POLLIN)) {
            const int hConnection =
                accept4(m_hListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (hConnection < 0)
                continue;
            const int nOn = 1;
            setsockopt(hConnection, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof nOn);
            if (m_bSilent)
                WaitFor(hConnection, POLLRDHUP);
            else
                Serve(hConnection);
            close(hConnection);
        }
    }

    void Serve(int hConnection) const
    {
        if (!WriteAll(hConnection, "+OK ready\r\n"))
            return;
        std::string strPending;
        char szBuffer[4096];
        for (;;) {
            const std::size_t nEnd = strPending.find('\n');
            if (nEnd == std::string::npos) {
                if (!WaitFor(hConnection, POLLIN))
                    return;
                const ssize_t nRead = recv(hConnection, szBuffer, sizeof szBuffer, 0);
                if (nRead == 0 || (nRead < 0 && errno != EINTR && errno != EAGAIN))
                    return;
                if (nRead > 0)
                    strPending.append(szBuffer, static_cast<std::size_t>(nRead));
                continue;
            }
            const std::string strLine = strPending.substr(0, nEnd + 1);
            strPending.erase(0, nEnd + 1);
            const std::string strVerb = strLine.substr(0, strLine.find_first_of(" \r\n"));
            const auto it = m_mapReplies.find(strVerb);
            if (!WriteAll(hConnection,
                          it != m_mapReplies.end() ? it->second : std::string("+OK\r\n")) ||
                strVerb == "QUIT")
                return;
        }
    }

    std::map<std::string, std::string> m_mapReplies;
    bool m_bSilent;
    int m_hListen = -1;
    int m_hStop = -1;
    unsigned m_nPort = 0;
    std::thread m_thread;
};

std::string Listing(std::size_t nMessages)
{
    std::string strReply = "+OK " + std::to_string(nMessages) + " messages\r\n";
    for (std::size_t i = 1; i <= nMessages; ++i)
        strReply += std::to_string(i) + " " + std::to_string(1000 + (i * 7919) % 500000) + "\r\n";
    return strReply + ".\r\n";
}

std::string IdListing(std::size_t nMessages)
{
    std::string strReply = "+OK\r\n";
    for (std::size_t i = 1; i <= nMessages; ++i)
        strReply +=
            std::to_string(i) + " " + std::to_string(0x5f000000 + i * 7919) + "d5e7c3a6\r\n";
    return strReply + ".\r\n";
}

// The STAT reply for a mailbox of nMessages.
std::string StatReply(std::size_t nMessages)
{
    return "+OK " + std::to_string(nMessages) + " " + std::to_string(nMessages * 1000) + "\r\n";
}

std::string HeaderBlock(std::size_t nBytes)
{
    std::string strReply =
        "+OK\r\nReturn-Path: <ann@example.org>\r\nFrom: Ann <ann@example.org>\r\nTo: "
        "bob@example.org\r\n"
        "Subject: =?utf-8?Q?Caf=C3=A9_on_Friday?=\r\nMessage-ID: <1234@example.org>\r\n";
    while (strReply.size() < nBytes)
        strReply += "Received: from relay.example.org by mx.example.org; Fri, 1 Mar 2024 10:00:00 "
                    "+0000\r\n";
    return strReply + "\r\n.\r\n";
}

// Hands out at most m_nMost bytes per read, as a connection that delivers a
// reply in small pieces does.
class CSmallReadLayer : public CPlainStreamLayer
{
public:
    explicit CSmallReadLayer(std::size_t nMost)
        : m_nMost(nMost)
    {}

    ssize_t Read(int hSocket, char* pData, std::size_t nLength, int nFlags,
                 int& nWaitEvent) override
    {
        return CPlainStreamLayer::Read(hSocket, pData, std::min(nLength, m_nMost), nFlags,
                                       nWaitEvent);
    }

private:
    std::size_t m_nMost;
};

// The connection of a benchmark's session: made before the session, ended
// after it.
class CBenchConnection
{
public:
    explicit CBenchConnection(int port)
        : m_connection(ServerAt(port))
    {}

    CMailConnection& Connection() { return m_connection; }

private:
    static SMailServer ServerAt(int port)
    {
        SMailServer server;
        server.host = "127.0.0.1";
        server.port = port;
        server.user = "bob";
        server.secret = CSecret("secret");
        return server;
    }

    CMailConnection m_connection;
};

// A POP3 session with a connection of its own, on 127.0.0.1 at `port`.
class CBenchSession : public CBenchConnection, public CPop3Session
{
public:
    explicit CBenchSession(int port)
        : CBenchConnection(port)
        , CPop3Session(Connection())
    {}
};

// A logged-in session on server that has asked STAT, or null with the
// benchmark marked failed. nMostPerRead: 0 for plain reads.
std::unique_ptr<CBenchSession> LogIn(benchmark::State& state, const CCannedServer& server,
                                     std::size_t nMostPerRead = 0)
{
    auto pSession = std::make_unique<CBenchSession>(server.Port());
    pSession->Connection().SetTimeout(30000);
    if (nMostPerRead != 0)
        pSession->Connection().SetStreamLayer(std::make_unique<CSmallReadLayer>(nMostPerRead));
    if (!pSession->Login() || !pSession->Stat()) {
        state.SkipWithError(("login failed: " + pSession->GetErrorText()).c_str());
        return nullptr;
    }
    return pSession;
}

void BM_List(benchmark::State& state)
{
    const auto nMessages = static_cast<std::size_t>(state.range(0));
    CCannedServer server({{"STAT", StatReply(nMessages)}, {"LIST", Listing(nMessages)}});
    auto pSession = LogIn(state, server);
    if (!pSession)
        return;
    for (auto _ : state) {
        if (!pSession->List() || pSession->GetMessageSizes().size() != nMessages) {
            state.SkipWithError("LIST failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nMessages));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_List)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_Uidl(benchmark::State& state)
{
    const auto nMessages = static_cast<std::size_t>(state.range(0));
    CCannedServer server({{"STAT", StatReply(nMessages)}, {"UIDL", IdListing(nMessages)}});
    auto pSession = LogIn(state, server);
    if (!pSession)
        return;
    for (auto _ : state) {
        if (!pSession->Uidl() || pSession->GetMessageIds().size() != nMessages) {
            state.SkipWithError("UIDL failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nMessages));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Uidl)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_StatRoundTrips(benchmark::State& state)
{
    CCannedServer server({{"STAT", StatReply(12)}});
    auto pSession = LogIn(state, server);
    if (!pSession)
        return;
    for (auto _ : state) {
        if (!pSession->Stat() || pSession->GetMessageCount() != 12) {
            state.SkipWithError("STAT failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatRoundTrips)->Unit(benchmark::kMicrosecond);

// Plays the server inside the client's stream layer: each command's reply
// comes from memory, at most m_nMost bytes per read, so that what is
// measured is the session's own handling of the reply, not the network.
class CMemoryServerLayer : public CPlainStreamLayer
{
public:
    CMemoryServerLayer(std::map<std::string, std::string> mapReplies, std::size_t nMost)
        : m_mapReplies(std::move(mapReplies))
        , m_nMost(nMost)
        , m_strPending("+OK ready\r\n")
    {}

    ssize_t Read(int, char* pData, std::size_t nLength, int, int&) override
    {
        // Nothing pending reads as the end of the stream: the command fails
        // rather than waiting.
        const std::size_t nCount = std::min({nLength, m_nMost, m_strPending.size() - m_nPos});
        m_strPending.copy(pData, nCount, m_nPos);
        m_nPos += nCount;
        return static_cast<ssize_t>(nCount);
    }

    ssize_t Write(int, const char* pData, std::size_t nLength, int, int&) override
    {
        const std::string strCommand(pData, nLength);
        const auto it = m_mapReplies.find(strCommand.substr(0, strCommand.find_first_of(" \r")));
        m_strPending = it != m_mapReplies.end() ? it->second : std::string("+OK\r\n");
        m_nPos = 0;
        return static_cast<ssize_t>(nLength);
    }

private:
    std::map<std::string, std::string> m_mapReplies;
    std::size_t m_nMost;
    std::string m_strPending;
    std::size_t m_nPos = 0;
};

// A session logged in to a CMemoryServerLayer (the socket connects to a
// silent server and carries nothing), or null with the benchmark failed.
std::unique_ptr<CBenchSession> LogInToMemory(benchmark::State& state, const CCannedServer& server,
                                             std::map<std::string, std::string> mapReplies,
                                             std::size_t nMostPerRead)
{
    auto pSession = std::make_unique<CBenchSession>(server.Port());
    pSession->Connection().SetStreamLayer(
        std::make_unique<CMemoryServerLayer>(std::move(mapReplies), nMostPerRead));
    if (!pSession->Login() || !pSession->Stat()) {
        state.SkipWithError(("login failed: " + pSession->GetErrorText()).c_str());
        return nullptr;
    }
    return pSession;
}

// LIST of range(0) messages from memory, at most range(1) bytes a read.
void BM_ListInMemory(benchmark::State& state)
{
    const auto nMessages = static_cast<std::size_t>(state.range(0));
    CCannedServer server({}, true);
    auto pSession =
        LogInToMemory(state, server, {{"STAT", StatReply(nMessages)}, {"LIST", Listing(nMessages)}},
                      static_cast<std::size_t>(state.range(1)));
    if (!pSession)
        return;
    for (auto _ : state) {
        if (!pSession->List() || pSession->GetMessageSizes().size() != nMessages) {
            state.SkipWithError("LIST failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nMessages));
}
BENCHMARK(BM_ListInMemory)->Args({100000, 1024})->Args({100000, 1})->Unit(benchmark::kMillisecond);

// range(0) TOPs of a 600-byte header block from memory, at most range(1)
// bytes a read.
void BM_TopInMemory(benchmark::State& state)
{
    const auto nMessages = static_cast<int>(state.range(0));
    CCannedServer server({}, true);
    auto pSession = LogInToMemory(state, server, {{"TOP", HeaderBlock(600)}},
                                  static_cast<std::size_t>(state.range(1)));
    if (!pSession)
        return;
    for (auto _ : state) {
        for (int i = 1; i <= nMessages; ++i) {
            if (!pSession->Top(i, 0)) {
                state.SkipWithError("TOP failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * nMessages);
}
BENCHMARK(BM_TopInMemory)->Args({10000, 1024})->Args({10000, 1})->Unit(benchmark::kMillisecond);

void BM_DrippedStat(benchmark::State& state)
{
    CCannedServer server({{"STAT", std::string("+OK 12 12000 messages in your maildrop\r\n")}});
    auto pSession = LogIn(state, server, static_cast<std::size_t>(state.range(0)));
    if (!pSession)
        return;
    for (auto _ : state) {
        if (!pSession->Stat() || pSession->GetMessageCount() != 12) {
            state.SkipWithError("STAT failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrippedStat)->Arg(1)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_TopOfManyMessages(benchmark::State& state)
{
    const auto nMessages = static_cast<int>(state.range(0));
    CCannedServer server({{"TOP", HeaderBlock(600)}});
    auto pSession = LogIn(state, server);
    if (!pSession)
        return;
    for (auto _ : state) {
        for (int i = 1; i <= nMessages; ++i) {
            if (!pSession->Top(i, 0)) {
                state.SkipWithError("TOP failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * nMessages);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TopOfManyMessages)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_TopOfOneBlock(benchmark::State& state)
{
    const std::string strReply = HeaderBlock(static_cast<std::size_t>(state.range(0)));
    CCannedServer server({{"TOP", strReply}});
    auto pSession = LogIn(state, server);
    if (!pSession)
        return;
    for (auto _ : state) {
        if (!pSession->Top(1, 0)) {
            state.SkipWithError("TOP failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * strReply.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TopOfOneBlock)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(960 << 10)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_WaitOnSilentServer(benchmark::State& state)
{
    CCannedServer server({}, true);
    for (auto _ : state) {
        CNotifySocket socket;
        if (!socket.Create() ||
            !socket.Connect("127.0.0.1", static_cast<unsigned>(server.Port()))) {
            state.SkipWithError("cannot connect");
            break;
        }
        socket.SetTimeout(5000);
        const double nCpuBefore = ThreadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        char szBuffer[64];
        const int nResult = socket.Receive(szBuffer, sizeof szBuffer);
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        const double nCpu = ThreadCpuSeconds() - nCpuBefore;
        if (nResult != -1 || CNotifySocket::GetLastError() != SOCKERR_TIMEDOUT) {
            state.SkipWithError("the wait did not end by its time-out");
            break;
        }
        state.counters["wall_s"] = wall.count();
        state.counters["cpu_ms"] = nCpu * 1000;
        state.counters["cpu_share"] = nCpu / wall.count();
    }
}
BENCHMARK(BM_WaitOnSilentServer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
