#include "mail/transport/StopSignal.h"

#include "mail/transport/SocketCalls.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>

namespace {

// The signal of the innermost CThreadStopScope of each thread.
thread_local const CStopSignal* t_threadStop = nullptr;

} // namespace

CStopSignal::CStopSignal()
    // An eventfd stays readable from the first write on (the signal's is
    // never read), so one write wakes every poll() that watches it, however
    // many threads sleep there.
    : m_wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{}

CStopSignal::~CStopSignal()
{
    if (m_wake >= 0)
        (void)SocketCalls::Close(m_wake);
}

void CStopSignal::Raise()
{
    // Flag first, then the wake-up: a wait that wakes always finds the flag
    // raised, and a wait that is about to sleep sees the descriptor readable.
    m_raised.store(true);
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        // A full counter (2^64 - 2 raises) is still readable, which is all
        // that matters, so the result needs no check.
        (void)SocketCalls::Write(m_wake, &one, sizeof one);
    }
}

bool CStopSignal::Wait(long long milliseconds) const
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (IsRaised())
            return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd wake = {};
        wake.fd = m_wake; // poll skips a negative descriptor
        wake.events = POLLIN;
        const int limit = static_cast<int>(std::min<long long>(left, 24LL * 3600 * 1000));
        if (SocketCalls::Poll(&wake, 1, limit) < 0 && errno != EINTR)
            return IsRaised();
    }
}

CThreadStopScope::CThreadStopScope(const CStopSignal& signal)
    : m_previous(t_threadStop)
{
    t_threadStop = &signal;
}

CThreadStopScope::~CThreadStopScope()
{
    t_threadStop = m_previous;
}

bool IsStopRaised()
{
    return t_threadStop != nullptr && t_threadStop->IsRaised();
}

int GetThreadStopDescriptor()
{
    return t_threadStop != nullptr ? t_threadStop->GetDescriptor() : -1;
}

bool CanWakeOnStop()
{
    return t_threadStop == nullptr || t_threadStop->IsUsable();
}
