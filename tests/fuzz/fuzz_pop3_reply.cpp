// A fuzzed byte stream as everything a POP3 server says in one session, fed
// to CPop3Session in reads of a fuzzed size while it logs in and sends STAT,
// LIST, UIDL, TOP, DELE and QUIT. Whatever the bytes, the session must stay
// inside its buffers and bounds, send only well-formed commands, and report
// results that come from the bytes it was given.
//
// Input: two bytes choose the most one read returns (1 to 1024); the rest is
// the server's side of the conversation.

#include "fuzz/FuzzedServer.h"
#include "mail/decode/MailHeader.h"
#include "mail/pop3/Pop3Session.h"
#include "mail/transport/MailConnection.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static const SFuzzListener s_listener;
    if (nSize < 2)
        return 0;
    const std::size_t nChunk = 1 + ((static_cast<std::size_t>(pData[0]) << 8 | pData[1]) % 1024);
    const std::string strStream(reinterpret_cast<const char*>(pData + 2), nSize - 2);

    {
        CMailConnection connection(s_listener.MailServer());
        // Only the connect can wait, on the loopback listener.
        connection.SetTimeout(5000);
        connection.SetStreamLayer(std::make_unique<CFuzzedServerLayer>(
            strStream, nChunk, CPop3Session::COMMAND_BUFFER_SIZE - 1));
        CPop3Session session(connection);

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
