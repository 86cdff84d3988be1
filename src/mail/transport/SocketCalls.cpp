/*
 * Wraps each socket and file call the transport makes, repeating most through RetryOnInterrupt
 * while a signal interrupts them; Connect and Poll turn an interruption into an ordinary result
 * instead, and Close passes straight through.
 */
#include "mail/transport/SocketCalls.h"

#include "base/DescriptorIo.h"

#include <cerrno>
#include <unistd.h>

namespace SocketCalls {

int Socket(int nFamily, int nType)
{
    // The flags are ORed into the caller's nType, so passing SOCK_NONBLOCK again changes nothing.
    return RetryOnInterrupt(
        [&] { return ::socket(nFamily, nType | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); });
}

int Bind(int hSocket, const sockaddr* pAddress, socklen_t nLength)
{
    return RetryOnInterrupt([&] { return ::bind(hSocket, pAddress, nLength); });
}

int Connect(int hSocket, const sockaddr* pAddress, socklen_t nLength)
{
    const int nResult = ::connect(hSocket, pAddress, nLength);
    // Only EINTR is rewritten; the result stays -1, so the caller handles it like any connect
    // still under way.
    if (nResult == -1 && errno == EINTR)
        errno = EINPROGRESS;
    return nResult;
}

ssize_t Send(int hSocket, const void* pData, std::size_t nLength, int nFlags)
{
    return RetryOnInterrupt([&] { return ::send(hSocket, pData, nLength, nFlags | MSG_NOSIGNAL); });
}

ssize_t Receive(int hSocket, void* pData, std::size_t nLength, int nFlags)
{
    return RetryOnInterrupt([&] { return ::recv(hSocket, pData, nLength, nFlags); });
}

ssize_t Read(int hFile, void* pData, std::size_t nLength)
{
    return RetryOnInterrupt([&] { return ::read(hFile, pData, nLength); });
}

ssize_t Write(int hFile, const void* pData, std::size_t nLength)
{
    return RetryOnInterrupt([&] { return ::write(hFile, pData, nLength); });
}

int Poll(pollfd* pFds, nfds_t nCount, int nTimeoutMs)
{
    const int nResult = ::poll(pFds, nCount, nTimeoutMs);
    // Zeroing revents keeps a caller that reads them after a 0 result from seeing stale events.
    if (nResult == -1 && errno == EINTR) {
        for (nfds_t i = 0; i < nCount; ++i)
            pFds[i].revents = 0;
        return 0;
    }
    return nResult;
}

int Close(int hFile)
{
    return ::close(hFile);
}

int PendingError(int hSocket)
{
    int nError = 0;
    socklen_t nLength = sizeof nError;
    // Reading SO_ERROR also clears it; 0 means the connect succeeded.
    if (RetryOnInterrupt(
            [&] { return ::getsockopt(hSocket, SOL_SOCKET, SO_ERROR, &nError, &nLength); }) == -1)
        return errno;
    return nError;
}

int SetIntOption(int socket, int level, int name, int value)
{
    return RetryOnInterrupt(
        [&] { return ::setsockopt(socket, level, name, &value, sizeof value); });
}

} // namespace SocketCalls
