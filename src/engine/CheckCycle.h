#pragma once

#include "engine/AccountCheck.h"
#include "engine/CheckSettings.h"
#include "engine/CheckState.h"
#include "engine/IdleCheckQueue.h"
#include "engine/IdleWatchers.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CAccount;
class CAccountReporter;
class CCycleHost;
class CStopSignal;

// What the runner of a check hears from its account checks while they run,
// each on the thread that checks the account; any may be empty.
struct CCheckHooks
{
    std::function<void(const CAccount&)> onStart; // just before the account's check begins
    FOnNewMail onNewMail;                         // as CheckAccount says
    // As the account's check has ended, with its outcome.
    std::function<void(const CAccount&, const CAccountOutcome&)> onEnd;
};

// Runs the account checks of one check: the accounts at `indexes` of
// settings.accounts (each valid, none twice), one thread per account when
// there are two or more, on the calling thread when there is one; `stop`
// stops them all (see CheckAccount). Gives their outcomes in the order of
// `indexes`.
std::vector<CAccountOutcome> RunAccountChecks(const CCheckSettings& settings,
                                              const std::vector<int>& indexes,
                                              CAccountReporter& reporter, const CStopSignal& stop,
                                              const CCheckHooks& hooks);

// The checker's state machine: when mailboxes are checked, the check thread,
// the new-mail count and the cycle's three timers. It reports its state and
// whether new mail waits for the mail client to its host; what the tray
// shows for them is the tray's business.
//
// While Sleeping, IMAP accounts whose server offers IDLE are watched by idle
// watchers (CIdleWatchers) as well as the interval: new mail there starts a
// check of that account at once, as its Check Now does, but at most one
// every few seconds (CIdleCheckQueue), and leaves the interval's timer
// alone, so that an account that gets mail often never holds up the checks
// of the others. The interval's checks pass an idling account by once its
// server has shown that IDLE reports mail and a check of it has completed
// since its connection began (CIdleWatcher::CoversMailbox). POP3 accounts,
// IMAP accounts without IDLE and those whose IDLE never reports keep the
// interval.
//
// Owned by the main thread, which calls every method here; the check thread
// it starts reads the settings, changes m_state and tells the host of state
// and timer changes. Idle watchers run on threads of their own and only ever
// add to the accounts that await a check (m_idleChecks) and start
// ECycleTimer::IdleCheck, whose tick comes to the main thread.
class CCheckCycle
{
public:
    // From a resume or a reconnect to the check it starts: the network needs
    // a moment to come up (Wi-Fi association, DHCP, a VPN).
    static constexpr std::chrono::milliseconds kWakeDelay{5000};

    // `host` runs the cycle's timers and hears of its state; `reporter`
    // takes what the account checks report.
    CCheckCycle(CCycleHost& host, CAccountReporter& reporter);
    // Stops a running check first.
    ~CCheckCycle();
    CCheckCycle(const CCheckCycle&) = delete;
    CCheckCycle& operator=(const CCheckCycle&) = delete;

    // The first state, from "Enter auto check when start" in `options` (as
    // the program read them at start-up): Sleeping with the auto-check timer
    // armed, or Stopped. No check runs at once. Before any check.
    void Start(const COptions& options);

    // Starts the check thread for `target` (-1: all accounts). False, and
    // nothing started, while a check is still running: that includes the span
    // between starting the thread and its switch to Checking.
    bool StartCheck(int target);
    // Raises the running check's stop and waits until its thread has ended.
    // Nothing the check's threads do holds this up for long: their socket
    // waits, name lookups, store waits and pending requests to the reporter all end on
    // the stop (CCheckStopScope).
    void StopCheck();

    // Timer ticks, on the main thread.
    void OnTimer(ECycleTimer timer);

    // Tray commands.
    void OnCheckNow();
    void OnCheckAccount(int index);
    void OnAutoCheck();
    void OnStop();
    // The mail client was launched (menu, double click, new-mail window).
    void OnMailerLaunched();

    // The machine woke from suspend, or the network came back. In Sleeping
    // a check of all accounts follows the wake delay later, once however
    // many of these arrive meanwhile; the check re-arms the auto-check timer
    // as every automatic check does. Nothing happens in Stopped, nor while a
    // check runs (that check goes on as it is).
    void OnWake();
    // Whether the system reports no network at all. While it does, the
    // auto-check timer's ticks pass without a check (no error box for every
    // account); when the network is back after a tick was passed over, a
    // check follows as after OnWake.
    void SetNetworkDown(bool down);
    bool IsNetworkDown() const { return m_networkDown; }
    // Tests shorten the wake delay.
    void SetWakeDelay(std::chrono::milliseconds delay) { m_wakeDelay = delay; }
    // Exit: stops the check and the auto-check timer.
    void OnExit();
    // The accounts were changed in the preferences: idle watchers whose
    // accounts changed are ended and begun anew.
    void OnAccountsChanged();
    // The system goes to sleep: all idling ends at once. OnResume (woken, or
    // the network back) begins it anew where the checker still sleeps; the
    // network reported down (SetNetworkDown) ends it as a suspend does.
    void OnSuspend();
    void OnResume();

