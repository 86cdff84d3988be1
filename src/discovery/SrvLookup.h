#pragma once

#include "discovery/EmailAddress.h"
#include "discovery/FoundServer.h"
#include "discovery/LookupSettings.h"

#include <string>
#include <vector>

class CLookupStop;

// One SRV record (RFC 2782).
struct SSrvRecord
{
    int priority = 0;
    int weight = 0;
    int port = 0;
    std::string target; // empty for ".": the service is not offered there

    bool operator==(const SSrvRecord&) const = default;
};

// The SRV records of `name` from the system's resolver (or the name server
// of the settings), in the order they are to be tried: the lowest priority
// first, and of one priority the heaviest first (RFC 2782 picks among those
// by chance in proportion to their weights; the heaviest is the one most
// clients reach). Empty when there are none or the query failed. Blocks for
// at most the settings' DNS time-out times its attempts.
std::vector<SSrvRecord> QuerySrvRecords(const std::string& name, const SLookupSettings& settings);

// The incoming servers the domain of `address` names in its SRV records
// (RFC 6186, section 3.2): _imaps._tcp, _imap._tcp, _pop3s._tcp and
// _pop3._tcp, asked in that order, which is the order of preference (IMAP
// before POP3, TLS before STARTTLS). A server of _imap or _pop3 is taken with
// STARTTLS, never in plain text. The user name is the address. The stop ends
// the lookup between its queries.
std::vector<SFoundServer> FindServersBySrv(const SEmailAddress& address,
                                           const SLookupSettings& settings,
                                           const CLookupStop& stop);
