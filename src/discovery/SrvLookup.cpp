#include "discovery/SrvLookup.h"

#include "base/AsciiText.h"
#include "discovery/LookupStop.h"

#include <algorithm>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

namespace {

// "a.b.c.d:port" into an IPv4 socket address.
bool ParseNameServer(const std::string& text, sockaddr_in& address)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int number = std::stoi(port);
    if (number < 1 || number > 65535)
        return false;
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(number));
    return inet_pton(AF_INET, text.substr(0, colon).c_str(), &address.sin_addr) == 1;
}

} // namespace

std::vector<SSrvRecord> QuerySrvRecords(const std::string& name, const SLookupSettings& settings)
{
    // A resolver state of this call's own: several lookups may run at once.
    struct __res_state state = {};
    if (res_ninit(&state) != 0)
        return {};
    state.retrans = settings.dnsTimeoutSeconds;
    state.retry = settings.dnsAttempts;
    if (!settings.nameServer.empty()) {
        sockaddr_in server{};
        if (!ParseNameServer(settings.nameServer, server)) {
            res_nclose(&state);
            return {};
        }
        state.nsaddr_list[0] = server;
        state.nscount = 1;
    }
    unsigned char answer[NS_PACKETSZ * 8];
    const int length = res_nquery(&state, name.c_str(), ns_c_in, ns_t_srv, answer,
                                  static_cast<int>(sizeof answer));
    res_nclose(&state);
    if (length < 0)
        return {};

    // The answer came over the network: every length in it is checked by
    // the parser, and a record that does not parse is passed over.
    ns_msg message;
    if (ns_initparse(answer, std::min(length, static_cast<int>(sizeof answer)), &message) < 0)
        return {};
    std::vector<SSrvRecord> records;
    for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i) {
        ns_rr record;
        if (ns_parserr(&message, ns_s_an, i, &record) < 0)
            continue;
        if (ns_rr_type(record) != ns_t_srv || ns_rr_class(record) != ns_c_in ||
            ns_rr_rdlen(record) < 7)
            continue;
        const unsigned char* data = ns_rr_rdata(record);
        SSrvRecord srv;
        srv.priority = static_cast<int>(ns_get16(data));
        srv.weight = static_cast<int>(ns_get16(data + 2));
        srv.port = static_cast<int>(ns_get16(data + 4));
        char target[NS_MAXDNAME];
        if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 6, target,
                      static_cast<int>(sizeof target)) < 0)
            continue;
        // The root, written ".", is the target that says "not here".
        srv.target = std::string_view(target) == "." ? std::string() : ToLowerAscii(target);
        records.push_back(std::move(srv));
    }
    std::stable_sort(records.begin(), records.end(), [](const SSrvRecord& a, const SSrvRecord& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
    });
    return records;
}

std::vector<SFoundServer> FindServersBySrv(const SEmailAddress& address,
                                           const SLookupSettings& settings, const CLookupStop& stop)
{
    struct SService
    {
        const char* prefix;
        SFoundServer::EProtocol protocol;
        SFoundServer::ESecurity security;
    };
    // RFC 6186, section 3.2, and RFC 8314, section 5.1: TLS from the first
    // byte is preferred to STARTTLS; IMAP is preferred to POP3.
    constexpr SService kServices[] = {
        {"_imaps._tcp.", SFoundServer::EProtocol::Imap, SFoundServer::ESecurity::SslTls},
        {"_imap._tcp.", SFoundServer::EProtocol::Imap, SFoundServer::ESecurity::StartTls},
        {"_pop3s._tcp.", SFoundServer::EProtocol::Pop3, SFoundServer::ESecurity::SslTls},
        {"_pop3._tcp.", SFoundServer::EProtocol::Pop3, SFoundServer::ESecurity::StartTls},
    };
    std::vector<SFoundServer> servers;
    for (const SService& service : kServices) {
        if (stop.IsRaised())
            return {};
        for (const SSrvRecord& record :
             QuerySrvRecords(service.prefix + address.domain, settings)) {
            // RFC 6186, section 3.4: a target of "." says the service is
            // not offered; a port or target that cannot be is passed over.
            if (record.target.empty() || !IsHostName(record.target) || record.port < 1 ||
                record.port > 65535)
                continue;
            SFoundServer server;
            server.protocol = service.protocol;
            server.security = service.security;
            server.host = record.target;
            server.port = record.port;
            server.user = address.Full();
            server.source = SFoundServer::ESource::DnsSrv;
            servers.push_back(std::move(server));
        }
    }
    return servers;
}
