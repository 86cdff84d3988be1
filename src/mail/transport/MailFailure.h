#pragma once

// Which way the last failed step of a mail session (POP3 or IMAP) failed.
// The user sees only the step's own text; this keeps apart what a caller may
// treat differently: a server that said no is not a connection that broke,
// a refused login is not a refused command, and neither is an argument that
// never went on the wire.
enum class EMailFailure {
    None,
    // The transport failed (CMailConnection::TransportFailure tells which):
    ConnectionLost, // no connection could be made (refused, unreachable, a name that
                    // does not resolve), or a send or read failed on the socket
    TimedOut,       // a wait outlasted its time-out, or the deadline passed
    Stopped,        // the thread's stop signal was raised
    PeerClosed,     // the server closed the connection (IMAP: or said BYE) before the
                    // reply was complete
    // The server answered, and said no:
    LoginRefused, // to the login: POP3 -ERR to USER or PASS, IMAP NO to LOGIN or
                  // AUTHENTICATE
    ServerError,  // to any other command: POP3 -ERR, IMAP NO or BAD (or a BYE
                  // greeting)
    // Our side would not go on:
    Refused,      // nothing was sent: an argument cannot go on the wire, the mailbox is
                  // too large to list, the step needs what the server does not offer,
                  // or it would be unsafe
    ReplyTooLong, // a reply grew past its bound: a line, a literal, a listing's count,
                  // a header block
    Tls,          // the TLS layer failed: certificate, handshake or record
    Malformed,    // a reply that is not what the command's replies hold
};

// What more is known of a failure where its kind and the step's text alone
// would mislead the user about what to set right: the ways a connection is
// not made, and the TLS failures that come from a setting that does not fit
// the server rather than from TLS itself.
enum class EMailFailureCause {
    None,
    NameNotFound,      // the server's name does not resolve
    ConnectionRefused, // the server's address answered, but nothing listens on the port
    NotTls,            // the server answered the TLS handshake in plain text: a plain port
    NoStartTls,        // the server does not offer STARTTLS (POP3: STLS), or refused it
};
