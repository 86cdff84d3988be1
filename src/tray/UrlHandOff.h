#pragma once

#include <string>

class CDownloadManager;

// Where the check engine's download hand-off goes in the tray program: the
// built-in downloader. Main thread only.
class CUrlHandOff
{
public:
    // Gives URLs to `downloads` from now on (none: a URL is dropped).
    void SetDownloader(CDownloadManager* downloads) { m_pDownloads = downloads; }
    // Returns at once: the download runs on its own worker thread.
    void HandOffUrl(const std::string& url);

private:
    CDownloadManager* m_pDownloads = nullptr;
};
