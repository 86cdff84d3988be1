#pragma once

#include <chrono>
#include <cstdint>

class CMailboxSession;

// With a time-out set, one account's whole conversation with its server may
// last this many time-outs: a server that sends a byte just inside each
// time-out would otherwise hold the check, and with it every later check,
// for ever. Ten leave an honest but slow server room for a login, a long
// listing and a header per new message at close to the time-out each.
inline constexpr std::uint64_t kDeadlineTimeouts = 10;

// The options hold the time-out in minutes; the session wants milliseconds.
// 0 (and a negative stored value) means no time-out.
std::uint32_t TimeoutMilliseconds(std::int32_t minutes);

// The session's deadline (kDeadlineTimeouts time-outs from the start of the
// account check; none without a time-out). The time the user spends on an
// error box or the new-mail window is the user's, not the server's: it moves
// the deadline on, so that reading new mail at leisure never makes the DELE
// and QUIT that follow fail.
//
// Made and used on the account check's thread; the session must outlive it.
class CServerDeadline
{
public:
    using Clock = std::chrono::steady_clock;

    // Sets the session's deadline when `timeoutMs` is not 0.
    CServerDeadline(CMailboxSession& session, std::uint32_t timeoutMs);

    // Marks the span of a box or window that the user has in front of them.
    class CUserPause
    {
    public:
        explicit CUserPause(CServerDeadline& deadline)
            : m_deadline(deadline)
            , m_start(Clock::now())
        {}
        ~CUserPause() { m_deadline.MoveOn(Clock::now() - m_start); }
        CUserPause(const CUserPause&) = delete;
        CUserPause& operator=(const CUserPause&) = delete;

    private:
        CServerDeadline& m_deadline;
        Clock::time_point m_start;
    };

private:
    void MoveOn(Clock::duration pause);

    CMailboxSession& m_session;
    bool m_active;
    Clock::time_point m_deadline;
};
