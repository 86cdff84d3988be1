/*
 * Sends one form to an OAuth token endpoint and turns the answer into a grant or a reason.
 * Exchange drives a single curl easy handle through a multi handle, so the wait can also wake on
 * the thread's stop descriptor. It collects the body through OnWrite into a size-bounded SBody.
 * RequestTokens maps the exchange's outcome to an ETokenReply, parses the body as JSON, reads
 * refusals through ReadRefusal and checks token shapes with IsTokenText. The body and the parsed
 * object are wiped on every path out, whether it succeeds or fails. ExpiryFromNow converts a
 * granted lifetime into an absolute expiry.
 */
#include "signin/TokenEndpoint.h"

#include "base/AsciiText.h"
#include "base/StringTable.h"
#include "mail/transport/StopSignal.h"
#include "signin/JsonObject.h"
#include "signin/SignInTexts.h"

#include <algorithm>
#include <ctime>
#include <curl/curl.h>
#include <memory>

namespace {

// Collects the answer body for OnWrite; limit is set from the settings' maxReplyBytes before the
// transfer starts.
struct SBody
{
    std::string bytes;
    std::size_t limit = 0;
    // Set once a chunk would pass the limit; Exchange then reports TooLarge whatever result curl
    // gives.
    bool tooLarge = false;
};

// curl write callback that accepts each chunk whole or refuses it whole. Returning a count other
// than size * count makes curl abort the transfer with a write error. With limit 1000 and 900
// bytes held, a 200-byte chunk gives 1100 > 1000, so it is refused and the 900 bytes stay until
// Exchange wipes them.
std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* body = static_cast<SBody*>(self);
    const std::size_t bytes = size * count;
    // An answer past its bound ends the transfer: nothing of it is kept.
    if (body->bytes.size() + bytes > body->limit) {
        body->tooLarge = true;
        return 0;
    }
    body->bytes.append(data, bytes);
    return bytes;
}

