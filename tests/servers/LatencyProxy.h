#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

// A slow link on loopback: a TCP relay on 127.0.0.1 in front of a server on
// 127.0.0.1 that holds every piece of data for a fixed delay in each
// direction before passing it on, so that a round trip through it costs
// twice that delay on top of the server's own time. Bandwidth is not
// limited; each direction holds at most 4 MiB in transit and stops reading
// beyond that, as a full TCP window would.
//
// It can also make a server look as if it lacked one capability: the lines
// of the server's stream whose first word is that capability (any case; a
// POP3 CAPA line) are dropped on the way to the client, and the word is
// taken out of IMAP capability lists ("* CAPABILITY ..." and "[CAPABILITY
// ...]").
//
//     CLatencyProxy link(dovecot.Port(), std::chrono::milliseconds(20));
//     CPop3Session session("127.0.0.1", link.Port(), "bob", "secret");
//
// Connections are relayed one after another on the proxy's own thread.
// Made, set up and read by the test's thread; the counters it reads are
// atomic.
class CLatencyProxy
{
public:
    // strHidden: a capability to hide ("PIPELINING"), or empty.
    CLatencyProxy(unsigned nServerPort, std::chrono::milliseconds oneWay,
                  std::string strHidden = std::string());
    ~CLatencyProxy();
    CLatencyProxy(const CLatencyProxy&) = delete;
    CLatencyProxy& operator=(const CLatencyProxy&) = delete;

    // 0 when no listening socket could be made. A port an account can hold.
    unsigned Port() const { return m_nPort; }

    // The most client lines that arrived in one read: 1 for a client that
    // waits for each reply before its next command.
    int MostLinesInOneRead() const { return m_nMostLines.load(); }
    // Server lines that named the hidden capability, dropped or cut so far.
    int HiddenLines() const { return m_nHidden.load(); }

private:
    void Run();
    void Relay(int hClient, int hServer);

    std::chrono::milliseconds m_oneWay;
    unsigned m_nServerPort;
    const std::string m_strHidden;
    int m_hListen = -1;
    int m_hStop = -1;
    unsigned m_nPort = 0;
    std::atomic<int> m_nMostLines{0};
    std::atomic<int> m_nHidden{0};
    std::thread m_thread;
};
