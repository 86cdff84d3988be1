/*
 * Runs the downloads of one manager. Start parses the address and, under m_mutex, queues it behind
 * any waiting ones; StartWaitingLocked then turns waiting entries into CWorker threads while fewer
 * than maxRunning jobs still run. Each worker runs its job, then OnWorkerEnd marks it finished and
 * pulls in the next waiting download, and the next Start joins and drops finished workers.
 * CancelAll closes the manager and sets the shared cancel flag, then wakes, reports and joins
 * outside the lock.
 */
#include "download/DownloadManager.h"

#include "download/DownloadJob.h"
#include "download/SafeFileName.h"

#include <curl/curl.h>

namespace {

// curl_global_init once per process, before the first transfer. It is not
// undone: other parts of a process may use curl too.
void InitCurlOnce()
{
    // A function-local static is initialised once, even when managers are made on several threads;
    // a failed init is not acted on here.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

} // namespace

CDownloadManager::CDownloadManager(CDownloadSettings settings)
    : m_settings(std::move(settings))
{
    InitCurlOnce();
}

CDownloadManager::~CDownloadManager()
{
    CancelAll();
}

void CDownloadManager::ReapLocked()
{
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if ((*it)->finished) {
            (*it)->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void CDownloadManager::Refuse(const std::string& url, EDownloadError error)
{
    if (!m_settings.onDone)
        return;
    CDownloadResult result;
    result.outcome = EDownloadOutcome::Refused;
    result.error = error;
    result.displayUrl = CDownloadUrl::DisplayForm(url);
    // Parse failed or never ran, so the static helpers work on the raw text, and the result keeps
    // id 0.
    result.fileName = CSafeFileName::FromUrlSegment(CDownloadUrl::LastSegmentOf(url));
    m_settings.onDone(result);
}

void CDownloadManager::ReportDropped(const CWaiting& waiting)
{
    if (!m_settings.onDone)
        return;
    CDownloadResult result;
    result.id = waiting.id;
    result.outcome = EDownloadOutcome::Cancelled;
    result.error = EDownloadError::Cancelled;
    result.displayUrl = waiting.url.Display();
    result.fileName = CSafeFileName::FromUrlSegment(waiting.url.LastSegment());
    m_settings.onDone(result);
}

int CDownloadManager::Start(const std::string& url, const std::string& comment)
{
    CDownloadUrl parsed;
    if (!CDownloadUrl::Parse(url, parsed)) {
        Refuse(url, EDownloadError::Scheme);
        return 0;
    }
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ReapLocked();
        // With the defaults 8 and 100, a ninth download is accepted and waits; once 8 run and 100
        // wait, the next one is refused.
        const bool room = RunningLocked() < m_settings.maxRunning ||
                          static_cast<int>(m_waiting.size()) < m_settings.maxWaiting;
        if (!m_closed && room) {
            id = m_nextId++;
            // Behind every download already waiting, even when a place is
            // free this moment: a place freed by a download that just ended
            // belongs to the oldest waiting one.
            m_waiting.push_back({id, std::move(parsed), comment});
            StartWaitingLocked();
        }
    }
    // The refusal is reported outside the lock because onDone may call back into the manager, and
    // m_mutex is not recursive.
    if (id == 0)
        Refuse(url, m_cancel.load() ? EDownloadError::Cancelled : EDownloadError::TooMany);
    return id;
}

void CDownloadManager::StartWaitingLocked()
{
    while (!m_waiting.empty() && RunningLocked() < m_settings.maxRunning) {
        CWaiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        auto worker = std::make_unique<CWorker>();
        worker->job = std::make_unique<CDownloadJob>(next.id, std::move(next.url),
                                                     std::move(next.comment), m_settings, m_cancel);
        CWorker* started = worker.get();
        // The raw pointer stays valid after the unique_ptr moves into m_workers. The new thread
        // cannot reach OnWorkerEnd before this caller releases m_mutex.
        worker->thread = std::thread([this, started] {
            started->job->Run();
            OnWorkerEnd(started);
        });
        m_workers.push_back(std::move(worker));
    }
}

void CDownloadManager::OnWorkerEnd(CWorker* worker)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // From here the thread only returns, so ReapLocked can join it while holding m_mutex without
    // waiting on this lock.
    worker->finished = true;
    if (!m_closed)
        StartWaitingLocked();
}

void CDownloadManager::CancelAll()
{
    std::vector<std::unique_ptr<CWorker>> workers;
    std::deque<CWaiting> waiting;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        // The flag is set before Wake so that every woken transfer finds it.
        m_cancel = true;
        workers.swap(m_workers);
        waiting.swap(m_waiting);
    }
    for (const auto& worker : workers)
        worker->job->Wake();
    for (const CWaiting& dropped : waiting)
        ReportDropped(dropped);
    // Workers are joined after the lock is released, since each one takes m_mutex in OnWorkerEnd;
    // a second call finds both lists empty.
    for (const auto& worker : workers)
        worker->thread.join();
}

// This counts jobs still transferring, not workers: a worker that has reported but not yet marked
// itself finished has already freed its place.
int CDownloadManager::RunningLocked() const
{
    int running = 0;
    for (const auto& worker : m_workers)
        running += worker->job->IsRunning() ? 1 : 0;
    return running;
}

int CDownloadManager::RunningCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return RunningLocked();
}

int CDownloadManager::WaitingCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_waiting.size());
}