    // An idle watcher saw new mail in the account `alias` (on its thread).
    // The account is checked once, at once, or after the check that runs,
    // or once the spacing since its last such check has passed.
    void OnIdleNewMail(const std::string& alias);
    // How idling paces itself; tests shorten it. Unless set,
    // IdleTimingFor the stored options.
    void SetIdleTiming(const SIdleTiming& timing);
    // The period of the auto-check timer in place of the stored interval
    // (whole minutes); 0 gives the stored one back. Only the tray program's
    // end-to-end tests set it (POSTLARK_TEST_INTERVAL_MS).
    void SetIntervalPeriod(std::chrono::milliseconds period) { m_intervalPeriod = period; }
    // Aliases of the accounts idling now (any thread).
    std::vector<std::string> IdlingAccounts() const { return m_idleWatchers.IdlingAliases(); }
    bool IsIdleWatching() const { return m_idleWatchers.IsRunning(); }

    CheckerState GetState() const { return static_cast<CheckerState>(m_state.load()); }
    // New messages announced since the mail client was last launched (any thread).
    std::uint32_t NewMailCount() const { return m_newMailCount.load(); }
    // Whether the mail client was launched since the last check began (any thread).
    bool IsMailerLaunched() const { return m_mailerLaunched.load(); }
    int GetCheckTarget() const { return m_checkTarget; }
    bool IsCheckRunning() const { return m_checkRunning.load(); }
    // Waits until a started check has ended (the console front end's way to
    // run one check to its end).
    void WaitForCheck();

private:
    // What a check covers, written before its thread starts.
    enum class ECheckKind {
        Command,  // m_checkTarget: -1 all accounts, else one
        Interval, // all accounts but those an idle watcher covers
        Idle,     // the accounts in m_idleTargets
    };

    bool StartCheckOf(ECheckKind kind, int target, std::vector<std::string> aliases);
    void CheckThreadProc(const CStopSignal& stop);
    // The indexes of `accounts` the check at hand covers.
    std::vector<int> CheckedIndexes(const CAccounts& accounts) const;
    // Sets m_state and reports it.
    void EnterState(CheckerState state);
    // The auto-check timer's period for a stored interval of `minutes`.
    std::chrono::milliseconds IntervalPeriod(int minutes) const;
    void StartAutoCheckTimer(int intervalMinutes);
    void StartAutomaticCheck();
    void CancelWakeCheck();
    // Starts the idle watchers for the stored accounts, unless they run.
    void StartIdling();
    void StopIdling();
    void OnIdleCheckTimer();
    // Asks the main thread for an IdleCheck tick after `delay`.
    void AskIdleTick(std::chrono::milliseconds delay);

    CCycleHost& m_host;
    CAccountReporter& m_reporter;
    // The settings of the check that runs, or of the last one: the check
    // thread loads them as it begins (options and notify mode on top of what
    // the last check read) and its account threads read them. Start writes
    // the options before any check.
    CCheckSettings m_settings;
    std::atomic<int> m_state{Stopped};
    // Account threads add what their checks announce; launching the mail
    // client clears it on the main thread.
    std::atomic<std::uint32_t> m_newMailCount{0};
    // Set by launching the mail client (main thread); cleared as a check
    // begins (check thread).
    std::atomic<bool> m_mailerLaunched{false};
    int m_checkTarget = -1; // written before the thread starts
    ECheckKind m_checkKind = ECheckKind::Command;
    std::vector<std::string> m_idleTargets;
    std::thread m_checkThread; // joined by the main thread only
    // The stop of the check that runs, or ran last: made by the main thread
    // before it starts the check's thread, raised by it to stop the check,
    // never lowered; the next check gets a new one once this thread has been
    // joined. Read by the check's threads.
    std::unique_ptr<CStopSignal> m_stop;
    std::atomic<bool> m_checkRunning{false};
    // Main thread only.
    std::chrono::milliseconds m_wakeDelay = kWakeDelay;
    std::chrono::milliseconds m_intervalPeriod{0}; // 0: the stored interval
    bool m_wakePending = false;                    // ECycleTimer::WakeCheck runs
    bool m_networkDown = false;
    bool m_tickPassed = false; // an auto-check tick found no network

    // Main thread only: whether the checker sleeps between automatic checks
    // (idle watchers wanted) and whether the system is suspended.
    bool m_idleWanted = false;
    bool m_suspended = false;
    bool m_idleTimingSet = false;
    SIdleTiming m_idleTiming;

    // The auto-check timer ticked while a check that IDLE started ran: the
    // interval's check follows as that one ends. Set and cleared by the
    // main thread, read by the check thread as it ends.
    std::atomic<bool> m_intervalDue{false};
    // Accounts whose idle watcher saw new mail, awaiting their check.
    CIdleCheckQueue m_idleChecks;
    CIdleWatchers m_idleWatchers{[this](const std::string& alias) { OnIdleNewMail(alias); }};
};
