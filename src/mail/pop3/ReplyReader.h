#pragma once

#include "mail/transport/ConnectionReader.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

class CMailConnection;

// Cuts what a POP3 server sends into lines, reading on until a line is
// complete. TCP keeps no message bounds: a reply may come in any number of
// reads, and one read may hold the end of one reply and the start of the
// next; bytes past the line taken stay for the next call.
//
// Each line is searched for its end only in the bytes not searched before,
// so a line that arrives a byte at a time costs linear time. What the reader
// holds is bounded by the caller's line limit plus one read.
//
// Reads through the session's connection, which has it drop what it holds
// when the stream ends or changes. Belongs to the session, on its thread.
class CReplyReader : public CConnectionReader
{
public:
    enum class EResult {
        Line,       // a complete line, its line end included
        Closed,     // the server closed the connection first; the line holds
                    // what came after the last complete line (maybe nothing)
        TooLong,    // nLimit bytes came without a line end
        ReadFailed, // a read failed: time-out, stop, socket or TLS error
    };

    // Which line end ends a line.
    enum class EEnd {
        CrLf, // only CR LF (RFC 1939, section 3); a bare LF is part of the line
        Lf,   // any LF, with or without a CR before it
    };

    // Sets itself as the connection's reader until it goes.
    explicit CReplyReader(CMailConnection& connection);
    ~CReplyReader();
    CReplyReader(const CReplyReader&) = delete;
    CReplyReader& operator=(const CReplyReader&) = delete;

    // The next line into strLine, at most nLimit bytes with its line end.
    // strLine points into the reader and stays valid until the next call.
    // A line already received is handed out here without a call; the rest
    // is ReadMore's work.
    EResult ReadLine(std::string_view& strLine, std::size_t nLimit, EEnd eEnd)
    {
        const std::size_t nEnd = FindLineEnd(eEnd);
        if (nEnd == std::string::npos || nEnd - m_nStart > nLimit)
            return ReadMore(strLine, nLimit, eEnd);
        strLine = std::string_view(m_strBuffer).substr(m_nStart, nEnd - m_nStart);
        m_nStart = nEnd;
        m_nSearched = nEnd;
        return EResult::Line;
    }

    // The rest of a multi-line reply after its status line, up to its
    // terminating line: CR LF "." CR LF, or "." CR LF at its very start (RFC
    // 1939, section 3). strBlock gets the bytes before the terminating line,
    // each line still ending in CR LF; the block and its terminating line
    // together take at most nLimit bytes. The terminator is searched for
    // only where new bytes can complete it. strBlock stays valid until the
    // next call.
    EResult ReadBlock(std::string_view& strBlock, std::size_t nLimit);

    // Drops every byte received and not yet taken: nothing read before a
    // change of the stream (STLS, a new connection) is used after it.
    void Discard() override;

    // Bytes the reader holds now, unused capacity included.
    std::size_t HeldBytes() const { return m_strBuffer.capacity(); }

private:
    // Finds the end of a line in the bytes not yet searched, just past its
    // LF; npos when there is none.
    std::size_t FindLineEnd(EEnd eEnd)
    {
        const char* pData = m_strBuffer.data();
        const std::size_t nSize = m_strBuffer.size();
        std::size_t nFrom = m_nSearched < m_nStart ? m_nStart : m_nSearched;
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
    // ReadLine when the buffer holds no complete line within the limit.
    EResult ReadMore(std::string_view& strLine, std::size_t nLimit, EEnd eEnd);
    // Moves the bytes not yet taken to the front, before a read appends more.
    void Compact();
    // One read appended to the buffer: its count, 0 at the end of the
    // stream, -1 when it failed.
    int Receive();

    CMailConnection& m_connection;
    // m_strBuffer[m_nStart, size) is received and not yet taken;
    // m_strBuffer[m_nStart, m_nSearched) holds no line end.
    std::string m_strBuffer;
    std::size_t m_nStart = 0;
    std::size_t m_nSearched = 0;
};