// These deleters release each curl object on every return from Exchange, the early failures
// included.
struct SEasyDeleter
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SMultiDeleter
{
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The outcome of the HTTP exchange itself.
enum class EExchange { Answered, TimedOut, TooLarge, Failed, Stopped };

// Runs one POST and reports how it ended; status and body are set only for Answered, failure only
// for Failed. The easy handle goes through a multi handle because curl_multi_poll can watch an
// extra descriptor, the thread's stop, beside curl's own sockets.
EExchange Exchange(const std::string& endpoint, const std::string& form,
                   const SOAuthSettings& settings, long& status, std::string& body,
                   std::string& failure)
{
    const std::unique_ptr<CURL, SEasyDeleter> easy(curl_easy_init());
    const std::unique_ptr<CURLM, SMultiDeleter> multi(curl_multi_init());
    std::unique_ptr<curl_slist, SListDeleter> headers(
        curl_slist_append(nullptr, "Accept: application/json"));
    if (!easy || !multi || !headers)
        return EExchange::Failed;
    SBody received;
    received.limit = settings.maxReplyBytes;
    CURL* handle = easy.get();
    bool ok = true;
    // Folds every setopt result into ok: after the first failure ok stays false, and the exchange
    // is never started.
    const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(handle, CURLOPT_URL, endpoint.c_str()));
    set(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https"));
    // A token endpoint answers where it is asked; a redirection would carry
    // the code or the refresh token elsewhere.
    set(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
    // With no path given, curl uses its built-in certificate store.
    if (!settings.certificateAuthorities.empty())
        set(curl_easy_setopt(handle, CURLOPT_CAINFO, settings.certificateAuthorities.c_str()));
    set(curl_easy_setopt(handle, CURLOPT_POST, 1L));
    set(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, form.c_str()));
    set(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(form.size())));
    set(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()));
    set(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(settings.maxReplyBytes)));
    set(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs));
    set(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, settings.requestTimeoutMs));
    set(curl_easy_setopt(handle, CURLOPT_USERAGENT, "Postlark/" POSTLARK_VERSION));
    set(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnWrite));
    set(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received));
    if (!ok || curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
        return EExchange::Failed;

    // The transfer runs in curl's own waits, which the thread's stop ends at
    // once.
    int running = 1;
    while (running > 0) {
        // A running count of zero means the transfer finished; a stop raised between waits ends
        // the loop before the next poll.
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK || running == 0 || IsStopRaised())
            break;
        curl_waitfd wake{};
        wake.fd = GetThreadStopDescriptor();
        wake.events = CURL_WAIT_POLLIN;
        // When the thread has a stop descriptor, it is polled with curl's sockets so a raised stop
        // wakes the wait at once; without one the poll still returns within 1000 ms, and
        // IsStopRaised is checked again.
        if (curl_multi_poll(multi.get(), wake.fd >= 0 ? &wake : nullptr, wake.fd >= 0 ? 1 : 0, 1000,
                            nullptr) != CURLM_OK)
            break;
    }
    CURLcode result = CURLE_OK;
    bool done = false;
    int queued = 0;
    // Drains every queued message; only the DONE message of this handle carries the transfer's
    // result.
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
            result = message->data.result;
            done = true;
        }
    }
    curl_multi_remove_handle(multi.get(), handle);
    // A stop outranks every other outcome, even a completed transfer, and nothing received is
    // kept.
    if (IsStopRaised()) {
        WipeText(received.bytes);
        return EExchange::Stopped;
    }
    // Either OnWrite refused a chunk, or curl refused a body whose announced length passed the
    // CURLOPT_MAXFILESIZE_LARGE bound.
    if (received.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        WipeText(received.bytes);
        return EExchange::TooLarge;
    }
    // Not done means the loop was left early by a multi or poll error; failure then stays empty,
    // so the caller's text carries no curl detail.
    if (!done || result != CURLE_OK) {
        WipeText(received.bytes);
        if (result == CURLE_OPERATION_TIMEDOUT)
            return EExchange::TimedOut;
        // curl's own words about the connection; nothing the server wrote.
        failure = done ? curl_easy_strerror(result) : "";
        return EExchange::Failed;
    }
    // Any HTTP status counts as answered here; RequestTokens judges it.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    body = std::move(received.bytes);
    return EExchange::Answered;
}

// The text of ours for an error code of RFC 6749 section 5.2; the provider's
// own description is never shown.
ETokenReply ReadRefusal(const CJsonObject& answer, std::string& error)
{
    // A missing or non-string error member reads as an empty name, which is taken as an unreadable
    // answer rather than a refusal.
    const std::string* code = answer.String("error");
    const std::string name = code == nullptr ? std::string() : *code;
    if (name == "invalid_grant") {
        error = SignInText(ESignInText::GrantRefused);
        return ETokenReply::GrantRefused;
    }
    if (name == "invalid_client" || name == "unauthorized_client") {
        error = SignInText(ESignInText::ClientRefused);
        return ETokenReply::Refused;
    }
    if (name == "invalid_scope") {
        error = SignInText(ESignInText::ScopeRefused);
        return ETokenReply::Refused;
    }
    if (name.empty()) {
        error = SignInText(ESignInText::ProviderAnswerUnreadable);
        return ETokenReply::Unavailable;
    }
    error = SignInText(ESignInText::ProviderRefused);
    return ETokenReply::Refused;
}

} // namespace

// Accepts only the bytes 0x21 to 0x7E, so a space, a control character or any non-ASCII byte
// rejects the token.
bool IsTokenText(std::string_view token)
{
    if (token.empty() || token.size() > 16384)
        return false;
    for (const char c : token) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F)
            return false;
    }
    return true;
}

