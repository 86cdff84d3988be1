#pragma once

#include <cstdint>
#include <string>

// How one download ended.
enum class EDownloadOutcome {
    Finished,  // saved under its final name
    Refused,   // never started: the address is not allowed, or too many run and wait already
    Failed,    // started, then failed; nothing is left in the download folder
    Cancelled, // ended (or, waiting, dropped) by CDownloadManager::CancelAll; nothing is left
};

// Why a download did not finish. Our own kinds, so that no text of the
// transfer library (which may quote parts of the address) reaches the user.
enum class EDownloadError {
    None,
    Scheme,         // not an http, https or ftp address, or not an address at all
    TooMany,        // too many downloads running and waiting at once
    Connect,        // the server could not be reached (name, connection, time-out)
    ServerError,    // the server answered with an error (HTTP status 4xx/5xx, FTP refusal)
    Broken,         // the transfer broke off before the end
    TooLarge,       // larger than the size limit
    Write,          // the download folder or the file could not be written
    Redirects,      // more redirections than allowed
    RedirectScheme, // a redirection to an address that is not allowed
    Tls,            // the server's certificate or the TLS handshake failed
    Cancelled,      // CancelAll
    Other,
};

// What a download's observer is told when it ends. Holds no secret: the
// address is kept without its user name and password.
struct CDownloadResult
{
    int id = 0;
    EDownloadOutcome outcome = EDownloadOutcome::Failed;
    EDownloadError error = EDownloadError::None;
    // The file name in the download folder: the final one when finished,
    // else the name it was going to get (or would have got from the address).
    std::string fileName;
    std::string folder;
    // The whole path of the saved file; empty unless finished.
    std::string path;
    // The address without user name and password.
    std::string displayUrl;
    std::uint64_t bytes = 0;
};
