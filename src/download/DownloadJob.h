#pragma once

#include "download/DownloadResult.h"
#include "download/DownloadSettings.h"
#include "download/DownloadUrl.h"

#include <atomic>
#include <cstdint>
#include <curl/curl.h>
#include <string>

// One download, from the first request to the file under its final name.
//
// Made by CDownloadManager on the thread that starts the download; Run()
// then runs on the download's own worker thread, which alone touches the
// transfer and the files from then on. Wake() may be called from any thread
// while the job lives. The manager destroys the job after joining its thread.
// (The starting thread is a worker thread too when a waiting download takes
// the place of one that ended.)
//
// The body goes into a partial file "<name>.part" (or "<name>.<n>.part")
// created with O_EXCL in the download folder; when the transfer has ended
// well, the extended attributes are set, and the file gets its final name
// with link() (or renameat2 with RENAME_NOREPLACE where the file system has
// no hard links), which never replaces an existing file: a name in use gets
// " (1)", " (2)", ... before its extension. A download that fails or is
// cancelled removes its partial file.
class CDownloadJob
{
public:
    CDownloadJob(int id, CDownloadUrl url, std::string comment, const CDownloadSettings& settings,
                 const std::atomic<bool>& cancel);
    ~CDownloadJob();
    CDownloadJob(const CDownloadJob&) = delete;
    CDownloadJob& operator=(const CDownloadJob&) = delete;

    // Worker thread: downloads, then reports through settings.onDone.
    void Run();
    // Any thread: ends a wait of the transfer at once, so that it sees the
    // cancel flag.
    void Wake();
    // Whether the transfer is still going on: false from just before the
    // result is reported.
    bool IsRunning() const { return !m_ended.load(); }

private:
    static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    bool Configure();
    bool CreatePartial();
    bool WriteAll(const char* data, std::size_t size);
    bool Publish();
    void RemovePartial();
    EDownloadError Classify(CURLcode code) const;

    const int m_id;
    const CDownloadUrl m_url;
    const std::string m_comment;
    const CDownloadSettings& m_settings;
    const std::atomic<bool>& m_cancel;
    std::atomic<bool> m_ended{false};

    // The rest belongs to the worker thread (the multi handle is made by the
    // starting thread before the worker exists; Wake only signals it).
    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    std::string m_folder;
    int m_folderFd = -1;
    int m_partialFd = -1;
    std::string m_partialName;
    std::string m_disposition; // Content-Disposition of the latest response
    std::string m_fileName;    // the name chosen for the file
    std::uint64_t m_bytes = 0;
    EDownloadError m_ownError = EDownloadError::None; // set by the write side
};
