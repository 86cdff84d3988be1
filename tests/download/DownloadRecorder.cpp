#include "DownloadRecorder.h"

CDownloadSettings CDownloadRecorder::Settings(const std::string& folder)
{
    CDownloadSettings settings;
    settings.folder = folder;
    settings.onDone = [this](const CDownloadResult& result) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_results.push_back(result);
        }
        m_changed.notify_all();
    };
    settings.onProgress = [this](int id, std::uint64_t bytes) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bytes[id] = bytes;
        }
        m_changed.notify_all();
    };
    return settings;
}

bool CDownloadRecorder::WaitForResults(std::size_t count) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, kLimit, [&] { return m_results.size() >= count; });
}

bool CDownloadRecorder::WaitForBytes(int id, std::uint64_t bytes) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, kLimit, [&] {
        const auto it = m_bytes.find(id);
        return it != m_bytes.end() && it->second >= bytes;
    });
}

std::vector<CDownloadResult> CDownloadRecorder::Results() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_results;
}

CDownloadResult CDownloadRecorder::ResultFor(int id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const CDownloadResult& result : m_results) {
        if (result.id == id)
            return result;
    }
    return {};
}
