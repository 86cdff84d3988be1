/*
 * Slows a loopback link by relaying each connection through two SDirection queues, one per
 * direction. Every chunk carries a due time of its arrival plus the one-way delay. The thread
 * accepts connections one at a time. In each pass, Relay writes what is due, polls with a timeout
 * set by the earliest pending chunk, then reads and queues new data. Reading in a direction pauses
 * while it holds s_nMostInTransit bytes. Client data only updates the most-lines counter; server
 * data passes a line filter that drops or trims the hidden capability when one was given. The stop
 * eventfd ends both the accept wait and the relay.
 */
#include "servers/LatencyProxy.h"

#include "base/AsciiText.h"
#include "servers/ClosedPort.h"
#include "servers/LoopbackSockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// What one direction holds in transit before it stops reading.
constexpr std::size_t s_nMostInTransit = std::size_t{4} << 20;
// A server line longer than this is no capability: it goes on uncut.
constexpr std::size_t s_nLongestHeldLine = 4096;

// Takes the capability `strHidden` out of an IMAP capability list in
// `strLine`: the untagged "* CAPABILITY ..." response, or a "[CAPABILITY
// ...]" response code (RFC 3501, sections 7.2.1 and 7.1). True when it was
// there.
bool DropImapCapability(std::string& strLine, std::string_view strHidden)
{
    std::size_t nFrom = std::string::npos;
    std::size_t nEnd = std::string::npos;
    if (StartsWithNoCase(strLine, "* CAPABILITY ")) {
        // 13 is the length of "* CAPABILITY ", so the word list starts right after it and runs to
        // the line end.
        nFrom = 13;
        nEnd = strLine.find_first_of("\r\n", nFrom);
    } else {
        // Only ASCII letters change, so offsets found in strUpper are the same byte offsets in
        // strLine.
        std::string strUpper = strLine;
        for (char& c : strUpper)
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        const std::size_t nCode = strUpper.find("[CAPABILITY ");
        if (nCode == std::string::npos)
            return false;
        // 12 is the length of "[CAPABILITY "; the list ends at the closing bracket.
        nFrom = nCode + 12;
        nEnd = strLine.find(']', nFrom);
    }
    if (nEnd == std::string::npos)
        nEnd = strLine.size();
    std::string strKept;
    bool bDropped = false;
    // Splits at single spaces; repeated spaces give empty words, which are skipped. With hidden
    // "idle", "IMAP4rev1 IDLE UIDPLUS" becomes "IMAP4rev1 UIDPLUS".
    for (std::size_t nAt = nFrom; nAt < nEnd;) {
        const std::size_t nSpace = std::min(strLine.find(' ', nAt), nEnd);
        const std::string_view strWord(strLine.data() + nAt, nSpace - nAt);
        if (EqualsNoCase(strWord, strHidden)) {
            bDropped = true;
        } else if (!strWord.empty()) {
            if (!strKept.empty())
                strKept += ' ';
            strKept.append(strWord);
        }
        nAt = nSpace + 1;
    }
    // The line is rewritten only when a word was dropped, so every other line passes byte for
    // byte, spacing included.
    if (bDropped)
        strLine.replace(nFrom, nEnd - nFrom, strKept);
    return bDropped;
}

// One direction of a relayed connection: bytes read from one socket, held
// until their time has come, then written to the other.
struct SDirection
{
    int hFrom = -1;
    int hTo = -1;
    std::deque<std::pair<Clock::time_point, std::string>> queChunks;
    // Bytes queued and not yet sent, compared with s_nMostInTransit to decide whether to read
    // more.
    std::size_t nHeld = 0;
    bool bEnded = false;    // hFrom has closed
    bool bShutDown = false; // hTo has been told so
    bool bBlocked = false;  // hTo took no more; wait until it is writable

