#pragma once

#include <condition_variable>
#include <mutex>

// A request that one thread (an account thread) hands to another (the main
// thread) and waits for. The wait ends when the request is completed, or as
// soon as the stop flag is raised: Stop and Exit block the main thread until
// the check has ended, so a request that the main thread has not served by
// then must give up instead of waiting for it.
//
// Shell implementations keep the request alive on both sides (for example in
// a shared_ptr) until both are done with it.
class CPendingRequest
{
public:
    // Serving side: the request is done; wakes its waiter.
    void Complete();
    // Waiting side: true when completed, false when the check was stopped first.
    bool Wait();
    // Either side: whether the waiter gave up (the server may skip the work).
    bool IsAbandoned() const;

    // Wakes every waiter so that it sees the stop flag. The check cycle calls
    // this right after raising the flag.
    static void WakeAllForStop();

private:
    bool m_bDone = false;
    bool m_bAbandoned = false;
};
