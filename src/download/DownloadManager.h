#pragma once

#include "download/DownloadSettings.h"
#include "download/DownloadUrl.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CDownloadJob;

// Runs downloads, each on its own worker thread with libcurl, several at
// once. Start() returns at once; the result comes later through
// settings.onDone, on the worker thread. Beyond settings.maxRunning running
// downloads, new ones wait in the order they came (at most
// settings.maxWaiting of them) and start as running ones end.
//
// Owned by the thread that makes it (in the tray program the main thread),
// which also destroys it. Start() and CancelAll() may be called from any
// thread: the console front end and the tests hand URLs over on account
// threads, so the lists of running and waiting downloads are guarded by a
// mutex. A worker takes that mutex once, after its download has reported its
// end, to mark itself finished and start the next waiting download; the
// cancel flag is atomic.
class CDownloadManager
{
public:
    explicit CDownloadManager(CDownloadSettings settings = {});
    // Cancels what still runs or waits and joins every worker (CancelAll).
    ~CDownloadManager();
    CDownloadManager(const CDownloadManager&) = delete;
    CDownloadManager& operator=(const CDownloadManager&) = delete;

    // Starts downloading `url`, or queues it when maxRunning run already;
    // `comment` goes into the file's user.xdg.comment attribute. Gives the
    // download's id (1, 2, ...), or 0 when it was refused: not an http, https
    // or ftp address, maxRunning running and maxWaiting waiting, or after
    // CancelAll. A refusal is reported through onDone too, on the calling
    // thread, before Start returns.
    int Start(const std::string& url, const std::string& comment);

    // For Exit: ends every running download promptly (its partial file is
    // removed), drops every waiting one (reported as cancelled, on the
    // calling thread), refuses new ones, and joins all workers. Every onDone
    // call has returned when it returns.
    void CancelAll();

    // Downloads started whose result has not been reported yet. A download
    // stops counting just before its onDone call, so one that has reported
    // its end makes room for another at once.
    int RunningCount() const;
    // Downloads waiting for a place.
    int WaitingCount() const;
    const CDownloadSettings& Settings() const { return m_settings; }

private:
    struct CWorker
    {
        std::unique_ptr<CDownloadJob> job;
        std::thread thread;
        // Set under m_mutex by the worker as its last use of the manager:
        // from then on its thread only returns and may be joined.
        bool finished = false;
    };
    struct CWaiting
    {
        int id;
        CDownloadUrl url;
        std::string comment;
    };

    // With m_mutex held: joins and drops the finished workers.
    void ReapLocked();
    // With m_mutex held: RunningCount.
    int RunningLocked() const;
    // With m_mutex held: starts waiting downloads, oldest first, while fewer
    // than maxRunning run.
    void StartWaitingLocked();
    // On a worker thread, after its download reported its end.
    void OnWorkerEnd(CWorker* worker);
    void Refuse(const std::string& url, EDownloadError error);
    void ReportDropped(const CWaiting& waiting);

    const CDownloadSettings m_settings;
    std::atomic<bool> m_cancel{false};

    mutable std::mutex m_mutex; // guards the four below
    std::vector<std::unique_ptr<CWorker>> m_workers;
    std::deque<CWaiting> m_waiting;
    int m_nextId = 1;
    bool m_closed = false;
};
