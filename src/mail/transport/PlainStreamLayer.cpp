/*
 * Passes the stream layer's writes and reads straight to the socket calls, unchanged. Neither
 * touches nWaitEvent, so the caller's wait event stays as the caller set it.
 */
#include "mail/transport/PlainStreamLayer.h"

#include "mail/transport/SocketCalls.h"

ssize_t CPlainStreamLayer::Write(int hSocket, const char* pData, std::size_t nLength, int nFlags,
                                 int& /*nWaitEvent*/)
{
    return SocketCalls::Send(hSocket, pData, nLength, nFlags);
}

ssize_t CPlainStreamLayer::Read(int hSocket, char* pData, std::size_t nLength, int nFlags,
                                int& /*nWaitEvent*/)
{
    return SocketCalls::Receive(hSocket, pData, nLength, nFlags);
}
