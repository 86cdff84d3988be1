#include "mail/transport/MailConnection.h"

#include "mail/transport/StopSignal.h"

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

// A far point of the clock: the socket's deadline when there is none.
Clock::time_point FarFuture()
{
    return Clock::now() + std::chrono::hours(24 * 365 * 50);
}

bool IsKnownSecurity(EMailSecurity security)
{
    switch (security) {
    case EMailSecurity::None:
    case EMailSecurity::Implicit:
    case EMailSecurity::StartTls: return true;
    case EMailSecurity::Unknown: break;
    }
    return false;
}

} // namespace

CMailConnection::CMailConnection(SMailServer server)
    : m_server(std::move(server))
{
    // No message box here: the transport has no user interface. A socket
    // that could not be made leaves the connection closed, and Connect then
    // fails as a lost connection.
    m_socket.Create(0, SOCK_STREAM, nullptr);
}

CMailConnection::~CMailConnection()
{
    m_socket.Close();
}

void CMailConnection::SetTimeout(std::uint32_t milliseconds)
{
    m_timeout = milliseconds;
    m_socket.SetTimeout(milliseconds);
}

void CMailConnection::SetDeadline(Clock::time_point deadline)
{
    m_hasDeadline = true;
    m_deadline = deadline;
    m_socket.SetDeadline(deadline);
}

void CMailConnection::SetStreamLayer(std::unique_ptr<CStreamLayer> layer)
{
    m_tls = nullptr;
    // Nothing received through one layer is used after another takes over.
    DropReceived();
    m_socket.SetStreamLayer(std::move(layer));
}

void CMailConnection::UseTls()
{
    auto tls = std::make_unique<CTlsStreamLayer>(m_server.host);
    const CTlsStreamLayer* kept = tls.get();
    SetStreamLayer(std::move(tls));
    m_tls = kept;
}

void CMailConnection::DropReceived()
{
    if (m_reader != nullptr)
        m_reader->Discard();
}

EMailFailure CMailConnection::Connect()
{
    if (m_server.host.find('\0') != std::string::npos || m_server.port < 0)
        return EMailFailure::Refused;
    // Any other value (a damaged setting) could only be guessed, and a wrong
    // guess sends the password in the clear.
    if (!IsKnownSecurity(m_server.security))
        return EMailFailure::Refused;
    DropReceived();
    m_cause = EMailFailureCause::None;
    std::string().swap(m_ahead);
    if (m_server.security == EMailSecurity::Implicit)
        UseTls();
    if (!m_socket.Connect(m_server.host.c_str(), static_cast<unsigned>(m_server.port)) ||
        (m_tls != nullptr && !m_socket.Establish())) {
        m_cause = CauseOfFailure();
        return TransportFailure();
    }
    return EMailFailure::None;
}

bool CMailConnection::StartTls()
{
    // RFC 2595, section 4 and RFC 3501, section 6.2.1: the handshake starts
    // right after the server's yes. The plain layer goes with every byte it
    // brought that the reader had not yet taken.
    UseTls();
    // The port is right for plain text here, and a refusal of STARTTLS is
    // the session's to tell: nothing more is known of a failed handshake.
    m_cause = EMailFailureCause::None;
    return m_socket.Establish();
}

EMailFailureCause CMailConnection::CauseOfFailure() const
{
    if (IsStopRaised())
        return EMailFailureCause::None;
    if (m_socket.IsNameUnresolved())
        return EMailFailureCause::NameNotFound;
    if (CNotifySocket::GetLastError() == ECONNREFUSED)
        return EMailFailureCause::ConnectionRefused;
    if (m_tls != nullptr && m_tls->WasAnsweredInPlainText())
        return EMailFailureCause::NotTls;
    return EMailFailureCause::None;
}

bool CMailConnection::Send(std::string_view bytes)
{
    if (m_ahead.empty())
        return m_socket.Send(bytes.data(), static_cast<int>(bytes.size()), 0) >= 0;
    // In the order queued: what was sent ahead first.
    m_ahead.append(bytes);
    const bool sent = m_socket.Send(m_ahead.data(), static_cast<int>(m_ahead.size()), 0) >= 0;
    m_ahead.clear();
    return sent;
}

void CMailConnection::SendAhead(std::string_view bytes)
{
    m_ahead.append(bytes);
}

int CMailConnection::Receive(char* data, int size)
{
    if (m_ahead.empty())
        return m_socket.Receive(data, size, 0);
    const int count = m_socket.ReceiveWhileSending(data, size, m_ahead);
    // Its capacity goes once the queue is empty: it held one window's commands.
    if (m_ahead.empty())
        std::string().swap(m_ahead);
    return count;
}

void CMailConnection::Close()
{
    m_socket.Close();
    std::string().swap(m_ahead);
    DropReceived();
}

EMailFailure CMailConnection::TransportFailure() const
{
    // The stop first: the socket gives up on a stop with the error of a
    // time-out, and a stop raised just after a real time-out makes the
    // check a stopped one all the same.
    if (IsStopRaised())
        return EMailFailure::Stopped;
    if (CNotifySocket::GetLastError() == SOCKERR_TIMEDOUT)
        return EMailFailure::TimedOut;
    return EMailFailure::ConnectionLost;
}

CMailConnection::ETlsFailure CMailConnection::TlsFailureBehind(EMailFailure failure) const
{
    if (m_tls == nullptr ||
        (failure != EMailFailure::ConnectionLost && failure != EMailFailure::PeerClosed))
        return ETlsFailure::None;
    return m_tls->GetFailure();
}

void CMailConnection::BeginOpenWait(std::uint32_t milliseconds)
{
    // One bound for the whole wait, to the millisecond, however many reads
    // it takes: the socket's deadline, brought back by EndOpenWait.
    m_openWaitEnd =
        milliseconds == 0 ? FarFuture() : Clock::now() + std::chrono::milliseconds(milliseconds);
    m_socket.SetTimeout(0);
    m_socket.SetDeadline(m_hasDeadline ? std::min(m_openWaitEnd, m_deadline) : m_openWaitEnd);
}

void CMailConnection::EndOpenWait()
{
    m_socket.SetTimeout(m_timeout);
    m_socket.SetDeadline(m_hasDeadline ? m_deadline : FarFuture());
}

bool CMailConnection::IsOpenWaitOver() const
{
    const Clock::time_point now = Clock::now();
    return now >= m_openWaitEnd && (!m_hasDeadline || now < m_deadline);
}
