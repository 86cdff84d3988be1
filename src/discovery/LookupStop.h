#pragma once

#include <atomic>

// The stop of one server lookup: raised by whoever no longer wants its
// answer, read by the lookup's thread between its steps, and turned into a
// readable descriptor that ends the lookup's network waits at once.
//
// Shared by the thread that made the lookup and the lookup's own thread.
class CLookupStop
{
public:
    CLookupStop();
    ~CLookupStop();
    CLookupStop(const CLookupStop&) = delete;
    CLookupStop& operator=(const CLookupStop&) = delete;

    // Any thread.
    void Raise();
    bool IsRaised() const { return m_raised.load(); }
    // An eventfd that turns readable when the stop is raised; -1 when none
    // could be made (then only IsRaised tells).
    int Descriptor() const { return m_wake; }

private:
    std::atomic<bool> m_raised{false};
    int m_wake = -1;
};
