#include "engine/IdleWatcher.h"

#include "engine/MailboxFactory.h"
#include "mail/imap/ImapSession.h"
#include "mail/transport/MailConnection.h"
#include "mail/transport/StopSignal.h"

#include <algorithm>
#include <limits>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from now until `when`, at least 1 (WaitIdle takes 0 as no
// limit) and within what it counts in.
std::uint32_t MillisecondsUntil(Clock::time_point when)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<std::uint32_t>(
        std::clamp<long long>(left, 1, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

CIdleWatcher::CIdleWatcher(const CAccount& account, const SIdleTiming& timing,
                           const CStopSignal& stop, CNewMailHandler onNewMail)
    : m_account(account)
    , m_strAlias(account.GetAlias())
    , m_timing(timing)
    , m_stop(stop)
    , m_onNewMail(std::move(onNewMail))
{}

CIdleWatcher::~CIdleWatcher()
{
    Join();
}

void CIdleWatcher::Start()
{
    m_thread = std::thread([this] { Run(); });
}

void CIdleWatcher::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CIdleWatcher::IsIdling() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bIdling;
}

bool CIdleWatcher::CoversMailbox() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bIdling && m_bChecked;
}

void CIdleWatcher::NoteCheckStarted()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bIdling)
        m_bChecked = true;
}

void CIdleWatcher::SetIdling(bool bIdling)
{
    bool bChanged = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bChanged = m_bIdling != bIdling;
        m_bIdling = bIdling;
        // What arrived before this connection began to idle is known only
        // to a check that begins from now on.
        m_bChecked = false;
    }
    if (bChanged && m_timing.onIdling)
        m_timing.onIdling(m_strAlias, bIdling);
}

void CIdleWatcher::Run()
{
    // Every socket wait of this thread also ends on the watchers' stop.
    const CThreadStopScope stopScope(m_stop);
    std::chrono::milliseconds delay = m_timing.firstDelay;
    for (;;) {
        bool bHealthy = false;
        const EOutcome eOutcome = Watch(bHealthy);
        SetIdling(false);
        if (eOutcome != EOutcome::Dropped)
            return;
        // A connection that idled for a good while was dropped by the
        // network or the server, not refused: begin again from the start.
        if (bHealthy)
            delay = m_timing.firstDelay;
        if (m_timing.onDelay)
            m_timing.onDelay(delay);
        // The delay is a poll on the stop descriptors with a time-out.
        if (m_stop.Wait(delay.count()))
            return;
        delay = std::min(delay * 2, std::max(m_timing.longestDelay, m_timing.firstDelay));
    }
}

CIdleWatcher::EOutcome CIdleWatcher::Watch(bool& bHealthy)
{
    const auto ended = [] { return IsStopRaised() ? EOutcome::Stopped : EOutcome::Dropped; };
    if (IsStopRaised())
        return EOutcome::Stopped;
    ++m_nConnections;
    CMailConnection connection(MakeMailServer(m_account));
    connection.SetTimeout(m_timing.nCommandTimeoutMs);
    CImapSession session(connection);
    if (!session.Login() || !session.Examine())
        return ended();
    if (!session.CanIdle()) {
        m_bLacksIdle = true;
        session.Logout();
        return EOutcome::NoIdle;
    }
    if (!session.StartIdle())
        return ended();
    SetIdling(true);
    // The count last seen: an EXISTS that comes while IDLE is being renewed
    // is taken by DONE or IDLE, not by the wait, and is found by comparing.
    std::uint32_t nKnownCount = session.GetMessageCount();
    const Clock::time_point idleSince = Clock::now();
    Clock::time_point renewAt = idleSince + m_timing.renew;
    for (;;) {
        const CImapSession::EIdleEvent eEvent = session.WaitIdle(MillisecondsUntil(renewAt));
        bHealthy = Clock::now() - idleSince >= m_timing.longestDelay;
        switch (eEvent) {
        case CImapSession::EIdleEvent::NewMail:
            nKnownCount = session.GetMessageCount();
            m_onNewMail(m_strAlias);
            break;
        case CImapSession::EIdleEvent::TimedOut:
            if (Clock::now() < renewAt)
                break; // WaitIdle counts to the millisecond; wait out the rest
            if (!session.StopIdle() || !session.StartIdle())
                return ended();
            renewAt = Clock::now() + m_timing.renew;
            if (session.GetMessageCount() > nKnownCount)
                m_onNewMail(m_strAlias);
            nKnownCount = session.GetMessageCount();
            break;
        case CImapSession::EIdleEvent::Stopped: return EOutcome::Stopped;
        case CImapSession::EIdleEvent::Failed: return ended();
        }
    }
}
