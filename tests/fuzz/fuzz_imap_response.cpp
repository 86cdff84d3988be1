// A fuzzed byte stream as everything an IMAP server says in one session.
// First the response parser on its own: the stream parsed in one piece and
// in pieces of a fuzzed size must give the same responses, each within the
// parser's bounds. Then the stream fed to CImapSession in reads of that size
// while it logs in, examines INBOX, lists, fetches headers, deletes, idles
// and logs out: whatever the bytes, it must stay within its bounds, send
// only well-formed command lines, and hand on only what it was asked for.
//
// Input: one byte chooses the most one read returns (1 to 256); the rest is
// the server's side of the conversation.

#include "fuzz/FuzzedServer.h"
#include "mail/imap/ImapResponseParser.h"
#include "mail/imap/ImapSession.h"
#include "mail/transport/MailConnection.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::size_t Depth(const CImapValue& value)
{
    std::size_t nDepth = 0;
    for (const CImapValue& item : value.m_arrItems)
        nDepth = std::max(nDepth, Depth(item));
    return value.m_eKind == CImapValue::EKind::List ? nDepth + 1 : 0;
}

// A flat record of one parser result, for comparing two runs.
std::string Record(CImapResponseParser::EResult eResult, const CImapResponse& response)
{
    std::string strOut = std::to_string(static_cast<int>(eResult));
    if (eResult != CImapResponseParser::EResult::Response)
        return strOut;
    strOut += "|" + std::to_string(static_cast<int>(response.m_eType)) + "|" + response.m_strTag +
              "|" + std::to_string(static_cast<int>(response.m_eStatus)) + "|" +
              response.m_strCode + "|" + response.m_strCodeText + "|" + response.m_strText + "|" +
              std::to_string(response.m_nNumber) + response.m_strName + "|" +
              std::to_string(response.m_arrValues.size()) +
              (response.m_bValuesMalformed ? "M" : "");
    std::size_t nDepth = 0;
    for (const CImapValue& value : response.m_arrValues) {
        nDepth = std::max(nDepth, Depth(value));
        if (value.m_strText.size() >
            CImapResponseParser::LITERAL_LIMIT + CImapResponseParser::LINE_LIMIT)
            std::abort();
    }
    if (nDepth > CImapResponseParser::DEPTH_LIMIT ||
        response.m_arrValues.size() > CImapResponseParser::VALUE_LIMIT)
        std::abort();
    return strOut;
}

std::vector<std::string> ParseInPieces(const std::string& strStream, std::size_t nPiece)
{
    CImapResponseParser parser;
    CImapResponse response;
    std::vector<std::string> arrRecords;
    for (std::size_t nAt = 0; nAt < strStream.size(); nAt += nPiece) {
        parser.Append(strStream.data() + nAt, std::min(nPiece, strStream.size() - nAt));
        for (;;) {
            const CImapResponseParser::EResult eResult = parser.Next(response);
            if (eResult == CImapResponseParser::EResult::NeedMore)
                break;
            arrRecords.push_back(Record(eResult, response));
            if (eResult == CImapResponseParser::EResult::TooLong)
                return arrRecords;
        }
        // Held: one response under way, its bound, and one piece.
        if (parser.HeldBytes() > 2 * (CImapResponseParser::RESPONSE_LIMIT + nPiece))
            std::abort();
    }
    return arrRecords;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static const SFuzzListener s_listener;
    if (nSize < 1)
        return 0;
    const std::size_t nChunk = 1 + pData[0];
    const std::string strStream(reinterpret_cast<const char*>(pData + 1), nSize - 1);

    if (ParseInPieces(strStream, nChunk) != ParseInPieces(strStream, strStream.size() + 1))
        std::abort();

    {
        CMailConnection connection(s_listener.MailServer());
        connection.SetTimeout(5000); // only the connect can wait, on the loopback listener
        connection.SetStreamLayer(
            std::make_unique<CFuzzedServerLayer>(strStream, nChunk, CImapSession::COMMAND_LIMIT));
        CImapSession session(connection);
        // Each step runs whatever the last one gave, to reach every handler
        // with whatever the stream holds by then.
        session.Login();
        session.Examine();
        session.ListMessages();
        const auto& arrMessages = session.GetMessages();
        if (arrMessages.size() > CImapSession::LIST_ENTRY_LIMIT ||
            arrMessages.size() > strStream.size() / 20)
            std::abort();
        std::vector<std::uint32_t> arrUids;
        for (std::size_t i = 0; i < arrMessages.size(); ++i) {
            if (arrMessages[i].nUid == 0 || (i > 0 && arrMessages[i].nUid <= arrUids.back()))
                std::abort();
            arrUids.push_back(arrMessages[i].nUid);
        }
        if (arrUids.empty())
            arrUids = {1, 2, 3, 5, 8};
        std::vector<std::uint32_t> arrHanded;
        session.FetchHeaders(arrUids, [&](std::uint32_t nUid, std::string_view strHeader) {
            if (strHeader.size() > CImapResponseParser::LITERAL_LIMIT ||
                !std::binary_search(arrUids.begin(), arrUids.end(), nUid) ||
                std::find(arrHanded.begin(), arrHanded.end(), nUid) != arrHanded.end())
                std::abort();
            arrHanded.push_back(nUid);
        });
        session.Delete({arrUids.front()});
        if (session.StartIdle()) {
            session.WaitIdle(1);
            session.StopIdle();
        }
        session.Logout();
    }
    s_listener.DropQueued();
    return 0;
}
