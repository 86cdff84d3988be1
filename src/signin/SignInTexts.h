#pragma once

#include "base/StringTable.h"

#include <string>

// The words of the sign-in component: why no access token came.
enum class ESignInText : unsigned {
    NoTokenCommand = 1000,
    TokenCommandNotStarted = 1001,
    TokenCommandFailed = 1002,
    TokenCommandSilent = 1003,
    TokenCommandTimedOut = 1004,
    TokenCommandTooLong = 1005,
    MethodNotOffered = 1006,
};

// The table of the component's words in both languages.
const CStringTable& SignInTexts();
// One of the words in the user's language.
std::string SignInText(ESignInText id);
