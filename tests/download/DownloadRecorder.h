#pragma once

#include "download/DownloadSettings.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

// Collects what a CDownloadManager reports: results and progress, called on
// its worker threads; the test's thread waits for them and reads them. Must
// outlive the manager whose settings it made. One mutex guards the record.
class CDownloadRecorder
{
public:
    // Settings that save into `folder` and report here.
    CDownloadSettings Settings(const std::string& folder);

    // Wait until `count` results (or `bytes` written by download `id`) have
    // come; false after a minute, which only a broken downloader reaches.
    bool WaitForResults(std::size_t count) const;
    bool WaitForBytes(int id, std::uint64_t bytes) const;

    std::vector<CDownloadResult> Results() const;
    // The result of download `id`; a default result when none came.
    CDownloadResult ResultFor(int id) const;

private:
    static constexpr std::chrono::seconds kLimit{60};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<CDownloadResult> m_results;
    std::map<int, std::uint64_t> m_bytes;
};
