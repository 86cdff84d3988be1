/*
 * Reads an autoconfig XML document into the incoming servers it offers. ReadAutoconfigDocument
 * walks clientConfig, then each emailProvider, then each incomingServer. ReadServer either turns
 * an incomingServer into an SFoundServer, with its placeholders expanded by Expand, or drops it.
 * The servers kept are then stably sorted by Rank.
 */
#include "discovery/AutoconfigDocument.h"

#include "base/AsciiText.h"
#include "discovery/XmlDocument.h"

#include <algorithm>
#include <optional>

namespace {

// The largest user name kept, in bytes after expansion and after the fall-back to the whole
// address.
constexpr std::size_t kMaxUser = 256;

// `text` with the placeholders of the format replaced: %EMAILADDRESS%,
// %EMAILLOCALPART%, %EMAILDOMAIN%.
std::string Expand(std::string text, const SEmailAddress& address)
{
    const std::pair<std::string_view, std::string> placeholders[] = {
        {"%EMAILADDRESS%", address.Full()},
        {"%EMAILLOCALPART%", address.localPart},
        {"%EMAILDOMAIN%", address.domain},
    };
    for (const auto& [placeholder, value] : placeholders) {
        // The search goes on after the inserted value, so a value that itself contains a
        // placeholder is not expanded again. Without that, the loop could run forever.
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + value.size()))
            text.replace(at, placeholder.size(), value);
    }
    return text;
}

// Whether one of the server's ways to sign in takes a password. A server
// that names none is taken to take one, as the format's readers do.
bool TakesPassword(const CXmlElement& server)
{
    const std::vector<const CXmlElement*> methods = server.Children("authentication");
    if (methods.empty())
        return true;
    return std::any_of(methods.begin(), methods.end(), [](const CXmlElement* method) {
        // After trimming, the compare is exact and case-sensitive, so "Plain" or
        // "PASSWORD-CLEARTEXT" does not count.
        const std::string name = TrimWhiteSpace(method->text);
        return name == "password-cleartext" || name == "password-encrypted" || name == "plain";
    });
}

std::optional<SFoundServer> ReadServer(const CXmlElement& server, const SEmailAddress& address)
{
    SFoundServer found;
    found.source = SFoundServer::ESource::Autoconfig;
    const std::optional<std::string> type = server.Attribute("type");
    // A missing attribute is an empty optional, which equals neither literal, so the server is
    // dropped.
    if (type == "imap")
        found.protocol = SFoundServer::EProtocol::Imap;
    else if (type == "pop3")
        found.protocol = SFoundServer::EProtocol::Pop3;
    else
        return std::nullopt;
    const std::string socketType = server.ChildText("socketType");
    if (socketType == "SSL")
        found.security = SFoundServer::ESecurity::SslTls;
    else if (socketType == "STARTTLS")
        found.security = SFoundServer::ESecurity::StartTls;
    else
        return std::nullopt; // "plain", or a type of no known meaning
    found.host = ToLowerAscii(Expand(server.ChildText("hostname"), address));
    if (!IsHostName(found.host))
        return std::nullopt;
    const std::string port = server.ChildText("port");
    // At most five digits, so stoi cannot overflow. "99999" passes here and fails the range test
    // below, "0" fails it too, and "00993" is taken as 993.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    found.port = std::stoi(port);
    if (found.port < 1 || found.port > 65535)
        return std::nullopt;
    found.user = Expand(server.ChildText("username"), address);
    // An empty or missing username falls back to the whole address.
    if (found.user.empty())
        found.user = address.Full();
    if (found.user.size() > kMaxUser ||
        std::any_of(found.user.begin(), found.user.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            // Only control bytes are refused; bytes of 0x80 and above, as in UTF-8, are kept.
            return byte < 0x20 || byte == 0x7f;
        }))
        return std::nullopt;
    if (!TakesPassword(server))
        return std::nullopt;
    return found;
}

int Rank(const SFoundServer& server)
{
    // IMAP with SSL/TLS ranks 0, IMAP with STARTTLS 1, POP3 with SSL/TLS 2, and POP3 with STARTTLS
    // 3.
    return (server.protocol == SFoundServer::EProtocol::Imap ? 0 : 2) +
           (server.security == SFoundServer::ESecurity::SslTls ? 0 : 1);
}

} // namespace

std::vector<SFoundServer> ReadAutoconfigDocument(std::string_view document,
                                                 const SEmailAddress& address)
{
    const std::optional<CXmlElement> root = ParseXmlDocument(document);
    // A document that does not parse and one with any other root element give the same empty
    // result.
    if (!root || root->name != "clientConfig")
        return {};
    std::vector<SFoundServer> servers;
    for (const CXmlElement* provider : root->Children("emailProvider")) {
        for (const CXmlElement* server : provider->Children("incomingServer")) {
            if (std::optional<SFoundServer> found = ReadServer(*server, address))
                servers.push_back(std::move(*found));
        }
    }
    // Stable, so servers of equal rank keep the document's order, across providers as well.
    std::stable_sort(
        servers.begin(), servers.end(),
        [](const SFoundServer& a, const SFoundServer& b) { return Rank(a) < Rank(b); });
    return servers;
}
