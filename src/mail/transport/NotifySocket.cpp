#include "mail/transport/NotifySocket.h"

#include "mail/transport/PlainStreamLayer.h"
#include "mail/transport/SocketCalls.h"
#include "mail/transport/StopFlag.h"

#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>

namespace {

// errno-style, one per thread: account checks run on parallel threads and
// each reads the reason of its own last failure.
thread_local int t_nLastError = SOCKERR_NONE;

bool WouldBlock(int nError)
{
    return nError == EAGAIN || nError == EWOULDBLOCK;
}

// Whole seconds of the monotonic clock: the time-out counts whole seconds,
// and a monotonic clock keeps a change of the wall clock out of it.
long long SteadySeconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

// Milliseconds from now until the monotonic clock reaches whole second
// nSecond, rounded up so that poll never wakes before it; at most INT_MAX.
int MillisecondsUntil(long long nSecond)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::time_point(seconds(nSecond));
    const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// The poll bits that tell one of our events has arrived.
short PollEventsFor(int nEvents)
{
    short nPoll = 0;
    if (nEvents & SOCKEVENT_READ)
        nPoll |= POLLIN;
    if (nEvents & (SOCKEVENT_WRITE | SOCKEVENT_CONNECT))
        nPoll |= POLLOUT;
    return nPoll;
}

} // namespace

CNotifySocket::CNotifySocket()
    : m_pLayer(std::make_unique<CPlainStreamLayer>())
{}

CNotifySocket::~CNotifySocket()
{
    CNotifySocket::Close();
}

int CNotifySocket::GetLastError()
{
    return t_nLastError;
}

void CNotifySocket::SetLastError(int nError)
{
    t_nLastError = nError;
}

bool CNotifySocket::Create(unsigned nLocalPort, int nType, const char* pLocalAddress)
{
    if (IsOpen()) {
        SetLastError(SOCKERR_INVAL);
        return false;
    }
    // A socket that cannot be woken by the stop flag would hold up Stop for
    // a whole time-out, so none is made without the wake-up descriptor. Its
    // eventfd can only have failed for want of descriptors.
    if (GetStopWakeDescriptor() < 0) {
        SetLastError(EMFILE);
        return false;
    }
    m_nType = nType;
    m_bBound = false;
    m_bHasLocalAddress = false;
    const bool bIPv6 = pLocalAddress != nullptr && std::strchr(pLocalAddress, ':') != nullptr;
    if (!MakeSocket(bIPv6 ? AF_INET6 : AF_INET))
        return false;
    if (!Bind(nLocalPort, pLocalAddress)) {
        const int nError = GetLastError();
        Close();
        SetLastError(nError);
        return false;
    }
    return true;
}

bool CNotifySocket::Bind(unsigned nLocalPort, const char* pLocalAddress)
{
    if (!IsOpen()) {
        SetLastError(SOCKERR_INVAL);
        return false;
    }
    if (!BindTo(m_nFamily, nLocalPort, pLocalAddress))
        return false;
    m_bBound = true;
    m_nLocalPort = nLocalPort;
    m_bHasLocalAddress = pLocalAddress != nullptr;
    m_strLocalAddress = pLocalAddress != nullptr ? pLocalAddress : "";
    return true;
}

bool CNotifySocket::MakeSocket(int nFamily)
{
    const int hSocket = SocketCalls::Socket(nFamily, m_nType);
    if (hSocket < 0) {
        SetLastError(errno);
        return false;
    }
    m_hSocket = hSocket;
    m_nFamily = nFamily;
    return true;
}

bool CNotifySocket::BindTo(int nFamily, unsigned nLocalPort, const char* pLocalAddress)
{
    if (nLocalPort > 65535) {
        SetLastError(SOCKERR_INVAL);
        return false;
    }
    sockaddr_storage address{};
    socklen_t nLength = 0;
    if (nFamily == AF_INET6) {
        auto* pAddress6 = reinterpret_cast<sockaddr_in6*>(&address);
        pAddress6->sin6_family = AF_INET6;
        pAddress6->sin6_port = htons(static_cast<std::uint16_t>(nLocalPort));
        pAddress6->sin6_addr = in6addr_any;
        if (pLocalAddress != nullptr &&
            inet_pton(AF_INET6, pLocalAddress, &pAddress6->sin6_addr) != 1) {
            SetLastError(SOCKERR_INVAL);
            return false;
        }
        nLength = sizeof(sockaddr_in6);
    } else {
        auto* pAddress4 = reinterpret_cast<sockaddr_in*>(&address);
        pAddress4->sin_family = AF_INET;
        pAddress4->sin_port = htons(static_cast<std::uint16_t>(nLocalPort));
        pAddress4->sin_addr.s_addr = htonl(INADDR_ANY);
        if (pLocalAddress != nullptr &&
            inet_pton(AF_INET, pLocalAddress, &pAddress4->sin_addr) != 1) {
            SetLastError(SOCKERR_INVAL);
            return false;
        }
        nLength = sizeof(sockaddr_in);
    }
    if (SocketCalls::Bind(m_hSocket, reinterpret_cast<const sockaddr*>(&address), nLength) != 0) {
        SetLastError(errno);
        return false;
    }
    return true;
}

