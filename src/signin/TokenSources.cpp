#include "settings/Account.h"
#include "signin/TokenSource.h"

std::unique_ptr<CTokenSource> MakeTokenSource(const CAccount& account)
{
    switch (account.GetSignIn().method) {
    case ESignInMethod::Password:
    case ESignInMethod::Unknown:
    case ESignInMethod::OnlineAccounts:
    case ESignInMethod::Browser:
    case ESignInMethod::Command: return nullptr;
    }
    return nullptr;
}
