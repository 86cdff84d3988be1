#include "mail/transport/SocketCalls.h"

#include <cerrno>
#include <unistd.h>

namespace SocketCalls {

namespace {

// Repeats a system call for as long as a signal interrupts it.
template <class TCall>
auto RetryOnEintr(TCall call)
{
    for (;;) {
        const auto nResult = call();
        if (nResult != -1 || errno != EINTR)
            return nResult;
    }
}

} // namespace

int Socket(int nFamily, int nType)
{
    return RetryOnEintr([&] { return ::socket(nFamily, nType | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); });
}

int Bind(int hSocket, const sockaddr* pAddress, socklen_t nLength)
{
    return RetryOnEintr([&] { return ::bind(hSocket, pAddress, nLength); });
}

int Connect(int hSocket, const sockaddr* pAddress, socklen_t nLength)
{
    const int nResult = ::connect(hSocket, pAddress, nLength);
    if (nResult == -1 && errno == EINTR)
        errno = EINPROGRESS;
    return nResult;
}

ssize_t Send(int hSocket, const void* pData, std::size_t nLength, int nFlags)
{
    return RetryOnEintr([&] { return ::send(hSocket, pData, nLength, nFlags | MSG_NOSIGNAL); });
}

ssize_t Receive(int hSocket, void* pData, std::size_t nLength, int nFlags)
{
    return RetryOnEintr([&] { return ::recv(hSocket, pData, nLength, nFlags); });
}

ssize_t Read(int hFile, void* pData, std::size_t nLength)
{
    return RetryOnEintr([&] { return ::read(hFile, pData, nLength); });
}

ssize_t Write(int hFile, const void* pData, std::size_t nLength)
{
    return RetryOnEintr([&] { return ::write(hFile, pData, nLength); });
}

int Poll(pollfd* pFds, nfds_t nCount, int nTimeoutMs)
{
    const int nResult = ::poll(pFds, nCount, nTimeoutMs);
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
    if (RetryOnEintr(
            [&] { return ::getsockopt(hSocket, SOL_SOCKET, SO_ERROR, &nError, &nLength); }) == -1)
        return errno;
    return nError;
}

} // namespace SocketCalls
