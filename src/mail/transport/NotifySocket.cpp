#include "mail/transport/NotifySocket.h"

#include "mail/transport/PlainStreamLayer.h"
#include "mail/transport/SocketCalls.h"
#include "mail/transport/StopSignal.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>

namespace {

// errno-style, one per thread: account checks run on parallel threads and
// each reads the reason of its own last failure.
thread_local int t_lastError = SOCKERR_NONE;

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
// `timeoutMs`: with 1000 ms a wait ends 2 whole seconds after its start
// second, that is after more than 1 and at most 2 seconds.
std::chrono::steady_clock::time_point WaitEnd(long long start, std::uint32_t timeoutMs)
{
    using namespace std::chrono;
    return steady_clock::time_point(seconds(start + timeoutMs / 1000 + 1));
}

// The poll bits that tell one of our events has arrived.
short PollEventsFor(int events)
{
    short pollEvents = 0;
    if (events & SOCKEVENT_READ)
        pollEvents |= POLLIN;
    if (events & (SOCKEVENT_WRITE | SOCKEVENT_CONNECT))
        pollEvents |= POLLOUT;
    return pollEvents;
}

} // namespace

CNotifySocket::CNotifySocket()
    : m_layer(std::make_unique<CPlainStreamLayer>())
{}

CNotifySocket::~CNotifySocket()
{
    CNotifySocket::Close();
}

int CNotifySocket::GetLastError()
{
    return t_lastError;
}

void CNotifySocket::SetLastError(int error)
{
    t_lastError = error;
}

bool CNotifySocket::Create(unsigned localPort, int type, const char* localAddress)
{
    if (IsOpen()) {
        SetLastError(SOCKERR_INVAL);
        return false;
    }
    // A socket that cannot be woken by its thread's stop would hold up Stop
    // for a whole time-out, so none is made where the stop signal has no
    // descriptor. Its eventfd can only have failed for want of descriptors.
    if (!CanWakeOnStop()) {
        SetLastError(EMFILE);
        return false;
    }
    m_type = type;
    m_bound = false;
    m_hasLocalAddress = false;
    const bool ipv6 = localAddress != nullptr && std::strchr(localAddress, ':') != nullptr;
    if (!MakeSocket(ipv6 ? AF_INET6 : AF_INET))
        return false;
    if (!Bind(localPort, localAddress)) {
        const int error = GetLastError();
        Close();
        SetLastError(error);
        return false;
    }
    return true;
}

bool CNotifySocket::Bind(unsigned localPort, const char* localAddress)
{
    if (!IsOpen()) {
        SetLastError(SOCKERR_INVAL);
        return false;
    }
    if (!BindTo(m_family, localPort, localAddress))
        return false;
    m_bound = true;
    m_localPort = localPort;
    m_hasLocalAddress = localAddress != nullptr;
    m_localAddress = localAddress != nullptr ? localAddress : "";
    return true;
}

bool CNotifySocket::MakeSocket(int family)
{
    const int handle = SocketCalls::Socket(family, m_type);
    if (handle < 0) {
        SetLastError(errno);
        return false;
    }
    m_socket = handle;
    m_family = family;
    return true;
}

