#include "engine/CheckCycle.h"

#include "base/ResourceIds.h"
#include "base/StringTable.h"
#include "engine/AccountCheck.h"
#include "engine/CheckerGlobals.h"
#include "engine/CheckerShell.h"
#include "engine/PendingRequest.h"
#include "mail/transport/StopFlag.h"
#include "settings/RegistryKey.h"
#include "settings/StoreDatabase.h"

#include <algorithm>
#include <vector>

namespace {

// A stored interval below one minute would make the auto-check timer fire
// without pause; the preferences never store one, the store might.
std::chrono::milliseconds IntervalPeriod(int minutes)
{
    return std::chrono::minutes(std::max(minutes, 1));
}

// Store waits of the check thread give up once the check is stopped: Stop
// and Exit join this thread on the main thread.
bool IsCheckStopped()
{
    return g_bStopCheck.load();
}

// Exit prunes on the main thread: a store that another connection holds
// locked at that moment keeps its stale keys until a later exit, rather than
// keep the program from ending.
bool DoNotWait()
{
    return true;
}

} // namespace

void RunAccountChecks(int target, CCheckerShell& shell)
{
    const int count = g_accounts.GetCount();
    if (target == -1 && count == 1) {
        CheckAccount(*g_accounts.GetAt(0), shell);
    } else if (target == -1) {
        // One thread per account, so that a slow server delays nobody else.
        std::vector<std::thread> threads;
        threads.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const CAccount account = *g_accounts.GetAt(i);
            threads.emplace_back([account, &shell] { CheckAccount(account, shell); });
        }
        for (std::thread& thread : threads)
            thread.join();
    } else if (target >= 0 && target < count) {
        CheckAccount(*g_accounts.GetAt(target), shell);
    }
}

void PruneAccountKeys()
{
    const CStoreWaitScope storeWaits(&DoNotWait);
    CAccounts accounts;
    if (!accounts.Load())
        return;
    std::vector<std::string> aliases;
    for (int i = 0; i < accounts.GetCount(); ++i)
        aliases.push_back(accounts.GetAt(i)->GetAlias());
    // The id records and the IMAP records have keys of their own, written
    // only by checks of servers that answer UIDL and of IMAP accounts:
    // pruned whether or not the others exist.
    for (unsigned keyPath : {IDS_REG_MAILUID, IDS_REG_MAILIMAP}) {
        CRegistryKey key;
        if (key.Open(HKEY_CURRENT_USER, CStringTable::Get(keyPath)))
            key.DeleteValuesExcept(aliases);
    }
    // A missing MailRec key means nothing was ever checked: DlgSize is left
    // alone then too.
    for (unsigned keyPath : {IDS_REG_MAILREC, IDS_REG_DLGSIZE}) {
        CRegistryKey key;
        if (!key.Open(HKEY_CURRENT_USER, CStringTable::Get(keyPath)))
            return;
        key.DeleteValuesExcept(aliases);
    }
}

CCheckCycle::CCheckCycle(CCheckerShell& shell)
    : m_shell(shell)
{}

CCheckCycle::~CCheckCycle()
{
    StopCheck();
}

void CCheckCycle::ShowState(CheckerState state)
{
    switch (state) {
    case Stopped:
        m_shell.SetIcon(IDI_STOPPED);
        m_shell.SetTooltipText(IDS_TIP_STOPPED);
        break;
    case Sleeping:
        m_shell.SetIcon(IDI_SLEEPING);
        m_shell.SetTooltipText(IDS_TIP_SLEEPING);
        break;
    case Checking:
        m_shell.SetIcon(IDI_CHECKING);
        m_shell.SetTooltipText(IDS_TIP_CHECKING);
        break;
    }
}

void CCheckCycle::StartAutoCheckTimer(int intervalMinutes)
{
    m_shell.StartTimer(TIMER_AUTO_CHECK, IntervalPeriod(intervalMinutes));
}

void CCheckCycle::Start()
{
    if (g_options.m_bAutoCheck) {
        m_state = Sleeping;
        ShowState(Sleeping);
        StartAutoCheckTimer(g_options.m_nInterval);
    } else {
        m_state = Stopped;
        ShowState(Stopped);
    }
}

bool CCheckCycle::StartCheck(int target)
{
    // The flag is set here, on the main thread, before the thread exists, so
    // a second command in the span before the thread reaches Checking is refused.
    bool expected = false;
    if (!m_bCheckRunning.compare_exchange_strong(expected, true))
        return false;
    // This check is the one a pending wake would have started.
    CancelWakeCheck();
    if (m_hCheckThread.joinable())
        m_hCheckThread.join(); // the previous check has already ended
    m_checkTarget = target;
    m_hCheckThread = std::thread([this] { CheckThreadProc(); });
    return true;
}

