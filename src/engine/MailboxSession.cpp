/*
 * Builds the mailbox session for the account's protocol from its settings, casting the stored
 * security number unchanged into that session's own security type.
 */
#include "engine/MailboxSession.h"

#include "engine/ImapMailbox.h"
#include "engine/Pop3Mailbox.h"
#include "settings/Account.h"

std::unique_ptr<CMailboxSession> MakeMailboxSession(const CAccount& account)
{
    // The security values are the same in the account and in both sessions.
    if (account.GetProtocol() == CAccount::ProtocolImap) {
        return std::make_unique<CImapMailbox>(
            account.GetServer(), account.GetPort(), account.GetUser(), account.GetPassword(),
            static_cast<CImapSession::ESecurity>(account.GetSecurity()));
    }
    // Any protocol value other than IMAP gets a POP3 session.
    return std::make_unique<CPop3Mailbox>(
        account.GetServer(), account.GetPort(), account.GetUser(), account.GetPassword(),
        static_cast<CPop3Session::ESecurity>(account.GetSecurity()));
}
