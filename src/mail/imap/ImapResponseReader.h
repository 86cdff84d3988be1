#pragma once

#include "mail/imap/ImapResponseParser.h"

class CNotifySocket;

// Reads whole IMAP responses from a socket: asks the parser for the next
// one, and reads on (16 KiB at a time) while it wants more. Bytes past a
// response stay for the next call. Belongs to the session that owns the
// socket, on that session's thread.
class CImapResponseReader
{
public:
    enum class EResult {
        Response,   // one complete response
        Closed,     // the server closed the connection before a response was complete
        TooLong,    // a bound of the parser was passed
        Malformed,  // a complete response that is no IMAP response
        ReadFailed, // a read failed: time-out, deadline, stop, socket or TLS error
    };

    explicit CImapResponseReader(CNotifySocket& socket)
        : m_socket(socket)
    {}
    CImapResponseReader(const CImapResponseReader&) = delete;
    CImapResponseReader& operator=(const CImapResponseReader&) = delete;

    EResult Read(CImapResponse& response);
    // Drops every byte received and not yet taken: nothing read before a
    // change of the stream (STARTTLS, a new connection) is used after it.
    void Discard() { m_parser.Discard(); }
    std::size_t HeldBytes() const { return m_parser.HeldBytes(); }

private:
    CNotifySocket& m_socket;
    CImapResponseParser m_parser;
};
