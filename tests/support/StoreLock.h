#pragma once

struct sqlite3;

// Holds the store's write lock from a connection of its own, as another
// program (or a sqlite3 shell left in a transaction) would, until Release or
// the end of the object; meanwhile every write of the program waits for it.
// Made on the test's thread; also tells when some thread of the process has
// started to wait for the lock. One at a time.
class CStoreLock
{
public:
    CStoreLock();
    ~CStoreLock();
    CStoreLock(const CStoreLock&) = delete;
    CStoreLock& operator=(const CStoreLock&) = delete;

    // Whether the lock is taken (and not yet released).
    bool IsHeld() const;
    // Waits until a statement of this process has started to wait for the
    // lock; false after 20 seconds.
    bool WaitForWaiter();
    void Release();

private:
    sqlite3* m_pDb = nullptr;
    bool m_bHeld = false;
};
