#pragma once

#include "discovery/EmailAddress.h"
#include "discovery/FoundServer.h"
#include "discovery/LookupSettings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class CLookupStop;

// Finds the incoming mail server of an e-mail address, the way a new user
// expects a mail program to: the built-in table of large providers, then
// the provider's autoconfig document over HTTPS
// (https://autoconfig.DOMAIN/mail/config-v1.1.xml, then
// https://DOMAIN/.well-known/autoconfig/mail/config-v1.1.xml), then the
// domain's SRV records (RFC 6186). The first way that finds a server
// decides; within it IMAP comes before POP3 and SSL/TLS before STARTTLS, and
// nothing is proposed in plain text.
//
// Start runs the lookup on a thread of its own, so the dialog that asks
// never waits; Cancel (or the object's end) drops it at once: its network
// waits end, the rest of its steps are skipped, and its answer is never
// delivered. A name query already sent ends within its own time-out on the
// lookup's thread, which shares nothing but the lookup's state with its
// owner and frees it when it ends.
//
// Made, started and cancelled on one thread (the dialog's).
class CServerLookup
{
public:
    // The answer: the server found, or nothing.
    using FDone = std::function<void(const std::optional<SFoundServer>& server)>;

    explicit CServerLookup(SLookupSettings settings = {});
    ~CServerLookup();
    CServerLookup(const CServerLookup&) = delete;
    CServerLookup& operator=(const CServerLookup&) = delete;

    // Cancels a lookup that runs, then starts looking up `address`; `done`
    // runs once on the lookup's thread with the answer, unless the lookup is
    // cancelled first (and never after Cancel has returned). False, and
    // nothing started, when `address` is no address.
    bool Start(const std::string& address, FDone done);
    void Cancel();

    // The whole lookup on the calling thread: what Start's thread runs.
    static std::optional<SFoundServer>
    Run(const SEmailAddress& address, const SLookupSettings& settings, const CLookupStop& stop);

private:
    struct CState;

    SLookupSettings m_settings;
    std::shared_ptr<CState> m_state; // the running lookup's, or null
};