    // Writes every chunk whose time has come; false when hTo is gone.
    bool WriteDue(Clock::time_point now)
    {
        bBlocked = false;
        // Chunks are queued in time order, so stopping at the first one not yet due leaves only
        // later ones behind.
        while (!queChunks.empty() && queChunks.front().first <= now) {
            std::string& strChunk = queChunks.front().second;
            const ssize_t nSent = send(hTo, strChunk.data(), strChunk.size(), MSG_NOSIGNAL);
            if (nSent < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    bBlocked = true;
                    return true;
                }
                return false;
            }
            // A partial send leaves the rest at the queue front, to be retried once hTo is
            // writable.
            nHeld -= static_cast<std::size_t>(nSent);
            strChunk.erase(0, static_cast<std::size_t>(nSent));
            if (strChunk.empty())
                queChunks.pop_front();
        }
        // The shutdown goes on only after the last queued byte is written, so the end of the
        // stream arrives as late as the data.
        if (bEnded && queChunks.empty() && !bShutDown) {
            shutdown(hTo, SHUT_WR);
            bShutDown = true;
        }
        return true;
    }
};

} // namespace

CLatencyProxy::CLatencyProxy(unsigned nServerPort, std::chrono::milliseconds oneWay,
                             std::string strHidden)
    : m_oneWay(oneWay)
    , m_nServerPort(nServerPort)
    , m_strHidden(std::move(strHidden))
{
    m_hStop = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Non-blocking, so an accept4 that finds nothing after poll woke fails with EAGAIN and
    // AcceptUnlessStopped simply polls again.
    m_hListen = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress(0);
    if (m_hListen >= 0)
        m_nPort = BindBelowEphemeralPorts(m_hListen, reinterpret_cast<sockaddr*>(&address),
                                          sizeof address);
    // On failure, m_nPort is zeroed and no thread starts; the destructor checks joinable for this
    // case.
    if (m_nPort == 0 || listen(m_hListen, 8) != 0) {
        m_nPort = 0;
        return;
    }
    if (m_hStop >= 0)
        m_thread = std::thread([this] { Run(); });
}

CLatencyProxy::~CLatencyProxy()
{
    if (m_hStop >= 0)
        SignalEvent(m_hStop);
    if (m_thread.joinable())
        m_thread.join();
    if (m_hListen >= 0)
        close(m_hListen);
    if (m_hStop >= 0)
        close(m_hStop);
}

