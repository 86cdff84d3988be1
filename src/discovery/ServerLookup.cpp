/*
 * Runs a server lookup on a detached thread and hands its answer to a callback. Start cancels any
 * earlier lookup, parses the address and makes a shared CState that it gives the thread. The
 * thread runs Run and calls `done` under the mutex unless Cancel has marked the state. Run asks
 * the provider table, then the two autoconfig addresses, then DNS SRV, and returns the first
 * server found.
 */
#include "discovery/ServerLookup.h"

#include "discovery/AutoconfigDocument.h"
#include "discovery/HttpsFetch.h"
#include "discovery/LookupStop.h"
#include "discovery/ProviderTable.h"
#include "discovery/SrvLookup.h"

#include <mutex>
#include <system_error>
#include <thread>

// Shared by the owner and the lookup's thread; freed by whichever lets go
// last. The mutex makes "cancelled" and "answer delivered" exclude each
// other, so that no answer comes after Cancel has returned.
struct CServerLookup::CState
{
    CLookupStop stop;
    std::mutex mutex;
    bool cancelled = false; // guarded by mutex
    FDone done;
};

CServerLookup::CServerLookup(SLookupSettings settings)
    : m_settings(std::move(settings))
{}

CServerLookup::~CServerLookup()
{
    Cancel();
}

void CServerLookup::Cancel()
{
    // Cancel with no lookup running does nothing, so it can be called twice, and from the
    // destructor.
    if (!m_state)
        return;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->cancelled = true;
    }
    // Raised after the flag is set, so the thread's network waits end at once. The thread frees
    // the state when it returns.
    m_state->stop.Raise();
    m_state.reset();
}

bool CServerLookup::Start(const std::string& text, FDone done)
{
    Cancel();
    const std::optional<SEmailAddress> address = ParseEmailAddress(text);
    if (!address)
        return false;
    auto state = std::make_shared<CState>();
    state->done = std::move(done);
    try {
        // The address and settings are copied into the thread, which also holds the state, so it
        // does not depend on this object living.
        std::thread([state, address = *address, settings = m_settings] {
            const std::optional<SFoundServer> found = Run(address, settings, state->stop);
            // `done` runs on the lookup's own thread with the mutex held. A Cancel that comes
            // meanwhile waits until `done` returns.
            std::lock_guard<std::mutex> lock(state->mutex);
            if (!state->cancelled && state->done)
                state->done(found);
        }).detach();
    } catch (const std::system_error&) {
        // When no thread could be made, m_state stays empty, as Cancel left it, and no answer will
        // come.
        return false;
    }
    m_state = std::move(state);
    return true;
}

std::optional<SFoundServer> CServerLookup::Run(const SEmailAddress& address,
                                               const SLookupSettings& settings,
                                               const CLookupStop& stop)
{
    if (settings.useProviders) {
        if (std::optional<SFoundServer> found = FindProvider(address))
            return found;
    }
    if (settings.useAutoconfig) {
        // The provider's own host first, then the domain's well-known place.
        const std::string urls[] = {
            "https://autoconfig." + address.domain + "/mail/config-v1.1.xml",
            "https://" + address.domain + "/.well-known/autoconfig/mail/config-v1.1.xml",
        };
        for (const std::string& url : urls) {
            if (stop.IsRaised())
                return std::nullopt;
            std::string document;
            // A failed fetch, whatever the cause, only moves on to the next address.
            if (!FetchHttpsDocument(url, settings, stop, document))
                continue;
            const std::vector<SFoundServer> servers = ReadAutoconfigDocument(document, address);
            if (!servers.empty())
                return servers.front();
        }
    }
    if (settings.useDnsSrv && !stop.IsRaised()) {
        const std::vector<SFoundServer> servers = FindServersBySrv(address, settings, stop);
        // A stop raised during the SRV lookup throws its result away.
        if (!servers.empty() && !stop.IsRaised())
            return servers.front();
    }
    return std::nullopt;
}
