#pragma once

#include "base/StringTable.h"
#include "download/DownloadResult.h"
#include "download/DownloadTexts.h"

#include <string>

// The notification that tells the user how a download ended: a title and a
// body naming the file (and the folder, or the reason). It holds no secret:
// never the address, which may carry a password. The body is plain text:
// a notification server that reads markup must get it escaped.
struct CDownloadNotice
{
    std::string title;
    std::string body;

    // In the user's language.
    static CDownloadNotice Make(const CDownloadResult& result);
    static CDownloadNotice Make(const CDownloadResult& result, CStringTable::ELanguage language);
    // Whether a front end should show one: not for a download that Exit cancelled.
    static bool IsShown(const CDownloadResult& result);
    // The downloader's word for the reason of `error`.
    static EDownloadText ReasonId(EDownloadError error);
};
