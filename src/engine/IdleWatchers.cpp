/*
 * Keeps one idle watcher per watchable account, all sharing one stop signal that Start makes and
 * Stop raises. Start stops the running set, builds and starts the new watchers outside the lock,
 * then publishes them under the mutex with the signal and the accounts they came from. Stop takes
 * them out under the lock and joins them after releasing it. Covers, the check notes and
 * IdlingAliases find watchers by alias under the same mutex, and Matches compares a settings list
 * with the stored accounts.
 */
#include "engine/IdleWatchers.h"

#include "mail/transport/StopSignal.h"
#include "settings/Accounts.h"

#include <algorithm>

namespace {

std::vector<CAccount> WatchableAccounts(const CAccounts& accounts)
{
    std::vector<CAccount> watchable;
    for (int i = 0; i < accounts.GetCount(); ++i) {
        const CAccount& account = *accounts.GetAt(i);
        if (CIdleWatchers::IsWatchable(account))
            watchable.push_back(account);
    }
    return watchable;
}

// Every setting that changes what a login sends or where it goes; the alias too, since checks find
// their watcher by alias.
bool SameConnection(const CAccount& a, const CAccount& b)
{
    return a.GetAlias() == b.GetAlias() && a.GetServer() == b.GetServer() &&
           a.GetPort() == b.GetPort() && a.GetUser() == b.GetUser() &&
           a.GetPassword() == b.GetPassword() && a.GetKeyringId() == b.GetKeyringId() &&
           a.GetSecurity() == b.GetSecurity();
}

} // namespace

CIdleWatchers::CIdleWatchers(CIdleWatcher::CNewMailHandler onNewMail)
    : m_onNewMail(std::move(onNewMail))
{}

CIdleWatchers::~CIdleWatchers()
{
    Stop();
}

bool CIdleWatchers::IsWatchable(const CAccount& account)
{
    // A damaged security setting must not be guessed at (it could send the
    // password in the clear), and an unreadable password is not sent.
    return account.GetProtocol() == CAccount::ProtocolImap &&
           CAccount::IsKnownSecurity(account.GetSecurity()) && !account.IsPasswordUnreadable();
}

void CIdleWatchers::Start(const CAccounts& accounts, const SIdleTiming& timing)
{
    // The old threads are joined before new ones for the same accounts connect, so one account
    // never holds two idle connections.
    Stop();
    auto stop = std::make_unique<CStopSignal>();
    // Without its descriptor a watcher could not be woken for a stop.
    if (!stop->IsUsable())
        return;
    std::vector<CAccount> watchable = WatchableAccounts(accounts);
    std::vector<std::unique_ptr<CIdleWatcher>> watchers;
    for (const CAccount& account : watchable)
        watchers.push_back(std::make_unique<CIdleWatcher>(account, timing, *stop, m_onNewMail));
    for (auto& watcher : watchers)
        watcher->Start();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = std::move(stop);
    m_watchers = std::move(watchers);
    m_accounts = std::move(watchable);
}

void CIdleWatchers::Stop()
{
    std::unique_ptr<CStopSignal> stop;
    std::vector<std::unique_ptr<CIdleWatcher>> watchers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taking both out under the lock makes IsRunning false at once, and Covers finds no
        // watcher while the joins proceed.
        stop = std::move(m_stop);
        watchers = std::move(m_watchers);
        m_accounts.clear();
    }
    // Nothing was started (or Start gave up on an unusable signal), so repeated calls, such as the
    // destructor's after an earlier Stop, do nothing.
    if (!stop)
        return;
    // Joined outside the lock: a check that asks Covers meanwhile gets an answer.
    stop->Raise();
    // The watchers hold the signal by reference, so they are destroyed here, before `stop` goes
    // out of scope.
    watchers.clear(); // each joins its thread
}

bool CIdleWatchers::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stop != nullptr;
}

bool CIdleWatchers::Matches(const CAccounts& accounts) const
{
    const std::vector<CAccount> watchable = WatchableAccounts(accounts);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The two-range form gives false when the counts differ; an empty list matches an empty set.
    return std::equal(watchable.begin(), watchable.end(), m_accounts.begin(), m_accounts.end(),
                      SameConnection);
}

bool CIdleWatchers::Covers(const std::string& alias) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& watcher : m_watchers)
        if (watcher->GetAlias() == alias)
            return watcher->CoversMailbox();
    return false;
}

void CIdleWatchers::NoteCheckStarted(const std::string& alias)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& watcher : m_watchers)
        if (watcher->GetAlias() == alias)
            watcher->NoteCheckStarted();
}

void CIdleWatchers::NoteCheckEnded(const std::string& alias, const CAccountOutcome& outcome)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& watcher : m_watchers)
        if (watcher->GetAlias() == alias)
            watcher->NoteCheckEnded(outcome.Ok(), outcome.newCount);
}

std::vector<std::string> CIdleWatchers::IdlingAliases() const
{
    std::vector<std::string> aliases;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& watcher : m_watchers)
        if (watcher->IsIdling())
            aliases.push_back(watcher->GetAlias());
    return aliases;
}
