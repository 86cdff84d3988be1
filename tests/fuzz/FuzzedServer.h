#pragma once

#include "mail/transport/MailServer.h"
#include "mail/transport/PlainStreamLayer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// What the session fuzzers share: a listener for the session to connect to,
// and the fuzzed stream playing the server. Owned by the fuzzer's one thread.

// A loopback listener that connections queue on; the kernel completes them,
// so the session's connect succeeds without a server thread. Made once.
struct SFuzzListener
{
    int hSocket = -1;
    unsigned nPort = 0;

    SFuzzListener()
    {
        hSocket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof address;
        if (hSocket < 0 ||
            bind(hSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(hSocket, SOMAXCONN) != 0 ||
            getsockname(hSocket, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
            std::perror("fuzz listener");
            std::abort();
        }
        nPort = ntohs(address.sin_port);
    }

    // The server value of a session that connects here.
    SMailServer MailServer() const
    {
        SMailServer server;
        server.host = "127.0.0.1";
        server.port = static_cast<int>(nPort);
        server.user = "user";
        server.secret = CSecret("password");
        return server;
    }

    // Takes the queued connections off the backlog and drops them with a
    // reset. A plain close would leave each one in TIME_WAIT for a minute,
    // holding its loopback port: thousands of inputs a second run the
    // machine out of ports, and the next fuzzer's listener cannot bind.
    void DropQueued() const
    {
        const linger reset{1, 0};
        int hConnection = -1;
        while ((hConnection = accept4(hSocket, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
            setsockopt(hConnection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            close(hConnection);
        }
    }
};

// Plays the server: reads come from the fuzzed stream, at most m_nChunk
// bytes each, then the end of the stream; writes are checked and swallowed.
// Nothing ever has to wait, so each input runs in microseconds.
class CFuzzedServerLayer : public CPlainStreamLayer
{
public:
    // `nLineLimit`: the longest command line, CR LF included, a session may send.
    CFuzzedServerLayer(const std::string& strStream, std::size_t nChunk, std::size_t nLineLimit)
        : m_strStream(strStream)
        , m_nChunk(nChunk)
        , m_nLineLimit(nLineLimit)
    {}

    ssize_t Read(int, char* pData, std::size_t nLength, int, int&) override
    {
        const std::size_t nCount = std::min({nLength, m_nChunk, m_strStream.size() - m_nPos});
        m_strStream.copy(pData, nCount, m_nPos);
        m_nPos += nCount;
        return static_cast<ssize_t>(nCount);
    }

    ssize_t Write(int, const char* pData, std::size_t nLength, int, int&) override
    {
        // One command line per send (the fuzzers' names and passwords need no
        // literal), ended by its only CR LF, within the line bound, no NUL.
        const std::string strLine(pData, nLength);
        if (nLength < 2 || nLength > m_nLineLimit || strLine.find("\r\n") != nLength - 2 ||
            strLine.find('\n') != nLength - 1 || strLine.find('\r') != nLength - 2 ||
            strLine.find('\0') != std::string::npos)
            std::abort();
        return static_cast<ssize_t>(nLength);
    }

private:
    const std::string& m_strStream;
    std::size_t m_nChunk;
    std::size_t m_nLineLimit;
    std::size_t m_nPos = 0;
};
