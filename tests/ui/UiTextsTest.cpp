#include "ui/UiTexts.h"

#include "support/StringTableChecks.h"

#include <gtest/gtest.h>

TEST(UiTexts, EveryEntryInBothLanguages)
{
    ExpectCompleteInBothLanguages(UiTexts());
}
