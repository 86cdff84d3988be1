#include "ClosedPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Binds a fresh TCP socket to 127.0.0.1 at a port the kernel picks.
int BindLoopbackAnyPort(unsigned& nPort)
{
    nPort = 0;
    const int hSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (hSocket < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    if (bind(hSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(hSocket, reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
    {
        close(hSocket);
        return -1;
    }
    nPort = ntohs(address.sin_port);
    return hSocket;
}

}  // namespace

CClosedPort::CClosedPort()
{
    m_hSocket = BindLoopbackAnyPort(m_nPort);
}

CClosedPort::~CClosedPort()
{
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
