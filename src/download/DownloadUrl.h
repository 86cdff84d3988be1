#pragma once

#include <string>

// An address to download from, checked before anything is fetched. Mail
// names it, so it is hostile: it is only ever handed to the transfer library,
// never to a shell and never used as a path.
//
// Only absolute http, https and ftp addresses are accepted (the scheme in
// any case); file:, data:, javascript:, gopher:, bare paths and everything
// else are refused, as are addresses with spaces or control characters.
class CDownloadUrl
{
public:
    // False when `url` is refused; `out` is then left empty.
    static bool Parse(const std::string& url, CDownloadUrl& out);
    // Whether `scheme` (lower case) is one that downloads may use.
    static bool IsAllowedScheme(const std::string& scheme);
    // The schemes for the transfer library's protocol lists: "http,https,ftp".
    static const char* AllowedSchemes();

    // The address as given (user name and password included, for the transfer).
    const std::string& Full() const { return m_strFull; }
    // The address without user name and password: the only form that is
    // shown or stored.
    const std::string& Display() const { return m_strDisplay; }
    const std::string& Scheme() const { return m_strScheme; }
    // The last segment of the path, still percent-encoded; empty when the
    // path ends in "/" or is empty.
    const std::string& LastSegment() const { return m_strLastSegment; }

    // The display form of any address, or empty when it cannot be parsed.
    static std::string DisplayForm(const std::string& url);
    // The last path segment of any address (percent-encoded), or empty.
    static std::string LastSegmentOf(const std::string& url);

private:
    std::string m_strFull;
    std::string m_strDisplay;
    std::string m_strScheme;
    std::string m_strLastSegment;
};
