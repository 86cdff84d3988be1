/*
 * Runs the shared string-table completeness check over the table that EngineTexts returns.
 */
#include "engine/EngineTexts.h"

#include "support/StringTableChecks.h"

#include <gtest/gtest.h>

TEST(EngineTexts, EveryEntryInBothLanguages)
{
    ExpectCompleteInBothLanguages(EngineTexts());
}
