/*
 * Stands in for a browser in the sign-in tests. Open records the address and starts one thread
 * that runs Walk. Walk reads the loopback port from the redirect_uri, sends the stray requests
 * there, may hold a silent connection open, then follows the address with libcurl. It stores the
 * page, status and stray statuses under m_mutex, runs `after`, and only then sets m_isDone and
 * notifies m_done, so WaitUntilDone returns after `after` has finished. The getters copy their
 * field under the same mutex.
 */
#include "TestBrowser.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// This is the libcurl write callback. A chunk is added whole while the text is under 1 << 20
// bytes, so about 1 MiB is kept. Every chunk is still reported as taken, because a smaller return
// makes libcurl abort the transfer.
std::size_t Keep(char* data, std::size_t size, std::size_t count, void* page)
{
    auto* text = static_cast<std::string*>(page);
    if (text->size() < (1 << 20))
        text->append(data, size * count);
    return size * count;
}

// One GET, following redirections over http and https; the status of the
// last answer (0 when none came) and its body.
long Get(const std::string& address, const std::string& authorities, std::string& page)
{
    CURL* easy = curl_easy_init();
    if (easy == nullptr)
        return 0;
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_CAINFO, authorities.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Keep);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &page);
    long status = 0;
    // A failed transfer (refused, timed out, rejected certificate, more than five redirections)
    // leaves the status at 0.
    if (curl_easy_perform(easy) == CURLE_OK)
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    return status;
}

} // namespace

CTestBrowser::CTestBrowser(std::string certificateAuthorities)
    : m_authorities(std::move(certificateAuthorities))
{}

CTestBrowser::~CTestBrowser()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CTestBrowser::Open(const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counted before the check below, so a refused second Open still shows in OpenCount and
    // OpenedAddress.
    ++m_opened;
    m_address = address;
    if (m_thread.joinable())
        return false; // one sign-in per browser
    // The destructor joins this thread, so the captured `this` outlives the walk.
    m_thread = std::thread([this, address] { Walk(address); });
    return true;
}

void CTestBrowser::Walk(const std::string& address)
{
    // The loopback port, from the redirect_uri in the address; 0 when it
    // has none (the address goes to the server all the same).
    const std::string key = "redirect_uri=http%3A%2F%2F127.0.0.1%3A";
    const std::size_t at = address.find(key);
    unsigned long number = 0;
    for (std::size_t i = at == std::string::npos ? address.size() : at + key.size();
         i < address.size() && address[i] >= '0' && address[i] <= '9' && number < 65536; ++i)
        number = number * 10 + static_cast<unsigned long>(address[i] - '0');
    const std::string port = std::to_string(number);
    std::vector<long> strays;
    for (const std::string& stray : straysFirst) {
        std::string ignored;
        strays.push_back(Get("http://127.0.0.1:" + port + stray, m_authorities, ignored));
    }
    int silent = -1;
    if (silentConnectionFirst) {
        silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(static_cast<std::uint16_t>(number));
        if (silent >= 0 &&
            connect(silent, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            close(silent);
            silent = -1;
        }
    }
    std::string page;
    // The silent connection, when made, is still open while this request runs.
    const long status = Get(address, m_authorities, page);
    if (silent >= 0)
        close(silent);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_page = page;
        m_status = status;
        m_strayStatuses = strays;
    }
    // `after` runs outside the lock, so it may call the getters without deadlocking.
    if (after)
        after();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_isDone = true;
    }
    m_done.notify_all();
}

bool CTestBrowser::WaitUntilDone()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // False when 60 s pass first; the predicate also covers a walk that finished before the wait
    // began.
    return m_done.wait_for(lock, std::chrono::seconds(60), [this] { return m_isDone; });
}

std::string CTestBrowser::OpenedAddress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_address;
}

std::string CTestBrowser::LastPage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_page;
}

long CTestBrowser::LastStatus() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

std::vector<long> CTestBrowser::StrayStatuses() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strayStatuses;
}

int CTestBrowser::OpenCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opened;
}
