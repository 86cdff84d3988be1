#pragma once

#include "base/StringTable.h"

#include <string>

// The words of the engine: why an account check refuses an account whose
// stored settings cannot be used as they are, and why a sign-in with an
// access token failed.
enum class EEngineText : unsigned {
    SecurityDamaged = 950,
    PasswordUnreadable = 951,
    ProtocolDamaged = 955,
    SignInDamaged = 980,
    TokenNeedsTls = 981,
    TokenRefused = 982,
    TokenExpired = 983,
    TokenScope = 984,
    TokenRequest = 985,
    NoTokenMechanism = 986,
    KeyringLocked = 987,
    KeyringNotRunning = 988,
    KeyringNoPassword = 989,
    KeyringFailed = 990,
};

// The table of the engine's words in both languages.
const CStringTable& EngineTexts();
// One of the engine's words in the user's language.
std::string EngineText(EEngineText id);
