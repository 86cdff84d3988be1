#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CNotifySocket;

// Cuts what a POP3 server sends into lines, reading on until a line is
// complete. TCP keeps no message bounds: a reply may come in any number of
// reads, and one read may hold the end of one reply and the start of the
// next; bytes past the line taken stay for the next call.
//
// Each line is searched for its end only in the bytes not searched before,
// so a line that arrives a byte at a time costs linear time. What the reader
// holds is bounded by the caller's line limit plus one read.
//
// Belongs to the session that owns the socket, on that session's thread.
class CReplyReader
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

    explicit CReplyReader(CNotifySocket& socket)
        : m_socket(socket)
    {}
    CReplyReader(const CReplyReader&) = delete;
    CReplyReader& operator=(const CReplyReader&) = delete;

    // The next line into strLine, at most nLimit bytes with its line end.
    // strLine points into the reader and stays valid until the next call.
    EResult ReadLine(std::string_view& strLine, std::size_t nLimit, EEnd eEnd);

    // Drops every byte received and not yet taken: nothing read before a
    // change of the stream (STLS, a new connection) is used after it.
    void Discard();

    // Bytes the reader holds now, unused capacity included.
    std::size_t HeldBytes() const { return m_strBuffer.capacity(); }

private:
    // Finds the end of a line in the bytes not yet searched; npos when there
    // is none. Returns the position just past the LF.
    std::size_t FindLineEnd(EEnd eEnd);

    CNotifySocket& m_socket;
    // m_strBuffer[m_nStart, size) is received and not yet taken;
    // m_strBuffer[m_nStart, m_nSearched) holds no line end.
    std::string m_strBuffer;
    std::size_t m_nStart = 0;
    std::size_t m_nSearched = 0;
};
