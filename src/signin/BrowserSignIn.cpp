/*
 * Runs one browser sign-in from the settings to stored tokens. It resolves the endpoints, opens a
 * loopback listener, makes a PKCE verifier and a state, and sends the browser to the authorization
 * address. It then waits for the redirect, checks it, exchanges the code and saves the tokens.
 * Once the browser has come back, each exit answers it through Reply, with true only after the
 * tokens are saved. The code, verifier and form are wiped once they have been used.
 */
#include "signin/BrowserSignIn.h"

#include "base/StringTable.h"
#include "settings/SignIn.h"
#include "settings/SignInTokens.h"
#include "signin/FormEncoding.h"
#include "signin/LoopbackRedirect.h"
#include "signin/OAuthProvider.h"
#include "signin/Pkce.h"
#include "signin/SignInTexts.h"
#include "signin/TokenEndpoint.h"

#include <chrono>
#include <ctime>

namespace {

std::string AuthorizationAddress(const SOAuthEndpoints& endpoints, const std::string& redirectUri,
                                 const std::string& state, const std::string& challenge)
{
    // Joins with "&" when the endpoint already carries a query, so an endpoint ending in
    // "?tenant=a" keeps that parameter and the rest follows it.
    const char joint = endpoints.authorizationEndpoint.find('?') == std::string::npos ? '?' : '&';
    return endpoints.authorizationEndpoint + joint +
           "response_type=code&client_id=" + PercentEncode(endpoints.clientId) +
           "&redirect_uri=" + PercentEncode(redirectUri) +
           "&scope=" + PercentEncode(endpoints.scopes) + "&state=" + PercentEncode(state) +
           "&code_challenge=" + PercentEncode(challenge) + "&code_challenge_method=S256";
}

} // namespace

ESignInOutcome SignInInBrowser(const std::string& alias, const SSignIn& signIn,
                               CBrowserOpener& opener, const SOAuthSettings& settings,
                               std::string& error)
{
    error.clear();
    SOAuthEndpoints endpoints;
    const EOAuthSettingFault fault = ResolveOAuthEndpoints(signIn, endpoints);
    if (fault != EOAuthSettingFault::None) {
        error = OAuthSettingFaultText(fault);
        return ESignInOutcome::Setting;
    }
    // This is checked after the settings, so a settings fault is reported first; without an alias
    // the tokens would have nowhere to be stored.
    if (alias.empty()) {
        error = SignInText(ESignInText::TokensNotStored);
        return ESignInOutcome::Failed;
    }
    CLoopbackRedirect redirect(settings);
    // 32 random bytes each: 43 characters, RFC 7636's shortest verifier and
    // far beyond guessing for the state.
    std::string verifier = MakeRandomWord(32);
    const std::string state = MakeRandomWord(32);
    const std::string challenge = MakeCodeChallenge(verifier);
    // An empty word or challenge means one could not be made; no browser is opened then.
    if (!redirect.IsListening() || verifier.empty() || state.empty() || challenge.empty()) {
        error = SignInText(ESignInText::BrowserNotWaited);
        return ESignInOutcome::Failed;
    }
    const std::string redirectUri = redirect.RedirectUri();
    if (!opener.Open(AuthorizationAddress(endpoints, redirectUri, state, challenge))) {
        error = SignInText(ESignInText::BrowserNotOpened);
        return ESignInOutcome::Failed;
    }

    std::map<std::string, std::string> fields;
    const auto deadline = std::chrono::steady_clock::now() + settings.browserTimeLimit;
    // Only Answered goes on. A stop returns without any error text, and the browser gets no reply
    // in these cases.
    switch (redirect.Wait(deadline, fields)) {
    case CLoopbackRedirect::EWait::Answered: break;
    case CLoopbackRedirect::EWait::Stopped: return ESignInOutcome::Stopped;
    case CLoopbackRedirect::EWait::TimedOut: {
        // Rounds the limit up to whole minutes for the message: 90 seconds shows 2, and 60 shows
        // 1.
        const auto minutes =
            std::chrono::duration_cast<std::chrono::seconds>(settings.browserTimeLimit).count();
        error = CStringTable::Format(SignInText(ESignInText::BrowserTimedOut),
                                     std::to_string((minutes + 59) / 60), {});
        return ESignInOutcome::TimedOut;
    }
    case CLoopbackRedirect::EWait::Failed:
        error = SignInText(ESignInText::BrowserNotWaited);
        return ESignInOutcome::Failed;
    }

    // RFC 6749 section 10.12: an answer that does not carry our state is
    // not ours (another page sent the browser here), error or code alike.
    const auto field = [&fields](const char* name) {
        const auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
    };
    // A missing state reads as empty, which never equals the non-empty state checked above.
    if (field("state") != state) {
        redirect.Reply(false);
        error = SignInText(ESignInText::StateMismatch);
        return ESignInOutcome::Failed;
    }
    if (fields.count("error") != 0) {
        redirect.Reply(false);
        error = SignInText(field("error") == "access_denied" ? ESignInText::ConsentRefused
                                                             : ESignInText::ProviderRefused);
        return ESignInOutcome::Refused;
    }
    // The code is copied out and the map's copy is wiped; the copy must be token text before it
    // goes into the form.
    std::string code = field("code");
    WipeText(fields["code"]);
    if (code.empty() || !IsTokenText(code)) {
        redirect.Reply(false);
        error = SignInText(ESignInText::RedirectWithoutCode);
        return ESignInOutcome::Failed;
    }

    std::string form = "grant_type=authorization_code&code=" + PercentEncode(code) +
                       "&redirect_uri=" + PercentEncode(redirectUri) +
                       "&client_id=" + PercentEncode(endpoints.clientId) +
                       "&code_verifier=" + PercentEncode(verifier);
    WipeText(code);
    WipeText(verifier);
    STokenGrant grant;
    const ETokenReply reply = RequestTokens(endpoints.tokenEndpoint, form, settings, grant, error);
    WipeText(form);
    // Both kinds of refusal end as Refused; each failure answers the browser with false before
    // returning.
    switch (reply) {
    case ETokenReply::Granted: break;
    case ETokenReply::Stopped: redirect.Reply(false); return ESignInOutcome::Stopped;
    case ETokenReply::GrantRefused:
    case ETokenReply::Refused: redirect.Reply(false); return ESignInOutcome::Refused;
    case ETokenReply::Unavailable: redirect.Reply(false); return ESignInOutcome::Unavailable;
    }

    CSignInTokens tokens(alias);
    // m_grant records the endpoints' Grant(), which the token source compares before it uses these
    // tokens.
    tokens.m_grant = endpoints.Grant();
    tokens.m_accessToken.assign(grant.accessToken.View());
    tokens.m_refreshToken.assign(grant.refreshToken.View());
    tokens.m_expiry = ExpiryFromNow(grant.expiresIn);
    if (!tokens.Save()) {
        redirect.Reply(false);
        error = SignInText(ESignInText::TokensNotStored);
        return ESignInOutcome::Failed;
    }
    // The browser is told of success only once the tokens are saved.
    redirect.Reply(true);
    return ESignInOutcome::Done;
}
