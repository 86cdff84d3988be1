#pragma once

#include "engine/AccountOutcome.h"
#include "engine/IdleWatcher.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CAccounts;
class CStopSignal;

// The idle watchers of all IMAP accounts: one CIdleWatcher (and thread) per
// account that can be watched, all ended at once by one stop signal.
//
// Owned by the main thread (CCheckCycle), which alone starts and stops them.
// The check thread and the account threads ask and tell them about checks
// (Covers, NoteCheckStarted, NoteCheckEnded) meanwhile: a mutex guards the list.
class CIdleWatchers
{
public:
    explicit CIdleWatchers(CIdleWatcher::CNewMailHandler onNewMail);
    // Stops the watchers.
    ~CIdleWatchers();
    CIdleWatchers(const CIdleWatchers&) = delete;
    CIdleWatchers& operator=(const CIdleWatchers&) = delete;

    // Stops running watchers, then starts one for each account of `accounts`
    // read over IMAP whose settings allow a login (known security, readable
    // password). Returns at once; the watchers connect on their own threads.
    void Start(const CAccounts& accounts, const SIdleTiming& timing);
    // Raises the stop signal and joins every watcher: returns as soon as
    // their waits have woken, without a word to the servers.
    void Stop();
    bool IsRunning() const;
    // Whether `accounts` would give the watchers that run now (the same
    // aliases and connection settings, in order): a change elsewhere in the
    // preferences leaves the connections alone.
    bool Matches(const CAccounts& accounts) const;

    // Whether the mailbox of `alias` is watched so that a check at the
    // interval can pass it by (CIdleWatcher::CoversMailbox). Any thread.
    bool Covers(const std::string& alias) const;
    // A check of `alias` begins, and ends with `outcome` (see
    // CIdleWatcher::NoteCheckEnded). Any thread.
    void NoteCheckStarted(const std::string& alias);
    void NoteCheckEnded(const std::string& alias, const CAccountOutcome& outcome);
    // Aliases of the watchers that idle now. Any thread.
    std::vector<std::string> IdlingAliases() const;

    // Whether an account is one the watchers watch.
    static bool IsWatchable(const CAccount& account);

private:
    const CIdleWatcher::CNewMailHandler m_onNewMail;
    mutable std::mutex m_mutex; // guards the list and the signal pointer
    std::unique_ptr<CStopSignal> m_stop;
    std::vector<std::unique_ptr<CIdleWatcher>> m_watchers;
    // The accounts the running watchers were made from (for Matches).
    std::vector<CAccount> m_accounts;
};