void CLatencyProxy::Run()
{
    for (;;) {
        // The client socket is made non-blocking by accept4's flags; the server socket gets
        // O_NONBLOCK through fcntl below.
        const int hClient = AcceptUnlessStopped(m_hListen, m_hStop, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (hClient < 0)
            return;
        const int hServer = ConnectToLoopback(m_nServerPort);
        if (hServer >= 0) {
            // The delay is the proxy's; Nagle's algorithm adds none of its own.
            const int nOn = 1;
            setsockopt(hClient, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof nOn);
            setsockopt(hServer, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof nOn);
            const int nFlags = fcntl(hServer, F_GETFL);
            fcntl(hServer, F_SETFL, nFlags | O_NONBLOCK);
            Relay(hClient, hServer);
        }
        if (hServer >= 0)
            close(hServer);
        close(hClient);
    }
}

void CLatencyProxy::Relay(int hClient, int hServer)
{
    SDirection up;   // client to server
    SDirection down; // server to client
    up.hFrom = hClient;
    up.hTo = hServer;
    down.hFrom = hServer;
    down.hTo = hClient;
    std::string strServerLine; // an incomplete server line, held for the filter
    char szBuffer[65536];

    for (;;) {
        const Clock::time_point now = Clock::now();
        // Due data goes out before the poll, so the timeout below counts only chunks still
        // waiting.
        if (!up.WriteDue(now) || !down.WriteDue(now))
            return;
        // Both shutdowns mean both sides have ended and every held byte has been delivered.
        if (up.bShutDown && down.bShutDown)
            return;

        // Each socket is read from in one direction and written to in the other.
        pollfd fds[3] = {{hClient, 0, 0}, {hServer, 0, 0}, {m_hStop, POLLIN, 0}};
        int nTimeout = -1;
        for (SDirection* pDirection : {&up, &down}) {
            pollfd& from = pDirection->hFrom == hClient ? fds[0] : fds[1];
            pollfd& to = pDirection->hTo == hClient ? fds[0] : fds[1];
            // POLLIN is asked only below the transit cap, so a slow reader makes the proxy stop
            // reading, as a full TCP window would.
            if (!pDirection->bEnded && pDirection->nHeld < s_nMostInTransit)
                from.events |= POLLIN;
            if (pDirection->bBlocked) {
                to.events |= POLLOUT;
            } else if (!pDirection->queChunks.empty()) {
                // Rounding up keeps poll from waking just before the due time: 2.3 ms left gives a
                // 3 ms timeout.
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                    pDirection->queChunks.front().first - now);
                const int nWait = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
                nTimeout = nTimeout < 0 ? nWait : std::min(nTimeout, nWait);
            }
        }
        if (poll(fds, 3, nTimeout) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[2].revents != 0)
            return;

        for (SDirection* pDirection : {&up, &down}) {
            const pollfd& from = pDirection->hFrom == hClient ? fds[0] : fds[1];
            // events is checked as well, because poll reports POLLHUP or POLLERR even on a socket
            // it was not asked to read.
            if ((from.events & POLLIN) == 0 || (from.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            const ssize_t nRead = recv(pDirection->hFrom, szBuffer, sizeof szBuffer, 0);
            if (nRead < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (nRead <= 0) {
                pDirection->bEnded = true;
                // When the server closes, a held partial line is queued unfiltered, so no bytes
                // are lost.
                if (pDirection == &down && !strServerLine.empty()) {
                    pDirection->queChunks.emplace_back(Clock::now() + m_oneWay, strServerLine);
                    pDirection->nHeld += strServerLine.size();
                    strServerLine.clear();
                }
                continue;
            }
            std::string strChunk(szBuffer, static_cast<std::size_t>(nRead));
            if (pDirection == &up) {
                // Keeps the largest count seen; the compare-exchange loop raises m_nMostLines only
                // while nLines exceeds the value it reloads on each failure.
                const int nLines =
                    static_cast<int>(std::count(strChunk.begin(), strChunk.end(), '\n'));
                int nMost = m_nMostLines.load();
                while (nLines > nMost && !m_nMostLines.compare_exchange_weak(nMost, nLines)) {
                }
            } else if (!m_strHidden.empty()) {
                // Whole lines only: a line cut by a read is held for its rest.
                strServerLine += strChunk;
                strChunk.clear();
                std::size_t nStart = 0;
                for (std::size_t nEnd;
                     (nEnd = strServerLine.find('\n', nStart)) != std::string::npos;
                     nStart = nEnd + 1) {
                    std::string strLine(strServerLine.data() + nStart, nEnd + 1 - nStart);
                    // The first word ends at whitespace or at the line end, so a CAPA line such as
                    // "PIPELINING\r\n" matches and is dropped whole.
                    const std::string_view strWord(
                        strLine.data(), std::min(strLine.find_first_of(" \t\r\n"), strLine.size()));
                    if (EqualsNoCase(strWord, m_strHidden)) {
                        ++m_nHidden; // a POP3 CAPA line
                        continue;
                    }
                    if (DropImapCapability(strLine, m_strHidden))
                        ++m_nHidden;
                    strChunk.append(strLine);
                }
                // What follows the last '\n' is an incomplete line, kept for the next read.
                strServerLine.erase(0, nStart);
                // A held tail over s_nLongestHeldLine bytes goes on unfiltered, so a long line
                // without a line end cannot stall the stream.
                if (strServerLine.size() > s_nLongestHeldLine) {
                    strChunk += strServerLine;
                    strServerLine.clear();
                }
                // When every complete line was dropped, or no line was complete yet, nothing is
                // queued.
                if (strChunk.empty())
                    continue;
            }
            pDirection->nHeld += strChunk.size();
            pDirection->queChunks.emplace_back(Clock::now() + m_oneWay, std::move(strChunk));
        }
    }
}
