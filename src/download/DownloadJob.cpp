/*
 * Downloads one address into a file of the download folder, through a curl multi handle that Run
 * drives on the calling thread. Run configures the easy handle and opens the folder as a
 * descriptor. It then loops over perform, message read and poll until the transfer ends or the
 * shared cancel flag is raised. OnHeader keeps the latest response's Content-Disposition, and
 * OnWrite creates the ".part" file at the first body bytes and appends to it. On success Publish
 * gives the file its final unused name; on any error RemovePartial deletes it, and onDone then
 * receives the result.
 */
#include "download/DownloadJob.h"

#include "base/AsciiText.h"
#include "base/DescriptorIo.h"
#include "download/DownloadFolder.h"
#include "download/SafeFileName.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Names tried for one file before giving up.
constexpr int kMaxNumber = 9999;

// Removes leading spaces and tabs and trailing CR, LF, spaces and tabs: " attachment\r\n" gives
// "attachment".
std::string TrimLine(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ' ||
                           text[end - 1] == '\t'))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

// The cancel flag is held by reference, so it must outlive the job. Either curl handle may be null
// here, which Run reports as a failure.
CDownloadJob::CDownloadJob(int id, CDownloadUrl url, std::string comment,
                           const CDownloadSettings& settings, const std::atomic<bool>& cancel)
    : m_id(id)
    , m_url(std::move(url))
    , m_comment(std::move(comment))
    , m_settings(settings)
    , m_cancel(cancel)
    , m_multi(curl_multi_init())
    , m_easy(curl_easy_init())
{
    // Until the transfer names the file otherwise, the name from the address.
    m_fileName = CSafeFileName::FromUrlSegment(m_url.LastSegment());
}

CDownloadJob::~CDownloadJob()
{
    if (m_easy != nullptr)
        curl_easy_cleanup(m_easy);
    if (m_multi != nullptr)
        curl_multi_cleanup(m_multi);
    if (m_partialFd >= 0)
        close(m_partialFd);
    if (m_folderFd >= 0)
        close(m_folderFd);
}

// curl_multi_wakeup makes a curl_multi_poll wait in Run return at once, so a raised cancel flag is
// seen without waiting out the one-second poll.
void CDownloadJob::Wake()
{
    curl_multi_wakeup(m_multi);
}

bool CDownloadJob::Configure()
{
    CURL* easy = m_easy;
    // Every option is still set after one fails, but a single failure makes the result false.
    bool ok = true;
    const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(easy, CURLOPT_URL, m_url.Full().c_str()));
    // The only schemes, for the first request and for every redirection.
    set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, CDownloadUrl::AllowedSchemes()));
    set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, CDownloadUrl::AllowedSchemes()));
    set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L));
    set(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, m_settings.maxRedirects));
    // TLS peer and host verification stay at curl's defaults (on); they are
    // set here as well so that no later change can turn them off unnoticed.
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    // Error statuses are failures, not files.
    set(curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L));
    set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(m_settings.maxBytes)));
    set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, m_settings.connectTimeoutSeconds));
    set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, m_settings.stallSeconds));
    set(curl_easy_setopt(easy, CURLOPT_USERAGENT, "Postlark/" POSTLARK_VERSION));
    set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CDownloadJob::OnWrite));
    set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, this));
    set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CDownloadJob::OnHeader));
    set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, this));
    set(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CDownloadJob::OnProgress));
    set(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this));
    set(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
    // NOPROGRESS 0 is what makes curl call OnProgress. MAXFILESIZE lets curl refuse a response
    // whose announced size is too big, while OnWrite checks the bytes that really arrive. The
    // low-speed pair aborts a transfer that stays below 1 byte per second for stallSeconds, and
    // curl reports that as a time-out.
    return ok;
}

std::size_t CDownloadJob::OnHeader(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* job = static_cast<CDownloadJob*>(self);
    // curl passes one header line per call, with its line ending, and the status line of each
    // response included.
    const std::string line(data, size * count);
    // A status line opens a new response (after a redirection): its own
    // headers alone count.
    if (StartsWithNoCase(line, "http/"))
        job->m_disposition.clear();
    else if (StartsWithNoCase(line, "content-disposition:"))
        job->m_disposition = TrimLine(line.substr(20));
    // Any other count would make curl abort the transfer.
    return size * count;
}

int CDownloadJob::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* job = static_cast<const CDownloadJob*>(self);
    // A non-zero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which Classify reports
    // as Cancelled.
    return job->m_cancel.load() ? 1 : 0;
}

