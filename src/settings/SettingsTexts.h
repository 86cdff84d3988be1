#pragma once

#include "base/StringTable.h"

#include <string>

// The words of settings: what account validation tells a person whose entry
// it refuses, in the order the checks run.
enum class ESettingsText : unsigned {
    AccountNoAlias = 200,
    AccountNoServer = 201,
    AccountNoPort = 202,
    AccountNoUser = 203,
    AccountNoPassword = 204,
    AccountSameAlias = 205,
    AccountSameAccount = 206,
};

// The table of settings' words in both languages.
const CStringTable& SettingsTexts();
// One of settings' words in the user's language.
std::string SettingsText(ESettingsText id);
