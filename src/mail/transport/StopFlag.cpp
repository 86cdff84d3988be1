#include "mail/transport/StopFlag.h"

#include "mail/transport/SocketCalls.h"

#include <cstdint>
#include <sys/eventfd.h>

std::atomic<bool> g_bStopCheck{false};

namespace {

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
