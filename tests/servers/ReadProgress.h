#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// How many bytes the client has read on one connection. The client's stream
// layer counts on the client's thread; the scripted server waits on its own
// thread until the client has read all it was sent, so that the next piece of
// a split reply reaches the client in a read of its own. Shared between
// exactly these two threads, so guarded by a mutex.
class CReadProgress
{
public:
    void AddRead(std::uint64_t nBytes);
    // The client's layer is gone: no more reads will come.
    void ClientGone();
    // The server stops: every wait ends.
    void Abort();
    // Blocks until the client has read nTotal bytes in all. False when the
    // client went away or the server stopped first.
    bool WaitForTotal(std::uint64_t nTotal);

private:
    std::mutex m_mutex;
    std::condition_variable m_cvChanged;
    std::uint64_t m_nTotal = 0;
    bool m_bGone = false;
    bool m_bAborted = false;
};
