#include "engine/CheckCycle.h"

#include "base/PendingRequest.h"
#include "engine/AccountCheck.h"
#include "engine/AccountReporter.h"
#include "engine/CheckStopScope.h"
#include "engine/CycleHost.h"
#include "mail/transport/StopSignal.h"
#include "settings/Accounts.h"
#include "settings/KeyringMove.h"

#include <algorithm>
#include <vector>

namespace {

// A stored interval below one minute would make the auto-check timer fire
// without pause; the preferences never store one, the store might.
std::chrono::milliseconds StoredIntervalPeriod(int minutes)
{
    return std::chrono::minutes(std::max(minutes, 1));
}

} // namespace

std::vector<CAccountOutcome> RunAccountChecks(const CCheckSettings& settings,
                                              const std::vector<int>& indexes,
                                              CAccountReporter& reporter, const CStopSignal& stop,
                                              const CCheckHooks& hooks)
{
    // Passwords entered while no keyring ran go into it now that one does.
    // On this thread, the check's, never the tray's: the keyring's calls
    // wait for its service, and every wait of the move ends on the stop.
    if (!stop.IsRaised()) {
        const CCheckStopScope stopScope(stop);
        MoveSecretsToKeyring(CSecretKeyring(stop.GetDescriptor()));
    }
    std::vector<CAccountOutcome> outcomes(indexes.size());
    const auto check = [&settings, &reporter, &stop, &hooks](const CAccount& account,
                                                             CAccountOutcome& outcome) {
        if (hooks.onStart)
            hooks.onStart(account);
        outcome = CheckAccount(account, settings, reporter, stop, hooks.onNewMail);
        if (hooks.onEnd)
            hooks.onEnd(account, outcome);
    };
    if (indexes.size() == 1) {
        check(*settings.accounts.GetAt(indexes.front()), outcomes.front());
        return outcomes;
    }
    // One thread per account, so that a slow server delays nobody else. Each
    // writes only its own outcome.
    std::vector<std::thread> threads;
    threads.reserve(indexes.size());
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const CAccount account = *settings.accounts.GetAt(indexes[i]);
        threads.emplace_back(
            [account, &check, &outcome = outcomes[i]] { check(account, outcome); });
    }
    for (std::thread& thread : threads)
        thread.join();
    return outcomes;
}

CCheckCycle::CCheckCycle(CCycleHost& host, CAccountReporter& reporter)
    : m_host(host)
    , m_reporter(reporter)
{}

CCheckCycle::~CCheckCycle()
{
    StopIdling();
    StopCheck();
}

void CCheckCycle::EnterState(CheckerState state)
{
    m_state = state;
    m_host.OnStateChanged(state);
}

std::chrono::milliseconds CCheckCycle::IntervalPeriod(int minutes) const
{
    return m_intervalPeriod.count() > 0 ? m_intervalPeriod : StoredIntervalPeriod(minutes);
}

void CCheckCycle::StartAutoCheckTimer(int intervalMinutes)
{
    m_host.StartTimer(ECycleTimer::AutoCheck, IntervalPeriod(intervalMinutes));
}

void CCheckCycle::SetIdleTiming(const SIdleTiming& timing)
{
    m_idleTiming = timing;
    m_idleTimingSet = true;
    m_idleChecks.SetSpacing(timing.checkSpacing);
}

void CCheckCycle::StartIdling()
{
    if (!m_idleWanted || m_suspended || m_networkDown || m_idleWatchers.IsRunning())
        return;
    // The main thread reads the store itself: m_settings belongs to the
    // check thread while a check runs.
    CAccounts accounts;
    COptions options;
    if (!accounts.Load() || !options.Load())
        return; // no watchers: the interval checks every account
    m_idleWatchers.Start(
        accounts, m_idleTimingSet ? m_idleTiming
                                  : IdleTimingFor(options, IntervalPeriod(options.m_interval)));
}

void CCheckCycle::StopIdling()
{
    m_idleWatchers.Stop();
    m_idleChecks.Clear();
}

void CCheckCycle::AskIdleTick(std::chrono::milliseconds delay)
{
    // To the main thread, through the host's timers.
    m_host.StartTimer(ECycleTimer::IdleCheck, delay);
}

void CCheckCycle::OnIdleNewMail(const std::string& alias)
{
    // However many EXISTS come, one tick is asked for until the main thread
    // has taken the accounts: the host's queue to it stays short.
    if (m_idleChecks.Add(alias))
        AskIdleTick(std::chrono::milliseconds(1));
}

