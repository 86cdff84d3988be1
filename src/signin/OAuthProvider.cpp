/*
 * Turns an account's sign-in settings into the endpoints, client id and scopes of a browser
 * sign-in, and checks them before use. A non-empty provider name is looked up case-insensitively
 * in the built-in table, and that entry's endpoints replace the user's. Without a provider name
 * the user's own endpoints are taken. In both cases scopes the user gave replace the built-in
 * ones. The result is checked in a fixed order, and OAuthSettingFaultText turns the first fault
 * found into a text for the user.
 */
#include "signin/OAuthProvider.h"

#include "base/AsciiText.h"
#include "settings/SignIn.h"
#include "signin/SignInTexts.h"

namespace {

struct SBuiltInProvider
{
    const char* name;
    const char* authorizationEndpoint;
    const char* tokenEndpoint;
    const char* scopes;
};

// offline_access makes Microsoft give a refresh token; Google gives one to
// installed applications without asking.
constexpr SBuiltInProvider kProviders[] = {
    {"microsoft", "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
     "https://login.microsoftonline.com/common/oauth2/v2.0/token",
     "https://outlook.office.com/IMAP.AccessAsUser.All "
     "https://outlook.office.com/POP.AccessAsUser.All offline_access"},
    {"google", "https://accounts.google.com/o/oauth2/v2/auth",
     "https://oauth2.googleapis.com/token", "https://mail.google.com/"},
};

// Refuses the blank, control bytes and DEL. Bytes of 0x80 and above pass, so UTF-8 text is kept.
bool HasOnlyPrintable(const std::string& text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

} // namespace

bool IsHttpsAddress(const std::string& address)
{
    static constexpr std::string_view kScheme = "https://";
    return address.size() > kScheme.size() && address.size() <= 2048 &&
           EqualsNoCase(address.substr(0, kScheme.size()), std::string(kScheme)) &&
           address[kScheme.size()] != '/' && HasOnlyPrintable(address) &&
           address.find('#') == std::string::npos;
}

EOAuthSettingFault ResolveOAuthEndpoints(const SSignIn& signIn, SOAuthEndpoints& endpoints)
{
    // Reset first, so no field from an earlier call is left in the result when a check fails.
    endpoints = {};
    if (!signIn.provider.empty()) {
        const SBuiltInProvider* found = nullptr;
        for (const SBuiltInProvider& provider : kProviders) {
            if (EqualsNoCase(signIn.provider, provider.name))
                found = &provider;
        }
        if (found == nullptr)
            return EOAuthSettingFault::UnknownProvider;
        endpoints.authorizationEndpoint = found->authorizationEndpoint;
        endpoints.tokenEndpoint = found->tokenEndpoint;
        endpoints.scopes = found->scopes;
    } else {
        endpoints.authorizationEndpoint = signIn.authorizationEndpoint;
        endpoints.tokenEndpoint = signIn.tokenEndpoint;
    }
    if (!signIn.scopes.empty())
        endpoints.scopes = signIn.scopes;
    endpoints.clientId = signIn.clientId;
    // Checks run in this order, so only the first fault is reported: an unknown provider, then the
    // endpoints, the client id and the scopes.
    if (!IsHttpsAddress(endpoints.authorizationEndpoint) ||
        !IsHttpsAddress(endpoints.tokenEndpoint))
        return EOAuthSettingFault::NotHttps;
    if (endpoints.clientId.empty() || !HasOnlyPrintable(endpoints.clientId))
        return EOAuthSettingFault::NoClientId;
    // Empty scopes, or scopes made only of blanks, count as none.
    if (endpoints.scopes.find_first_not_of(' ') == std::string::npos)
        return EOAuthSettingFault::NoScopes;
    return EOAuthSettingFault::None;
}

std::string OAuthSettingFaultText(EOAuthSettingFault fault)
{
    switch (fault) {
    case EOAuthSettingFault::UnknownProvider: return SignInText(ESignInText::UnknownProvider);
    case EOAuthSettingFault::NoClientId: return SignInText(ESignInText::NoClientId);
    case EOAuthSettingFault::NotHttps: return SignInText(ESignInText::EndpointNotHttps);
    case EOAuthSettingFault::NoScopes: return SignInText(ESignInText::NoScopes);
    case EOAuthSettingFault::None: break;
    }
    return {};
}
