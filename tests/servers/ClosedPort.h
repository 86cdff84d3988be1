#pragma once

// A loopback TCP port that is certain to refuse connections for as long as
// this object lives: a socket is bound to it (so no one else can take it)
// but never listens. Owned by the test's thread.
class CClosedPort
{
public:
    CClosedPort();
    ~CClosedPort();
    CClosedPort(const CClosedPort&) = delete;
    CClosedPort& operator=(const CClosedPort&) = delete;

    // 0 when no port could be bound.
    unsigned Port() const { return m_nPort; }

private:
    int m_hSocket = -1;
    unsigned m_nPort = 0;
};

// A port on 127.0.0.1 that was free a moment ago (bound, then released), for
// a server that must be told its port in advance. 0 on failure.
unsigned FindFreeLoopbackPort();

#include <sys/socket.h>

// Binds `hSocket` to `pAddress` (its port field is overwritten) at a free
// port from 20000 to 32767, below the range the kernel hands out for
// outgoing connections and for "any port" (32768 up): a port found free here
// and let go again (FindFreeLoopbackPort) is not taken meanwhile by a
// connection the machine makes. Tries the range from a random point on;
// gives the port, or 0 when none was free.
unsigned BindBelowEphemeralPorts(int hSocket, sockaddr* pAddress, socklen_t nLength);
