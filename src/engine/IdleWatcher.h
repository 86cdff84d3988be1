#pragma once

#include "settings/Account.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CStopSignal;

// How an idle watcher paces itself. The program uses the defaults, with the
// longest reconnect delay set to the check interval; tests shorten them.
struct SIdleTiming
{
    // RFC 2177: a server may log out a client that has been idle for 30
    // minutes, so IDLE is ended (DONE) and begun again well before that.
    std::chrono::milliseconds renew{std::chrono::minutes(25)};
    // A dropped connection is opened again after firstDelay, then after
    // twice that, and so on up to longestDelay.
    std::chrono::milliseconds firstDelay{std::chrono::seconds(1)};
    std::chrono::milliseconds longestDelay{std::chrono::minutes(15)};
    // How long each network wait of a command (login, EXAMINE, DONE) may
    // last; 0 is no limit. The wait in IDLE itself has no time-out.
    std::uint32_t nCommandTimeoutMs = 5 * 60 * 1000;
    // Told each reconnect delay as it begins, and each time the connection
    // begins or ends idling, on the watcher's thread (what a test or a
    // console watches); may be empty.
    std::function<void(std::chrono::milliseconds)> onDelay;
    std::function<void(const std::string& strAlias, bool bIdling)> onIdling;
};

// One IMAP account's connection idling on INBOX (RFC 2177), on a thread of
// its own: log in, EXAMINE INBOX, IDLE; an EXISTS that raises the message
// count is handed to onNewMail; IDLE is renewed every `renew`; a dropped
// connection (or one that could not be made) is opened again after a
// growing delay. A server that does not offer IDLE is logged out of and the
// watcher ends: the account is left to the interval's checks.
//
// The watcher thread owns the session and sleeps in poll() on its socket
// and the watchers' stop signal, both in IDLE and in the delay before
// reconnecting. A stop ends it at once: the
// connection is closed as it is, without DONE or LOGOUT, since the server
// must cope with a client that goes away anyway.
//
// Made, started and joined by the thread that owns the watchers (CIdleWatchers,
// the main thread); the state below is read from any thread.
class CIdleWatcher
{
public:
    // Called on the watcher's thread with the account's alias.
    using CNewMailHandler = std::function<void(const std::string& strAlias)>;

    // `stop` must outlive the watcher.
    CIdleWatcher(const CAccount& account, const SIdleTiming& timing, const CStopSignal& stop,
                 CNewMailHandler onNewMail);
    // Joins the thread; the owner raises the stop signal first.
    ~CIdleWatcher();
    CIdleWatcher(const CIdleWatcher&) = delete;
    CIdleWatcher& operator=(const CIdleWatcher&) = delete;

    void Start();
    void Join();

    const std::string& GetAlias() const { return m_strAlias; }
    // Whether the connection is idling now.
    bool IsIdling() const;
    // Whether the connection is idling and a check of the account has begun
    // since it began: the mailbox then needs no check at the interval, since
    // anything that arrives from then on raises EXISTS.
    bool CoversMailbox() const;
    // A check of the account begins (any thread).
    void NoteCheckStarted();
    // The server does not offer IDLE; the watcher has ended.
    bool LacksIdle() const { return m_bLacksIdle.load(); }
    // Connections the watcher has opened so far (each attempt counts).
    int GetConnectionCount() const { return m_nConnections.load(); }

private:
    enum class EOutcome { Stopped, NoIdle, Dropped };

    void Run();
    // One connection, from login until it ends. bHealthy tells whether it
    // idled at least as long as the longest reconnect delay.
    EOutcome Watch(bool& bHealthy);
    void SetIdling(bool bIdling);

    const CAccount m_account;
    const std::string m_strAlias;
    const SIdleTiming m_timing;
    const CStopSignal& m_stop;
    const CNewMailHandler m_onNewMail;
    std::thread m_thread;

    mutable std::mutex m_mutex; // guards the two flags below
    bool m_bIdling = false;
    bool m_bChecked = false; // a check began while idling
    std::atomic<bool> m_bLacksIdle{false};
    std::atomic<int> m_nConnections{0};
};