void CCheckCycle::OnIdleCheckTimer()
{
    m_host.StopTimer(ECycleTimer::IdleCheck);
    if (!m_idleWanted) {
        m_idleChecks.Clear();
        m_intervalDue = false;
        return;
    }
    // A running check keeps the accounts waiting: its thread asks for this
    // tick again as it ends (see CheckThreadProc).
    if (m_state != Sleeping || m_checkRunning)
        return;
    // The interval's check first: the idle checks wait no more than one
    // check for it, while it could otherwise wait behind them for ever.
    if (m_intervalDue.exchange(false)) {
        StartAutomaticCheck();
        if (m_checkRunning)
            return;
    }
    if (m_suspended || m_networkDown) {
        m_idleChecks.Clear();
        return;
    }
    std::chrono::milliseconds wait{0};
    const std::vector<std::string> aliases =
        m_idleChecks.TakeDue(std::chrono::steady_clock::now(), wait);
    if (wait.count() > 0)
        AskIdleTick(wait); // the others, once their spacing has passed
    if (aliases.empty())
        return;
    if (!StartCheckOf(ECheckKind::Idle, -1, aliases)) {
        for (const std::string& alias : aliases)
            OnIdleNewMail(alias);
    }
}

void CCheckCycle::OnAccountsChanged()
{
    if (!m_idleWanted || m_suspended || m_networkDown)
        return;
    CAccounts accounts;
    if (m_idleWatchers.IsRunning() && accounts.Load() && m_idleWatchers.Matches(accounts))
        return;
    StopIdling();
    StartIdling();
}

void CCheckCycle::OnSuspend()
{
    m_suspended = true;
    StopIdling();
}

void CCheckCycle::OnResume()
{
    m_suspended = false;
    // Connections made before a sleep, or on a network since replaced, are
    // most likely dead without either end knowing: begin anew.
    StopIdling();
    StartIdling();
}

void CCheckCycle::Start(const COptions& options)
{
    m_settings.options = options;
    if (options.m_autoCheck) {
        EnterState(Sleeping);
        StartAutoCheckTimer(options.m_interval);
        m_idleWanted = true;
        StartIdling();
    } else {
        EnterState(Stopped);
    }
}

bool CCheckCycle::StartCheck(int target)
{
    return StartCheckOf(ECheckKind::Command, target, {});
}

bool CCheckCycle::StartCheckOf(ECheckKind kind, int target, std::vector<std::string> aliases)
{
    // The flag is set here, on the main thread, before the thread exists, so
    // a second command in the span before the thread reaches Checking is refused.
    bool expected = false;
    if (!m_checkRunning.compare_exchange_strong(expected, true))
        return false;
    // This check is the one a pending wake would have started.
    CancelWakeCheck();
    if (m_checkThread.joinable())
        m_checkThread.join(); // the previous check has already ended
    m_checkTarget = target;
    m_checkKind = kind;
    m_idleTargets = std::move(aliases);
    m_stop = std::make_unique<CStopSignal>();
    m_checkThread = std::thread([this, &stop = *m_stop] { CheckThreadProc(stop); });
    return true;
}

void CCheckCycle::StopCheck()
{
    if (m_stop)
        m_stop->Raise();
    CPendingRequest::WakeAllForStop();
    if (m_checkThread.joinable())
        m_checkThread.join();
}

void CCheckCycle::WaitForCheck()
{
    if (m_checkThread.joinable())
        m_checkThread.join();
}

std::vector<int> CCheckCycle::CheckedIndexes(const CAccounts& accounts) const
{
    std::vector<int> indexes;
    const int count = accounts.GetCount();
    switch (m_checkKind) {
    case ECheckKind::Command:
        if (m_checkTarget == -1) {
            for (int i = 0; i < count; ++i)
                indexes.push_back(i);
        } else if (m_checkTarget >= 0 && m_checkTarget < count) {
            indexes.push_back(m_checkTarget);
        }
        break;
    case ECheckKind::Interval:
        for (int i = 0; i < count; ++i)
            if (!m_idleWatchers.Covers(accounts.GetAt(i)->GetAlias()))
                indexes.push_back(i);
        break;
    case ECheckKind::Idle:
        // By exact alias, as the watchers know them; an account gone since
        // is left out.
        for (int i = 0; i < count; ++i)
            if (std::find(m_idleTargets.begin(), m_idleTargets.end(),
                          accounts.GetAt(i)->GetAlias()) != m_idleTargets.end())
                indexes.push_back(i);
        break;
    }
    return indexes;
}

