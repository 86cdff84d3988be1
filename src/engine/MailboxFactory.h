#pragma once

#include "engine/MailboxSession.h"
#include "mail/transport/MailServer.h"

#include <memory>

class CAccount;

// Where an account's settings become what the mail code connects with: the
// server value (host, port, security, user, password), made in this one
// place for the account check and the idle watcher alike, and the mailbox
// session for the account's protocol. The only file of the engine that
// knows both protocols' mailboxes.

// The server value a mail connection for the account is made from. A stored
// security setting that is none of the known ones becomes
// EMailSecurity::Unknown, which the connection refuses.
SMailServer MakeMailServer(const CAccount& account);

// The session for the account's protocol and security, with the token source
// of its sign-in where it signs in with a token. The account's settings must
// be known ones (CAccount::IsKnownProtocol, IsKnownSecurity), and a token
// account's method one that has a source (MakeTokenSource).
std::unique_ptr<CMailboxSession> MakeMailboxSession(const CAccount& account);
