#include "download/DownloadManager.h"

#include "download/DownloadJob.h"
#include "download/DownloadUrl.h"
#include "download/SafeFileName.h"

#include <curl/curl.h>

namespace {

// curl_global_init once per process, before the first transfer. It is not
// undone: other parts of a process may use curl too.
void InitCurlOnce()
{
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
        if (it->pJob->IsDone()) {
            it->thread.join();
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
    result.eOutcome = EDownloadOutcome::Refused;
    result.eError = error;
    result.strDisplayUrl = CDownloadUrl::DisplayForm(url);
    result.strFileName = CSafeFileName::FromUrlSegment(CDownloadUrl::LastSegmentOf(url));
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
        if (!m_bClosed && RunningLocked() < m_settings.nMaxRunning) {
            id = m_nNextId++;
            CWorker worker;
            worker.pJob = std::make_unique<CDownloadJob>(id, std::move(parsed), comment, m_settings,
                                                         m_bCancel);
            CDownloadJob* job = worker.pJob.get();
            worker.thread = std::thread([job] { job->Run(); });
            m_workers.push_back(std::move(worker));
        }
    }
    if (id == 0)
        Refuse(url, m_bCancel.load() ? EDownloadError::Cancelled : EDownloadError::TooMany);
    return id;
}

void CDownloadManager::CancelAll()
{
    std::vector<CWorker> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bClosed = true;
        m_bCancel = true;
        workers.swap(m_workers);
    }
    for (CWorker& worker : workers)
        worker.pJob->Wake();
    for (CWorker& worker : workers)
        worker.thread.join();
}

int CDownloadManager::RunningLocked() const
{
    int running = 0;
    for (const CWorker& worker : m_workers)
        running += worker.pJob->IsRunning() ? 1 : 0;
    return running;
}

int CDownloadManager::RunningCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return RunningLocked();
}
