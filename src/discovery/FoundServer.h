#pragma once

#include <string>

// The incoming mail server that a lookup found for an e-mail address: what
// the account dialog fills in for the user, who may change all of it.
//
// Never plain text: a server found only without TLS is not proposed.
struct SFoundServer
{
    enum class EProtocol { Imap, Pop3 };
    enum class ESecurity { SslTls, StartTls };
    // Where it was found.
    enum class ESource {
        Provider,   // the built-in table of large providers
        Autoconfig, // the provider's own autoconfig document, over HTTPS
        DnsSrv,     // the domain's SRV records (RFC 6186)
    };

    EProtocol protocol = EProtocol::Imap;
    ESecurity security = ESecurity::SslTls;
    std::string host;
    int port = 0;
    std::string user; // the user name to log in with, mostly the address
    ESource source = ESource::Provider;

    bool operator==(const SFoundServer&) const = default;
};
