/*
 * Validates stored sign-in methods and moves an account's sign-in fields through a record archive
 * in one fixed order.
 */
#include "settings/SignIn.h"

#include "settings/RecordArchive.h"

bool SSignIn::IsKnownMethod(std::int32_t value)
{
    // Known values are 0 to 3; -1 (Unknown) is not a known value.
    return value >= static_cast<std::int32_t>(ESignInMethod::Password) &&
           value <= static_cast<std::int32_t>(ESignInMethod::Command);
}

void SSignIn::Transfer(CRecordArchive& archive)
{
    auto value = static_cast<std::int32_t>(method);
    archive.ExchangeInt32(value);
    if (archive.IsLoading())
        method = IsKnownMethod(value) ? static_cast<ESignInMethod>(value) : ESignInMethod::Unknown;
    archive.ExchangeString(provider);
    archive.ExchangeString(authorizationEndpoint);
    archive.ExchangeString(tokenEndpoint);
    archive.ExchangeString(clientId);
    archive.ExchangeString(scopes);
    archive.ExchangeString(tokenCommand);
    archive.ExchangeString(onlineAccount);
}
