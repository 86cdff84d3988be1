#pragma once

#include "mail/imap/ImapResponse.h"

#include <cstddef>
#include <string>

// Cuts what an IMAP server sends into complete responses and parses each one
// (RFC 3501, sections 4, 7 and 9). A response is a line, or a line that ends
// in a literal marker "{n}" (or "{n+}"), then n bytes, then the rest of the
// response, which may again end in a marker. Bytes come in any pieces:
// Append what was read, then ask Next until it wants more.
//
// Everything is bounded: a line (without its literals) by LINE_LIMIT, a
// literal by LITERAL_LIMIT, a whole response by RESPONSE_LIMIT, a list's
// nesting by DEPTH_LIMIT and the values of one response by VALUE_LIMIT. A
// literal marker beyond its bound is refused when the marker is seen, before
// any of its bytes are held: a server that announces a gigabyte costs
// nothing. Scanning for line ends and over literals never goes over a byte
// twice, so a response that arrives one byte at a time costs linear time.
//
// Holds no socket (the fuzzer drives it with bytes alone); CImapResponseReader
// puts it on a socket. Belongs to the session's thread.
class CImapResponseParser
{
public:
    // Only a server's greeting and capability lines are long; 64 KiB leaves
    // room for the longest seen while bounding every line.
    static constexpr std::size_t LINE_LIMIT = std::size_t{64} << 10;
    // A literal holds one header block here: a few MiB is more than any
    // header of mail anyone wants announced.
    static constexpr std::size_t LITERAL_LIMIT = std::size_t{4} << 20;
    static constexpr std::size_t RESPONSE_LIMIT = std::size_t{8} << 20;
    static constexpr std::size_t LITERAL_COUNT_LIMIT = 256;
    static constexpr std::size_t DEPTH_LIMIT = 32;
    static constexpr std::size_t VALUE_LIMIT = 65536;

    enum class EResult {
        Response,  // a complete response was parsed into the caller's object
        NeedMore,  // no complete response yet: Append more bytes
        TooLong,   // a bound was passed: the stream cannot be followed any more
        Malformed, // a complete response that is none of RFC 3501's forms
                   // was dropped; the stream is still in step
    };

    void Append(const char* pData, std::size_t nLength);
    EResult Next(CImapResponse& response);
    // Drops every byte not yet taken (a change of the stream: STARTTLS).
    void Discard();
    // Whether bytes of an unfinished response are held.
    bool HasPartialResponse() const { return m_strBuffer.size() > m_nStart; }
    std::size_t HeldBytes() const { return m_strBuffer.capacity(); }

private:
    // Moves the bytes not yet taken to the front.
    void Compact();
    bool Parse(std::size_t nBegin, std::size_t nEnd, CImapResponse& response) const;

    // m_strBuffer[m_nStart, size) is received and not yet taken. The response
    // under way started at m_nStart; m_nSegment is where its current line
    // starts, m_nScan how far that line has been searched for its end, and
    // m_nLiteralLeft how many literal bytes are still to come before it.
    std::string m_strBuffer;
    std::size_t m_nStart = 0;
    std::size_t m_nSegment = 0;
    std::size_t m_nScan = 0;
    std::size_t m_nLiteralLeft = 0;
    std::size_t m_nLiterals = 0;
};
