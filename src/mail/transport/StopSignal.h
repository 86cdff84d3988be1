#pragma once

#include <atomic>

// The stop of a check, or of a run of idle watchers: whoever owns them makes
// one, hands it to their threads and raises it to end every socket wait of
// those threads at once, without touching the waits of any other thread (a
// check that runs while idle watchers are stopped, say). Raised once, never
// lowered: each check and each run of watchers makes a new one.
//
// Made and destroyed by the thread that owns the check or the watchers;
// raised from any thread; read by the threads that wait on it.
class CStopSignal
{
public:
    CStopSignal();
    ~CStopSignal();
    CStopSignal(const CStopSignal&) = delete;
    CStopSignal& operator=(const CStopSignal&) = delete;

    // Raises the signal and wakes every wait on it at once. Any thread.
    void Raise();
    bool IsRaised() const { return m_raised.load(); }
    // An eventfd that turns readable when the signal is raised; -1 when none
    // could be made (then IsUsable is false).
    int GetDescriptor() const { return m_wake; }
    bool IsUsable() const { return m_wake >= 0; }
    // Sleeps in poll() on the signal's descriptor for up to `milliseconds`:
    // true at once when the signal is raised, false when the time passed
    // quietly.
    bool Wait(long long milliseconds) const;

private:
    std::atomic<bool> m_raised{false};
    int m_wake = -1;
};

// For its lifetime, every socket wait and name lookup of the calling thread
// ends when `signal` is raised. Scopes nest; the signal must outlive the
// scope.
class CThreadStopScope
{
public:
    explicit CThreadStopScope(const CStopSignal& signal);
    ~CThreadStopScope();
    CThreadStopScope(const CThreadStopScope&) = delete;
    CThreadStopScope& operator=(const CThreadStopScope&) = delete;

private:
    const CStopSignal* m_previous;
};

// Whether the socket waits of the calling thread must stop: the signal of
// its innermost CThreadStopScope is raised. False on a thread without one.
bool IsStopRaised();
// The descriptor of the calling thread's stop signal, or -1 when it has none.
int GetThreadStopDescriptor();
// Whether a raise of the calling thread's stop signal can wake a wait in
// poll(): true without a scope (nothing can stop the thread) and with a
// signal that has its descriptor. A socket is not made where this is false:
// its waits would sit out a stop until their time-out.
bool CanWakeOnStop();
