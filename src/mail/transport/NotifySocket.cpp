#include "mail/transport/NotifySocket.h"

#include "mail/transport/PlainStreamLayer.h"
#include "mail/transport/SocketCalls.h"
#include "mail/transport/StopFlag.h"

#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <cstring>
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

// Milliseconds from now until the monotonic clock reaches `until`, rounded up
// so that poll never wakes before it; 0 once it has passed, at most INT_MAX.
int MillisecondsUntil(std::chrono::steady_clock::time_point until)
{
    using namespace std::chrono;
    const auto left = ceil<milliseconds>(until - steady_clock::now()).count();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// The first whole second at which (now - start) * 1000 exceeds a time-out of
// nTimeoutMs: with 1000 ms a wait ends 2 whole seconds after its start
// second, that is after more than 1 and at most 2 seconds.
std::chrono::steady_clock::time_point WaitEnd(long long nStart, std::uint32_t nTimeoutMs)
{
    using namespace std::chrono;
    return steady_clock::time_point(seconds(nStart + nTimeoutMs / 1000 + 1));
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
    std::vector<CResolvedAddress> arrAddresses;
    if (!ResolveHost(pHost, nPort, arrAddresses))
        return false;

    // A name may resolve to an IPv6 address where the server listens only on
    // IPv4, or the other way round; a refused or unreachable address is
    // followed by the next one, as a user expects of a host name.
    bool bFresh = true;
    bool bConnected = false;
    for (const CResolvedAddress& entry : arrAddresses) {
        if (!IsOpen() || entry.nFamily != m_nFamily || !bFresh) {
            // A local address binds one family only.
            if (m_bHasLocalAddress && entry.nFamily != m_nFamily) {
                SetLastError(EAFNOSUPPORT);
                continue;
            }
            Close();
            if (!MakeSocket(entry.nFamily))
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
        bConnected = ConnectTo(reinterpret_cast<const sockaddr*>(&entry.address), entry.nLength);
        // A time-out or a stop ends the whole attempt, not just this address.
        if (bConnected || GetLastError() == SOCKERR_TIMEDOUT)
            break;
    }
    return bConnected;
}

bool CNotifySocket::ResolveHost(const char* pHost, unsigned nPort,
                                std::vector<CResolvedAddress>& arrAddresses)
{
    if (ResolveNumeric(pHost, nPort, m_nType, arrAddresses))
        return true;
    // getaddrinfo cannot be interrupted, and a dead name server holds it for
    // half a minute and more: it runs on a helper thread, and this thread
    // waits for its answer as for a socket event, so that the time-out, the
    // deadline and the stop flag end the wait. A lookup given up on finishes
    // in the background and is dropped.
    CNameLookup lookup;
    if (!lookup.Start(pHost, nPort, m_nType)) {
        SetLastError(errno);
        return false;
    }
    const long long nStart = SteadySeconds();
    const auto end = WaitEnd(nStart, m_nTimeout);
    int hWake = GetStopWakeDescriptor();
    for (;;) {
        if (MustGiveUp(nStart, m_nTimeout))
            return false;
        if (lookup.IsAnswered())
            break;
        pollfd fds[3] = {};
        fds[0].fd = lookup.GetDescriptor();
        fds[0].events = POLLIN;
        fds[1].fd = hWake;
        fds[1].events = POLLIN;
        fds[2].fd = GetThreadStopDescriptor(); // the thread's own stop, or -1
        fds[2].events = POLLIN;
        if (SocketCalls::Poll(fds, 3, SleepLimit(end, m_nTimeout)) < 0) {
            SetLastError(errno);
            return false;
        }
        if ((fds[1].revents & POLLIN) && !g_bStopCheck.load())
            hWake = -1; // stale, as in WaitForEvent
    }
    if (!lookup.TakeAnswer(arrAddresses)) {
        SetLastError(SOCKERR_INVAL);
        return false;
    }
    return true;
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

void CNotifySocket::SetDeadline(std::chrono::steady_clock::time_point deadline)
{
    m_bHasDeadline = true;
    m_deadline = deadline;
}

bool CNotifySocket::MustGiveUp(long long nStart, std::uint32_t nTimeoutMs) const
{
    const bool bTimedOut =
        nTimeoutMs != 0 && (SteadySeconds() - nStart) * 1000 > static_cast<long long>(nTimeoutMs);
    const bool bPastDeadline = m_bHasDeadline && std::chrono::steady_clock::now() >= m_deadline;
    if (bTimedOut || bPastDeadline || IsStopRaised()) {
        SetLastError(SOCKERR_TIMEDOUT);
        return true;
    }
    return false;
}

int CNotifySocket::SleepLimit(std::chrono::steady_clock::time_point end,
                              std::uint32_t nTimeoutMs) const
{
    int nLimit = nTimeoutMs == 0 ? -1 : MillisecondsUntil(end);
    if (m_bHasDeadline) {
        const int nToDeadline = MillisecondsUntil(m_deadline);
        if (nLimit < 0 || nToDeadline < nLimit)
            nLimit = nToDeadline;
    }
    return nLimit;
}

bool CNotifySocket::WaitForEvent(int nEventMask, std::uint32_t nTimeoutMs)
{
    if (!IsOpen()) {
        SetLastError(SOCKERR_INVAL);
        return false;
    }
    const long long nStart = SteadySeconds();
    const auto end = WaitEnd(nStart, nTimeoutMs);
    int hWake = GetStopWakeDescriptor();
    int nArrived = 0;
    for (;;) {
        // Tested before the events: a stop (or a time-out, or the deadline)
        // ends the wait even when the event it waits for has already come.
        if (MustGiveUp(nStart, nTimeoutMs))
            return false;
        if ((nArrived & nEventMask) == nEventMask)
            return true;

        pollfd fds[3] = {};
        fds[0].fd = m_hSocket;
        fds[0].events = PollEventsFor(nEventMask & ~nArrived);
        fds[1].fd = hWake; // poll skips a negative descriptor
        fds[1].events = POLLIN;
        fds[2].fd = GetThreadStopDescriptor(); // the thread's own stop (CThreadStopScope), or -1
        fds[2].events = POLLIN;
        if (SocketCalls::Poll(fds, 3, SleepLimit(end, nTimeoutMs)) < 0) {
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
