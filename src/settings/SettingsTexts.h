#pragma once

#include "base/StringTable.h"

#include <string>

// The words of settings: what account validation tells a person whose entry
// it refuses, in the order the checks run (the port's range, which an editor
// of accounts checks where it reads the port, beside "no port").
enum class ESettingsText : unsigned {
    AccountNoAlias = 200,
    AccountNoServer = 201,
    AccountNoPort = 202,
    AccountNoUser = 203,
    AccountNoPassword = 204,
    AccountSameAlias = 205,
    AccountSameAccount = 206,
    // A port was given, but it is no port: 0, or above 65535.
    AccountPortRange = 207,
};

// The table of settings' words in both languages.
const CStringTable& SettingsTexts();
// One of settings' words in the user's language.
std::string SettingsText(ESettingsText id);
