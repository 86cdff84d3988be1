/*
 * Turns the outcomes of asking a token source, and the server's refusals of a token, into the
 * check failures that LogIn returns.
 */
#include "engine/TokenLogin.h"

#include "mail/transport/Secret.h"

#include <string>
#include <utility>

CMailboxResult SupplyToken(CTokenSource& source, bool renew, CMailConnection& connection)
{
    CSecret token;
    std::string error;
    switch (source.GetAccessToken(renew, token, error)) {
    // Only on success does the token reach the connection; the empty result means success.
    case ETokenFailure::None: connection.SetSecret(std::move(token)); return {};
    case ETokenFailure::SignInNeeded:
        return CMailboxResult::Failed(CCheckFailure{ECheckFailure::SignInNeeded, error});
    // No token now (a command that failed, a provider out of reach): as a
    // login that did not succeed; the next check asks again.
    case ETokenFailure::Unavailable:
        return CMailboxResult::Failed(CCheckFailure{ECheckFailure::LoginRefused, error});
    case ETokenFailure::Setting:
        return CMailboxResult::Failed(CCheckFailure{ECheckFailure::Setting, error});
    case ETokenFailure::Stopped:
        return CMailboxResult::Failed(CCheckFailure{ECheckFailure::Stopped, error});
    }
    // Reached only for a value outside the listed enumerators, which is treated as a refused
    // login.
    return CMailboxResult::Failed(CCheckFailure{ECheckFailure::LoginRefused, error});
}

CMailboxResult TokenRefused(EOAuthRefusal refusal)
{
    // None and Other keep this general text. Every refusal ends as SignInNeeded, with only its
    // text following the reason.
    EEngineText text = EEngineText::TokenRefused;
    switch (refusal) {
    case EOAuthRefusal::InvalidToken: text = EEngineText::TokenExpired; break;
    case EOAuthRefusal::InsufficientScope: text = EEngineText::TokenScope; break;
    case EOAuthRefusal::InvalidRequest: text = EEngineText::TokenRequest; break;
    case EOAuthRefusal::None:
    case EOAuthRefusal::Other: break;
    }
    return CMailboxResult::Failed(CCheckFailure{ECheckFailure::SignInNeeded, EngineText(text)});
}

CMailboxResult TokenNotSent()
{
    // The failure is Protocol rather than SignInNeeded because it lies in the mechanisms the
    // server offers, not in the token.
    return CMailboxResult::Failed(
        CCheckFailure{ECheckFailure::Protocol, EngineText(EEngineText::NoTokenMechanism)});
}