std::size_t CDownloadJob::OnWrite(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* job = static_cast<CDownloadJob*>(self);
    const std::size_t bytes = size * count;
    // Returning 0 instead of the count makes curl fail with a write error. m_ownError is set
    // first, so that Classify reports the real cause.
    if (job->m_cancel.load()) {
        job->m_ownError = EDownloadError::Cancelled;
        return 0;
    }
    // The file is created at the first body bytes, when the final response's headers and its
    // address are known.
    if (job->m_partialFd < 0 && !job->CreatePartial()) {
        job->m_ownError = EDownloadError::Write;
        return 0;
    }
    // Checked before writing, so nothing of a chunk past the limit reaches the file. With maxBytes
    // 100 and 90 bytes written, a 20-byte chunk is refused.
    if (job->m_bytes + bytes > job->m_settings.maxBytes) {
        job->m_ownError = EDownloadError::TooLarge;
        return 0;
    }
    if (!job->WriteAll(data, bytes)) {
        job->m_ownError = EDownloadError::Write;
        return 0;
    }
    job->m_bytes += bytes;
    // onProgress runs on the transfer's thread with the running total.
    if (job->m_settings.onProgress)
        job->m_settings.onProgress(job->m_id, job->m_bytes);
    return bytes;
}

bool CDownloadJob::WriteAll(const char* data, std::size_t size)
{
    return WriteAllBytes(m_partialFd, data, size);
}

