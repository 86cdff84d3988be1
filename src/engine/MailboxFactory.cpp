#include "engine/MailboxFactory.h"

#include "engine/ImapMailbox.h"
#include "engine/Pop3Mailbox.h"
#include "settings/Account.h"
#include "signin/TokenSource.h"

namespace {

// The account's stored security setting as the connection knows it; a value
// that is none of the known ones stays unknown, and the connection refuses it.
EMailSecurity SecurityOf(const CAccount& account)
{
    switch (account.GetSecurity()) {
    case CAccount::SecurityNone: return EMailSecurity::None;
    case CAccount::SecuritySslTls: return EMailSecurity::Implicit;
    case CAccount::SecurityStartTls: return EMailSecurity::StartTls;
    default: return EMailSecurity::Unknown;
    }
}

} // namespace

SMailServer MakeMailServer(const CAccount& account)
{
    SMailServer server;
    server.host = account.GetServer();
    server.port = account.GetPort();
    server.security = SecurityOf(account);
    server.user = account.GetUser();
    // A token account's secret is its access token, put in just before the
    // login (TokenLogin.h); its password field is not used.
    if (account.GetSignIn().UsesToken()) {
        server.signIn = EMailSignIn::AccessToken;
        return server;
    }
    std::string password = account.GetPassword();
    server.secret = CSecret(password);
    WipeText(password);
    return server;
}

std::unique_ptr<CMailboxSession> MakeMailboxSession(const CAccount& account)
{
    std::unique_ptr<CTokenSource> tokens =
        account.GetSignIn().UsesToken() ? MakeTokenSource(account) : nullptr;
    if (account.GetProtocol() == CAccount::ProtocolImap)
        return std::make_unique<CImapMailbox>(MakeMailServer(account), std::move(tokens));
    return std::make_unique<CPop3Mailbox>(MakeMailServer(account), std::move(tokens));
}
