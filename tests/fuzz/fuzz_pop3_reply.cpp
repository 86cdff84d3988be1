// A fuzzed byte stream as everything a POP3 server says in one session, fed
// to CPop3Session in reads of a fuzzed size while it logs in and sends STAT,
// LIST, UIDL, TOP, DELE and QUIT. Whatever the bytes, the session must stay
// inside its buffers and bounds, send only well-formed commands, and report
// results that come from the bytes it was given.
//
// Input: two bytes choose the most one read returns (1 to 1024); the rest is
// the server's side of the conversation.

#include "mail/decode/MailHeader.h"
#include "mail/pop3/Pop3Session.h"
#include "mail/transport/PlainStreamLayer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A loopback listener that connections queue on; the kernel completes them,
// so the session's connect succeeds without a server thread. Made once.
struct SListener
{
    int hSocket = -1;
    unsigned nPort = 0;

    SListener()
    {
        hSocket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof address;
        if (hSocket < 0 ||
            bind(hSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(hSocket, SOMAXCONN) != 0 ||
            getsockname(hSocket, reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
            std::abort();
        nPort = ntohs(address.sin_port);
    }

    // Takes the queued connections off the backlog and drops them.
    void DropQueued() const
    {
        int hConnection = -1;
        while ((hConnection = accept4(hSocket, nullptr, nullptr, SOCK_CLOEXEC)) >= 0)
            close(hConnection);
    }
};

// Plays the server: reads come from the fuzzed stream, at most m_nChunk
// bytes each, then the end of the stream; writes are checked and swallowed.
// Nothing ever has to wait, so each input runs in microseconds.
class CScriptLayer : public CPlainStreamLayer
{
public:
    CScriptLayer(const std::string& strStream, std::size_t nChunk)
        : m_strStream(strStream)
        , m_nChunk(nChunk)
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
        // One command per send, ended by its only CR LF, within the buffer.
        const std::string strCommand(pData, nLength);
        if (nLength < 2 || nLength >= CPop3Session::COMMAND_BUFFER_SIZE ||
            strCommand.find("\r\n") != nLength - 2 || strCommand.find('\n') != nLength - 1 ||
            strCommand.find('\0') != std::string::npos)
            std::abort();
        return static_cast<ssize_t>(nLength);
    }

private:
    const std::string& m_strStream;
    std::size_t m_nChunk;
    std::size_t m_nPos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static const SListener s_listener;
    if (nSize < 2)
        return 0;
    const std::size_t nChunk = 1 + ((static_cast<std::size_t>(pData[0]) << 8 | pData[1]) % 1024);
    const std::string strStream(reinterpret_cast<const char*>(pData + 2), nSize - 2);

    {
        CPop3Session session("127.0.0.1", static_cast<int>(s_listener.nPort), "user", "password");
        // Only the connect can wait, on the loopback listener.
        session.SetTimeout(5000);
        session.SetStreamLayer(std::make_unique<CScriptLayer>(strStream, nChunk));

        // Each command runs whatever the last one gave, to reach every reply
        // handler with whatever the stream holds by then.
        session.Login();
        session.Stat();
        if (session.GetMessageCount() < 0)
            std::abort();
        // A listing holds at most STAT's count plus the slack, one entry per
        // line of the stream.
        const auto nMaxEntries =
            static_cast<std::size_t>(session.GetMessageCount()) + CPop3Session::LISTING_SLACK;
        session.List();
        if (session.GetMessageSizes().size() > std::min(nMaxEntries, strStream.size() / 4))
            std::abort();
        session.Uidl();
        const std::vector<std::string>& arrIds = session.GetMessageIds();
        if (arrIds.size() > std::min(nMaxEntries, strStream.size() / 4))
            std::abort();
        for (const std::string& strId : arrIds) {
            if (strId.empty() || strId.size() > CPop3Session::UNIQUE_ID_MAX ||
                std::any_of(strId.begin(), strId.end(),
                            [](char c) { return c < 0x21 || c > 0x7E; }) ||
                strStream.find(strId) == std::string::npos)
                std::abort();
        }
        if (session.Top(1, 0)) {
            // The header block is one stretch of the bytes the server sent.
            const std::string& strReply = session.GetReplyText();
            if (strReply.size() > CPop3Session::TOP_REPLY_LIMIT ||
                strStream.find(strReply) == std::string::npos)
                std::abort();
            CMailHeader header;
            session.ParseHeaders(header);
        }
        session.Dele(1);
        // What the session keeps is bounded whatever the stream: the
        // listings by the count, a line and a header block by their limits.
        const std::size_t nHeldBound =
            std::min(nMaxEntries, CPop3Session::LIST_ENTRY_LIMIT) * sizeof(std::uint32_t) +
            std::min(nMaxEntries, CPop3Session::UIDL_ENTRY_LIMIT) *
                (sizeof(std::string) + CPop3Session::UNIQUE_ID_MAX + 1) +
            4 * CPop3Session::TOP_REPLY_LIMIT;
        if (session.GetHeldBytes() > nHeldBound)
            std::abort();
        session.Quit();
    }
    s_listener.DropQueued();
    return 0;
}
