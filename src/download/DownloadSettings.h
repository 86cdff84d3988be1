#pragma once

#include "download/DownloadResult.h"

#include <cstdint>
#include <functional>
#include <string>

// How a CDownloadManager downloads. Fixed when the manager is made.
struct CDownloadSettings
{
    // The default size limit: 4 GiB. A mail can name any address; the limit
    // keeps one from filling the disk.
    static constexpr std::uint64_t kDefaultMaxBytes = 4ull << 30;

    // Where files go; empty: the user's download folder (CDownloadFolder),
    // looked up afresh for each download.
    std::string folder;
    std::uint64_t maxBytes = kDefaultMaxBytes;
    // Redirections followed per download, only to http, https and ftp.
    long maxRedirects = 5;
    // Downloads running at once; more wait for a place, in the order they
    // came, up to maxWaiting of them. Only beyond that is a download refused
    // (EDownloadError::TooMany).
    int maxRunning = 8;
    int maxWaiting = 100;
    // Connection set-up limit, and the time without a single byte after
    // which a stalled transfer fails.
    long connectTimeoutSeconds = 30;
    long stallSeconds = 120;

    // Called once per download when it ends, refused ones included, on the
    // download's worker thread (for a refusal: on the thread that asked).
    std::function<void(const CDownloadResult&)> onDone;
    // Called on the worker thread after each piece written to the partial
    // file, with the download's id and the bytes written so far.
    std::function<void(int id, std::uint64_t bytes)> onProgress;
};
