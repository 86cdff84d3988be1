#pragma once

#include "base/StringTable.h"

#include <string>

// The words of the downloader: the notice of how a download ended (title,
// body) and the reasons a download failed.
enum class EDownloadText : unsigned {
    FinishedTitle = 600,
    FailedTitle = 601,
    Saved = 602,    // %1 = file name, %2 = folder
    NotSaved = 603, // %1 = file name, %2 = reason
    WhyScheme = 610,
    WhyTooMany = 611,
    WhyConnect = 612,
    WhyServer = 613,
    WhyBroken = 614,
    WhyTooLarge = 615,
    WhyWrite = 616,
    WhyRedirects = 617,
    WhyRedirectScheme = 618,
    WhyTls = 619,
    WhyCancelled = 620,
    WhyOther = 621,
};

// The table of the downloader's words in both languages.
const CStringTable& DownloadTexts();
// One of the downloader's words in `language`.
std::string DownloadText(EDownloadText id, CStringTable::ELanguage language);
