#include "engine/IdleWatcher.h"

#include "engine/MailboxFactory.h"
#include "engine/TokenLogin.h"
#include "mail/imap/ImapSession.h"
#include "mail/transport/MailConnection.h"
#include "mail/transport/Secret.h"
#include "mail/transport/StopSignal.h"
#include "settings/Options.h"
#include "settings/SecretKeyring.h"
#include "signin/TokenSource.h"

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

// What a watcher's command waits for where the options set no time-out: a
// live server answers DONE and LOGIN at once.
constexpr std::uint32_t kUnsetCommandTimeoutMs = 2 * 60 * 1000;

} // namespace

SIdleTiming IdleTimingFor(const COptions& options, std::chrono::milliseconds interval)
{
    SIdleTiming timing;
    timing.longestDelay = interval;
    timing.renew = std::min(timing.renew, interval);
    const std::uint32_t minutes =
        static_cast<std::uint32_t>(std::clamp(options.m_timeout, 0, 24 * 60));
    timing.commandTimeoutMs = minutes == 0 ? kUnsetCommandTimeoutMs : minutes * 60000u;
    return timing;
}

CIdleWatcher::CIdleWatcher(const CAccount& account, const SIdleTiming& timing,
                           const CStopSignal& stop, CNewMailHandler onNewMail)
    : m_account(account)
    , m_alias(account.GetAlias())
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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_joining = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool CIdleWatcher::IsIdling() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idling;
}

bool CIdleWatcher::CoversMailbox() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idling && m_reportsMail && m_coveredConnection == m_connection;
}

bool CIdleWatcher::ReportsMail() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reportsMail;
}

bool CIdleWatcher::IsLoginRefused() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loginRefused;
}

void CIdleWatcher::NoteCheckStarted()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_checkConnection = m_idling ? m_connection : 0;
    m_checkFollowsExists = m_existsSeen;
    m_existsSeen = false;
}

void CIdleWatcher::NoteCheckEnded(bool completed, int newCount)
{
    bool resume = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (completed) {
            // The mail the EXISTS announced was there to find: IDLE works
            // on this server.
            if (m_checkFollowsExists && newCount > 0)
                m_reportsMail = true;
            // Begun while this connection idled: what came before the watch
            // has been seen, and what comes from now on raises EXISTS.
            if (m_checkConnection != 0 && m_idling && m_checkConnection == m_connection)
                m_coveredConnection = m_connection;
            resume = m_loginRefused;
            m_resume = m_resume || resume;
        } else if (m_checkFollowsExists) {
            m_existsSeen = true; // still to be confirmed by the next check
        }
        m_checkConnection = 0;
        m_checkFollowsExists = false;
    }
    if (resume)
        m_wake.notify_all();
}

void CIdleWatcher::NoteExistsSeen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_existsSeen = true;
}

void CIdleWatcher::SetIdling(bool idling)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        changed = m_idling != idling;
        m_idling = idling;
        // What arrived before this connection began to idle is known only
        // to a check that begins from now on: a new number covers nothing.
        if (idling && changed)
            ++m_connection;
    }
    if (changed && m_timing.onIdling)
        m_timing.onIdling(m_alias, idling);
}

bool CIdleWatcher::WaitAfterRefusal()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loginRefused = true;
        m_resume = false;
    }
    if (m_timing.onLoginRefused)
        m_timing.onLoginRefused(m_alias);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_resume || m_joining; });
    m_loginRefused = false;
    return !m_joining && !m_stop.IsRaised();
}

void CIdleWatcher::Run()
{
    // Every socket wait of this thread also ends on the watchers' stop.
    const CThreadStopScope stopScope(m_stop);
    std::chrono::milliseconds delay = m_timing.firstDelay;
    for (;;) {
        bool healthy = false;
        const EOutcome outcome = Watch(healthy);
        SetIdling(false);
        if (outcome == EOutcome::Stopped || outcome == EOutcome::NoIdle)
            return;
        if (outcome == EOutcome::LoginRefused) {
            // One attempt per completed check, never a series of them.
            if (!WaitAfterRefusal())
                return;
            delay = m_timing.firstDelay;
            continue;
        }
        // A connection that idled for a good while was dropped by the
        // network or the server, not refused: begin again from the start.
        if (healthy)
            delay = m_timing.firstDelay;
        if (m_timing.onDelay)
            m_timing.onDelay(delay);
        // The delay is a poll on the stop descriptors with a time-out.
        if (m_stop.Wait(delay.count()))
            return;
        delay = std::min(delay * 2, std::max(m_timing.longestDelay, m_timing.firstDelay));
    }
}

