/*
 * Checks that the sign-in texts have every entry in both languages.
 */
#include "signin/SignInTexts.h"

#include "support/StringTableChecks.h"

#include <gtest/gtest.h>

TEST(SignInTexts, EveryEntryInBothLanguages)
{
    ExpectCompleteInBothLanguages(SignInTexts());
}
