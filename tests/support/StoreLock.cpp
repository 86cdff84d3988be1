#include "support/StoreLock.h"

#include "settings/StoreDatabase.h"
#include "settings/StorePaths.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sqlite3.h>

namespace {

std::mutex s_mutex;
std::condition_variable s_changed;
int s_nWaiters = 0;

// On the waiting thread, as its statement starts to wait.
void OnBusyWait()
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        ++s_nWaiters;
    }
    s_changed.notify_all();
}

} // namespace

CStoreLock::CStoreLock()
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_nWaiters = 0;
    }
    CStoreDatabase::SetBusyWaitObserver(&OnBusyWait);
    // The program's own Open makes the file and its tables first.
    CStoreDatabase store;
    if (!store.Open())
        return;
    if (sqlite3_open_v2(CStorePaths::StoreFile().c_str(), &m_pDb, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        return;
    // In WAL mode EXCLUSIVE takes the write lock; readers go on reading.
    m_bHeld = sqlite3_exec(m_pDb, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

CStoreLock::~CStoreLock()
{
    Release();
    sqlite3_close_v2(m_pDb);
    CStoreDatabase::SetBusyWaitObserver(nullptr);
}

bool CStoreLock::IsHeld() const
{
    return m_bHeld && sqlite3_get_autocommit(m_pDb) == 0;
}

bool CStoreLock::WaitForWaiter()
{
    std::unique_lock<std::mutex> lock(s_mutex);
    return s_changed.wait_for(lock, std::chrono::seconds(20), [] { return s_nWaiters > 0; });
}

void CStoreLock::Release()
{
    if (m_bHeld)
        sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
    m_bHeld = false;
}
