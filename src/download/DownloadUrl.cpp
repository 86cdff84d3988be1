#include "download/DownloadUrl.h"

#include <curl/curl.h>
#include <memory>

namespace {

struct CUrlDeleter
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CUrlHandle = std::unique_ptr<CURLU, CUrlDeleter>;

// One part of a parsed address, or empty when it has none.
std::string Part(CURLU* url, CURLUPart part)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr)
        return {};
    std::string result(text);
    curl_free(text);
    return result;
}

// Parses an absolute address of any scheme; null when it is not one. No
// scheme is guessed, so a bare path or host name fails here.
CUrlHandle ParseAny(const std::string& url)
{
    CUrlHandle handle(curl_url());
    if (!handle)
        return nullptr;
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK)
        return nullptr;
    return handle;
}

std::string WithoutUserInfo(CURLU* url)
{
    curl_url_set(url, CURLUPART_USER, nullptr, 0);
    curl_url_set(url, CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(url, CURLUPART_OPTIONS, nullptr, 0);
    return Part(url, CURLUPART_URL);
}

std::string LastSegmentOfHandle(CURLU* url)
{
    const std::string path = Part(url, CURLUPART_PATH);
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool CDownloadUrl::IsAllowedScheme(const std::string& scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ftp";
}

const char* CDownloadUrl::AllowedSchemes()
{
    return "http,https,ftp";
}

bool CDownloadUrl::Parse(const std::string& url, CDownloadUrl& out)
{
    out = CDownloadUrl();
    for (const unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f)
            return false;
    }
    // An empty authority ("http:///etc/passwd") is refused, although curl
    // would read the first path segment as the host.
    const std::size_t authority = url.find("://");
    if (authority == std::string::npos || url.compare(authority + 3, 1, "/") == 0)
        return false;
    CUrlHandle handle = ParseAny(url);
    if (!handle)
        return false;
    // curl gives the scheme in lower case.
    const std::string scheme = Part(handle.get(), CURLUPART_SCHEME);
    if (!IsAllowedScheme(scheme) || Part(handle.get(), CURLUPART_HOST).empty())
        return false;
    out.m_strFull = url;
    out.m_strScheme = scheme;
    out.m_strLastSegment = LastSegmentOfHandle(handle.get());
    out.m_strDisplay = WithoutUserInfo(handle.get());
    return true;
}

std::string CDownloadUrl::DisplayForm(const std::string& url)
{
    CUrlHandle handle = ParseAny(url);
    return handle ? WithoutUserInfo(handle.get()) : std::string();
}

std::string CDownloadUrl::LastSegmentOf(const std::string& url)
{
    CUrlHandle handle = ParseAny(url);
    return handle ? LastSegmentOfHandle(handle.get()) : std::string();
}
