/*
 * Queues the accounts that IDLE reported, spaces each account's IDLE-started checks by m_spacing,
 * and tracks whether the owner has a wake-up asked for or planned; one mutex guards every member.
 */
#include "engine/IdleCheckQueue.h"

#include <algorithm>

CIdleCheckQueue::CIdleCheckQueue(std::chrono::milliseconds spacing)
    : m_spacing(spacing)
{}

void CIdleCheckQueue::SetSpacing(std::chrono::milliseconds spacing)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_spacing = spacing;
}

CIdleCheckQueue::Clock::time_point CIdleCheckQueue::DueAt(const std::string& alias) const
{
    const auto last = m_lastStart.find(alias);
    // An account that IDLE never started a check for is due at once (min), so its first check
    // never waits.
    return last == m_lastStart.end() ? Clock::time_point::min() : last->second + m_spacing;
}

bool CIdleCheckQueue::Add(const std::string& alias)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting.insert(alias);
    // No wake is asked when one is outstanding or the planned one comes no later than the account
    // is due. For example, with a wake planned at 3 s and the account due at 5 s, a wake is asked.
    if (m_wakeAsked || DueAt(alias) >= m_plannedWake)
        return false;
    m_wakeAsked = true;
    return true;
}

bool CIdleCheckQueue::AskIfWaiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_waiting.empty())
        return false;
    m_wakeAsked = true;
    return true;
}

std::vector<std::string> CIdleCheckQueue::TakeDue(Clock::time_point now,
                                                  std::chrono::milliseconds& wait)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> due;
    Clock::time_point firstDue = Clock::time_point::max();
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        const Clock::time_point dueAt = DueAt(*it);
        if (dueAt <= now) {
            due.push_back(*it);
            // Stamped with now because the owner starts these checks at once, so the next one is
            // due at now plus the spacing.
            m_lastStart[*it] = now;
            it = m_waiting.erase(it);
        } else {
            firstDue = std::min(firstDue, dueAt);
            ++it;
        }
    }
    // Rounded up, so that the owner's wake finds the account due.
    wait = m_waiting.empty()
               ? std::chrono::milliseconds(0)
               : std::max(std::chrono::ceil<std::chrono::milliseconds>(firstDue - now),
                          std::chrono::milliseconds(1));
    m_wakeAsked = false;
    // With none left, firstDue stays max, so the next Add asks for a wake unless one is
    // outstanding.
    m_plannedWake = firstDue;
    return due;
}

void CIdleCheckQueue::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting.clear();
    m_wakeAsked = false;
    m_plannedWake = Clock::time_point::max();
}

bool CIdleCheckQueue::IsEmpty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting.empty();
}