bool CNotifySocket::BindTo(int family, unsigned localPort, const char* localAddress)
{
    if (localPort > 65535) {
        SetLastError(SOCKERR_INVAL);
        return false;
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        auto* address6 = reinterpret_cast<sockaddr_in6*>(&address);
        address6->sin6_family = AF_INET6;
        address6->sin6_port = htons(static_cast<std::uint16_t>(localPort));
        address6->sin6_addr = in6addr_any;
        if (localAddress != nullptr &&
            inet_pton(AF_INET6, localAddress, &address6->sin6_addr) != 1) {
            SetLastError(SOCKERR_INVAL);
            return false;
        }
        length = sizeof(sockaddr_in6);
    } else {
        auto* address4 = reinterpret_cast<sockaddr_in*>(&address);
        address4->sin_family = AF_INET;
        address4->sin_port = htons(static_cast<std::uint16_t>(localPort));
        address4->sin_addr.s_addr = htonl(INADDR_ANY);
        if (localAddress != nullptr && inet_pton(AF_INET, localAddress, &address4->sin_addr) != 1) {
            SetLastError(SOCKERR_INVAL);
            return false;
        }
        length = sizeof(sockaddr_in);
    }
    if (SocketCalls::Bind(m_socket, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        SetLastError(errno);
        return false;
    }
    return true;
}

bool CNotifySocket::Connect(const char* host, unsigned port)
{
    m_nameUnresolved = false;
    if (host == nullptr || !IsOpen() || port > 65535) {
        SetLastError(SOCKERR_INVAL);
        return false;
    }
    std::vector<CResolvedAddress> addresses;
    if (!ResolveHost(host, port, addresses))
        return false;

    // A name may resolve to an IPv6 address where the server listens only on
    // IPv4, or the other way round; a refused or unreachable address is
    // followed by the next one, as a user expects of a host name.
    bool fresh = true;
    bool connected = false;
    for (const CResolvedAddress& entry : addresses) {
        if (!IsOpen() || entry.nFamily != m_family || !fresh) {
            // A local address binds one family only.
            if (m_hasLocalAddress && entry.nFamily != m_family) {
                SetLastError(EAFNOSUPPORT);
                continue;
            }
            Close();
            if (!MakeSocket(entry.nFamily))
                continue;
            if (m_bound && !BindTo(m_family, m_localPort,
                                   m_hasLocalAddress ? m_localAddress.c_str() : nullptr)) {
                const int error = GetLastError();
                Close();
                SetLastError(error);
                continue;
            }
        }
        fresh = false;
        connected = ConnectTo(reinterpret_cast<const sockaddr*>(&entry.address), entry.nLength);
        // A time-out or a stop ends the whole attempt, not just this address.
        if (connected || GetLastError() == SOCKERR_TIMEDOUT)
            break;
    }
    return connected;
}

bool CNotifySocket::ResolveHost(const char* host, unsigned port,
                                std::vector<CResolvedAddress>& addresses)
{
    if (ResolveNumeric(host, port, m_type, addresses))
        return true;
    // getaddrinfo cannot be interrupted, and a dead name server holds it for
    // half a minute and more: it runs on a helper thread, and this thread
    // waits for its answer as for a socket event, so that the time-out, the
    // deadline and the thread's stop end the wait. A lookup given up on
    // finishes in the background and is dropped.
    CNameLookup lookup;
    if (!lookup.Start(host, port, m_type)) {
        SetLastError(errno);
        return false;
    }
    const long long start = SteadySeconds();
    const auto end = WaitEnd(start, m_timeout);
    for (;;) {
        if (MustGiveUp(start, m_timeout))
            return false;
        if (lookup.IsAnswered())
            break;
        pollfd fds[2] = {};
        fds[0].fd = lookup.GetDescriptor();
        fds[0].events = POLLIN;
        fds[1].fd = GetThreadStopDescriptor(); // the thread's stop, or -1 (poll skips it)
        fds[1].events = POLLIN;
        if (SocketCalls::Poll(fds, 2, SleepLimit(end, m_timeout)) < 0) {
            SetLastError(errno);
            return false;
        }
    }
    if (!lookup.TakeAnswer(addresses)) {
        m_nameUnresolved = true;
        SetLastError(SOCKERR_INVAL);
        return false;
    }
    return true;
}

bool CNotifySocket::ConnectTo(const sockaddr* address, socklen_t addressLength)
{
    if (SocketCalls::Connect(m_socket, address, addressLength) == 0)
        return true;
    if (errno != EINPROGRESS) {
        SetLastError(errno);
        return false;
    }
    if (!WaitForEvent(SOCKEVENT_CONNECT, m_timeout))
        return false;
    // The socket turns writable when the attempt has ended either way; its
    // pending error says which. Reading it here reports a refused connection
    // at once rather than at the first read.
    const int error = SocketCalls::PendingError(m_socket);
    if (error != 0) {
        SetLastError(error);
        return false;
    }
    return true;
}

int CNotifySocket::Send(const void* data, int length, int flags)
{
    if (length <= 0)
        return 0;
    if (!IsOpen() || data == nullptr) {
        SetLastError(SOCKERR_INVAL);
        return -1;
    }
    const char* bytes = static_cast<const char*>(data);
    int sent = 0;
    while (sent < length) {
        int waitEvent = SOCKEVENT_WRITE;
        const ssize_t result = m_layer->Write(
            m_socket, bytes + sent, static_cast<std::size_t>(length - sent), flags, waitEvent);
        if (result > 0) {
            // The kernel (or the layer) took only part of the bytes when its
            // buffer was nearly full; the rest follows in the next round.
            sent += static_cast<int>(result);
            continue;
        }
        if (result < 0 && !SocketCalls::WouldBlock(errno)) {
            SetLastError(errno);
            return -1;
        }
        if (!WaitForEvent(waitEvent, m_timeout)) {
            SetLastError(SOCKERR_TIMEDOUT);
            return -1;
        }
    }
    return sent;
}

bool CNotifySocket::MayRead(const void* data, int length, int& result)
{
    result = -1;
    if (!IsOpen() || (data == nullptr && length > 0)) {
        SetLastError(SOCKERR_INVAL);
        return false;
    }
    if (length <= 0) {
        result = 0;
        return false;
    }
    // Before every read, not only before a wait: a server that sends faster
    // than its bytes are taken never lets a read wait, and would otherwise
    // hold the thread past the deadline and a stop for as long as it likes.
    if (IsPastDeadlineOrStopped()) {
        SetLastError(SOCKERR_TIMEDOUT);
        return false;
    }
    return true;
}

int CNotifySocket::Receive(void* data, int length, int flags)
{
    if (int result; !MayRead(data, length, result))
        return result;
    for (;;) {
        int waitEvent = SOCKEVENT_READ;
        const ssize_t result = m_layer->Read(m_socket, static_cast<char*>(data),
                                             static_cast<std::size_t>(length), flags, waitEvent);
        if (result >= 0)
            return static_cast<int>(result);
        if (!SocketCalls::WouldBlock(errno)) {
            SetLastError(errno);
            return -1;
        }
        if (!WaitForEvent(waitEvent, m_timeout)) {
            SetLastError(SOCKERR_TIMEDOUT);
            return -1;
        }
    }
}

int CNotifySocket::ReceiveWhileSending(void* data, int length, std::string& pending)
{
    if (int result; !MayRead(data, length, result))
        return result;
    const long long start = SteadySeconds();
    const auto end = WaitEnd(start, m_timeout);
    for (;;) {
        // As much of the pending bytes as the socket takes now, without
        // waiting; the event the layer needs before it takes more.
        int writeEvent = 0;
        while (!pending.empty()) {
            writeEvent = SOCKEVENT_WRITE;
            const ssize_t written =
                m_layer->Write(m_socket, pending.data(), pending.size(), 0, writeEvent);
            if (written > 0) {
                pending.erase(0, static_cast<std::size_t>(written));
                writeEvent = 0;
                continue;
            }
            if (written < 0 && !SocketCalls::WouldBlock(errno))
                pending.clear();
            break;
        }
        if (pending.empty())
            writeEvent = 0;

        int readEvent = SOCKEVENT_READ;
        const ssize_t result = m_layer->Read(m_socket, static_cast<char*>(data),
                                             static_cast<std::size_t>(length), 0, readEvent);
        if (result >= 0)
            return static_cast<int>(result);
        if (!SocketCalls::WouldBlock(errno)) {
            SetLastError(errno);
            return -1;
        }

        // Either direction moving is news: the loop writes or reads again.
        if (MustGiveUp(start, m_timeout))
            return -1;
        pollfd fds[2] = {};
        fds[0].fd = m_socket;
        fds[0].events = static_cast<short>(PollEventsFor(readEvent) | PollEventsFor(writeEvent));
        fds[1].fd = GetThreadStopDescriptor(); // the thread's stop, or -1 (poll skips it)
        fds[1].events = POLLIN;
        if (SocketCalls::Poll(fds, 2, SleepLimit(end, m_timeout)) < 0) {
            SetLastError(errno);
            return -1;
        }
        if (fds[0].revents & POLLNVAL) {
            SetLastError(EBADF);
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
        int waitEvent = SOCKEVENT_WRITE;
        const ssize_t result = m_layer->Write(m_socket, "", 0, 0, waitEvent);
        if (result >= 0)
            return true;
        if (!SocketCalls::WouldBlock(errno)) {
            SetLastError(errno);
            return false;
        }
        if (!WaitForEvent(waitEvent, m_timeout)) {
            SetLastError(SOCKERR_TIMEDOUT);
            return false;
        }
    }
}

void CNotifySocket::Close()
{
    if (!IsOpen())
        return;
    SocketCalls::Close(m_socket);
    m_socket = -1;
}

bool CNotifySocket::SetKeepAlive(std::chrono::seconds idle, std::chrono::seconds interval,
                                 int count)
{
    if (m_socket < 0) {
        SetLastError(SOCKERR_INVAL);
        return false;
    }
    // The kernel takes seconds as int; TCP_KEEPIDLE and TCP_KEEPINTVL
    // refuse more than 32767.
    const auto seconds = [](std::chrono::seconds value) {
        return static_cast<int>(std::clamp<long long>(value.count(), 1, 32767));
    };
    const int probes = std::clamp(count, 1, 127);
    const int userTimeoutMs = (seconds(idle) + seconds(interval) * probes) * 1000;
    const int options[][3] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1},
        {IPPROTO_TCP, TCP_KEEPIDLE, seconds(idle)},
        {IPPROTO_TCP, TCP_KEEPINTVL, seconds(interval)},
        {IPPROTO_TCP, TCP_KEEPCNT, probes},
        {IPPROTO_TCP, TCP_USER_TIMEOUT, userTimeoutMs},
    };
    for (const auto& option : options) {
        if (SocketCalls::SetIntOption(m_socket, option[0], option[1], option[2]) != 0) {
            SetLastError(errno);
            return false;
        }
    }
    return true;
}

