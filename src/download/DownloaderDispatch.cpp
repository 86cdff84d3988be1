/*
 * Adapts the five-argument hand-off to CDownloadManager::Start and builds a dated comment for each
 * URL; only the URL and the comment reach the manager.
 */
#include "download/DownloaderDispatch.h"

#include "download/DownloadManager.h"

#include <cstdio>
#include <ctime>

bool CDownloaderDispatch::SubmitUrl(const std::string& url, const std::string& comment,
                                    const std::string& page, const std::string& extra,
                                    std::int32_t flags)
{
    (void)page;
    (void)extra;
    (void)flags;
    // Start gives 0 only on refusal, so any non-zero id counts as started.
    return m_manager.Start(url, comment) != 0;
}

bool CDownloaderDispatch::HandOff(const std::string& url)
{
    return HandOff(url, LocalToday());
}

bool CDownloaderDispatch::HandOff(const std::string& url, std::chrono::year_month_day localDate)
{
    return SubmitUrl(url, MakeComment(localDate), kDownloadPage, std::string(), 0);
}

std::string CDownloaderDispatch::MakeComment(std::chrono::year_month_day localDate)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // An impossible date such as February 30 yields the bare prefix rather than indexing the name
    // tables.
    if (!localDate.ok())
        return kCommentPrefix;
    const std::chrono::weekday day{std::chrono::sys_days{localDate}};
    char text[32];
    // For 8 November 2000, c_encoding gives 3 for Wednesday and month 11 indexes kMonths[10], so
    // the text is "Wed Nov 08 2000"; 32 bytes hold even a six-character year.
    std::snprintf(text, sizeof text, "%s %s %02u %04d", kDays[day.c_encoding()],
                  kMonths[static_cast<unsigned>(localDate.month()) - 1],
                  static_cast<unsigned>(localDate.day()), static_cast<int>(localDate.year()));
    return std::string(kCommentPrefix) + text;
}

std::chrono::year_month_day CDownloaderDispatch::LocalToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // struct tm counts years from 1900 and months from 0, hence the offsets.
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}
