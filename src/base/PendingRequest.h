#pragma once

#include <condition_variable>
#include <mutex>

// A request that one thread (an account thread) hands to another (the main
// thread) and waits for. The wait ends when the request is completed, or as
// soon as the waiting thread's work is called off (see CGiveUpScope): Stop
// and Exit block the main thread until the check has ended, so a request that
// the main thread has not served by then must give up instead of waiting for
// it.
//
// Shell implementations keep the request alive on both sides (for example in
// a shared_ptr) until both are done with it.
class CPendingRequest
{
public:
    using FGiveUp = bool (*)();

    // While one lives, the waits of its thread give up as soon as giveUp
    // returns true: it is asked as a wait begins and whenever WakeAllForStop
    // wakes the waiters. Scopes nest; each restores the one before it.
    // Thread-local: the test of one thread never applies to another. A
    // thread without one waits until its request is completed.
    class CGiveUpScope
    {
    public:
        explicit CGiveUpScope(FGiveUp giveUp);
        ~CGiveUpScope();
        CGiveUpScope(const CGiveUpScope&) = delete;
        CGiveUpScope& operator=(const CGiveUpScope&) = delete;

    private:
        FGiveUp m_previous;
    };

    // Serving side: the request is done; wakes its waiter.
    void Complete();
    // Waiting side: true when completed, false when the waiter gave up first.
    bool Wait();
    // Either side: whether the waiter gave up (the server may skip the work).
    bool IsAbandoned() const;

    // Wakes every waiter so that it asks its give-up test again. Whoever
    // calls work off (the check cycle's Stop) calls this right after raising
    // what the tests read.
    static void WakeAllForStop();

private:
    bool m_done = false;
    bool m_abandoned = false;
};
