/*
 * Sits between IMAP clients and a server on loopback. One accept thread takes each client,
 * connects a server socket for it and starts a Relay thread that copies bytes both ways while
 * tracking whether the connection is in IDLE. GoSilent and Flood, called on the test thread, set
 * flags and write each connection's wake eventfd so that its poll returns and rereads them. m_stop
 * is the eventfd every thread polls to end; the destructor signals it, joins the accept thread so
 * the list stops growing, then joins every relay.
 */
#include "servers/IdleRelay.h"

#include "servers/LoopbackSockets.h"

#include <cerrno>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

// Owns one relayed connection's three descriptors; they are closed when the entry is destroyed,
// after its thread is joined.
struct CIdleRelay::CConnection
{
    int client = -1;
    int server = -1;
    int wake = -1; // an eventfd: a change of mode
    // Set by GoSilent on the test thread and read by Relay on each turn of its loop.
    std::atomic<bool> silent{false};
    std::thread thread;

    ~CConnection()
    {
        for (int descriptor : {client, server, wake})
            if (descriptor >= 0)
                close(descriptor);
    }
};

CIdleRelay::CIdleRelay(unsigned serverPort)
    : m_serverPort(serverPort)
{
    // Relay never reads m_stop, so once it is signalled every relay's poll keeps returning at
    // once.
    m_stop = eventfd(0, EFD_CLOEXEC);
    m_listen = ListenOnLoopback(16, m_port);
    // Started last, once m_listen and m_stop exist.
    m_acceptThread = std::thread([this] { Accept(); });
}

CIdleRelay::~CIdleRelay()
{
    SignalEvent(m_stop);
    m_acceptThread.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The accept thread has ended, so the list no longer grows, and Relay never takes m_mutex,
        // so joining while holding it cannot deadlock.
        for (auto& connection : m_connections)
            connection->thread.join();
        m_connections.clear();
    }
    if (m_listen >= 0)
        close(m_listen);
    close(m_stop);
}

void CIdleRelay::WakeAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& connection : m_connections)
        SignalEvent(connection->wake);
}

void CIdleRelay::GoSilent()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& connection : m_connections) {
        // Set before the wake, so the relay's next turn polls only m_stop and wake; its sockets
        // stay open.
        connection->silent = true;
        SignalEvent(connection->wake);
    }
}

void CIdleRelay::Flood(std::chrono::milliseconds pause)
{
    // The pause is stored before the flag, so a relay that sees m_flood also sees the new pause.
    m_floodPauseMs = pause.count();
    m_flood = true;
    WakeAll();
}

void CIdleRelay::Accept()
{
    for (;;) {
        const int client = AcceptUnlessStopped(m_listen, m_stop, SOCK_CLOEXEC);
        if (client < 0)
            return;
        auto connection = std::make_unique<CConnection>();
        connection->client = client;
        // Non-blocking, so draining it in Relay never waits.
        connection->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        connection->server = ConnectToLoopback(m_serverPort);
        // Dropping the unique_ptr here closes the client socket and the eventfd.
        if (connection->server < 0)
            continue; // the client sees its connection closed
        ++m_connectionCount;
        CConnection& relayed = *connection;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.push_back(std::move(connection));
        // relayed stays valid after the move because the vector holds the pointer, not the object.
        relayed.thread = std::thread([this, &relayed] { Relay(relayed); });
    }
}

void CIdleRelay::Relay(CConnection& connection)
{
    // The other side learns of an end at once; the descriptors are closed
    // with the relay.
    struct CShutDown
    {
        CConnection& connection;
        ~CShutDown()
        {
            shutdown(connection.client, SHUT_RDWR);
            shutdown(connection.server, SHUT_RDWR);
        }
    } shutDown{connection};
    std::string clientLine; // what the client sent since its last line end
    bool idleAsked = false; // the client sent IDLE; the server's "+" is due
    bool idling = false;
    bool serverAtLineEnd = true; // the server's bytes so far end with a line
    // Each connection's injected EXISTS counts start at 100001 and rise from there.
    std::uint32_t existsCount = 100000;
    char buffer[16384];
    for (;;) {
        const bool silent = connection.silent.load();
        const bool flooding = m_flood.load() && idling && !silent;
        pollfd fds[4] = {{m_stop, POLLIN, 0},
                         {connection.wake, POLLIN, 0},
                         {silent ? -1 : connection.client, POLLIN, 0},
                         {silent ? -1 : connection.server, POLLIN, 0}};
        // Only flooding polls with a timeout; a timeout (ready == 0) is the cue for one injected
        // EXISTS.
        const int timeout = flooding ? static_cast<int>(m_floodPauseMs.load()) : -1;
        const int ready = poll(fds, 4, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;
        // The counter is drained so that the eventfd stops waking poll; the next turn rereads
        // silent and m_flood.
        if (fds[1].revents != 0) {
            std::uint64_t count = 0;
            (void)!read(connection.wake, &count, sizeof count);
        }
        if (fds[2].revents != 0) {
            const ssize_t got = recv(connection.client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            const std::string_view chunk(buffer, static_cast<std::size_t>(got));
            for (char c : chunk) {
                clientLine += c;
                if (c != '\n')
                    continue;
                // Any line ending in " IDLE\r\n" counts, whatever tag comes before it; a "DONE"
                // line ends idling.
                if (clientLine.size() >= 6 && clientLine.ends_with(" IDLE\r\n"))
                    idleAsked = true;
                else if (clientLine == "DONE\r\n")
                    idling = false;
                clientLine.clear();
            }
            if (!SendAll(connection.server, chunk))
                return;
        }
        if (fds[3].revents != 0) {
            const ssize_t got = recv(connection.server, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            const std::string_view chunk(buffer, static_cast<std::size_t>(got));
            // The server's "+" counts at the start of a chunk only if the previous chunk ended a
            // line, or after a line end inside this chunk.
            if (idleAsked && ((serverAtLineEnd && chunk.starts_with("+")) ||
                              chunk.find("\n+") != std::string_view::npos)) {
                idleAsked = false;
                idling = true;
            }
            serverAtLineEnd = chunk.back() == '\n';
            if (!SendAll(connection.client, chunk))
                return;
        }
        // An EXISTS is injected only when the server's output so far ends with a line, so it never
        // splits a server line.
        if (ready == 0 && flooding && serverAtLineEnd) {
            if (!SendAll(connection.client, "* " + std::to_string(++existsCount) + " EXISTS\r\n"))
                return;
            ++m_flooded;
        }
    }
}