void CCheckCycle::CheckThreadProc(const CStopSignal& stop)
{
    // Clears the running flag however the thread ends, then hands accounts
    // that idle watchers found new mail in meanwhile, and an interval's tick
    // that came meanwhile, back to the main thread: after the flag is down,
    // so that the tick finds no check running.
    struct CRunningGuard
    {
        CCheckCycle& cycle;
        ~CRunningGuard()
        {
            cycle.m_checkRunning = false;
            if (cycle.m_idleChecks.AskIfWaiting() || cycle.m_intervalDue)
                cycle.AskIdleTick(std::chrono::milliseconds(1));
        }
    } running{*this};
    const CCheckStopScope stopScope(stop);

    CCheckSettings& settings = m_settings;
    if (!settings.Load())
        return;
    if (settings.accounts.GetCount() == 0)
        return;
    const std::vector<int> indexes = CheckedIndexes(settings.accounts);
    // An interval with every account watched, or new mail in an account
    // removed since, checks nothing and leaves the state alone.
    if (indexes.empty() && m_checkKind != ECheckKind::Command) {
        settings.accounts.RemoveAll();
        return;
    }

    const bool wasSleeping = m_state == Sleeping;
    // A check that IDLE started leaves the interval alone: restarting the
    // timer at every delivery would put off the other accounts' checks for
    // as long as the deliveries come more often than the interval.
    const bool restartsInterval = wasSleeping && m_checkKind != ECheckKind::Idle;
    if (restartsInterval)
        m_host.StopTimer(ECycleTimer::AutoCheck);
    EnterState(Checking);
    m_mailerLaunched = false;

    CCheckHooks hooks;
    hooks.onStart = [this](const CAccount& account) {
        m_idleWatchers.NoteCheckStarted(account.GetAlias());
    };
    hooks.onNewMail = [this](int newCount) {
        m_newMailCount += static_cast<std::uint32_t>(newCount);
    };
    hooks.onEnd = [this](const CAccount& account, const CAccountOutcome& outcome) {
        m_idleWatchers.NoteCheckEnded(account.GetAlias(), outcome);
    };
    RunAccountChecks(settings, indexes, m_reporter, stop, hooks);

    if (wasSleeping) {
        if (restartsInterval)
            StartAutoCheckTimer(settings.options.m_interval);
        EnterState(Sleeping);
    } else {
        EnterState(Stopped);
    }
    settings.accounts.RemoveAll();

    // What no new-mail window showed waits for the mail client.
    if (!m_mailerLaunched && m_newMailCount != 0 && !settings.notifyMode.m_popupWindow)
        m_host.OnNewMailWaiting(true);
}

void CCheckCycle::CancelWakeCheck()
{
    if (!m_wakePending)
        return;
    m_wakePending = false;
    m_host.StopTimer(ECycleTimer::WakeCheck);
}

void CCheckCycle::OnWake()
{
    if (m_state != Sleeping || m_checkRunning || m_wakePending)
        return;
    // Not restarted by later signals: a resume brings a burst of them
    // (login1, then the network going down and up), and a flapping network
    // must not put the check off for ever.
    m_wakePending = true;
    m_host.StartTimer(ECycleTimer::WakeCheck, m_wakeDelay);
}

void CCheckCycle::SetNetworkDown(bool down)
{
    m_networkDown = down;
    // Without a network the idle connections are dead or dying; they are
    // opened again when it is back.
    if (down)
        StopIdling();
    else
        StartIdling();
    if (down || !m_tickPassed)
        return;
    m_tickPassed = false;
    OnWake();
}

// A check of all accounts from Sleeping, unless the system has no network at
// all: then every account would fail alike, so none is tried until it is back.
// A check that IDLE started may be running: the interval's follows it.
void CCheckCycle::StartAutomaticCheck()
{
    if (m_checkRunning && m_checkKind == ECheckKind::Idle) {
        m_intervalDue = true;
        // The check may have ended between the look and the flag, its
        // thread reading the flag before it was set: then nobody else asks.
        if (!m_checkRunning)
            AskIdleTick(std::chrono::milliseconds(1));
        return;
    }
    if (m_state != Sleeping)
        return;
    if (m_networkDown) {
        m_tickPassed = true;
        return;
    }
    StartCheckOf(ECheckKind::Interval, -1, {});
}

void CCheckCycle::OnTimer(ECycleTimer timer)
{
    switch (timer) {
    case ECycleTimer::AutoCheck: StartAutomaticCheck(); break;
    case ECycleTimer::WakeCheck:
        // Once: the timer repeats until stopped.
        CancelWakeCheck();
        StartAutomaticCheck();
        break;
    case ECycleTimer::IdleCheck: OnIdleCheckTimer(); break;
    }
}

void CCheckCycle::OnCheckNow()
{
    if (m_state != Checking)
        StartCheck(-1);
}

void CCheckCycle::OnCheckAccount(int index)
{
    if (index >= 0 && m_state != Checking)
        StartCheck(index);
}

void CCheckCycle::OnAutoCheck()
{
    COptions options;
    if (!options.Load())
        return;
    EnterState(Sleeping);
    StartAutoCheckTimer(options.m_interval);
    m_idleWanted = true;
    StartIdling();
}

void CCheckCycle::OnStop()
{
    // Idling first: the watchers' waits end on their own signal.
    m_idleWanted = false;
    StopIdling();
    StopCheck();
    m_intervalDue = false;
    m_host.StopTimer(ECycleTimer::AutoCheck);
    CancelWakeCheck();
    m_tickPassed = false;
    EnterState(Stopped);
}

void CCheckCycle::OnMailerLaunched()
{
    m_host.OnNewMailWaiting(false);
    m_newMailCount = 0;
    m_mailerLaunched = true;
}

void CCheckCycle::OnExit()
{
    m_idleWanted = false;
    StopIdling();
    StopCheck();
    m_intervalDue = false;
    m_host.StopTimer(ECycleTimer::AutoCheck);
    CancelWakeCheck();
}
