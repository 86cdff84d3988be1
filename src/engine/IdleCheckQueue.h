#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The accounts whose idle watchers saw new mail and that await the check
// it asks for: one entry per account however many EXISTS come, and checks
// that IDLE starts for one account at least `spacing` apart, so that a
// server flooding EXISTS gets a handful of checks, not one per burst.
//
// It also keeps the owner's wake-ups bounded: Add answers true (wake the
// owner) only when no wake-up is outstanding that comes in time for the
// account, so a flood of EXISTS makes one call to the owner's thread, not
// one per EXISTS.
//
// Add is called on the idle watchers' threads, AskIfWaiting on a check's
// thread; TakeDue and Clear on the owner's thread (the main thread of the
// tray program, the console's loop). A mutex guards the lot.
class CIdleCheckQueue
{
public:
    using Clock = std::chrono::steady_clock;

    // The least time between two checks that IDLE starts for one account.
    static constexpr std::chrono::milliseconds kDefaultSpacing{5000};

    explicit CIdleCheckQueue(std::chrono::milliseconds spacing = kDefaultSpacing);
    CIdleCheckQueue(const CIdleCheckQueue&) = delete;
    CIdleCheckQueue& operator=(const CIdleCheckQueue&) = delete;

    void SetSpacing(std::chrono::milliseconds spacing);

    // `alias` awaits a check (once, however often it is added). True when
    // the caller is to wake the owner: no wake-up was asked for since the
    // owner last looked, and the one it plans (see TakeDue) comes later
    // than the account is due.
    bool Add(const std::string& alias);
    // True, with a wake-up noted as outstanding, when an account waits: the
    // caller then wakes the owner (a check that ends hands the accounts
    // that came meanwhile back this way).
    bool AskIfWaiting();

    // The owner is awake: the accounts whose last check by IDLE began at
    // least the spacing before `now`, taken from the queue and noted as
    // checked at `now` (the owner starts their check at once). The others
    // stay; `wait` is then how long until the first of them is due (the
    // owner wakes itself then, and until then Add asks to wake it only for
    // an account due sooner), and zero when none stays.
    std::vector<std::string> TakeDue(Clock::time_point now, std::chrono::milliseconds& wait);
    // Forgets the waiting accounts and any wake-up; the spacing of checks
    // already made still holds.
    void Clear();
    bool IsEmpty() const;

private:
    mutable std::mutex m_mutex;
    std::chrono::milliseconds m_spacing;
    std::set<std::string> m_waiting;
    // When the last check that IDLE started for each account began.
    std::map<std::string, Clock::time_point> m_lastStart;
    // A wake-up asked for since the owner last looked, and the one the
    // owner plans (max: none).
    bool m_wakeAsked = false;
    Clock::time_point m_plannedWake = Clock::time_point::max();

    Clock::time_point DueAt(const std::string& alias) const;
};
