#pragma once

#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

// Every system call of the transport goes through here, so that the handling
// of EINTR lives in one place: each call is repeated while a signal handler
// interrupts it, except the three for which a plain repeat would be wrong (see
// Connect, Close and Poll). Results and errno are the system call's own.
namespace SocketCalls {

// A non-blocking, close-on-exec socket.
int Socket(int nFamily, int nType);
int Bind(int hSocket, const sockaddr* pAddress, socklen_t nLength);
// Starts a connection on a non-blocking socket. An interrupted connect goes on
// in the background (a second connect would fail with EALREADY), so EINTR is
// reported as EINPROGRESS.
int Connect(int hSocket, const sockaddr* pAddress, socklen_t nLength);
// send(2) that never raises SIGPIPE: a closed peer is an EPIPE result.
ssize_t Send(int hSocket, const void* pData, std::size_t nLength, int nFlags);
ssize_t Receive(int hSocket, void* pData, std::size_t nLength, int nFlags);
ssize_t Read(int hFile, void* pData, std::size_t nLength);
ssize_t Write(int hFile, const void* pData, std::size_t nLength);
// An interrupted poll reports 0 (nothing ready) instead of repeating with the
// same time-out: the waits reckon their time left afresh on every pass.
int Poll(pollfd* pFds, nfds_t nCount, int nTimeoutMs);
// Never repeated: Linux releases the descriptor even when close is interrupted,
// and a repeat could close a descriptor another thread has just been given.
int Close(int hFile);
// The error of a finished non-blocking connect (SO_ERROR), or errno when the
// query itself fails.
int PendingError(int hSocket);
// setsockopt(2) of one int option.
int SetIntOption(int socket, int level, int name, int value);

// A non-blocking call that found nothing to do now (POSIX lets EAGAIN and
// EWOULDBLOCK differ; on Linux they are one).
inline bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace SocketCalls
