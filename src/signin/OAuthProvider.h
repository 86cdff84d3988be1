#pragma once

#include <string>

struct SSignIn;

// Where a browser sign-in goes: the provider's two endpoints, the client id
// registered there and the scopes asked for.
struct SOAuthEndpoints
{
    std::string authorizationEndpoint;
    std::string tokenEndpoint;
    std::string clientId;
    std::string scopes;

    // What the stored tokens were granted to (CSignInTokens::m_grant): tokens
    // of another endpoint or client id are not sent.
    std::string Grant() const { return tokenEndpoint + " " + clientId; }
};

// Why the sign-in settings cannot be used.
enum class EOAuthSettingFault { None, UnknownProvider, NoClientId, NotHttps, NoScopes };

// The endpoints of the account's browser sign-in: a built-in provider's
// ("microsoft", "google"; scopes the user gave replace its own), or the ones
// the user gave. Both endpoints must be https addresses without blanks or
// control characters.
EOAuthSettingFault ResolveOAuthEndpoints(const SSignIn& signIn, SOAuthEndpoints& endpoints);

// The fault's text in the user's language; empty for None.
std::string OAuthSettingFaultText(EOAuthSettingFault fault);

// Whether `address` is an https address fit to be given to curl and a
// browser: "https://" and a host, no blank, no control character, no
// fragment.
bool IsHttpsAddress(const std::string& address);
