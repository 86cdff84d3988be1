#include "servers/ClosedPort.h"

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds a fresh TCP socket to 127.0.0.1 at a free port below the ephemeral ones.
int BindLoopbackAnyPort(unsigned& nPort)
{
    nPort = 0;
    const int hSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (hSocket < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The chosen port is written into address; 0 means every port in the range failed, so the
    // socket is closed and -1 returned with nPort still 0.
    nPort = BindBelowEphemeralPorts(hSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (nPort == 0) {
        close(hSocket);
        return -1;
    }
    return hSocket;
}

} // namespace

CClosedPort::CClosedPort()
{
    m_hSocket = BindLoopbackAnyPort(m_nPort);
}

CClosedPort::~CClosedPort()
{
    // m_hSocket stays -1 when binding failed, and then there is nothing to close.
    if (m_hSocket >= 0)
        close(m_hSocket);
}

unsigned FindFreeLoopbackPort()
{
    unsigned nPort = 0;
    const int hSocket = BindLoopbackAnyPort(nPort);
    if (hSocket < 0)
        return 0;
    close(hSocket);
    return nPort;
}

unsigned BindBelowEphemeralPorts(int hSocket, sockaddr* pAddress, socklen_t nLength)
{
    constexpr unsigned nFirst = 20000;
    constexpr unsigned nLast = 32767;
    constexpr unsigned nCount = nLast - nFirst + 1;
    // Each thread gets its own generator, seeded once, so threads never share its state.
    static thread_local std::minstd_rand random(std::random_device{}());
    // nCount is 12768, so the start offset runs from 0 to 12767.
    const unsigned nStart = static_cast<unsigned>(random() % nCount);
    for (unsigned k = 0; k < nCount; ++k) {
        // Wraps around the range: with nStart 12767, k 0 tries 32767 and k 1 tries 20000.
        const unsigned nPort = nFirst + (nStart + k) % nCount;
        const auto nNetworkPort = htons(static_cast<std::uint16_t>(nPort));
        if (pAddress->sa_family == AF_INET6)
            reinterpret_cast<sockaddr_in6*>(pAddress)->sin6_port = nNetworkPort;
        else
            reinterpret_cast<sockaddr_in*>(pAddress)->sin_port = nNetworkPort;
        if (bind(hSocket, pAddress, nLength) == 0)
            return nPort;
    }
    return 0;
}
