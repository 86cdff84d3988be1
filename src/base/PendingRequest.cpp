#include "base/PendingRequest.h"

namespace {

// One lock and one condition for all requests: there are a handful at a time
// at most, and a stop must reach every waiter with one notification.
std::mutex s_mutex;
std::condition_variable s_condition;

// The give-up test of the innermost CGiveUpScope of each thread.
thread_local CPendingRequest::FGiveUp t_pfnGiveUp = nullptr;

} // namespace

CPendingRequest::CGiveUpScope::CGiveUpScope(FGiveUp pfnGiveUp)
    : m_pfnPrevious(t_pfnGiveUp)
{
    t_pfnGiveUp = pfnGiveUp;
}

CPendingRequest::CGiveUpScope::~CGiveUpScope()
{
    t_pfnGiveUp = m_pfnPrevious;
}

void CPendingRequest::Complete()
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        m_bDone = true;
    }
    s_condition.notify_all();
}

bool CPendingRequest::Wait()
{
    const FGiveUp pfnGiveUp = t_pfnGiveUp;
    std::unique_lock<std::mutex> lock(s_mutex);
    s_condition.wait(
        lock, [this, pfnGiveUp] { return m_bDone || (pfnGiveUp != nullptr && pfnGiveUp()); });
    if (!m_bDone)
        m_bAbandoned = true;
    return m_bDone;
}

bool CPendingRequest::IsAbandoned() const
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return m_bAbandoned;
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
