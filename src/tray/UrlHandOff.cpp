/*
 * Hands each URL to the set downloader's dispatch, or drops it.
 */
#include "tray/UrlHandOff.h"

#include "download/DownloaderDispatch.h"

void CUrlHandOff::HandOffUrl(const std::string& url)
{
    if (m_pDownloads != nullptr)
        CDownloaderDispatch(*m_pDownloads).HandOff(url);
}
