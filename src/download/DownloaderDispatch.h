#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class CDownloadManager;

// The download agent's hand-off to the downloader: one call per URL with
// five arguments (URL, comment, page, extra, flags), the way the check
// engine's hand-off has always addressed a download manager. Here the
// manager is our own CDownloadManager.
//
// Used on the thread that serves the engine's HandOffUrl (in the tray
// program the main thread); it keeps no state of its own but the manager's
// reference, so it may be made per hand-off or kept.
class CDownloaderDispatch
{
public:
    // The page given with every hand-off: the program's download page. Our
    // downloader does not fetch it or send it anywhere (it is no referrer of
    // the URL, which came from a mail); this is its one setting.
    static constexpr const char* kDownloadPage = "https://postlark.example.org/download/";
    static constexpr const char* kCommentPrefix = "Launched by Postlark at : ";

    explicit CDownloaderDispatch(CDownloadManager& manager)
        : m_manager(manager)
    {}

    // Starts the download of `url` with `comment` kept in the file's
    // user.xdg.comment attribute. `page`, `extra` and `flags` are accepted
    // for the call's shape and not used. True when the download started
    // (it runs on; its end is reported by the manager); false when refused.
    bool SubmitUrl(const std::string& url, const std::string& comment, const std::string& page,
                   const std::string& extra, std::int32_t flags);

    // The whole hand-off of one URL: today's comment, kDownloadPage, no
    // extra, flags 0. Returns at once.
    bool HandOff(const std::string& url);
    // The same for a given local date (tests).
    bool HandOff(const std::string& url, std::chrono::year_month_day localDate);

    // kCommentPrefix followed by the date as "%a %b %d %Y" with English
    // day and month names whatever the locale: "... Wed Nov 08 2000".
    static std::string MakeComment(std::chrono::year_month_day localDate);
    // Today in the local time zone.
    static std::chrono::year_month_day LocalToday();

private:
    CDownloadManager& m_manager;
};
