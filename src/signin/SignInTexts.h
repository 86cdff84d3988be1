#pragma once

#include "base/StringTable.h"

#include <string>

// The words of the sign-in component: why no access token came, how a
// sign-in in the browser ended, and the pages the browser is shown.
enum class ESignInText : unsigned {
    NoTokenCommand = 1000,
    TokenCommandNotStarted = 1001,
    TokenCommandFailed = 1002,
    TokenCommandSilent = 1003,
    TokenCommandTimedOut = 1004,
    TokenCommandTooLong = 1005,
    MethodNotOffered = 1006,
    UnknownProvider = 1007,
    NoClientId = 1008,
    EndpointNotHttps = 1009,
    NoScopes = 1010,
    NotSignedIn = 1011,
    GrantRefused = 1012,
    ClientRefused = 1013,
    ScopeRefused = 1014,
    ProviderRefused = 1015,
    ConsentRefused = 1016,
    ProviderUnreachable = 1017,
    ProviderTimedOut = 1018,
    ProviderServerError = 1019,
    ProviderAnswerUnreadable = 1020,
    ProviderAnswerTooLong = 1021,
    StateMismatch = 1022,
    RedirectWithoutCode = 1023,
    BrowserNotWaited = 1024,
    BrowserNotOpened = 1025,
    BrowserTimedOut = 1026,
    TokensNotStored = 1027,
    PageSignedIn = 1028,
    PageNotSignedIn = 1029,
};

// The table of the component's words in both languages.
const CStringTable& SignInTexts();
// One of the words in the user's language.
std::string SignInText(ESignInText id);
