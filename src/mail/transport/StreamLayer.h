#pragma once

#include <cstddef>
#include <sys/types.h>

// What lies between a connected socket and the bytes its user sends and
// receives. The plain layer hands bytes straight to the socket; a TLS layer
// would encrypt and decrypt here, and tests use one to cut reads and writes
// short. CNotifySocket owns its layer and calls it only from its own thread.
class CStreamLayer
{
public:
    virtual ~CStreamLayer() = default;

    // Moves up to nLength bytes over the connected, non-blocking socket
    // hSocket. Returns the number of bytes moved (Read: 0 when the peer has
    // closed the connection), or -1 with errno set. errno EAGAIN/EWOULDBLOCK
    // means "nothing moved yet": the caller waits for the socket event that
    // nWaitEvent names on return (it comes in set to the natural one, read
    // for Read and write for Write; a TLS layer that needs the other
    // direction to make progress changes it) and calls again.
    virtual ssize_t Write(int hSocket, const char* pData, std::size_t nLength, int nFlags,
                          int& nWaitEvent) = 0;
    virtual ssize_t Read(int hSocket, char* pData, std::size_t nLength, int nFlags,
                         int& nWaitEvent) = 0;
};
