#include "mail/imap/ImapResponseReader.h"

#include "mail/transport/NotifySocket.h"

namespace {

constexpr int s_nReadSize = 16384;

} // namespace

CImapResponseReader::EResult CImapResponseReader::Read(CImapResponse& response)
{
    for (;;) {
        switch (m_parser.Next(response)) {
        case CImapResponseParser::EResult::Response: return EResult::Response;
        case CImapResponseParser::EResult::TooLong: return EResult::TooLong;
        case CImapResponseParser::EResult::Malformed: return EResult::Malformed;
        case CImapResponseParser::EResult::NeedMore: break;
        }
        char szBuffer[s_nReadSize];
        const int nRead = m_socket.Receive(szBuffer, s_nReadSize, 0);
        if (nRead < 0)
            return EResult::ReadFailed;
        if (nRead == 0)
            return EResult::Closed;
        m_parser.Append(szBuffer, static_cast<std::size_t>(nRead));
    }
}