ETokenReply RequestTokens(const std::string& endpoint, const std::string& form,
                          const SOAuthSettings& settings, STokenGrant& grant, std::string& error)
{
    // Cleared first, so every failing return leaves an empty grant with expiresIn at -1.
    grant = {};
    long status = 0;
    std::string body;
    std::string failure;
    switch (Exchange(endpoint, form, settings, status, body, failure)) {
    case EExchange::Answered: break;
    case EExchange::Stopped: error.clear(); return ETokenReply::Stopped;
    case EExchange::TimedOut:
        error = CStringTable::Format(SignInText(ESignInText::ProviderTimedOut),
                                     std::to_string((settings.requestTimeoutMs + 999) / 1000), {});
        return ETokenReply::Unavailable;
    case EExchange::TooLarge:
        error = SignInText(ESignInText::ProviderAnswerTooLong);
        return ETokenReply::Unavailable;
    case EExchange::Failed:
        error = CStringTable::Format(SignInText(ESignInText::ProviderUnreachable), failure, {});
        return ETokenReply::Unavailable;
    }
    CJsonObject answer;
    const bool readable = answer.Read(body);
    // The raw body is wiped as soon as it is parsed; only the parsed object remains, and each
    // return below wipes it.
    WipeText(body);
    // RFC 6749 section 5.2: an error is 400 (401 for a client that failed
    // to authenticate), with its code in the object.
    if ((status == 400 || status == 401) && readable) {
        const ETokenReply refusal = ReadRefusal(answer, error);
        answer.Wipe();
        return refusal;
    }
    if (status != 200) {
        answer.Wipe();
        error = CStringTable::Format(SignInText(ESignInText::ProviderServerError),
                                     std::to_string(status), {});
        return ETokenReply::Unavailable;
    }
    // Members are looked up only in a parsed object. An absent token_type is accepted, and an
    // absent refresh_token leaves the grant's refresh token empty.
    const std::string* access = readable ? answer.String("access_token") : nullptr;
    const std::string* type = readable ? answer.String("token_type") : nullptr;
    const std::string* refresh = readable ? answer.String("refresh_token") : nullptr;
    // Only bearer tokens go into XOAUTH2 and OAUTHBEARER (RFC 6750).
    if (access == nullptr || !IsTokenText(*access) ||
        (type != nullptr && !EqualsNoCase(*type, "bearer")) ||
        (refresh != nullptr && !IsTokenText(*refresh))) {
        answer.Wipe();
        error = SignInText(ESignInText::ProviderAnswerUnreadable);
        return ETokenReply::Unavailable;
    }
    grant.accessToken = CSecret(*access);
    if (refresh != nullptr)
        grant.refreshToken = CSecret(*refresh);
    // The grant's expiresIn stays -1 unless one of the two forms below is read.
    long long lifetime = 0;
    // RFC 6749 makes it a number; some providers send it as a string.
    const std::string* lifetimeText = answer.String("expires_in");
    // A JSON number is taken as it is. Otherwise only a string of one to nine digits is converted,
    // which keeps std::stoll at most 999999999. Anything else leaves expiresIn at -1.
    if (answer.WholeNumber("expires_in", lifetime))
        grant.expiresIn = lifetime;
    else if (lifetimeText != nullptr && !lifetimeText->empty() && lifetimeText->size() <= 9 &&
             lifetimeText->find_first_not_of("0123456789") == std::string::npos)
        grant.expiresIn = std::stoll(*lifetimeText);
    answer.Wipe();
    error.clear();
    return ETokenReply::Granted;
}

// A negative value means unknown and gives 0. Otherwise the lifetime is capped at 366 days and
// added to the current time, and the sum is clamped to 1 through UINT32_MAX. For example,
// expiresIn 3600 gives now + 3600, and expiresIn 0 gives now itself.
std::uint32_t ExpiryFromNow(long long expiresIn)
{
    if (expiresIn < 0)
        return 0;
    const long long now = static_cast<long long>(std::time(nullptr));
    const long long expiry = now + std::min<long long>(expiresIn, 366LL * 24 * 3600);
    return static_cast<std::uint32_t>(std::clamp<long long>(expiry, 1, UINT32_MAX));
}
