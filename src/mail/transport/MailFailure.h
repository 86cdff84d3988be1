#pragma once

// Which way the last failed step of a mail session (POP3 or IMAP) failed.
// The user sees only the step's own text; this keeps apart what a caller may
// treat differently: a server that said no is not a connection that broke,
// and neither is an argument that never went on the wire.
enum class EMailFailure {
    None,
    Transport,    // connect, send or receive failed: time-out, deadline, stop, socket error
    PeerClosed,   // the server closed the connection (IMAP: or said BYE) before the
                  // reply was complete
    ServerError,  // the server refused the command: POP3 -ERR, IMAP NO or BAD (or a BYE
                  // greeting)
    Refused,      // nothing was sent: an argument cannot go on the wire, the mailbox is
                  // too large to list, the step needs what the server does not offer,
                  // or it would be unsafe
    ReplyTooLong, // a reply grew past its bound: a line, a literal, a listing's count,
                  // a header block
    Tls,          // the TLS layer failed: certificate, handshake or record
    Malformed,    // a reply that is not what the command's replies hold
};
