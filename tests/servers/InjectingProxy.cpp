#include "servers/InjectingProxy.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in Loopback(unsigned nPort)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(nPort));
    return address;
}

} // namespace

CInjectingProxy::CInjectingProxy(unsigned nServerPort, std::string strTrigger,
                                 std::string strInjected)
    : m_nServerPort(nServerPort)
    , m_strTrigger(std::move(strTrigger))
    , m_strInjected(std::move(strInjected))
{
    m_hStop = eventfd(0, EFD_CLOEXEC);
    m_hListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t nLength = sizeof address;
    if (bind(m_hListen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(m_hListen, 1) == 0 &&
        getsockname(m_hListen, reinterpret_cast<sockaddr*>(&address), &nLength) == 0)
        m_nPort = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
}

CInjectingProxy::~CInjectingProxy()
{
    const std::uint64_t nOne = 1;
    (void)!write(m_hStop, &nOne, sizeof nOne);
    m_thread.join();
    close(m_hListen);
    close(m_hStop);
}

bool CInjectingProxy::WaitForInput(int hSocket) const
{
    pollfd fds[2] = {{hSocket, POLLIN, 0}, {m_hStop, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    return fds[1].revents == 0;
}

bool CInjectingProxy::SendAll(int hSocket, std::string_view strBytes)
{
    while (!strBytes.empty()) {
        const ssize_t nSent = send(hSocket, strBytes.data(), strBytes.size(), MSG_NOSIGNAL);
        if (nSent < 0 && errno == EINTR)
            continue;
        if (nSent <= 0)
            return false;
        strBytes.remove_prefix(static_cast<std::size_t>(nSent));
    }
    return true;
}

void CInjectingProxy::Run()
{
    if (!WaitForInput(m_hListen))
        return;
    const int hClient = accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
    const int hServer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in server = Loopback(m_nServerPort);
    if (hClient >= 0 && hServer >= 0 &&
        connect(hServer, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0)
        Relay(hClient, hServer);
    if (hClient >= 0)
        close(hClient);
    if (hServer >= 0)
        close(hServer);
}

void CInjectingProxy::Relay(int hClient, int hServer)
{
    std::string strFromClient;
    bool bTriggered = false;
    char szBuffer[16384];
    for (;;) {
        pollfd fds[3] = {{hClient, POLLIN, 0}, {hServer, POLLIN, 0}, {m_hStop, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[2].revents != 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0)
                continue;
            const ssize_t nRead = recv(fds[i].fd, szBuffer, sizeof szBuffer, 0);
            if (nRead <= 0)
                return;
            std::string strChunk(szBuffer, static_cast<std::size_t>(nRead));
            if (i == 0) {
                if (!bTriggered) {
                    strFromClient += strChunk;
                    bTriggered = strFromClient.find(m_strTrigger) != std::string::npos;
                }
                if (!SendAll(hServer, strChunk))
                    return;
                continue;
            }
            // The server writes its reply in one piece; the proxy
            // puts the injected text behind it.
            if (bTriggered && !m_bInjected && strChunk.find("\r\n") != std::string::npos) {
                strChunk += m_strInjected;
                m_bInjected = true;
            }
            if (!SendAll(hClient, strChunk))
                return;
        }
    }
}
