/*
 * Converts the stored time-out to milliseconds and keeps one check's deadline on the session,
 * moved later by each user pause.
 */
#include "engine/ServerDeadline.h"

#include "engine/MailboxSession.h"

#include <algorithm>

std::uint32_t TimeoutMilliseconds(std::int32_t minutes)
{
    if (minutes <= 0)
        return 0;
    // The product is 64-bit, so even INT32_MAX minutes cannot overflow before the cap.
    const std::uint64_t ms = static_cast<std::uint64_t>(minutes) * 60000u;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, UINT32_MAX));
}

CServerDeadline::CServerDeadline(CMailboxSession& session, std::uint32_t timeoutMs)
    : m_session(session)
    , m_active(timeoutMs != 0)
{
    if (!m_active)
        return;
    // Example: 5 minutes is 300000 ms, so the deadline lies 3000000 ms (50 minutes) ahead.
    m_deadline = Clock::now() + std::chrono::milliseconds(timeoutMs * kDeadlineTimeouts);
    m_session.SetDeadline(m_deadline);
}

void CServerDeadline::MoveOn(Clock::duration pause)
{
    if (!m_active)
        return;
    m_deadline += pause;
    m_session.SetDeadline(m_deadline);
}
