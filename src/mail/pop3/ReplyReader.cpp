#include "mail/pop3/ReplyReader.h"

#include "mail/transport/MailConnection.h"

#include <algorithm>

namespace {

// One read takes at most this much, as the session's reads always did.
constexpr std::size_t s_nReadSize = 1024;

// RFC 1939, section 3: the line "." ends a multi-line reply; it follows the
// CR LF of the line before it, or starts the reply's block.
constexpr std::string_view s_strEndAtStart = ".\r\n";
constexpr std::string_view s_strEnd = "\r\n.\r\n";

} // namespace

CReplyReader::CReplyReader(CMailConnection& connection)
    : m_connection(connection)
{
    m_connection.SetReader(this);
}

CReplyReader::~CReplyReader()
{
    m_connection.SetReader(nullptr);
}

void CReplyReader::Compact()
{
    // Every complete line has been handed out: what is left is part of one
    // line (or block), so the buffer never holds more than that and one read.
    if (m_nStart == 0)
        return;
    m_strBuffer.erase(0, m_nStart);
    m_nSearched = m_nSearched > m_nStart ? m_nSearched - m_nStart : 0;
    m_nStart = 0;
}

int CReplyReader::Receive()
{
    char szBuffer[s_nReadSize];
    const int nRead = m_connection.Receive(szBuffer, static_cast<int>(sizeof szBuffer));
    if (nRead > 0)
        m_strBuffer.append(szBuffer, static_cast<std::size_t>(nRead));
    return nRead;
}

CReplyReader::EResult CReplyReader::ReadMore(std::string_view& strLine, std::size_t nLimit,
                                             EEnd eEnd)
{
    for (;;) {
        const std::size_t nEnd = FindLineEnd(eEnd);
        if (nEnd != std::string::npos) {
            if (nEnd - m_nStart > nLimit)
                return EResult::TooLong;
            strLine = std::string_view(m_strBuffer).substr(m_nStart, nEnd - m_nStart);
            m_nStart = nEnd;
            m_nSearched = nEnd;
            return EResult::Line;
        }
        if (m_strBuffer.size() - m_nStart >= nLimit)
            return EResult::TooLong;
        Compact();
        const int nRead = Receive();
        if (nRead < 0)
            return EResult::ReadFailed;
        if (nRead == 0) {
            strLine = std::string_view(m_strBuffer).substr(m_nStart);
            m_nStart = m_strBuffer.size();
            m_nSearched = m_nStart;
            return EResult::Closed;
        }
    }
}

CReplyReader::EResult CReplyReader::ReadBlock(std::string_view& strBlock, std::size_t nLimit)
{
    // Where CR LF "." CR LF may still start: not in bytes already searched,
    // except for the last four, which new bytes can complete.
    std::size_t nSearchFrom = m_nStart;
    for (;;) {
        const std::string_view strData = std::string_view(m_strBuffer).substr(m_nStart);
        std::size_t nBlockEnd = std::string::npos;
        std::size_t nNext = 0;
        if (strData.starts_with(s_strEndAtStart)) {
            nBlockEnd = m_nStart;
            nNext = m_nStart + s_strEndAtStart.size();
        } else if (!s_strEndAtStart.starts_with(strData)) {
            const std::size_t nFound = m_strBuffer.find(s_strEnd, nSearchFrom);
            if (nFound != std::string::npos) {
                nBlockEnd = nFound + 2; // the block keeps its last CR LF
                nNext = nFound + s_strEnd.size();
            } else if (m_strBuffer.size() >= s_strEnd.size()) {
                nSearchFrom = std::max(m_nStart, m_strBuffer.size() - (s_strEnd.size() - 1));
            }
        }
        if (nBlockEnd != std::string::npos) {
            if (nNext - m_nStart > nLimit)
                return EResult::TooLong;
            strBlock = std::string_view(m_strBuffer).substr(m_nStart, nBlockEnd - m_nStart);
            m_nStart = nNext;
            m_nSearched = nNext;
            return EResult::Line;
        }
        if (strData.size() >= nLimit)
            return EResult::TooLong;
        const std::size_t nTaken = m_nStart;
        Compact();
        nSearchFrom -= nTaken;
        const int nRead = Receive();
        if (nRead < 0)
            return EResult::ReadFailed;
        if (nRead == 0) {
            strBlock = std::string_view(m_strBuffer).substr(m_nStart);
            m_nStart = m_strBuffer.size();
            m_nSearched = m_nStart;
            return EResult::Closed;
        }
    }
}

void CReplyReader::Discard()
{
    m_strBuffer.clear();
    m_strBuffer.shrink_to_fit();
    m_nStart = 0;
    m_nSearched = 0;
}
