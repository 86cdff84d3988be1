#pragma once

#include "servers/MailutilsServer.h"

// A real GNU Mailutils imap4d for one test (CMailutilsServer: a throw-away
// configuration, one virtual-domain user, an mbox the test fills, one IMAP
// listener on 127.0.0.1, STARTTLS and IMAP over TLS when asked). The second
// real IMAP server of the tests, beside Dovecot, and one that behaves unlike
// it in ways a client has to live with:
//
// - While any message of the mbox lacks the X-UID header that imap4d writes
//   only when a client opens the mailbox read-write (SELECT), every session
//   gives INBOX a new UIDVALIDITY (the time of day), while the UIDs stay
//   1 .. n. A client that only EXAMINEs sees a new UIDVALIDITY at every
//   check and after every delivery.
// - Once a client has opened it read-write, imap4d writes X-IMAPbase,
//   X-UID and Status headers into the messages, so their RFC822.SIZE
//   changes, and UIDVALIDITY stays put until the next delivery.
// - INTERNALDATE is the date of the message's From_ line, to the second.
// - It offers IDLE, but never sends EXISTS while idling; NOOP reports it.
// - It has no UIDPLUS: EXPUNGE is the only way to remove what is marked.
//
// LoginName() is what LOGIN must send.
//
//     CMailutilsImapServer imap4d;
//     std::string strError;
//     ASSERT_TRUE(imap4d.Start("bob", "secret", strError)) << strError;
//     ASSERT_TRUE(imap4d.Deliver("Subject: hi\r\n\r\nbody\r\n", strError)) << strError;
//     ... an IMAP account on 127.0.0.1, imap4d.Port(), imap4d.LoginName() ...
class CMailutilsImapServer : public CMailutilsServer
{
public:
    CMailutilsImapServer()
        : CMailutilsServer("imap4d", "mailutils-imap4d", "* OK")
    {}
};
