#pragma once

#include "mail/transport/NameResolver.h"
#include "mail/transport/StreamLayer.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

// Error codes that a failed call leaves for its thread (CNotifySocket::
// GetLastError). They are errno values; these are the ones callers act on.
// Any other failure leaves the system's own errno value.
enum ESocketError : int {
    SOCKERR_NONE = 0,
    // A wait gave up: its time-out or the deadline passed, or the thread's
    // stop was raised (IsStopRaised tells which).
    SOCKERR_TIMEDOUT = ETIMEDOUT,
    // A bad argument: no host, a port out of range, an address that does not
    // parse, a name that does not resolve, a call on a closed socket.
    SOCKERR_INVAL = EINVAL,
    // Nothing could move without waiting (only seen from a layer's calls).
    SOCKERR_WOULDBLOCK = EWOULDBLOCK,
};

// The socket events a wait can ask for; any combination, all must arrive.
enum ESocketEvent : int {
    SOCKEVENT_READ = 1,
    SOCKEVENT_WRITE = 2,
    SOCKEVENT_CONNECT = 16,
};

// A TCP client socket whose calls block from the caller's view but never
// block the thread beyond one wait: underneath, the socket is non-blocking,
// and a call that would block sleeps in poll() on the socket and on the
// descriptor of its thread's stop signal (CThreadStopScope). A wait ends when
// its event arrives, when its time-out has passed (counted in whole seconds
// from the start of that wait), when the socket's deadline has passed, or at
// once when the thread's stop is raised. Every read asks the deadline and the
// stop too, so that a peer that never lets a read wait cannot outlast them.
//
// Owned and used by one thread, the account check's for the life of one
// check, or an idle watcher's for one connection. Sockets of different
// threads share nothing; threads of one check share its stop signal.
class CNotifySocket
{
public:
    CNotifySocket();
    // Closes the socket when its owner has not done so already.
    virtual ~CNotifySocket();
    CNotifySocket(const CNotifySocket&) = delete;
    CNotifySocket& operator=(const CNotifySocket&) = delete;

    // Makes a socket of `type` (SOCK_STREAM) and binds it to `localPort` and
    // `localAddress` (a numeric IPv4 or IPv6 address; null for any). False
    // when a socket is already open (which stays untouched), or when a step
    // fails, or when the thread's stop signal has no descriptor
    // (CanWakeOnStop): then no socket stays open and GetLastError tells why.
    bool Create(unsigned localPort = 0, int type = SOCK_STREAM, const char* localAddress = nullptr);
    // Binds the open socket; remembered, so a socket that Connect makes anew
    // for another address family is bound the same way.
    bool Bind(unsigned localPort, const char* localAddress);
    // Connects to `host` (a name, or a numeric IPv4 or IPv6 address) at `port`.
    // Every address the name resolves to is tried in turn until one accepts;
    // the socket is made anew when an address is of another family. A name
    // is resolved on a helper thread (NameResolver.h) while this thread waits
    // as for a socket event; each attempt waits the same way. A time-out, the
    // deadline or a stop ends Connect at once (SOCKERR_TIMEDOUT); a name that
    // does not resolve fails with SOCKERR_INVAL.
    bool Connect(const char* host, unsigned port);
    // Sends all `length` bytes, waiting whenever the socket is full. Returns
    // length (0 for a length of 0 or less), or -1: SOCKERR_TIMEDOUT when a
    // wait gave up, else the socket's error.
    virtual int Send(const void* data, int length, int flags = 0);
    // One read of up to `length` bytes, waiting until some arrive. Returns the
    // count, 0 when the peer has closed the connection, or -1: SOCKERR_TIMEDOUT
    // when the wait gave up, or at once, whether or not bytes are waiting,
    // once the deadline has passed or the thread's stop is raised; else the
    // socket's error.
    virtual int Receive(void* data, int length, int flags = 0);
    // Receive that meanwhile writes `pending` whenever the socket takes more,
    // removing from its front what went out: commands sent ahead of their
    // replies go out while the replies to earlier ones come in, and no write
    // ever waits on a peer that is itself waiting for us to read (RFC 2449,
    // section 6.6). The wait ends when data arrive, not when the writes are
    // done; its time-out counts from the call. A write that fails drops the
    // rest of `pending`, which can no longer go out, and the read goes on:
    // what the peer sent before it went is still read, then its end or the
    // read's own failure.
    int ReceiveWhileSending(void* data, int length, std::string& pending);
    // Completes the stream layer's own setup (the TLS handshake) with the
    // same waits as Send and Receive; true at once for the plain layer.
    bool Establish();
    // Closes the socket; nothing when none is open.
    virtual void Close();

