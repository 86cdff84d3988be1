/*
 * Runs the shared completeness check for both languages over the tray's text table.
 */
#include "tray/TrayTexts.h"

#include "support/StringTableChecks.h"

#include <gtest/gtest.h>

TEST(TrayTexts, EveryEntryInBothLanguages)
{
    ExpectCompleteInBothLanguages(TrayTexts());
}
