#include "mail/transport/StopFlag.h"

#include "mail/transport/SocketCalls.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>

std::atomic<bool> g_bStopCheck{false};

namespace {

// The signal of the innermost CThreadStopScope of each thread.
thread_local const CStopSignal* t_pThreadStop = nullptr;

// An eventfd stays readable from the first write until it is read, so one
// write wakes every poll() that watches it, however many threads sleep there.
int MakeWakeDescriptor()
{
    return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

} // namespace

int GetStopWakeDescriptor()
{
    // A function-local static: made once, thread-safe, on first use.
    static const int s_hWake = MakeWakeDescriptor();
    return s_hWake;
}

void RaiseStopCheck()
{
    // Flag first, then the wake-up: a wait that wakes always finds the flag
    // raised, and a wait that is about to sleep sees the descriptor readable.
    g_bStopCheck.store(true);
    const int hWake = GetStopWakeDescriptor();
    if (hWake >= 0) {
        const std::uint64_t nOne = 1;
        // A full counter (2^64 - 2 raises) is still readable, which is all
        // that matters, so the result needs no check.
        (void)SocketCalls::Write(hWake, &nOne, sizeof nOne);
    }
}

void ClearStopCheck()
{
    // Flag first, then drain: should a raise slip in between, the flag ends
    // up raised, and every later wait tests the flag before it sleeps.
    g_bStopCheck.store(false);
    const int hWake = GetStopWakeDescriptor();
    if (hWake >= 0) {
        std::uint64_t nCount = 0;
        (void)SocketCalls::Read(hWake, &nCount, sizeof nCount);
    }
}

CStopSignal::CStopSignal()
    : m_hWake(MakeWakeDescriptor())
{}

CStopSignal::~CStopSignal()
{
    if (m_hWake >= 0)
        (void)SocketCalls::Close(m_hWake);
}

void CStopSignal::Raise()
{
    // Flag first, as RaiseStopCheck does: a wait that wakes finds it raised.
    m_bRaised.store(true);
    if (m_hWake >= 0) {
        const std::uint64_t nOne = 1;
        (void)SocketCalls::Write(m_hWake, &nOne, sizeof nOne);
    }
}

bool CStopSignal::Wait(long long nMilliseconds) const
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(nMilliseconds);
    int hGlobal = GetStopWakeDescriptor();
    for (;;) {
        if (IsRaised() || g_bStopCheck.load())
            return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fds[2] = {};
        fds[0].fd = m_hWake;
        fds[0].events = POLLIN;
        fds[1].fd = hGlobal; // poll skips a negative descriptor
        fds[1].events = POLLIN;
        const int nLimit = static_cast<int>(std::min<long long>(left, 24LL * 3600 * 1000));
        if (SocketCalls::Poll(fds, 2, nLimit) < 0 && errno != EINTR)
            return IsRaised();
        // A process-wide wake-up with the flag down is stale (see WaitForEvent).
        if ((fds[1].revents & POLLIN) && !g_bStopCheck.load())
            hGlobal = -1;
    }
}

CThreadStopScope::CThreadStopScope(const CStopSignal& signal)
    : m_pPrevious(t_pThreadStop)
{
    t_pThreadStop = &signal;
}

CThreadStopScope::~CThreadStopScope()
{
    t_pThreadStop = m_pPrevious;
}

bool IsStopRaised()
{
    return g_bStopCheck.load() || (t_pThreadStop != nullptr && t_pThreadStop->IsRaised());
}

int GetThreadStopDescriptor()
{
    return t_pThreadStop != nullptr ? t_pThreadStop->GetDescriptor() : -1;
}
