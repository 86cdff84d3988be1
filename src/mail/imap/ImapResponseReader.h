#pragma once

#include "mail/imap/ImapResponseParser.h"
#include "mail/transport/ConnectionReader.h"

class CMailConnection;

// Reads whole IMAP responses from a mail connection: asks the parser for the
// next one, and reads on (16 KiB at a time) while it wants more. Bytes past
// a response stay for the next call; the connection has them dropped when
// the stream ends or changes. Belongs to the session, on its thread.
class CImapResponseReader : public CConnectionReader
{
public:
    enum class EResult {
        Response,   // one complete response
        Closed,     // the server closed the connection before a response was complete
        TooLong,    // a bound of the parser was passed
        Malformed,  // a complete response that is no IMAP response
        ReadFailed, // a read failed: time-out, deadline, stop, socket or TLS error
    };

    // Sets itself as the connection's reader until it goes.
    explicit CImapResponseReader(CMailConnection& connection);
    ~CImapResponseReader();
    CImapResponseReader(const CImapResponseReader&) = delete;
    CImapResponseReader& operator=(const CImapResponseReader&) = delete;

    EResult Read(CImapResponse& response);
    // Drops every byte received and not yet taken: nothing read before a
    // change of the stream (STARTTLS, a new connection) is used after it.
    void Discard() override { m_parser.Discard(); }
    std::size_t HeldBytes() const { return m_parser.HeldBytes(); }

private:
    CMailConnection& m_connection;
    CImapResponseParser m_parser;
};
