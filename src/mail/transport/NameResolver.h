#pragma once

#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

// One address a host resolved to, ready for connect().
struct CResolvedAddress
{
    int nFamily = 0;
    sockaddr_storage address{};
    socklen_t nLength = 0;
};

// Resolves the name strHost for nPort and socket type nType into the
// addresses to try, in order; false when the name does not resolve. May
// block for as long as it likes (a dead DNS server holds getaddrinfo for half
// a minute and more): it runs on a thread of its own, and nobody waits for
// it once its answer is no longer wanted.
using FResolveName = std::function<bool(const std::string& strHost, unsigned nPort, int nType,
                                        std::vector<CResolvedAddress>& arrAddresses)>;

// The system's resolver (getaddrinfo), IPv4 and IPv6 addresses only.
bool ResolveWithSystem(const std::string& strHost, unsigned nPort, int nType,
                       std::vector<CResolvedAddress>& arrAddresses);

// Replaces the resolver of every later lookup in the process; an empty
// function restores ResolveWithSystem. For tests (a resolver that never
// answers, or one that maps a name to loopback); safe from any thread.
void SetNameResolver(FResolveName fnResolve);

// A numeric IPv4 or IPv6 address needs no lookup: true and its one address,
// at once; false when strHost is not numeric.
bool ResolveNumeric(const std::string& strHost, unsigned nPort, int nType,
                    std::vector<CResolvedAddress>& arrAddresses);

// One lookup of a name on a detached helper thread. The waiting thread polls
// GetDescriptor() (readable once the answer is in) beside whatever else ends
// its wait, and simply drops the lookup when it gives up first: the helper
// thread shares only reference-counted state with it, so an answer that comes
// later is written where nobody reads it and freed with the last reference.
//
// Made and used by one thread (the socket's).
class CNameLookup
{
public:
    CNameLookup();
    ~CNameLookup();
    CNameLookup(const CNameLookup&) = delete;
    CNameLookup& operator=(const CNameLookup&) = delete;

    // Starts the resolver for strHost. False, with errno set, when no
    // descriptor or thread could be had.
    bool Start(const std::string& strHost, unsigned nPort, int nType);
    // Readable once the answer is in; -1 before Start.
    int GetDescriptor() const;
    // Whether the answer is in.
    bool IsAnswered() const;
    // Once answered: whether the name resolved, and its addresses.
    bool TakeAnswer(std::vector<CResolvedAddress>& arrAddresses);

private:
    struct CState;
    std::shared_ptr<CState> m_pState;
};
