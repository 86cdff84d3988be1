/*
 * Relays one client to a loopback server on a thread of its own. The constructor makes a stop
 * eventfd and a listener with a backlog of one, then starts the thread. The thread accepts a
 * single client, connects to the server and relays until either side closes or the destructor
 * signals the stop event. Relay watches the client's bytes for the trigger; after it, the injected
 * text is appended once to the first server read that holds a line end. m_bInjected is set on the
 * relay thread and read by Injected on the test's thread, hence its atomic type.
 */
#include "servers/InjectingProxy.h"

#include "servers/LoopbackSockets.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

CInjectingProxy::CInjectingProxy(unsigned nServerPort, std::string strTrigger,
                                 std::string strInjected)
    : m_nServerPort(nServerPort)
    , m_strTrigger(std::move(strTrigger))
    , m_strInjected(std::move(strInjected))
{
    m_hStop = eventfd(0, EFD_CLOEXEC);
    m_hListen = ListenOnLoopback(1, m_nPort);
    m_thread = std::thread([this] { Run(); });
}

CInjectingProxy::~CInjectingProxy()
{
    // Signalling before join wakes the poll in AcceptUnlessStopped or Relay; without it, join
    // would wait until a peer closed.
    SignalEvent(m_hStop);
    m_thread.join();
    if (m_hListen >= 0)
        close(m_hListen);
    close(m_hStop);
}

void CInjectingProxy::Run()
{
    // Only one connection is served: once Relay returns, the thread ends.
    const int hClient = AcceptUnlessStopped(m_hListen, m_hStop, SOCK_CLOEXEC);
    if (hClient < 0)
        return;
    const int hServer = ConnectToLoopback(m_nServerPort);
    if (hServer >= 0)
        Relay(hClient, hServer);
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
        // The stop event is checked before the sockets, so a stop ends the relay even with data
        // pending.
        if (fds[2].revents != 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0)
                continue;
            const ssize_t nRead = recv(fds[i].fd, szBuffer, sizeof szBuffer, 0);
            // A zero read is the peer's close, so either side closing ends the relay for both.
            if (nRead <= 0)
                return;
            std::string strChunk(szBuffer, static_cast<std::size_t>(nRead));
            if (i == 0) {
                if (!bTriggered) {
                    // Client bytes pile up until the trigger is found, so a trigger split over two
                    // reads still matches; after that nothing more is kept.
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
