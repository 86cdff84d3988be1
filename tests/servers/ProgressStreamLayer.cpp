/*
 * Counts each client read into a shared CReadProgress and reports the client gone when the layer
 * is destroyed.
 */
#include "servers/ProgressStreamLayer.h"

#include <utility>

CProgressStreamLayer::CProgressStreamLayer(std::shared_ptr<CReadProgress> pProgress)
    : m_pProgress(std::move(pProgress))
{}

CProgressStreamLayer::~CProgressStreamLayer()
{
    // Ends any server wait for bytes this layer will never read.
    m_pProgress->ClientGone();
}

ssize_t CProgressStreamLayer::Read(int hSocket, char* pData, std::size_t nLength, int nFlags,
                                   int& nWaitEvent)
{
    const ssize_t nRead = CPlainStreamLayer::Read(hSocket, pData, nLength, nFlags, nWaitEvent);
    if (nRead > 0)
        m_pProgress->AddRead(static_cast<std::uint64_t>(nRead));
    return nRead;
}
