/*
 * Chooses an account's token source from its sign-in method: the command method gets a source
 * built from the account's token command, and OnlineAccounts gets none.
 */
#include "settings/Account.h"
#include "signin/BrowserTokenSource.h"
#include "signin/CommandTokenSource.h"
#include "signin/TokenSource.h"

std::unique_ptr<CTokenSource> MakeTokenSource(const CAccount& account)
{
    switch (account.GetSignIn().method) {
    case ESignInMethod::Command:
        return std::make_unique<CCommandTokenSource>(account.GetSignIn().tokenCommand);
    case ESignInMethod::Password:
    case ESignInMethod::Unknown:
    case ESignInMethod::Browser:
        return std::make_unique<CBrowserTokenSource>(account.GetAlias(), account.GetSignIn());
    case ESignInMethod::OnlineAccounts: return nullptr;
    }
    // Reached only for a method value outside the cases named above.
    return nullptr;
}