void CCheckCycle::StopCheck()
{
    RaiseStopCheck();
    CPendingRequest::WakeAllForStop();
    if (m_hCheckThread.joinable())
        m_hCheckThread.join();
    ClearStopCheck();
}

void CCheckCycle::WaitForCheck()
{
    if (m_hCheckThread.joinable())
        m_hCheckThread.join();
}

void CCheckCycle::CheckThreadProc()
{
    // Clears the running flag however the thread ends.
    struct CRunningGuard
    {
        std::atomic<bool>& flag;
        ~CRunningGuard() { flag = false; }
    } running{m_bCheckRunning};
    const CStoreWaitScope storeWaits(&IsCheckStopped);

    g_accounts.RemoveAll();
    if (!g_accounts.Load() || !g_options.Load() || !g_notifyMode.Load())
        return;
    if (g_accounts.GetCount() == 0)
        return;

    const bool wasSleeping = m_state == Sleeping;
    if (wasSleeping)
        m_shell.StopTimer(TIMER_AUTO_CHECK);
    m_state = Checking;
    ShowState(Checking);
    m_shell.StopTimer(TIMER_NEWMAIL_BLINK);
    m_shell.StartTimer(TIMER_CHECK_BLINK, kBlinkPeriod);
    g_mailerLaunched = false;

    RunAccountChecks(m_checkTarget, m_shell);

    m_shell.StopTimer(TIMER_CHECK_BLINK);
    if (wasSleeping) {
        StartAutoCheckTimer(g_options.m_nInterval);
        m_state = Sleeping;
        ShowState(Sleeping);
    } else {
        m_state = Stopped;
        ShowState(Stopped);
    }
    g_accounts.RemoveAll();

    if (!g_mailerLaunched && g_newMailCount != 0 && !g_notifyMode.m_bPopupWindow) {
        m_shell.SetIcon(IDI_NEWMAIL);
        m_shell.SetTooltipText(IDS_TIP_NEWMAIL);
        m_shell.StartTimer(TIMER_NEWMAIL_BLINK, kBlinkPeriod);
    }
}

void CCheckCycle::CancelWakeCheck()
{
    if (!m_bWakePending)
        return;
    m_bWakePending = false;
    m_shell.StopTimer(TIMER_WAKE_CHECK);
}

void CCheckCycle::OnWake()
{
    if (m_state != Sleeping || m_bCheckRunning || m_bWakePending)
        return;
    // Not restarted by later signals: a resume brings a burst of them
    // (login1, then the network going down and up), and a flapping network
    // must not put the check off for ever.
    m_bWakePending = true;
    m_shell.StartTimer(TIMER_WAKE_CHECK, m_wakeDelay);
}

void CCheckCycle::SetNetworkDown(bool bDown)
{
    m_bNetworkDown = bDown;
    if (bDown || !m_bTickPassed)
        return;
    m_bTickPassed = false;
    OnWake();
}

// A check of all accounts from Sleeping, unless the system has no network at
// all: then every account would fail alike, so none is tried until it is back.
void CCheckCycle::StartAutomaticCheck()
{
    if (m_state != Sleeping)
        return;
    if (m_bNetworkDown) {
        m_bTickPassed = true;
        return;
    }
    StartCheck(-1);
}

void CCheckCycle::OnTimer(int timerId)
{
    switch (timerId) {
    case TIMER_AUTO_CHECK: StartAutomaticCheck(); break;
    case TIMER_WAKE_CHECK:
        // Once: the timer repeats until stopped.
        CancelWakeCheck();
        StartAutomaticCheck();
        break;
    case TIMER_CHECK_BLINK:
        m_shell.SetIcon(g_checkBlinkPhase ? IDI_CHECKING : IDI_STOPPED);
        g_checkBlinkPhase = !g_checkBlinkPhase;
        break;
    case TIMER_NEWMAIL_BLINK:
        m_shell.SetIcon(g_newMailBlinkPhase ? IDI_NEWMAIL : IDI_NEWMAIL_BLINK);
        g_newMailBlinkPhase = !g_newMailBlinkPhase;
        break;
    default: break;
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
    m_state = Sleeping;
    ShowState(Sleeping);
    StartAutoCheckTimer(options.m_nInterval);
}

void CCheckCycle::OnStop()
{
    StopCheck();
    m_shell.StopTimer(TIMER_AUTO_CHECK);
    CancelWakeCheck();
    m_bTickPassed = false;
    m_state = Stopped;
    ShowState(Stopped);
}

void CCheckCycle::OnMailerLaunched()
{
    m_shell.StopTimer(TIMER_NEWMAIL_BLINK);
    if (m_state != Checking)
        ShowState(GetState());
    g_newMailCount = 0;
    g_mailerLaunched = true;
}

void CCheckCycle::OnExit()
{
    StopCheck();
    m_shell.StopTimer(TIMER_AUTO_CHECK);
    CancelWakeCheck();
}
