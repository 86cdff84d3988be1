#include "mail/pop3/ReplyReader.h"

#include "mail/transport/NotifySocket.h"

#include <cstring>

namespace {

// One read takes at most this much, as the session's reads always did.
constexpr std::size_t s_nReadSize = 1024;

} // namespace

std::size_t CReplyReader::FindLineEnd(EEnd eEnd)
{
    const char* pData = m_strBuffer.data();
    const std::size_t nSize = m_strBuffer.size();
    std::size_t nFrom = m_nSearched;
    while (nFrom < nSize) {
        const void* pLf = std::memchr(pData + nFrom, '\n', nSize - nFrom);
        if (pLf == nullptr)
            break;
        const auto nLf = static_cast<std::size_t>(static_cast<const char*>(pLf) - pData);
        // The CR before the LF may have come in an earlier read: it is
        // looked at, not searched for again.
        if (eEnd == EEnd::Lf || (nLf > m_nStart && pData[nLf - 1] == '\r'))
            return nLf + 1;
        nFrom = nLf + 1;
    }
    m_nSearched = nSize;
    return std::string::npos;
}

CReplyReader::EResult CReplyReader::ReadLine(std::string_view& strLine, std::size_t nLimit,
                                             EEnd eEnd)
{
    // The line handed out last is no longer needed: move what follows it to
    // the front when that is cheap against what was taken.
    if (m_nStart > 0 && m_nStart >= m_strBuffer.size() - m_nStart) {
        m_strBuffer.erase(0, m_nStart);
        m_nSearched -= m_nStart;
        m_nStart = 0;
    }
    if (m_nSearched < m_nStart)
        m_nSearched = m_nStart;

    char szBuffer[s_nReadSize];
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
        const int nRead = m_socket.Receive(szBuffer, static_cast<int>(sizeof szBuffer), 0);
        if (nRead < 0)
            return EResult::ReadFailed;
        if (nRead == 0) {
            strLine = std::string_view(m_strBuffer).substr(m_nStart);
            m_nStart = m_strBuffer.size();
            m_nSearched = m_nStart;
            return EResult::Closed;
        }
        m_strBuffer.append(szBuffer, static_cast<std::size_t>(nRead));
    }
}

void CReplyReader::Discard()
{
    m_strBuffer.clear();
    m_strBuffer.shrink_to_fit();
    m_nStart = 0;
    m_nSearched = 0;
}