void CNotifySocket::SetTimeout(std::uint32_t milliseconds)
{
    m_timeout = milliseconds;
}

void CNotifySocket::SetStreamLayer(std::unique_ptr<CStreamLayer> layer)
{
    m_layer = layer ? std::move(layer) : std::make_unique<CPlainStreamLayer>();
}

void CNotifySocket::SetDeadline(std::chrono::steady_clock::time_point deadline)
{
    m_hasDeadline = true;
    m_deadline = deadline;
}

bool CNotifySocket::IsPastDeadlineOrStopped() const
{
    return (m_hasDeadline && std::chrono::steady_clock::now() >= m_deadline) || IsStopRaised();
}

bool CNotifySocket::MustGiveUp(long long start, std::uint32_t timeoutMs) const
{
    const bool timedOut =
        timeoutMs != 0 && (SteadySeconds() - start) * 1000 > static_cast<long long>(timeoutMs);
    if (timedOut || IsPastDeadlineOrStopped()) {
        SetLastError(SOCKERR_TIMEDOUT);
        return true;
    }
    return false;
}

int CNotifySocket::SleepLimit(std::chrono::steady_clock::time_point end,
                              std::uint32_t timeoutMs) const
{
    int limit = timeoutMs == 0 ? -1 : MillisecondsUntil(end);
    if (m_hasDeadline) {
        const int toDeadline = MillisecondsUntil(m_deadline);
        if (limit < 0 || toDeadline < limit)
            limit = toDeadline;
    }
    return limit;
}

