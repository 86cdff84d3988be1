#include "settings/AccountValidation.h"

#include "base/AsciiText.h"
#include "base/ResourceIds.h"
#include "settings/Accounts.h"

unsigned ValidateAccountFields(const CAccountFields& fields, const CAccounts& accounts,
                               int editedIndex, CAccount& account)
{
    const std::string alias = TrimWhiteSpace(fields.strAlias);
    const std::string server = TrimWhiteSpace(fields.strServer);
    const std::string user = TrimWhiteSpace(fields.strUser);
    const std::string password = TrimWhiteSpace(fields.strPassword);
    if (alias.empty())
        return IDS_ACCOUNT_NO_ALIAS;
    if (server.empty())
        return IDS_ACCOUNT_NO_SERVER;
    if (user.empty())
        return IDS_ACCOUNT_NO_USER;
    if (password.empty())
        return IDS_ACCOUNT_NO_PASSWORD;
    const int sameAlias = accounts.FindAlias(alias);
    if (sameAlias != -1 && (editedIndex == -1 || sameAlias != editedIndex))
        return IDS_ACCOUNT_SAME_ALIAS;
    const int sameAccount = accounts.FindAccount(server, user);
    if (sameAccount != -1 && (editedIndex == -1 || sameAccount != editedIndex))
        return IDS_ACCOUNT_SAME_ACCOUNT;

    account.SetAlias(alias);
    account.SetServer(server);
    account.SetPort(fields.nPort);
    account.SetUser(user);
    account.SetPassword(password);
    return 0;
}
