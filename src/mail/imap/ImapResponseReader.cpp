/*
 * Turns a connection's bytes into whole IMAP responses: Read asks the parser first and, only while
 * it needs more, receives up to 16 KiB and appends it, so bytes past one response wait for the
 * next call.
 */
#include "mail/imap/ImapResponseReader.h"

#include "mail/transport/MailConnection.h"

namespace {

constexpr int s_nReadSize = 16384;

} // namespace

CImapResponseReader::CImapResponseReader(CMailConnection& connection)
    : m_connection(connection)
{
    m_connection.SetReader(this);
}

CImapResponseReader::~CImapResponseReader()
{
    // Undoes the constructor's registration, so the connection keeps no pointer to a reader that
    // is gone.
    m_connection.SetReader(nullptr);
}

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
        const int nRead = m_connection.Receive(szBuffer, s_nReadSize);
        // A negative count is a failed read and zero a closed stream; only a positive count
        // reaches the parser.
        if (nRead < 0)
            return EResult::ReadFailed;
        if (nRead == 0)
            return EResult::Closed;
        m_parser.Append(szBuffer, static_cast<std::size_t>(nRead));
    }
}
