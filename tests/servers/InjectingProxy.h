#pragma once

#include <atomic>
#include <string>
#include <thread>

// Stands between one client and a server on 127.0.0.1 and passes the bytes
// both ways, except that once the client has sent strTrigger (the command
// that starts TLS: "STLS\r\n", "STARTTLS\r\n") it sends strInjected right
// behind the server's reply, in the same write: plain text that arrives with
// the reply and must never be taken as a reply once TLS is up.
//
// Made and read by the test's thread; the relay runs on a thread of its own.
class CInjectingProxy
{
public:
    CInjectingProxy(unsigned nServerPort, std::string strTrigger, std::string strInjected);
    ~CInjectingProxy();
    CInjectingProxy(const CInjectingProxy&) = delete;
    CInjectingProxy& operator=(const CInjectingProxy&) = delete;

    unsigned Port() const { return m_nPort; }
    // Whether the injected bytes went out with the reply.
    bool Injected() const { return m_bInjected.load(); }

private:
    void Run();
    void Relay(int hClient, int hServer);

    unsigned m_nServerPort;
    std::string m_strTrigger;
    std::string m_strInjected;
    int m_hListen = -1;
    int m_hStop = -1;
    unsigned m_nPort = 0;
    std::atomic<bool> m_bInjected{false};
    std::thread m_thread;
};
