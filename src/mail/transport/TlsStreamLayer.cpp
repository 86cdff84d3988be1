#include "mail/transport/TlsStreamLayer.h"

#include "mail/transport/NotifySocket.h"
#include "mail/transport/SocketBio.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

bool IsIpAddress(const std::string& strHost)
{
    unsigned char address[16];
    return inet_pton(AF_INET, strHost.c_str(), address) == 1 ||
           inet_pton(AF_INET6, strHost.c_str(), address) == 1;
}

int ClampLength(std::size_t nLength)
{
    return nLength > INT_MAX ? INT_MAX : static_cast<int>(nLength);
}

} // namespace

CTlsStreamLayer::CTlsStreamLayer(std::string strHost)
    : m_strHost(std::move(strHost))
{}

CTlsStreamLayer::~CTlsStreamLayer()
{
    SSL_free(m_pSsl);
    SSL_CTX_free(m_pContext);
}

ssize_t CTlsStreamLayer::Failed(ETlsFailure eFailure, int nSystemError)
{
    if (m_eFailure == ETlsFailure::None)
        m_eFailure = eFailure;
    ERR_clear_error();
    errno = nSystemError != 0 ? nSystemError : EPROTO;
    return -1;
}

ssize_t CTlsStreamLayer::SocketFailed(int nSystemError)
{
    ERR_clear_error();
    errno = nSystemError != 0 ? nSystemError : EPIPE;
    return -1;
}

ssize_t CTlsStreamLayer::Blocked(int nResult, int& nWaitEvent, bool bReading)
{
    switch (SSL_get_error(m_pSsl, nResult)) {
    case SSL_ERROR_WANT_READ:
        nWaitEvent = SOCKEVENT_READ;
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_WANT_WRITE:
        nWaitEvent = SOCKEVENT_WRITE;
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        // The server ended the TLS session (or, mid-handshake, the connection).
        if (!m_bEstablished)
            return Failed(ETlsFailure::Handshake);
        if (bReading)
            return 0;
        // A write after the server's close_notify: the server ended the
        // session, as one that closes a plain connection does. That is no
        // failure of TLS; the socket's error (EPIPE) goes on to its caller.
        return SocketFailed(SocketBioLastError(m_pBio));
    case SSL_ERROR_SYSCALL: {
        // The socket itself failed (EPIPE: the server has gone); that errno
        // goes on to the socket's caller. In the handshake, the handshake
        // failed; after it, the connection was lost, as a plain one is.
        const int nSystemError = SocketBioLastError(m_pBio);
        if (m_bEstablished && nSystemError != 0)
            return SocketFailed(nSystemError);
        return Failed(m_bEstablished ? ETlsFailure::Protocol : ETlsFailure::Handshake,
                      nSystemError);
    }
    default: return Failed(m_bEstablished ? ETlsFailure::Protocol : ETlsFailure::Handshake);
    }
}

bool CTlsStreamLayer::Handshake(int hSocket, int& nWaitEvent, ssize_t& nResult)
{
    if (m_bEstablished)
        return true;
    if (m_eFailure != ETlsFailure::None) {
        nResult = Failed(m_eFailure);
        return false;
    }
    if (m_pSsl == nullptr) {
        m_pContext = SSL_CTX_new(TLS_client_method());
        if (m_pContext == nullptr) {
            nResult = Failed(ETlsFailure::Handshake);
            return false;
        }
        SSL_CTX_set_min_proto_version(m_pContext, TLS1_2_VERSION);
        SSL_CTX_set_verify(m_pContext, SSL_VERIFY_PEER, nullptr);
        // A server that drops the connection without close_notify ends the
        // stream like a plain close; POP3's own framing shows a cut reply.
        SSL_CTX_set_options(m_pContext, SSL_OP_IGNORE_UNEXPECTED_EOF);
        m_pSsl = SSL_CTX_set_default_verify_paths(m_pContext) == 1 ? SSL_new(m_pContext) : nullptr;
        // Our own socket BIO, not SSL_set_fd's: OpenSSL's writes with
        // write(2), and a write to a server that has hung up would raise
        // SIGPIPE; ours sends with MSG_NOSIGNAL and gets EPIPE instead.
        m_pBio = m_pSsl != nullptr ? NewSocketBio(hSocket) : nullptr;
        if (m_pBio == nullptr) {
            nResult = Failed(ETlsFailure::Handshake);
            return false;
        }
        SSL_set_bio(m_pSsl, m_pBio, m_pBio); // the SSL owns it from here

        // RFC 6125: the certificate must name the host the user gave; an
        // address is matched against the certificate's IP entries instead.
        bool bNamed = false;
        if (IsIpAddress(m_strHost))
            bNamed = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_pSsl), m_strHost.c_str()) == 1;
        else
            bNamed = SSL_set1_host(m_pSsl, m_strHost.c_str()) == 1 &&
                     SSL_set_tlsext_host_name(m_pSsl, m_strHost.c_str()) == 1;
        if (!bNamed) {
            nResult = Failed(ETlsFailure::Handshake);
            return false;
        }
    }
    const int nConnect = SSL_connect(m_pSsl);
    if (nConnect == 1) {
        m_bEstablished = true;
        return true;
    }
    if (SSL_get_error(m_pSsl, nConnect) == SSL_ERROR_SSL &&
        SSL_get_verify_result(m_pSsl) != X509_V_OK) {
        nResult = Failed(ETlsFailure::Certificate);
        return false;
    }
    nResult = Blocked(nConnect, nWaitEvent, false);
    return false;
}

ssize_t CTlsStreamLayer::Write(int hSocket, const char* pData, std::size_t nLength, int,
                               int& nWaitEvent)
{
    ssize_t nResult = -1;
    if (!Handshake(hSocket, nWaitEvent, nResult))
        return nResult;
    if (nLength == 0)
        return 0;
    const int nWritten = SSL_write(m_pSsl, pData, ClampLength(nLength));
    if (nWritten > 0)
        return nWritten;
    return Blocked(nWritten, nWaitEvent, false);
}

ssize_t CTlsStreamLayer::Read(int hSocket, char* pData, std::size_t nLength, int, int& nWaitEvent)
{
    ssize_t nResult = -1;
    if (!Handshake(hSocket, nWaitEvent, nResult))
        return nResult;
    const int nRead = SSL_read(m_pSsl, pData, ClampLength(nLength));
    if (nRead > 0)
        return nRead;
    return Blocked(nRead, nWaitEvent, true);
}