CIdleWatcher::EOutcome CIdleWatcher::Watch(bool& healthy)
{
    const auto ended = [] { return IsStopRaised() ? EOutcome::Stopped : EOutcome::Dropped; };
    if (IsStopRaised())
        return EOutcome::Stopped;
    // A password the keyring holds is looked up for each connection, but
    // never with the keyring's unlock prompt: watchers start with the
    // program, and a locked keyring asks at the first check that needs it.
    // Until then the watcher waits as after a refused login.
    CAccount account = m_account;
    if (account.IsPasswordInKeyring()) {
        std::string password;
        const SKeyringOutcome found =
            CSecretKeyring(m_stop.GetDescriptor()).Lookup(account.GetKeyringId(), password, false);
        if (found.result == EKeyringResult::Stopped || IsStopRaised())
            return EOutcome::Stopped;
        if (!found.Ok())
            return EOutcome::LoginRefused;
        account.SetPassword(password);
        WipeText(password);
    }
    ++m_connections;
    CMailConnection connection(MakeMailServer(account));
    connection.SetTimeout(m_timing.commandTimeoutMs);
    CImapSession session(connection);
    if (m_account.GetSignIn().UsesToken()) {
        // The token's login, renewed once; a refusal waits for the next
        // check as a refused password does.
        const std::unique_ptr<CTokenSource> tokens = MakeTokenSource(m_account);
        const CMailboxResult login = LogIn(tokens.get(), connection, session);
        if (IsStopRaised())
            return EOutcome::Stopped;
        if (!login.Ok()) {
            const ECheckFailure kind = login.Failure().kind;
            return kind == ECheckFailure::ConnectionLost || kind == ECheckFailure::TimedOut
                       ? EOutcome::Dropped
                       : EOutcome::LoginRefused;
        }
    } else if (!session.Login()) {
        if (IsStopRaised())
            return EOutcome::Stopped;
        // The server said no to the name or password, or the login could
        // not go out safely: the same would happen next time.
        const EMailFailure failure = session.GetLastFailure();
        if (failure == EMailFailure::LoginRefused || failure == EMailFailure::Refused)
            return EOutcome::LoginRefused;
        return EOutcome::Dropped;
    }
    if (!session.Examine())
        return ended();
    if (!session.CanIdle()) {
        m_lacksIdle = true;
        session.Logout();
        return EOutcome::NoIdle;
    }
    // A connection that idles carries nothing for minutes: without probes a
    // peer that vanished, or a NAT that forgot the connection, goes unseen
    // until the renewal. Where the options cannot be set the renewal alone
    // finds it.
    connection.KeepAlive(m_timing.keepAliveIdle, m_timing.keepAliveInterval,
                         m_timing.keepAliveCount);
    if (!session.StartIdle())
        return ended();
    SetIdling(true);
    // The count last seen: an EXISTS that comes while IDLE is being renewed
    // is taken by DONE or IDLE, not by the wait, and is found by comparing.
    std::uint32_t knownCount = session.GetMessageCount();
    const Clock::time_point idleSince = Clock::now();
    Clock::time_point renewAt = idleSince + m_timing.renew;
    for (;;) {
        const CImapSession::EIdleEvent event = session.WaitIdle(MillisecondsUntil(renewAt));
        healthy = Clock::now() - idleSince >= m_timing.longestDelay;
        switch (event) {
        case CImapSession::EIdleEvent::NewMail:
            knownCount = session.GetMessageCount();
            NoteExistsSeen();
            m_onNewMail(m_alias);
            break;
        case CImapSession::EIdleEvent::TimedOut:
            if (Clock::now() < renewAt)
                break; // WaitIdle counts to the millisecond; wait out the rest
            if (!session.StopIdle() || !session.StartIdle())
                return ended();
            renewAt = Clock::now() + m_timing.renew;
            // Found by comparing, not announced in IDLE: worth a check, but
            // no sign that IDLE reports (a server may report only at DONE).
            if (session.GetMessageCount() > knownCount)
                m_onNewMail(m_alias);
            knownCount = session.GetMessageCount();
            break;
        case CImapSession::EIdleEvent::Stopped: return EOutcome::Stopped;
        case CImapSession::EIdleEvent::Failed: return ended();
        }
    }
}
