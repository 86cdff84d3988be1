#pragma once

#include "mail/transport/ConnectionReader.h"
#include "mail/transport/MailFailure.h"
#include "mail/transport/MailServer.h"
#include "mail/transport/NotifySocket.h"
#include "mail/transport/TlsStreamLayer.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The connection of one mail session to its server, the same for POP3 and
// IMAP: the socket (CNotifySocket), TLS from the first byte or after the
// session's STLS or STARTTLS, the time-out of each wait and the deadline of
// the whole conversation, and the sign-in secret until the login takes it.
// The session on top (CPop3Session, CImapSession) holds only its protocol's
// grammar; its reader (a CConnectionReader) reads through this connection
// and drops what it holds whenever the stream ends or changes.
//
// Made from the server value before the session, by whoever owns the
// session (an account check's mailbox, an idle watcher, a test), and used
// only on that owner's thread; the session borrows it and must not outlive
// it.
class CMailConnection
{
public:
    using ETlsFailure = CTlsStreamLayer::ETlsFailure;

    // Makes the socket at once; when that fails, Connect fails.
    explicit CMailConnection(SMailServer server);
    // Closes the socket; a secret the login never took is wiped with the
    // server value.
    ~CMailConnection();
    CMailConnection(const CMailConnection&) = delete;
    CMailConnection& operator=(const CMailConnection&) = delete;

    EMailSecurity GetSecurity() const { return m_server.security; }
    const std::string& GetUser() const { return m_server.user; }
    const std::string& GetHost() const { return m_server.host; }
    int GetPort() const { return m_server.port; }
    EMailSignIn GetSignIn() const { return m_server.signIn; }
    // Hands the secret to the login, which wipes it once the login is over
    // (its CSecret goes); the connection keeps no copy, so a second call
    // gives an empty secret.
    CSecret TakeSecret() { return std::move(m_server.secret); }
    // A new secret for the next login (an access token got anew after the
    // server refused the last one); the one held before is wiped.
    void SetSecret(CSecret secret) { m_server.secret = std::move(secret); }
    // Whether the secret is still here, that is, no login has taken it.
    bool HoldsSecret() const { return !m_server.secret.IsEmpty(); }

    // How long each network wait may last, in milliseconds; 0 means no limit.
    void SetTimeout(std::uint32_t milliseconds);
    // A point past which no network wait goes on (CNotifySocket::SetDeadline):
    // the step then under way fails as on a time-out. May be moved later.
    void SetDeadline(std::chrono::steady_clock::time_point deadline);
    // Puts a layer between the socket and the session's bytes (tests); null
    // restores the plain layer. What came through the old layer is dropped.
    void SetStreamLayer(std::unique_ptr<CStreamLayer> layer);

    // The reader that holds this connection's received bytes, or null: one
    // session, and so one reader, at a time. The reader sets itself and
    // clears itself before it goes.
    void SetReader(CConnectionReader* reader) { m_reader = reader; }

    // Connects to the server and, where the security asks for TLS from the
    // first byte, completes the handshake. A new connection starts with
    // nothing received. None on success; Refused, with nothing sent, for a
    // host name holding a NUL (it would silently name another host), a
    // negative port, or a security other than the three known ones; else
    // the transport's failure (TransportFailure; see TlsFailureBehind).
    EMailFailure Connect();
    // After the server's yes to STLS or STARTTLS: TLS from the next byte on,
    // its handshake done here. Whatever the server sent in plain text behind
    // its yes is dropped and never read as a reply: an attacker on the path
    // could have put it there. False when the handshake failed.
    bool StartTls();

    // TCP keepalive on the connected socket (CNotifySocket::SetKeepAlive),
    // for a connection that stays quiet for long (IMAP IDLE). False when it
    // could not be set; the connection is used all the same.
    bool KeepAlive(std::chrono::seconds idle, std::chrono::seconds interval, int count)
    {
        return m_socket.SetKeepAlive(idle, interval, count);
    }

    // Sends all of `bytes`, after whatever SendAhead left waiting; false
    // when the send failed.
    bool Send(std::string_view bytes);
    // Queues `bytes` to go out while the next reads wait for data: commands
    // sent ahead of their replies (RFC 2449, section 6.6). Nothing is written
    // here, and no write ever waits for the server to take more while its
    // replies wait for us, however much is queued. The caller bounds what it
    // queues (GetQueuedBytes).
    void SendAhead(std::string_view bytes);
    // Bytes that SendAhead queued and the socket has not taken yet.
    std::size_t GetQueuedBytes() const { return m_ahead.size(); }
    // One read of up to `size` bytes, writing what SendAhead queued while it
    // waits: the count, 0 when the server has closed the connection, -1 when
    // the read failed (time-out, deadline, stop, socket or TLS error). Past
    // the deadline, or with the thread's stop raised, every read fails, even
    // with bytes waiting: a server that streams responses faster than they
    // are read holds no session beyond either, whichever protocol it speaks.
    int Receive(char* data, int size);
    // Closes the connection and has the reader drop what it held; what was
    // queued to send goes too. After a reply was left half read its rest
    // could pass for the reply to the next command, so the connection goes
    // and every later send or read fails at once.
    void Close();
    bool IsOpen() const { return m_socket.IsOpen(); }

    // Why the last Connect, StartTls, Send or Receive of this thread failed,
    // asked right after it: Stopped when the thread's stop signal is raised
    // (whatever the socket's error: a stop ends a wait as a time-out does),
    // TimedOut when a wait outlasted the time-out or the deadline, else
    // ConnectionLost (refused, unreachable, a name that does not resolve, a
    // reset, a failed TLS record; see TlsFailureBehind).
    EMailFailure TransportFailure() const;

    // What more is known of the failure of the last Connect or StartTls: a
    // name that did not resolve, a refused connection, a server that
    // answered the handshake in plain text; None after a success, and for
    // failures of other steps.
    EMailFailureCause GetFailureCause() const { return m_cause; }

    // What the TLS layer failed in behind a failed step: when `failure` is
    // ConnectionLost or PeerClosed and the TLS layer has failed, its
    // failure; else None. A session reports such a step as
    // EMailFailure::Tls, with texts of its own for a certificate and a
    // handshake that failed.
    ETlsFailure TlsFailureBehind(EMailFailure failure) const;

    // A wait with no time-out of its own (IMAP IDLE): until EndOpenWait, the
    // reads wait up to `milliseconds` from now in all (0: no limit), and
    // never past the deadline.
    void BeginOpenWait(std::uint32_t milliseconds);
    // The time-out and the deadline again.
    void EndOpenWait();
    // After a read failed in an open wait: whether its time ran out while
    // the deadline had not, that is, the server was merely quiet.
    bool IsOpenWaitOver() const;

private:
    // Puts the TLS layer for the server's name under the session.
    void UseTls();
    void DropReceived();
    // Right after a failed Connect or StartTls: what is known of why.
    EMailFailureCause CauseOfFailure() const;

    SMailServer m_server;
    CNotifySocket m_socket;
    // The TLS layer the socket owns, while it has one; asked why a transfer
    // failed.
    const CTlsStreamLayer* m_tls = nullptr;
    CConnectionReader* m_reader = nullptr;
    EMailFailureCause m_cause = EMailFailureCause::None;
    // What SendAhead queued and the socket has not taken yet.
    std::string m_ahead;
    std::uint32_t m_timeout = 0;
    bool m_hasDeadline = false;
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::steady_clock::time_point m_openWaitEnd;
};
