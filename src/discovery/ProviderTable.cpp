/*
 * Holds a fixed table from mail domain to IMAP host. FindProvider scans it in order and builds a
 * server from the first entry whose domain equals the address's domain. The result uses IMAP,
 * SSL/TLS, port 993 and the whole address as the user name.
 */
#include "discovery/ProviderTable.h"

#include <string_view>

namespace {

// One row of the table. Both views point at string literals, so the table needs no storage of its
// own and can be constexpr.
struct SProvider
{
    std::string_view domain;
    std::string_view host;
};

// IMAP over TLS (RFC 8314) on 993 for every one of them; where a provider
// serves some countries from another host, that host is named.
constexpr SProvider kProviders[] = {
    // Gmail
    {"gmail.com", "imap.gmail.com"},
    {"googlemail.com", "imap.gmail.com"},
    // Outlook.com and Microsoft 365
    {"outlook.com", "outlook.office365.com"},
    {"hotmail.com", "outlook.office365.com"},
    {"live.com", "outlook.office365.com"},
    {"msn.com", "outlook.office365.com"},
    {"passport.com", "outlook.office365.com"},
    {"outlook.de", "outlook.office365.com"},
    {"outlook.fr", "outlook.office365.com"},
    {"hotmail.co.uk", "outlook.office365.com"},
    {"hotmail.de", "outlook.office365.com"},
    {"hotmail.fr", "outlook.office365.com"},
    {"hotmail.it", "outlook.office365.com"},
    {"live.co.uk", "outlook.office365.com"},
    {"live.de", "outlook.office365.com"},
    {"live.fr", "outlook.office365.com"},
    // Yahoo and AOL
    {"yahoo.com", "imap.mail.yahoo.com"},
    {"ymail.com", "imap.mail.yahoo.com"},
    {"rocketmail.com", "imap.mail.yahoo.com"},
    {"yahoo.co.uk", "imap.mail.yahoo.com"},
    {"yahoo.de", "imap.mail.yahoo.com"},
    {"yahoo.fr", "imap.mail.yahoo.com"},
    {"aol.com", "imap.aol.com"},
    {"aim.com", "imap.aol.com"},
    // iCloud
    {"icloud.com", "imap.mail.me.com"},
    {"me.com", "imap.mail.me.com"},
    {"mac.com", "imap.mail.me.com"},
    // Fastmail
    {"fastmail.com", "imap.fastmail.com"},
    {"fastmail.fm", "imap.fastmail.com"},
    // QQ
    {"qq.com", "imap.qq.com"},
    {"vip.qq.com", "imap.qq.com"},
    {"foxmail.com", "imap.qq.com"},
    // NetEase: 163, 126, yeah.net
    {"163.com", "imap.163.com"},
    {"vip.163.com", "imap.vip.163.com"},
    {"126.com", "imap.126.com"},
    {"yeah.net", "imap.yeah.net"},
    // Sina, Sohu, Aliyun, China Mobile
    {"sina.com", "imap.sina.com"},
    {"sina.cn", "imap.sina.com"},
    {"sohu.com", "imap.sohu.com"},
    {"aliyun.com", "imap.aliyun.com"},
    {"139.com", "imap.139.com"},
    // GMX and WEB.DE
    {"gmx.de", "imap.gmx.net"},
    {"gmx.net", "imap.gmx.net"},
    {"gmx.at", "imap.gmx.net"},
    {"gmx.ch", "imap.gmx.net"},
    {"gmx.com", "imap.gmx.com"},
    {"gmx.us", "imap.gmx.com"},
    {"gmx.co.uk", "imap.gmx.com"},
    {"web.de", "imap.web.de"},
    // Zoho
    {"zoho.com", "imap.zoho.com"},
    {"zohomail.com", "imap.zoho.com"},
    {"zoho.eu", "imap.zoho.eu"},
    // Yandex and Mail.ru
    {"yandex.ru", "imap.yandex.com"},
    {"yandex.com", "imap.yandex.com"},
    {"ya.ru", "imap.yandex.com"},
    {"mail.ru", "imap.mail.ru"},
    {"inbox.ru", "imap.mail.ru"},
    {"list.ru", "imap.mail.ru"},
    {"bk.ru", "imap.mail.ru"},
    // Others with many users
    {"t-online.de", "secureimap.t-online.de"},
    {"comcast.net", "imap.comcast.net"},
};

} // namespace

// A linear scan of the table by exact compare. A subdomain of a listed domain finds nothing unless
// it has a row of its own, and a domain listed twice would take its first host.
std::optional<SFoundServer> FindProvider(const SEmailAddress& address)
{
    for (const SProvider& provider : kProviders) {
        if (provider.domain != address.domain)
            continue;
        SFoundServer server;
        server.protocol = SFoundServer::EProtocol::Imap;
        server.security = SFoundServer::ESecurity::SslTls;
        // The host is copied into an owned string, so the result does not depend on the table's
        // storage.
        server.host = std::string(provider.host);
        server.port = 993;
        // The user name is always the whole address; the table has no column for it.
        server.user = address.Full();
        server.source = SFoundServer::ESource::Provider;
        return server;
    }
    return std::nullopt;
}
