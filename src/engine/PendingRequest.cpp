#include "engine/PendingRequest.h"

#include "mail/transport/StopFlag.h"

namespace {

// One lock and one condition for all requests: there are a handful at a time
// at most, and a stop must reach every waiter with one notification.
std::mutex s_mutex;
std::condition_variable s_condition;

} // namespace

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
    std::unique_lock<std::mutex> lock(s_mutex);
    s_condition.wait(lock, [this] { return m_bDone || g_bStopCheck.load(); });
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
    // Taking the lock orders this after any waiter's test of the flag: a
    // waiter either saw the raised flag or is asleep and gets this notification.
    {
        std::lock_guard<std::mutex> lock(s_mutex);
    }
    s_condition.notify_all();
}