bool CNotifySocket::Connect(const char* pHost, unsigned nPort)
{
    if (pHost == nullptr || !IsOpen() || nPort > 65535) {
        SetLastError(SOCKERR_INVAL);
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = m_nType;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* pResults = nullptr;
    if (getaddrinfo(pHost, std::to_string(nPort).c_str(), &hints, &pResults) != 0 ||
        pResults == nullptr) {
        SetLastError(SOCKERR_INVAL);
        return false;
    }

    // A name may resolve to an IPv6 address where the server listens only on
    // IPv4, or the other way round; a refused or unreachable address is
    // followed by the next one, as a user expects of a host name.
    bool bFresh = true;
    bool bConnected = false;
    for (const addrinfo* pEntry = pResults; pEntry != nullptr && !bConnected;
         pEntry = pEntry->ai_next) {
        if (pEntry->ai_family != AF_INET && pEntry->ai_family != AF_INET6)
            continue;
        if (!IsOpen() || pEntry->ai_family != m_nFamily || !bFresh) {
            // A local address binds one family only.
            if (m_bHasLocalAddress && pEntry->ai_family != m_nFamily) {
                SetLastError(EAFNOSUPPORT);
                continue;
            }
            Close();
            if (!MakeSocket(pEntry->ai_family))
                continue;
            if (m_bBound && !BindTo(m_nFamily, m_nLocalPort,
                                    m_bHasLocalAddress ? m_strLocalAddress.c_str() : nullptr)) {
                const int nError = GetLastError();
                Close();
                SetLastError(nError);
                continue;
            }
        }
        bFresh = false;
        bConnected = ConnectTo(pEntry->ai_addr, pEntry->ai_addrlen);
        // A time-out or a stop ends the whole attempt, not just this address.
        if (!bConnected && GetLastError() == SOCKERR_TIMEDOUT)
            break;
    }
    freeaddrinfo(pResults);
    return bConnected;
}

bool CNotifySocket::ConnectTo(const sockaddr* pAddress, socklen_t nAddressLength)
{
    if (SocketCalls::Connect(m_hSocket, pAddress, nAddressLength) == 0)
        return true;
    if (errno != EINPROGRESS) {
        SetLastError(errno);
        return false;
    }
    if (!WaitForEvent(SOCKEVENT_CONNECT, m_nTimeout))
        return false;
    // The socket turns writable when the attempt has ended either way; its
    // pending error says which. Reading it here reports a refused connection
    // at once rather than at the first read.
    const int nError = SocketCalls::PendingError(m_hSocket);
    if (nError != 0) {
        SetLastError(nError);
        return false;
    }
    return true;
}

int CNotifySocket::Send(const void* pData, int nLength, int nFlags)
{
    if (nLength <= 0)
        return 0;
    if (!IsOpen() || pData == nullptr) {
        SetLastError(SOCKERR_INVAL);
        return -1;
    }
    const char* pBytes = static_cast<const char*>(pData);
    int nSent = 0;
    while (nSent < nLength) {
        int nWaitEvent = SOCKEVENT_WRITE;
        const ssize_t nResult =
            m_pLayer->Write(m_hSocket, pBytes + nSent, static_cast<std::size_t>(nLength - nSent),
                            nFlags, nWaitEvent);
        if (nResult > 0) {
            // The kernel (or the layer) took only part of the bytes when its
            // buffer was nearly full; the rest follows in the next round.
            nSent += static_cast<int>(nResult);
            continue;
        }
        if (nResult < 0 && !WouldBlock(errno)) {
            SetLastError(errno);
            return -1;
        }
        if (!WaitForEvent(nWaitEvent, m_nTimeout)) {
            SetLastError(SOCKERR_TIMEDOUT);
            return -1;
        }
    }
    return nSent;
}

int CNotifySocket::Receive(void* pData, int nLength, int nFlags)
{
    if (!IsOpen() || (pData == nullptr && nLength > 0)) {
        SetLastError(SOCKERR_INVAL);
        return -1;
    }
    if (nLength <= 0)
        return 0;
    for (;;) {
        int nWaitEvent = SOCKEVENT_READ;
        const ssize_t nResult =
            m_pLayer->Read(m_hSocket, static_cast<char*>(pData), static_cast<std::size_t>(nLength),
                           nFlags, nWaitEvent);
        if (nResult >= 0)
            return static_cast<int>(nResult);
        if (!WouldBlock(errno)) {
            SetLastError(errno);
            return -1;
        }
        if (!WaitForEvent(nWaitEvent, m_nTimeout)) {
            SetLastError(SOCKERR_TIMEDOUT);
            return -1;
        }
    }
}

bool CNotifySocket::Establish()
{
    if (!IsOpen()) {
        SetLastError(SOCKERR_INVAL);
        return false;
    }
    // A write of nothing: the layer finishes its own setup first (a TLS
    // handshake), waiting for whichever direction it needs.
    for (;;) {
        int nWaitEvent = SOCKEVENT_WRITE;
        const ssize_t nResult = m_pLayer->Write(m_hSocket, "", 0, 0, nWaitEvent);
        if (nResult >= 0)
            return true;
        if (!WouldBlock(errno)) {
            SetLastError(errno);
            return false;
        }
        if (!WaitForEvent(nWaitEvent, m_nTimeout)) {
            SetLastError(SOCKERR_TIMEDOUT);
            return false;
        }
    }
}

void CNotifySocket::Close()
{
    if (!IsOpen())
        return;
    SocketCalls::Close(m_hSocket);
    m_hSocket = -1;
}

void CNotifySocket::SetTimeout(std::uint32_t nMilliseconds)
{
    m_nTimeout = nMilliseconds;
}

void CNotifySocket::SetStreamLayer(std::unique_ptr<CStreamLayer> pLayer)
{
    m_pLayer = pLayer ? std::move(pLayer) : std::make_unique<CPlainStreamLayer>();
}

bool CNotifySocket::WaitForEvent(int nEventMask, std::uint32_t nTimeoutMs)
{
    if (!IsOpen()) {
        SetLastError(SOCKERR_INVAL);
        return false;
    }
    const long long nStart = SteadySeconds();
    // The first whole second at which (now - start) * 1000 exceeds the
    // time-out: with 1000 ms the wait ends 2 whole seconds after its start
    // second, that is after more than 1 and at most 2 seconds.
    const long long nDeadline = nStart + nTimeoutMs / 1000 + 1;
    int hWake = GetStopWakeDescriptor();
    int nArrived = 0;
    for (;;) {
        if (nTimeoutMs != 0 &&
            (SteadySeconds() - nStart) * 1000 > static_cast<long long>(nTimeoutMs)) {
            SetLastError(SOCKERR_TIMEDOUT);
            return false;
        }
        // Tested before the events: a stop ends the wait even when the event
        // it waits for has already come.
        if (g_bStopCheck.load()) {
            SetLastError(SOCKERR_TIMEDOUT);
            return false;
        }
        if ((nArrived & nEventMask) == nEventMask)
            return true;

        pollfd fds[2] = {};
        fds[0].fd = m_hSocket;
        fds[0].events = PollEventsFor(nEventMask & ~nArrived);
        fds[1].fd = hWake; // poll skips a negative descriptor
        fds[1].events = POLLIN;
        const int nSlice = nTimeoutMs == 0 ? -1 : MillisecondsUntil(nDeadline);
        if (SocketCalls::Poll(fds, 2, nSlice) < 0) {
            SetLastError(errno);
            return false;
        }
        const short nReady = fds[0].revents;
        if (nReady & POLLNVAL) {
            SetLastError(EBADF);
            return false;
        }
        // An error or a hang-up is news for every kind of wait: the call that
        // follows reports it instead of blocking.
        if (nReady & (POLLERR | POLLHUP))
            nArrived |= nEventMask;
        if (nReady & POLLIN)
            nArrived |= SOCKEVENT_READ;
        if (nReady & POLLOUT)
            nArrived |= SOCKEVENT_WRITE | SOCKEVENT_CONNECT;
        // A wake-up with the flag down is stale: only a ClearStopCheck racing
        // a RaiseStopCheck leaves one. Watching it on would spin this loop.
        if ((fds[1].revents & POLLIN) && !g_bStopCheck.load())
            hWake = -1;
    }
}
