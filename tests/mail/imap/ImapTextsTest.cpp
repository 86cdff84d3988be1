/*
 * Runs the shared check that every entry of the table ImapTexts returns is present in both
 * languages.
 */
#include "mail/imap/ImapTexts.h"

#include "support/StringTableChecks.h"

#include <gtest/gtest.h>

TEST(ImapTexts, EveryEntryInBothLanguages)
{
    ExpectCompleteInBothLanguages(ImapTexts());
}
