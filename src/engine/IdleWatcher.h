#pragma once

#include "engine/IdleCheckQueue.h"
#include "settings/Account.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class COptions;
class CStopSignal;

// How idling paces itself. The program uses IdleTimingFor (the defaults,
// fitted to the options); tests shorten them.
struct SIdleTiming
{
    // RFC 2177: a server may log out a client that has been idle for 30
    // minutes, so IDLE is ended (DONE) and begun again well before that.
    // The renewal is also what finds a server that stopped answering while
    // its host still acknowledges every packet (a hung process, a relay in
    // between): IdleTimingFor makes it come at least as often as the
    // interval would have checked the account.
    std::chrono::milliseconds renew{std::chrono::minutes(25)};
    // A dropped connection is opened again after firstDelay, then after
    // twice that, and so on up to longestDelay.
    std::chrono::milliseconds firstDelay{std::chrono::seconds(1)};
    std::chrono::milliseconds longestDelay{std::chrono::minutes(15)};
    // How long each network wait of a command (login, EXAMINE, DONE) may
    // last; 0 is no limit. The wait in IDLE itself has no time-out.
    std::uint32_t commandTimeoutMs = 2 * 60 * 1000;
    // TCP keepalive on the idle connection, in whole seconds: the kernel
    // probes after keepAliveIdle without traffic, every keepAliveInterval,
    // and gives the connection up after keepAliveCount probes go
    // unanswered (a NAT or firewall that dropped it silently, a peer that
    // is gone): two minutes by default, against the renewal's 25.
    std::chrono::seconds keepAliveIdle{60};
    std::chrono::seconds keepAliveInterval{20};
    int keepAliveCount = 3;
    // The least time between two checks that IDLE starts for one account
    // (for the owner's CIdleCheckQueue; the watchers do not use it).
    std::chrono::milliseconds checkSpacing = CIdleCheckQueue::kDefaultSpacing;
    // Told each reconnect delay as it begins, each time the connection
    // begins or ends idling, and when the server refused the login (the
    // watcher then waits, see CIdleWatcher), on the watcher's thread (what a
    // test or a console watches); each may be empty.
    std::function<void(std::chrono::milliseconds)> onDelay;
    std::function<void(const std::string& alias, bool idling)> onIdling;
    std::function<void(const std::string& alias)> onLoginRefused;
};

// The timing the program idles with for `options`: the defaults, with the
// check interval as the longest reconnect delay and the renewal at least as
// often as that interval (`interval`, which tests may set apart from the
// stored minutes), and each command waiting as long as a check's would (the
// time-out in the options; two minutes where it is none, since no one
// watches a watcher that hangs).
SIdleTiming IdleTimingFor(const COptions& options, std::chrono::milliseconds interval);

// One IMAP account's connection idling on INBOX (RFC 2177), on a thread of
// its own: log in, EXAMINE INBOX, IDLE; an EXISTS that raises the message
// count is handed to onNewMail; IDLE is renewed every `renew`; TCP keepalive
// probes the connection while it idles. A dropped connection (or one that
// could not be made) is opened again after a growing delay. A server that
// refuses the login (NO to LOGIN or AUTHENTICATE, or a login that cannot be
// sent safely) is not asked again until a check of the account completes
// (NoteCheckEnded): retrying a refused password trips lockouts (fail2ban,
// the providers' own); the owner begins a new watcher when the settings
// change. A server that does not offer IDLE is logged out of and the
// watcher ends: the account is left to the interval's checks.
//
// The watcher thread owns the session and sleeps in poll() on its socket
// and the watchers' stop signal, both in IDLE and in the delay before
// reconnecting; after a refused login it waits on a condition that a
// completed check or Join wakes. A stop ends it at once: the connection is
// closed as it is, without DONE or LOGOUT, since the server must cope with
// a client that goes away anyway.
//
// Made, started and joined by the thread that owns the watchers
// (CIdleWatchers, the main thread); the state below is read and told from
// any thread, under one mutex.
class CIdleWatcher
{
public:
    // Called on the watcher's thread with the account's alias.
    using CNewMailHandler = std::function<void(const std::string& alias)>;

    // `stop` must outlive the watcher.
    CIdleWatcher(const CAccount& account, const SIdleTiming& timing, const CStopSignal& stop,
                 CNewMailHandler onNewMail);
    // Joins the thread; the owner raises the stop signal first.
    ~CIdleWatcher();
    CIdleWatcher(const CIdleWatcher&) = delete;
    CIdleWatcher& operator=(const CIdleWatcher&) = delete;

    void Start();
    // Wakes a wait after a refused login (the stop signal, raised first,
    // ends every other wait) and joins the thread.
    void Join();

    const std::string& GetAlias() const { return m_alias; }
    // Whether the connection is idling now.
    bool IsIdling() const;
    // Whether the interval's checks may pass the mailbox by: the connection
    // idles; its server has shown that IDLE reports mail (an EXISTS came
    // while idling, and the check that followed it found new mail); and a
    // check that began while this connection idled has completed, so that
    // nothing from before the watch is missed. A failed check covers
    // nothing, and neither does a server whose IDLE never reports (GNU
    // imap4d answers IDLE and then sends no EXISTS).
    bool CoversMailbox() const;
    // Whether the server has shown that IDLE reports mail (see above).
    bool ReportsMail() const;
    // A check of the account begins, and ends: completed (no failure, not
    // stopped), with how many new messages it announced. Any thread; the
    // checks of one account do not overlap.
    void NoteCheckStarted();
    void NoteCheckEnded(bool completed, int newCount);
    // The server does not offer IDLE; the watcher has ended.
    bool LacksIdle() const { return m_lacksIdle.load(); }
    // The server refused the login; the watcher waits for a completed check.
    bool IsLoginRefused() const;
    // Connections the watcher has opened so far (each attempt counts).
    int GetConnectionCount() const { return m_connections.load(); }

private:
    enum class EOutcome { Stopped, NoIdle, Dropped, LoginRefused };

    void Run();
    // One connection, from login until it ends. `healthy` tells whether it
    // idled at least as long as the longest reconnect delay.
    EOutcome Watch(bool& healthy);
    void SetIdling(bool idling);
    // An EXISTS came in IDLE (not one found at a renewal).
    void NoteExistsSeen();
    // After a refused login: waits until a check completes (true) or the
    // watcher is joined (false).
    bool WaitAfterRefusal();

    const CAccount m_account;
    const std::string m_alias;
    const SIdleTiming m_timing;
    const CStopSignal& m_stop;
    const CNewMailHandler m_onNewMail;
    std::thread m_thread;

    mutable std::mutex m_mutex; // guards the state below
    std::condition_variable m_wake;
    bool m_idling = false;
    // The connections that began to idle are numbered from 1; the one
    // idling now (or last), the one idling when the running check began
    // (0: none), and the one a completed check covers.
    unsigned m_connection = 0;
    unsigned m_checkConnection = 0;
    unsigned m_coveredConnection = 0;
    bool m_existsSeen = false;         // an EXISTS in IDLE since the last check began
    bool m_checkFollowsExists = false; // the running check began after one
    bool m_reportsMail = false;
    bool m_loginRefused = false; // waiting for a completed check
    bool m_resume = false;       // a check completed during that wait
    bool m_joining = false;
    std::atomic<bool> m_lacksIdle{false};
    std::atomic<int> m_connections{0};
};
