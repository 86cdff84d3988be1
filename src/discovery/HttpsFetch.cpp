/*
 * Fetches one HTTPS document with libcurl. It builds the CONNECT_TO list and makes an easy handle
 * and a multi handle. After setting the options it drives the transfer through the multi
 * interface, waking also on the stop's eventfd. At the end it reads the transfer's result and
 * refuses failures, an oversized body, a raised stop or any status but 200.
 */
#include "discovery/HttpsFetch.h"

#include "discovery/LookupStop.h"

#include <curl/curl.h>
#include <memory>

namespace {

// Collects the body for OnWrite up to `limit` bytes; tooLarge tells a cut-off body apart from
// other transfer errors.
struct CBody
{
    std::string bytes;
    std::size_t limit = 0;
    bool tooLarge = false;
};

std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* body = static_cast<CBody*>(self);
    const std::size_t bytes = size * count;
    // A body past its bound ends the transfer: nothing of it is kept.
    if (body->bytes.size() + bytes > body->limit) {
        body->tooLarge = true;
        // Returning fewer bytes than were handed in makes curl abort the transfer. For example,
        // with a limit of 65536, 65000 bytes kept and a chunk of 1000, the total of 66000 is too
        // much.
        return 0;
    }
    body->bytes.append(data, bytes);
    return bytes;
}

struct CEasyDeleter
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CMultiDeleter
{
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

bool FetchHttpsDocument(const std::string& url, const SLookupSettings& settings,
                        const CLookupStop& stop, std::string& body)
{
    // The list outlives the handle that points to it.
    std::unique_ptr<curl_slist, CListDeleter> connectTo;
    for (const std::string& entry : settings.connectTo) {
        // The first append makes a new list; later ones return the same head with the entry added.
        curl_slist* grown = curl_slist_append(connectTo.get(), entry.c_str());
        if (grown == nullptr)
            return false;
        (void)connectTo.release(); // the same list, now with one more entry
        connectTo.reset(grown);
    }
    const std::unique_ptr<CURL, CEasyDeleter> easy(curl_easy_init());
    // Declared after `easy`, so it is cleaned up first on every return.
    const std::unique_ptr<CURLM, CMultiDeleter> multi(curl_multi_init());
    if (!easy || !multi)
        return false;

    CBody received;
    received.limit = settings.maxDocumentBytes;
    CURL* handle = easy.get();
    bool ok = true;
    // Once any option fails, ok stays false; it is checked only once, before the transfer starts.
    const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()));
    // HTTPS only, the first request and every redirection.
    set(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L));
    set(curl_easy_setopt(handle, CURLOPT_MAXREDIRS, settings.maxRedirects));
    // curl's defaults, set here so that no later change turns them off.
    set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!settings.certificateAuthorities.empty())
        set(curl_easy_setopt(handle, CURLOPT_CAINFO, settings.certificateAuthorities.c_str()));
    if (connectTo)
        set(curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo.get()));
    set(curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L));
    set(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(settings.maxDocumentBytes)));
    set(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs));
    set(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, settings.fetchTimeoutMs));
    set(curl_easy_setopt(handle, CURLOPT_USERAGENT, "Postlark/" POSTLARK_VERSION));
    set(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnWrite));
    set(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received));
    if (!ok || curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
        return false;

    // The transfer runs in curl's own waits, which the stop's descriptor
    // ends at once.
    int running = 1;
    CURLcode result = CURLE_OK;
    // Each pass lets curl advance and checks the stop. It then waits up to 1000 ms for the sockets
    // or the stop's eventfd. Without an eventfd a stop is noticed within a second.
    while (running > 0) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            break;
        if (running == 0 || stop.IsRaised())
            break;
        curl_waitfd wake{};
        wake.fd = stop.Descriptor();
        wake.events = CURL_WAIT_POLLIN;
        if (curl_multi_poll(multi.get(), wake.fd >= 0 ? &wake : nullptr, wake.fd >= 0 ? 1 : 0, 1000,
                            nullptr) != CURLM_OK)
            break;
    }
    bool done = false;
    int queued = 0;
    // Drains every queued message but takes the result only from this transfer.
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
            result = message->data.result;
            done = true;
        }
    }
    curl_multi_remove_handle(multi.get(), handle);
    // A stop raised after a complete transfer still throws the body away.
    if (!done || result != CURLE_OK || received.tooLarge || stop.IsRaised())
        return false;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // FAILONERROR already fails statuses of 400 and above; this also refuses other replies, such
    // as 204.
    if (status != 200)
        return false;
    // `body` is written only here, so on every false return the caller's string is left as it was.
    body = std::move(received.bytes);
    return true;
}
