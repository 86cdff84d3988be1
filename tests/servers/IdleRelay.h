#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A relay on 127.0.0.1 in front of a real IMAP server on 127.0.0.1, for the
// tests of idling: it passes every connection through (several at once, as
// an idle watcher's and the checks' are) until told to misbehave:
//
// - GoSilent: the connections open now pass nothing more either way, and
//   their sockets stay open: a path that stopped forwarding. Loopback still
//   acknowledges what the client sends, so only the client's own time-outs
//   can notice, as behind a relay or a hung server. Later connections pass
//   as before.
// - Flood: every connection in IDLE (the client sent "... IDLE", the server
//   answered "+") gets "* n EXISTS" with a rising n, one after every
//   `pause`, put between the server's lines: a server that floods EXISTS.
//
//     CIdleRelay relay(dovecot.ImapPort());
//     account.SetPort(relay.Port());
//     ...
//     relay.GoSilent();
//
// Each connection is relayed on a thread of its own. Made, set up and read by
// the test's thread; the counters are atomic, the list of connections is
// guarded by a mutex.
class CIdleRelay
{
public:
    explicit CIdleRelay(unsigned serverPort);
    // Ends every connection and joins the threads.
    ~CIdleRelay();
    CIdleRelay(const CIdleRelay&) = delete;
    CIdleRelay& operator=(const CIdleRelay&) = delete;

    // 0 when no listening socket could be made.
    unsigned Port() const { return m_port; }
    // Connections accepted so far.
    int ConnectionCount() const { return m_connectionCount.load(); }

    void GoSilent();
    void Flood(std::chrono::milliseconds pause);
    // The EXISTS responses the flood has sent so far, over all connections.
    std::uint64_t FloodedCount() const { return m_flooded.load(); }

private:
    struct CConnection;

    void Accept();
    void Relay(CConnection& connection);
    // Wakes every connection's wait so that it sees a change of mode.
    void WakeAll();

    const unsigned m_serverPort;
    int m_listen = -1;
    int m_stop = -1;
    unsigned m_port = 0;
    std::atomic<int> m_connectionCount{0};
    std::atomic<bool> m_flood{false};
    std::atomic<long long> m_floodPauseMs{1};
    std::atomic<std::uint64_t> m_flooded{0};
    std::thread m_acceptThread;

    std::mutex m_mutex; // guards the list
    std::vector<std::unique_ptr<CConnection>> m_connections;
};
