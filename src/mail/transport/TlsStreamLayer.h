#pragma once

#include "mail/transport/StreamLayer.h"

#include <string>

struct bio_st;
struct ssl_ctx_st;
struct ssl_st;

// TLS between the socket and the session (RFC 8314 implicit TLS on port 995,
// or after STLS, RFC 2595). The handshake runs inside the first Read or
// Write, on the non-blocking socket: when OpenSSL needs the socket readable
// or writable first, the call gives EAGAIN and names that event, so the
// socket's own waits (time-out, the thread's stop) cover the handshake too.
//
// The server's certificate chain is verified against the system's trust store
// (OpenSSL's default paths, which honour SSL_CERT_FILE and SSL_CERT_DIR) and
// must name the host the account gives; TLS 1.2 at least; SNI for host names.
// Owned by the socket, used on its thread only.
class CTlsStreamLayer : public CStreamLayer
{
public:
    enum class ETlsFailure {
        None,
        Certificate, // the chain or the host name did not verify
        Handshake,   // any other failure to set up the session
        Protocol,    // a failure of TLS after the handshake (not of the socket beneath,
                     // nor the server ending the session: those are a lost connection)
    };

    explicit CTlsStreamLayer(std::string host);
    ~CTlsStreamLayer() override;
    CTlsStreamLayer(const CTlsStreamLayer&) = delete;
    CTlsStreamLayer& operator=(const CTlsStreamLayer&) = delete;

    ssize_t Write(int handle, const char* data, std::size_t length, int flags,
                  int& waitEvent) override;
    ssize_t Read(int handle, char* data, std::size_t length, int flags, int& waitEvent) override;

    ETlsFailure GetFailure() const { return m_failure; }
    // The handshake failed because the server's first bytes were no TLS
    // record at all: it answered in plain text (a mail server's greeting on a
    // port for plain text), not in TLS that went wrong.
    bool WasAnsweredInPlainText() const { return m_plainTextAnswer; }

private:
    // Sets up and drives the handshake; true once it is done.
    bool Handshake(int handle, int& waitEvent, ssize_t& result);
    // Turns an OpenSSL result that moved nothing into the layer's answer.
    ssize_t Blocked(int result, int& waitEvent, bool reading);
    // Latches the first failure; errno becomes `systemError`, or EPROTO.
    ssize_t Failed(ETlsFailure failure, int systemError = 0);
    // The socket beneath failed after the handshake, or the server ended the
    // session: no failure of TLS is latched, and errno becomes `systemError`,
    // or EPIPE.
    ssize_t SocketFailed(int systemError);

    std::string m_host;
    ssl_ctx_st* m_context = nullptr;
    ssl_st* m_ssl = nullptr;
    bio_st* m_bio = nullptr; // the socket BIO, owned by m_ssl
    bool m_established = false;
    ETlsFailure m_failure = ETlsFailure::None;
    bool m_plainTextAnswer = false;
};
