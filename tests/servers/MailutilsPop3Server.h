#pragma once

#include "servers/MailutilsServer.h"

// A real GNU Mailutils pop3d for one test (CMailutilsServer: a throw-away
// configuration, one virtual-domain user, an mbox the test fills, one POP3
// listener on 127.0.0.1, STLS and POP3 over TLS when asked).
//
// It behaves unlike Dovecot in ways a client has to live with: pop3d writes
// X-UIDL, X-UID, X-IMAPbase and Status headers into the mbox when a session
// ends, so the sizes LIST reports change between sessions while the UIDLs
// stay; in the first session on an mbox it has never rewritten, LIST gives
// the stored sizes although RETR and TOP already carry the X-UIDL header;
// deleting the first message changes the size of the next (the X-IMAPbase
// header moves to it); a message that brings its own X-UIDL header is
// listed under that value, duplicates and spaces included; and a session
// keeps the mailbox locked until QUIT.
//
// LoginName() is what USER must send.
//
//     CMailutilsPop3Server pop3d;
//     std::string strError;
//     ASSERT_TRUE(pop3d.Start("bob", "secret", strError)) << strError;
//     ASSERT_TRUE(pop3d.Deliver("Subject: hi\r\n\r\nbody\r\n", strError)) << strError;
//     CPop3Session session("127.0.0.1", pop3d.Port(), pop3d.LoginName(), "secret");
class CMailutilsPop3Server : public CMailutilsServer
{
public:
    CMailutilsPop3Server()
        : CMailutilsServer("pop3d", "mailutils-pop3d", "+OK")
    {}
};
