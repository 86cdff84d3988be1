#include "base/PendingRequest.h"

namespace {

// One lock and one condition for all requests: there are a handful at a time
// at most, and a stop must reach every waiter with one notification.
std::mutex s_mutex;
std::condition_variable s_condition;

// The give-up test of the innermost CGiveUpScope of each thread.
thread_local CPendingRequest::FGiveUp t_giveUp = nullptr;

} // namespace

CPendingRequest::CGiveUpScope::CGiveUpScope(FGiveUp giveUp)
    : m_previous(t_giveUp)
{
    t_giveUp = giveUp;
}

CPendingRequest::CGiveUpScope::~CGiveUpScope()
{
    t_giveUp = m_previous;
}

void CPendingRequest::Complete()
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        m_done = true;
    }
    s_condition.notify_all();
}

bool CPendingRequest::Wait()
{
    const FGiveUp giveUp = t_giveUp;
    std::unique_lock<std::mutex> lock(s_mutex);
    s_condition.wait(lock, [this, giveUp] { return m_done || (giveUp != nullptr && giveUp()); });
    if (!m_done)
        m_abandoned = true;
    return m_done;
}

bool CPendingRequest::IsAbandoned() const
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return m_abandoned;
}

void CPendingRequest::WakeAllForStop()
{
    // Taking the lock orders this after any waiter's test: a waiter either
    // saw what its test reads raised or is asleep and gets this notification.
    {
        std::lock_guard<std::mutex> lock(s_mutex);
    }
    s_condition.notify_all();
}
