/*
 * Counts bytes the client has read; a waiter blocks until a target total, the client leaving or an
 * abort, whichever comes first.
 */
#include "servers/ReadProgress.h"

void CReadProgress::AddRead(std::uint64_t nBytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nTotal += nBytes;
    }
    m_cvChanged.notify_all();
}

void CReadProgress::ClientGone()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bGone = true;
    }
    m_cvChanged.notify_all();
}

void CReadProgress::Abort()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bAborted = true;
    }
    m_cvChanged.notify_all();
}

bool CReadProgress::WaitForTotal(std::uint64_t nTotal)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cvChanged.wait(lock, [&] { return m_nTotal >= nTotal || m_bGone || m_bAborted; });
    // A target reached before an abort still counts as success.
    return m_nTotal >= nTotal;
}
