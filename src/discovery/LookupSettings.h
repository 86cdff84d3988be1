#pragma once

#include <cstddef>
#include <string>
#include <vector>

// How a server lookup goes about it: its bounds, and where tests point it
// instead of the Internet. The program uses the defaults.
struct SLookupSettings
{
    // Which ways to look, in this order; each one is asked only when those
    // before it found nothing.
    bool useProviders = true;
    bool useAutoconfig = true;
    bool useDnsSrv = true;

    // An autoconfig document: its largest size, how long the connection may
    // take to be made, and the whole fetch (each address).
    std::size_t maxDocumentBytes = 64 * 1024;
    long connectTimeoutMs = 5000;
    long fetchTimeoutMs = 10000;
    // Redirections followed, to HTTPS addresses only.
    long maxRedirects = 3;
    // A DNS query: the seconds before a query is sent again, and how often.
    int dnsTimeoutSeconds = 2;
    int dnsAttempts = 2;

    // For tests only; empty in the program.
    // The certificate authorities trusted for the documents instead of the
    // system's (a PEM file).
    std::string certificateAuthorities;
    // Where connections go instead of where the name leads, as curl's
    // CONNECT_TO takes it: "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT".
    std::vector<std::string> connectTo;
    // The name server asked instead of the system's: a numeric IPv4 address
    // and a port ("127.0.0.1:5353").
    std::string nameServer;
};
