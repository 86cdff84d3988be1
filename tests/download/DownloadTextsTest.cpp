#include "download/DownloadTexts.h"

#include "support/StringTableChecks.h"

#include <gtest/gtest.h>

TEST(DownloadTexts, EveryEntryInBothLanguages)
{
    ExpectCompleteInBothLanguages(DownloadTexts());
}
