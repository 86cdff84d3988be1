#include "settings/Account.h"
#include "signin/CommandTokenSource.h"
#include "signin/TokenSource.h"

std::unique_ptr<CTokenSource> MakeTokenSource(const CAccount& account)
{
    switch (account.GetSignIn().method) {
    case ESignInMethod::Command:
        return std::make_unique<CCommandTokenSource>(account.GetSignIn().tokenCommand);
    case ESignInMethod::Password:
    case ESignInMethod::Unknown:
    case ESignInMethod::OnlineAccounts:
    case ESignInMethod::Browser: return nullptr;
    }
    return nullptr;
}
