/*
 * Checks that every settings text exists in both languages.
 */
#include "settings/SettingsTexts.h"

#include "support/StringTableChecks.h"

#include <gtest/gtest.h>

TEST(SettingsTexts, EveryEntryInBothLanguages)
{
    ExpectCompleteInBothLanguages(SettingsTexts());
}
