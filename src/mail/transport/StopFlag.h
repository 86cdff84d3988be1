#pragma once

#include <atomic>

// The stop flag of a check. Only the main thread writes it: Stop and Exit
// raise it, and the check cycle clears it before a new check starts, at a
// moment when no socket wait is running. Every account thread reads it: each
// socket wait tests it, and the account check asks it why a command failed.
extern std::atomic<bool> g_bStopCheck;

// Raises g_bStopCheck and wakes every socket wait of the process at once:
// waits sleep in poll() on their socket and on one process-wide wake-up
// descriptor, which this makes readable. Safe to call from any thread and
// more than once.
void RaiseStopCheck();

// Lowers g_bStopCheck and makes the wake-up descriptor quiet again. Call it
// only while no socket wait runs (between checks); a wait that slept across
// it could miss a stop raised at the same moment.
void ClearStopCheck();

// The wake-up descriptor that socket waits poll for readability beside their
// socket, or -1 when the process could not create one (then no socket can be
// created either). Made on first use; lives until the process ends.
int GetStopWakeDescriptor();

// A stop of one's own for the socket waits of some threads, beside the
// process-wide flag: an idle watcher's connection ends when its watchers are
// stopped (a change of accounts, suspend) without stopping a check that runs
// meanwhile. Raised once, never lowered: each run of watchers makes a new one.
//
// Made and destroyed by the thread that owns the watchers; raised from any
// thread; read by the threads that wait on it.
class CStopSignal
{
public:
    CStopSignal();
    ~CStopSignal();
    CStopSignal(const CStopSignal&) = delete;
    CStopSignal& operator=(const CStopSignal&) = delete;

    // Raises the signal and wakes every wait on it at once. Any thread.
    void Raise();
    bool IsRaised() const { return m_bRaised.load(); }
    // An eventfd that turns readable when the signal is raised; -1 when none
    // could be made (then IsUsable is false).
    int GetDescriptor() const { return m_hWake; }
    bool IsUsable() const { return m_hWake >= 0; }
    // Sleeps in poll() on the signal's descriptor and the process-wide stop
    // descriptor for up to `nMilliseconds`: true at once when either is
    // raised, false when the time passed quietly.
    bool Wait(long long nMilliseconds) const;

private:
    std::atomic<bool> m_bRaised{false};
    int m_hWake = -1;
};

// For its lifetime, every socket wait of the calling thread also ends when
// `signal` is raised (as it does for g_bStopCheck). Scopes nest; the signal
// must outlive the scope.
class CThreadStopScope
{
public:
    explicit CThreadStopScope(const CStopSignal& signal);
    ~CThreadStopScope();
    CThreadStopScope(const CThreadStopScope&) = delete;
    CThreadStopScope& operator=(const CThreadStopScope&) = delete;

private:
    const CStopSignal* m_pPrevious;
};

// Whether the socket waits of the calling thread must stop: g_bStopCheck, or
// the signal of the thread's CThreadStopScope.
bool IsStopRaised();
// The descriptor of the calling thread's own stop signal, or -1 when it has none.
int GetThreadStopDescriptor();