bool CNotifySocket::WaitForEvent(int eventMask, std::uint32_t timeoutMs)
{
    if (!IsOpen()) {
        SetLastError(SOCKERR_INVAL);
        return false;
    }
    const long long start = SteadySeconds();
    const auto end = WaitEnd(start, timeoutMs);
    int arrived = 0;
    for (;;) {
        // Tested before the events: a stop (or a time-out, or the deadline)
        // ends the wait even when the event it waits for has already come.
        if (MustGiveUp(start, timeoutMs))
            return false;
        if ((arrived & eventMask) == eventMask)
            return true;

        pollfd fds[2] = {};
        fds[0].fd = m_socket;
        fds[0].events = PollEventsFor(eventMask & ~arrived);
        // The thread's stop (CThreadStopScope), or -1, which poll skips.
        fds[1].fd = GetThreadStopDescriptor();
        fds[1].events = POLLIN;
        if (SocketCalls::Poll(fds, 2, SleepLimit(end, timeoutMs)) < 0) {
            SetLastError(errno);
            return false;
        }
        const short ready = fds[0].revents;
        if (ready & POLLNVAL) {
            SetLastError(EBADF);
            return false;
        }
        // An error or a hang-up is news for every kind of wait: the call that
        // follows reports it instead of blocking.
        if (ready & (POLLERR | POLLHUP))
            arrived |= eventMask;
        if (ready & POLLIN)
            arrived |= SOCKEVENT_READ;
        if (ready & POLLOUT)
            arrived |= SOCKEVENT_WRITE | SOCKEVENT_CONNECT;
    }
}
