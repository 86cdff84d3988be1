#pragma once

#include "download/DownloadSettings.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CDownloadJob;

// Runs downloads, each on its own worker thread with libcurl, several at
// once. Start() returns at once; the result comes later through
// settings.onDone, on the worker thread.
//
// Owned by the thread that makes it (in the tray program the main thread),
// which also destroys it. Start() and CancelAll() may be called from any
// thread: the console front end and the tests hand URLs over on account
// threads, so the list of running jobs is guarded by a mutex. Workers never
// take that mutex; they only set their job's done flag, and the cancel flag
// is atomic.
class CDownloadManager
{
public:
    explicit CDownloadManager(CDownloadSettings settings = {});
    // Cancels what still runs and joins every worker (CancelAll).
    ~CDownloadManager();
    CDownloadManager(const CDownloadManager&) = delete;
    CDownloadManager& operator=(const CDownloadManager&) = delete;

    // Starts downloading `url`; `comment` goes into the file's
    // user.xdg.comment attribute. Gives the download's id (1, 2, ...), or 0
    // when it was refused: not an http, https or ftp address, too many
    // running, or after CancelAll. A refusal is reported through onDone too,
    // on the calling thread, before Start returns.
    int Start(const std::string& url, const std::string& comment);

    // For Exit: ends every running download promptly (its partial file is
    // removed), refuses new ones, and joins all workers. Every onDone call
    // has returned when it returns.
    void CancelAll();

    // Downloads started whose result has not been reported yet. A download
    // stops counting just before its onDone call, so one that has reported
    // its end makes room for another at once.
    int RunningCount() const;
    const CDownloadSettings& Settings() const { return m_settings; }

private:
    struct CWorker
    {
        std::unique_ptr<CDownloadJob> pJob;
        std::thread thread;
    };

    // With m_mutex held: joins and drops the workers whose jobs are done.
    void ReapLocked();
    // With m_mutex held: RunningCount.
    int RunningLocked() const;
    void Refuse(const std::string& url, EDownloadError error);

    const CDownloadSettings m_settings;
    std::atomic<bool> m_bCancel{false};

    mutable std::mutex m_mutex; // guards the three below
    std::vector<CWorker> m_workers;
    int m_nNextId = 1;
    bool m_bClosed = false;
};
