/*
 * Turns an account typed by the user into a CAccount, or into the first rule it breaks; `account`
 * is touched only when every check passes.
 */
#include "settings/AccountValidation.h"

#include "base/AsciiText.h"
#include "settings/Accounts.h"

std::optional<ESettingsText> ValidateAccountFields(const CAccountFields& fields,
                                                   const CAccounts& accounts, int editedIndex,
                                                   CAccount& account)
{
    const std::string alias = TrimWhiteSpace(fields.alias);
    const std::string server = TrimWhiteSpace(fields.server);
    const std::string user = TrimWhiteSpace(fields.user);
    const std::string password = TrimWhiteSpace(fields.password);
    if (alias.empty())
        return ESettingsText::AccountNoAlias;
    if (server.empty())
        return ESettingsText::AccountNoServer;
    // Checked on the 64-bit value before the cast below, so 4294967297 is refused rather than
    // wrapping to 1.
    if (!CAccount::IsUsablePort(fields.port))
        return ESettingsText::AccountNoPort;
    if (user.empty())
        return ESettingsText::AccountNoUser;
    if (password.empty() && !fields.usesToken && !fields.passwordInKeyring)
        return ESettingsText::AccountNoPassword;
    const int sameAlias = accounts.FindAlias(alias);
    // The edited account finding its own alias is no duplicate.
    if (sameAlias != -1 && (editedIndex == -1 || sameAlias != editedIndex))
        return ESettingsText::AccountSameAlias;
    const auto port = static_cast<std::int32_t>(fields.port);
    const int sameAccount = accounts.FindAccount(server, port, fields.protocol, user);
    if (sameAccount != -1 && (editedIndex == -1 || sameAccount != editedIndex))
        return ESettingsText::AccountSameAccount;

    account.SetAlias(alias);
    account.SetServer(server);
    account.SetPort(port);
    account.SetUser(user);
    // An empty password on a keyring account leaves its kept field alone; otherwise SetPassword
    // also drops the kept field.
    if (!password.empty() || !fields.passwordInKeyring)
        account.SetPassword(password);
    return std::nullopt;
}
