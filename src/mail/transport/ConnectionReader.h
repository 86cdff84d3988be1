#pragma once

// What reads a mail connection's bytes and holds those it has not handed
// out yet: the POP3 reply reader, the IMAP response reader. The connection
// (CMailConnection) tells it to drop them whenever the stream they came from
// ends or changes (a new connection, the switch to TLS, a close after a
// reply was left half read), so that nothing received before such a change
// is ever read after it.
//
// Lives on the thread of the connection it reads.
class CConnectionReader
{
public:
    // Drops every byte received and not yet taken.
    virtual void Discard() = 0;

protected:
    ~CConnectionReader() = default;
};