bool CDownloadJob::CreatePartial()
{
    // The server's Content-Disposition names the file (unless the name it
    // gives is empty), else the last path segment of the address the
    // transfer ended at (after redirections).
    std::optional<std::string> offered;
    if (!m_disposition.empty())
        offered = CSafeFileName::FromContentDisposition(m_disposition);
    // An empty offered name falls back to the address. When curl cannot give the effective
    // address, the name from the constructor stays.
    if (offered && !offered->empty()) {
        m_fileName = CSafeFileName::Make(*offered);
    } else {
        char* effective = nullptr;
        if (curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
            effective != nullptr)
            m_fileName = CSafeFileName::FromUrlSegment(CDownloadUrl::LastSegmentOf(effective));
    }
    // O_EXCL claims only a name no entry has, so nothing is overwritten, and O_NOFOLLOW refuses a
    // symbolic link. Names run "f.part", "f.1.part" and so on up to "f.9999.part"; any error but
    // EEXIST ends the search.
    for (int n = 0; n <= kMaxNumber; ++n) {
        const std::string name =
            n == 0 ? m_fileName + ".part" : m_fileName + "." + std::to_string(n) + ".part";
        const int handle = openat(m_folderFd, name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (handle >= 0) {
            m_partialFd = handle;
            m_partialName = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool CDownloadJob::Publish()
{
    if (m_partialFd < 0 && !CreatePartial()) // an empty file: no body ever came
        return false;
    // The data reach the disk before the file appears under its final name.
    if (fdatasync(m_partialFd) != 0)
        return false;
    // Where the file system keeps no user attributes (ENOTSUP), the file
    // goes without them.
    const std::string& origin = m_url.Display();
    fsetxattr(m_partialFd, "user.xdg.origin.url", origin.data(), origin.size(), 0);
    fsetxattr(m_partialFd, "user.xdg.comment", m_comment.data(), m_comment.size(), 0);
    // The descriptor is gone whatever close returns. On failure the .part name is left for
    // RemovePartial to delete.
    const int closed = close(m_partialFd);
    m_partialFd = -1;
    if (closed != 0)
        return false;

    for (int n = 0; n <= kMaxNumber; ++n) {
        const std::string name = CSafeFileName::Numbered(m_fileName, n);
        // linkat never replaces an existing name, so a taken name fails with EEXIST and the next
        // number is tried. After a link succeeds, the .part name is removed so that one name
        // remains.
        if (linkat(m_folderFd, m_partialName.c_str(), m_folderFd, name.c_str(), 0) == 0) {
            unlinkat(m_folderFd, m_partialName.c_str(), 0);
            m_partialName.clear();
            m_fileName = name;
            return true;
        }
        if (errno == EEXIST)
            continue;
        // Only EPERM and EOPNOTSUPP lead on to the rename; any other error ends Publish.
        if (errno != EPERM && errno != EOPNOTSUPP)
            return false;
        // No hard links here: a rename that refuses to replace.
        if (renameat2(m_folderFd, m_partialName.c_str(), m_folderFd, name.c_str(),
                      RENAME_NOREPLACE) == 0) {
            m_partialName.clear();
            m_fileName = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void CDownloadJob::RemovePartial()
{
    // Does nothing when no body ever came, since no partial file was created then.
    if (m_partialFd >= 0) {
        close(m_partialFd);
        m_partialFd = -1;
    }
    if (!m_partialName.empty()) {
        unlinkat(m_folderFd, m_partialName.c_str(), 0);
        m_partialName.clear();
    }
}

EDownloadError CDownloadJob::Classify(CURLcode code) const
{
    // A failure set by OnWrite comes first, because curl reports it only as a write error or an
    // abort.
    if (m_ownError != EDownloadError::None)
        return m_ownError;
    switch (code) {
    case CURLE_OK: return EDownloadError::None;
    case CURLE_ABORTED_BY_CALLBACK: return EDownloadError::Cancelled;
    // The first address was checked before; only a redirection can lead to
    // a scheme that is not allowed.
    case CURLE_UNSUPPORTED_PROTOCOL: return EDownloadError::RedirectScheme;
    case CURLE_TOO_MANY_REDIRECTS: return EDownloadError::Redirects;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return EDownloadError::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        // A time-out before any byte arrived counts as a failure to connect; after some bytes, it
        // counts as a broken transfer.
        return m_bytes > 0 ? EDownloadError::Broken : EDownloadError::Connect;
    case CURLE_HTTP_RETURNED_ERROR:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_LOGIN_DENIED: return EDownloadError::ServerError;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR: return EDownloadError::Broken;
    case CURLE_FILESIZE_EXCEEDED: return EDownloadError::TooLarge;
    case CURLE_WRITE_ERROR: return EDownloadError::Write;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return EDownloadError::Tls;
    default: return EDownloadError::Other;
    }
}

void CDownloadJob::Run()
{
    CDownloadResult result;
    result.id = m_id;
    result.displayUrl = m_url.Display();

    // An empty folder setting means the XDG download folder.
    m_folder = m_settings.folder.empty() ? CDownloadFolder::Path() : m_settings.folder;
    result.folder = m_folder;
    EDownloadError error = EDownloadError::None;
    // The checks run in order, and a failure leaves the later steps undone. The folder is opened
    // as a descriptor so that every later file call works relative to it.
    if (m_multi == nullptr || m_easy == nullptr || !Configure()) {
        error = EDownloadError::Other;
    } else if (!CDownloadFolder::Ensure(m_folder) ||
               (m_folderFd = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
        error = EDownloadError::Write;
    } else if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK) {
        error = EDownloadError::Other;
    } else {
        // The transfer; a wait ends at curl's own time-outs, at socket
        // activity, or at once when Wake() is called.
        int running = 1;
        CURLcode code = CURLE_OK;
        bool ended = false;
        // With one easy handle, the first CURLMSG_DONE message carries its result. A cancel raised
        // between rounds leaves the loop with ended false; Wake cuts the one-second poll short.
        while (!m_cancel.load()) {
            if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
                code = CURLE_FAILED_INIT;
                ended = true;
                break;
            }
            int queued = 0;
            if (CURLMsg* message = curl_multi_info_read(m_multi, &queued);
                message != nullptr && message->msg == CURLMSG_DONE) {
                code = message->data.result;
                ended = true;
                break;
            }
            if (curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
                code = CURLE_FAILED_INIT;
                ended = true;
                break;
            }
        }
        // Removed before Publish; the easy handle itself is freed only by the destructor.
        curl_multi_remove_handle(m_multi, m_easy);
        // A transfer that ended well just as CancelAll came is kept.
        error = ended ? Classify(code) : EDownloadError::Cancelled;
        // A Publish failure turns success into a write error, and RemovePartial then deletes the
        // file by its .part name.
        if (error == EDownloadError::None && !Publish())
            error = EDownloadError::Write;
    }
    if (error != EDownloadError::None)
        RemovePartial();

    result.fileName = m_fileName;
    result.bytes = m_bytes;
    result.error = error;
    // The path is filled in only on success.
    if (error == EDownloadError::None) {
        result.outcome = EDownloadOutcome::Finished;
        result.path = m_folder + "/" + m_fileName;
    } else {
        result.outcome = error == EDownloadError::Cancelled ? EDownloadOutcome::Cancelled
                                                            : EDownloadOutcome::Failed;
    }
    // m_ended is set before onDone, which runs on this same thread.
    m_ended = true;
    if (m_settings.onDone)
        m_settings.onDone(result);
}
