#include "signin/BrowserTokenSource.h"

#include "mail/transport/Secret.h"
#include "settings/SignInTokens.h"
#include "signin/FormEncoding.h"
#include "signin/OAuthProvider.h"
#include "signin/SignInTexts.h"
#include "signin/TokenEndpoint.h"

#include <ctime>

CBrowserTokenSource::CBrowserTokenSource(std::string alias, SSignIn signIn, SOAuthSettings settings)
    : m_alias(std::move(alias))
    , m_signIn(std::move(signIn))
    , m_settings(std::move(settings))
{}

ETokenFailure CBrowserTokenSource::GetAccessToken(bool renew, CSecret& token, std::string& error)
{
    token.Wipe();
    SOAuthEndpoints endpoints;
    const EOAuthSettingFault fault = ResolveOAuthEndpoints(m_signIn, endpoints);
    if (fault != EOAuthSettingFault::None) {
        error = OAuthSettingFaultText(fault);
        return ETokenFailure::Setting;
    }
    CSignInTokens tokens(m_alias);
    if (!tokens.Load() || tokens.m_grant != endpoints.Grant()) {
        error = SignInText(ESignInText::NotSignedIn);
        return ETokenFailure::SignInNeeded;
    }
    const long long now = static_cast<long long>(std::time(nullptr));
    if (!renew && !tokens.m_accessToken.empty() &&
        static_cast<long long>(tokens.m_expiry) > now + kExpiryMarginSeconds) {
        token = CSecret(tokens.m_accessToken);
        error.clear();
        return ETokenFailure::None;
    }
    if (tokens.m_refreshToken.empty()) {
        error = SignInText(ESignInText::NotSignedIn);
        return ETokenFailure::SignInNeeded;
    }

    std::string form =
        "grant_type=refresh_token&refresh_token=" + PercentEncode(tokens.m_refreshToken) +
        "&client_id=" + PercentEncode(endpoints.clientId);
    STokenGrant grant;
    const ETokenReply reply =
        RequestTokens(endpoints.tokenEndpoint, form, m_settings, grant, error);
    WipeText(form);
    switch (reply) {
    case ETokenReply::Granted: break;
    case ETokenReply::Stopped: return ETokenFailure::Stopped;
    case ETokenReply::GrantRefused: {
        // The tray and postlark-check may refresh the same account at the
        // same time; a provider that turns refresh tokens over then refuses
        // the one the other used first. What that one stored is good.
        CSignInTokens stored(m_alias);
        if (stored.Load() && stored.m_grant == tokens.m_grant &&
            stored.m_refreshToken != tokens.m_refreshToken) {
            if (stored.m_accessToken.empty())
                return ETokenFailure::Unavailable;
            token = CSecret(stored.m_accessToken);
            error.clear();
            return ETokenFailure::None;
        }
        // Refused for good: every later check would ask the provider again
        // with the same dead token. Without tokens they ask the user at once.
        CSignInTokens::Remove(m_alias);
        return ETokenFailure::SignInNeeded;
    }
    case ETokenReply::Refused: return ETokenFailure::SignInNeeded;
    case ETokenReply::Unavailable: return ETokenFailure::Unavailable;
    }
    tokens.m_accessToken.assign(grant.accessToken.View());
    tokens.m_expiry = ExpiryFromNow(grant.expiresIn);
    // RFC 6749 section 6: a new refresh token replaces the old one, which
    // the provider may have revoked.
    if (!grant.refreshToken.IsEmpty())
        tokens.m_refreshToken.assign(grant.refreshToken.View());
    // A store that cannot be written costs only this: the next check
    // refreshes again (with the old refresh token, which a provider that
    // rotates them has revoked: then it asks for a sign-in).
    tokens.Save();
    token = std::move(grant.accessToken);
    error.clear();
    return ETokenFailure::None;
}
