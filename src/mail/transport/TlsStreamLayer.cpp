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

bool IsIpAddress(const std::string& host)
{
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address) == 1;
}

int ClampLength(std::size_t length)
{
    return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

// Whether OpenSSL's first queued error says that what came was no TLS record
// at all. A record starts with its type and a version of major number 3; a
// greeting such as "+OK ready" or "* OK ready" has neither, and OpenSSL names
// the version it read as wrong (or, for words an HTTP client would send, the
// request they start).
bool IsPlainTextAnswer()
{
    const unsigned long error = ERR_peek_error();
    if (ERR_GET_LIB(error) != ERR_LIB_SSL)
        return false;
    switch (ERR_GET_REASON(error)) {
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_HTTP_REQUEST:
    case SSL_R_HTTPS_PROXY_REQUEST: return true;
    default: return false;
    }
}

} // namespace

CTlsStreamLayer::CTlsStreamLayer(std::string host)
    : m_host(std::move(host))
{}

CTlsStreamLayer::~CTlsStreamLayer()
{
    SSL_free(m_ssl);
    SSL_CTX_free(m_context);
}

ssize_t CTlsStreamLayer::Failed(ETlsFailure failure, int systemError)
{
    if (m_failure == ETlsFailure::None)
        m_failure = failure;
    ERR_clear_error();
    errno = systemError != 0 ? systemError : EPROTO;
    return -1;
}

ssize_t CTlsStreamLayer::SocketFailed(int systemError)
{
    ERR_clear_error();
    errno = systemError != 0 ? systemError : EPIPE;
    return -1;
}

ssize_t CTlsStreamLayer::Blocked(int result, int& waitEvent, bool reading)
{
    switch (SSL_get_error(m_ssl, result)) {
    case SSL_ERROR_WANT_READ:
        waitEvent = SOCKEVENT_READ;
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_WANT_WRITE:
        waitEvent = SOCKEVENT_WRITE;
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        // The server ended the TLS session (or, mid-handshake, the connection).
        if (!m_established)
            return Failed(ETlsFailure::Handshake);
        if (reading)
            return 0;
        // A write after the server's close_notify: the server ended the
        // session, as one that closes a plain connection does. That is no
        // failure of TLS; the socket's error (EPIPE) goes on to its caller.
        return SocketFailed(SocketBioLastError(m_bio));
    case SSL_ERROR_SYSCALL: {
        // The socket itself failed (EPIPE: the server has gone); that errno
        // goes on to the socket's caller. In the handshake, the handshake
        // failed; after it, the connection was lost, as a plain one is.
        const int systemError = SocketBioLastError(m_bio);
        if (m_established && systemError != 0)
            return SocketFailed(systemError);
        return Failed(m_established ? ETlsFailure::Protocol : ETlsFailure::Handshake, systemError);
    }
    default:
        if (!m_established && m_failure == ETlsFailure::None)
            m_plainTextAnswer = IsPlainTextAnswer();
        return Failed(m_established ? ETlsFailure::Protocol : ETlsFailure::Handshake);
    }
}

bool CTlsStreamLayer::Handshake(int handle, int& waitEvent, ssize_t& result)
{
    if (m_established)
        return true;
    if (m_failure != ETlsFailure::None) {
        result = Failed(m_failure);
        return false;
    }
    if (m_ssl == nullptr) {
        m_context = SSL_CTX_new(TLS_client_method());
        if (m_context == nullptr) {
            result = Failed(ETlsFailure::Handshake);
            return false;
        }
        SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
        SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
        // A server that drops the connection without close_notify ends the
        // stream like a plain close; POP3's own framing shows a cut reply.
        SSL_CTX_set_options(m_context, SSL_OP_IGNORE_UNEXPECTED_EOF);
        // Commands sent ahead go out of a buffer that grows at its end and
        // loses what went out at its front (CNotifySocket::
        // ReceiveWhileSending): a write that must be repeated is repeated
        // from a buffer that may have moved and may hold more, and a write
        // returns as soon as one record has gone.
        SSL_CTX_set_mode(m_context,
                         SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        m_ssl = SSL_CTX_set_default_verify_paths(m_context) == 1 ? SSL_new(m_context) : nullptr;
        // Our own socket BIO, not SSL_set_fd's: OpenSSL's writes with
        // write(2), and a write to a server that has hung up would raise
        // SIGPIPE; ours sends with MSG_NOSIGNAL and gets EPIPE instead.
        m_bio = m_ssl != nullptr ? NewSocketBio(handle) : nullptr;
        if (m_bio == nullptr) {
            result = Failed(ETlsFailure::Handshake);
            return false;
        }
        SSL_set_bio(m_ssl, m_bio, m_bio); // the SSL owns it from here

        // RFC 6125: the certificate must name the host the user gave; an
        // address is matched against the certificate's IP entries instead.
        bool named = false;
        if (IsIpAddress(m_host))
            named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), m_host.c_str()) == 1;
        else
            named = SSL_set1_host(m_ssl, m_host.c_str()) == 1 &&
                    SSL_set_tlsext_host_name(m_ssl, m_host.c_str()) == 1;
        if (!named) {
            result = Failed(ETlsFailure::Handshake);
            return false;
        }
    }
    const int connected = SSL_connect(m_ssl);
    if (connected == 1) {
        m_established = true;
        return true;
    }
    if (SSL_get_error(m_ssl, connected) == SSL_ERROR_SSL &&
        SSL_get_verify_result(m_ssl) != X509_V_OK) {
        result = Failed(ETlsFailure::Certificate);
        return false;
    }
    result = Blocked(connected, waitEvent, false);
    return false;
}

ssize_t CTlsStreamLayer::Write(int handle, const char* data, std::size_t length, int,
                               int& waitEvent)
{
    ssize_t result = -1;
    if (!Handshake(handle, waitEvent, result))
        return result;
    if (length == 0)
        return 0;
    const int written = SSL_write(m_ssl, data, ClampLength(length));
    if (written > 0)
        return written;
    return Blocked(written, waitEvent, false);
}

ssize_t CTlsStreamLayer::Read(int handle, char* data, std::size_t length, int, int& waitEvent)
{
    ssize_t result = -1;
    if (!Handshake(handle, waitEvent, result))
        return result;
    const int count = SSL_read(m_ssl, data, ClampLength(length));
    if (count > 0)
        return count;
    return Blocked(count, waitEvent, true);
}