    // TCP keepalive on the open socket: the kernel probes a connection that
    // has carried nothing for `idle`, then every `interval`, and gives it up
    // after `count` probes go unanswered; data the peer never acknowledges
    // is given up after the same time (TCP_USER_TIMEOUT). A wait then fails
    // as the socket does. Seconds are whole, at least 1. False when no
    // socket is open or the system refuses an option.
    bool SetKeepAlive(std::chrono::seconds idle, std::chrono::seconds interval, int count);

    // How long one wait may last, in milliseconds; 0 (the default) is no limit.
    void SetTimeout(std::uint32_t milliseconds);
    std::uint32_t GetTimeout() const { return m_timeout; }

    // A point of the monotonic clock past which no wait goes on, on top of
    // each wait's own time-out: a wait never sleeps beyond it, and one that
    // starts or wakes after it fails as a time-out does (SOCKERR_TIMEDOUT).
    // It bounds a whole conversation, which a peer that sends a byte just
    // inside each time-out could otherwise keep alive for ever. None until
    // set; setting it again moves it.
    void SetDeadline(std::chrono::steady_clock::time_point deadline);

    // Waits until every event of `eventMask` (ESocketEvent bits) has arrived:
    // true then; false on time-out or stop (SOCKERR_TIMEDOUT), when no socket
    // is open, or when poll fails. The stop and the time-out are tested
    // before the events, so a raised stop ends the wait even when the event
    // is already there.
    bool WaitForEvent(int eventMask, std::uint32_t timeoutMs);

    // Puts `layer` between the socket and Send/Receive (a TLS layer later; a
    // test layer now). Null restores the plain layer.
    void SetStreamLayer(std::unique_ptr<CStreamLayer> layer);

    bool IsOpen() const { return m_socket >= 0; }
    int GetHandle() const { return m_socket; }
    // Whether the last Connect failed because the host's name did not
    // resolve (its error is then SOCKERR_INVAL, as for any bad argument).
    bool IsNameUnresolved() const { return m_nameUnresolved; }

    // The error code of the calling thread's last failed call (ESocketError
    // or an errno value). Each thread has its own.
    static int GetLastError();
    static void SetLastError(int error);

private:
    bool MakeSocket(int family);
    bool BindTo(int family, unsigned localPort, const char* localAddress);
    bool ConnectTo(const sockaddr* address, socklen_t addressLength);
    bool ResolveHost(const char* host, unsigned port, std::vector<CResolvedAddress>& addresses);
    // Whether a wait that began at whole second `start` with `timeoutMs` must
    // give up now (time-out, deadline or stop); sets SOCKERR_TIMEDOUT then.
    bool MustGiveUp(long long start, std::uint32_t timeoutMs) const;
    // Whether the deadline has passed or the thread's stop is raised.
    bool IsPastDeadlineOrStopped() const;
    // Whether a read of `length` bytes into `data` may go ahead: the socket
    // open, the arguments sound, the deadline and the stop not reached. When
    // not, `result` is what the read returns: 0 for nothing asked, else -1
    // with the error set.
    bool MayRead(const void* data, int length, int& result);
    // How long poll may sleep in a wait whose time-out ends at `end` (never,
    // for a time-out of 0), cut at the deadline; -1 for no limit.
    int SleepLimit(std::chrono::steady_clock::time_point end, std::uint32_t timeoutMs) const;

    int m_socket = -1;
    int m_family = 0;
    bool m_nameUnresolved = false;
    int m_type = SOCK_STREAM;
    std::uint32_t m_timeout = 0;
    bool m_hasDeadline = false;
    std::chrono::steady_clock::time_point m_deadline;
    // The local end that Create or Bind asked for, for sockets made anew.
    bool m_bound = false;
    unsigned m_localPort = 0;
    bool m_hasLocalAddress = false;
    std::string m_localAddress;
    std::unique_ptr<CStreamLayer> m_layer;
};
