#include "mail/transport/SocketBio.h"

#include "mail/transport/SocketCalls.h"

#include <cerrno>
#include <openssl/bio.h>

namespace {

// What one BIO keeps: its socket, whether recv has seen the end of the
// stream (BIO_CTRL_EOF asks, and SSL_OP_IGNORE_UNEXPECTED_EOF relies on it)
// and the reason of its last failed call.
struct CSocketBioState
{
    int hSocket = -1;
    bool bEof = false;
    int nLastError = 0;
};

CSocketBioState* State(BIO* pBio)
{
    return static_cast<CSocketBioState*>(BIO_get_data(pBio));
}

int OnWrite(BIO* pBio, const char* pData, int nLength)
{
    BIO_clear_retry_flags(pBio);
    CSocketBioState* pState = State(pBio);
    pState->nLastError = 0;
    if (nLength <= 0)
        return 0;
    const ssize_t nSent =
        SocketCalls::Send(pState->hSocket, pData, static_cast<std::size_t>(nLength), 0);
    if (nSent >= 0)
        return static_cast<int>(nSent);
    if (SocketCalls::WouldBlock(errno))
        BIO_set_retry_write(pBio);
    else
        pState->nLastError = errno;
    return -1;
}

int OnRead(BIO* pBio, char* pData, int nLength)
{
    BIO_clear_retry_flags(pBio);
    CSocketBioState* pState = State(pBio);
    pState->nLastError = 0;
    if (nLength <= 0)
        return 0;
    const ssize_t nRead =
        SocketCalls::Receive(pState->hSocket, pData, static_cast<std::size_t>(nLength), 0);
    if (nRead > 0)
        return static_cast<int>(nRead);
    if (nRead == 0) {
        pState->bEof = true;
        return 0;
    }
    if (SocketCalls::WouldBlock(errno))
        BIO_set_retry_read(pBio);
    else
        pState->nLastError = errno;
    return -1;
}

long OnControl(BIO* pBio, int nCommand, long, void*)
{
    switch (nCommand) {
    case BIO_CTRL_EOF: return State(pBio)->bEof ? 1 : 0;
    // Nothing is buffered here: every write goes straight to the kernel.
    case BIO_CTRL_FLUSH: return 1;
    default: return 0;
    }
}

int OnCreate(BIO* pBio)
{
    BIO_set_data(pBio, new CSocketBioState);
    BIO_set_init(pBio, 1);
    return 1;
}

int OnDestroy(BIO* pBio)
{
    delete State(pBio);
    BIO_set_data(pBio, nullptr);
    BIO_set_init(pBio, 0);
    return 1;
}

// One method table for the whole process, made on first use; it lives
// until the process ends, as OpenSSL's own tables do.
const BIO_METHOD* Method()
{
    static BIO_METHOD* const s_pMethod = []() -> BIO_METHOD* {
        const int nIndex = BIO_get_new_index();
        if (nIndex == -1)
            return nullptr;
        BIO_METHOD* pMethod = BIO_meth_new(nIndex | BIO_TYPE_SOURCE_SINK, "postlark socket");
        if (pMethod == nullptr)
            return nullptr;
        BIO_meth_set_write(pMethod, OnWrite);
        BIO_meth_set_read(pMethod, OnRead);
        BIO_meth_set_ctrl(pMethod, OnControl);
        BIO_meth_set_create(pMethod, OnCreate);
        BIO_meth_set_destroy(pMethod, OnDestroy);
        return pMethod;
    }();
    return s_pMethod;
}

} // namespace

bio_st* NewSocketBio(int hSocket)
{
    const BIO_METHOD* pMethod = Method();
    if (pMethod == nullptr)
        return nullptr;
    BIO* pBio = BIO_new(pMethod);
    if (pBio != nullptr)
        State(pBio)->hSocket = hSocket;
    return pBio;
}

int SocketBioLastError(bio_st* pBio)
{
    return pBio == nullptr ? 0 : State(pBio)->nLastError;
}
