#include "servers/ScriptedLineServer.h"

#include "mail/transport/SocketBio.h"
#include "servers/ClosedPort.h"
#include "servers/LoopbackSockets.h"
#include "servers/ProgressStreamLayer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int ListenOn(const std::string& strAddress, unsigned& nPort)
{
    const bool bIPv6 = strAddress.find(':') != std::string::npos;
    const int hSocket =
        socket(bIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (hSocket < 0)
        return -1;
    sockaddr_storage address{};
    socklen_t nLength = 0;
    bool bParsed = false;
    if (bIPv6) {
        const int nOn = 1;
        setsockopt(hSocket, IPPROTO_IPV6, IPV6_V6ONLY, &nOn, sizeof nOn);
        auto* pAddress = reinterpret_cast<sockaddr_in6*>(&address);
        pAddress->sin6_family = AF_INET6;
        bParsed = inet_pton(AF_INET6, strAddress.c_str(), &pAddress->sin6_addr) == 1;
        nLength = sizeof(sockaddr_in6);
    } else {
        auto* pAddress = reinterpret_cast<sockaddr_in*>(&address);
        pAddress->sin_family = AF_INET;
        bParsed = inet_pton(AF_INET, strAddress.c_str(), &pAddress->sin_addr) == 1;
        nLength = sizeof(sockaddr_in);
    }
    nPort = bParsed
                ? BindBelowEphemeralPorts(hSocket, reinterpret_cast<sockaddr*>(&address), nLength)
                : 0;
    if (nPort == 0 || listen(hSocket, 16) != 0) {
        close(hSocket);
        nPort = 0;
        return -1;
    }
    return hSocket;
}

// Shows bytes of a dialogue readably in a problem report.
std::string Printable(std::string_view strBytes)
{
    std::string strOut;
    static constexpr char s_szHex[] = "0123456789abcdef";
    for (const char c : strBytes) {
        const auto nByte = static_cast<unsigned char>(c);
        if (c == '\r')
            strOut += "\\r";
        else if (c == '\n')
            strOut += "\\n";
        else if (nByte < 0x20 || nByte >= 0x7f)
            strOut += std::string("\\x") + s_szHex[nByte >> 4] + s_szHex[nByte & 0xf];
        else
            strOut += c;
    }
    return strOut;
}

// One accepted connection, on the server's thread: line reads and whole
// writes that always give way to the server's stop descriptor, in plain text
// or inside a TLS session.
class CConnection
{
public:
    CConnection(int hSocket, int hStop)
        : m_hSocket(hSocket)
        , m_hStop(hStop)
    {}
    ~CConnection() { SSL_free(m_pSsl); }
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    // Runs the server's side of the TLS handshake; from then on every read
    // and write goes through the session. The socket BIO sends with
    // MSG_NOSIGNAL, so a client that has gone cannot end the test by SIGPIPE.
    bool StartTls(ssl_ctx_st* pContext)
    {
        m_pSsl = SSL_new(pContext);
        BIO* pBio = m_pSsl != nullptr ? NewSocketBio(m_hSocket) : nullptr;
        if (pBio == nullptr)
            return false;
        SSL_set_bio(m_pSsl, pBio, pBio);
        for (;;) {
            const int nResult = SSL_accept(m_pSsl);
            if (nResult == 1)
                return true;
            if (!WaitForTls(nResult))
                return false;
        }
    }

    // The client sees the end of the TLS session before the end of the stream.
    void SendCloseNotify()
    {
        if (m_pSsl != nullptr)
            SSL_shutdown(m_pSsl);
    }

    // Waits for nEvents on the socket; false when the server stops first.
    bool WaitFor(short nEvents)
    {
        pollfd fds[2] = {{m_hSocket, nEvents, 0}, {m_hStop, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (fds[1].revents != 0)
                return false;
            if (fds[0].revents != 0)
                return true;
        }
    }

    // Reads more client bytes into the pending buffer; false at end of
    // stream, on error or on stop.
    bool ReadMore()
    {
        char szBuffer[4096];
        if (m_pSsl != nullptr) {
            for (;;) {
                const int nRead = SSL_read(m_pSsl, szBuffer, sizeof szBuffer);
                if (nRead > 0) {
                    m_strPending.append(szBuffer, static_cast<std::size_t>(nRead));
                    return true;
                }
                if (!WaitForTls(nRead))
                    return false;
            }
        }
        for (;;) {
            const ssize_t nRead = recv(m_hSocket, szBuffer, sizeof szBuffer, 0);
            if (nRead > 0) {
                m_strPending.append(szBuffer, static_cast<std::size_t>(nRead));
                return true;
            }
            if (nRead == 0)
                return false;
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(POLLIN))
                return false;
        }
    }

    // The next line, LF included. False when the client sent no complete
    // line before it closed; strLine then holds what it did send.
    bool ReadLine(std::string& strLine)
    {
        for (;;) {
            const std::size_t nEnd = m_strPending.find('\n');
            if (nEnd != std::string::npos) {
                strLine = m_strPending.substr(0, nEnd + 1);
                m_strPending.erase(0, nEnd + 1);
                return true;
            }
            if (!ReadMore()) {
                strLine = std::move(m_strPending);
                m_strPending.clear();
                return false;
            }
        }
    }

    // Writes all of strBytes, telling `countSent` of each part that went out.
    bool WriteAll(std::string_view strBytes, const std::function<void(std::uint64_t)>& countSent)
    {
        while (m_pSsl != nullptr && !strBytes.empty()) {
            const int nSent = SSL_write(m_pSsl, strBytes.data(), static_cast<int>(strBytes.size()));
            if (nSent > 0) {
                strBytes.remove_prefix(static_cast<std::size_t>(nSent));
                m_nWritten += static_cast<std::uint64_t>(nSent);
                countSent(static_cast<std::uint64_t>(nSent));
            } else if (!WaitForTls(nSent)) {
                return false;
            }
        }
        while (!strBytes.empty()) {
            const ssize_t nSent = send(m_hSocket, strBytes.data(), strBytes.size(), MSG_NOSIGNAL);
            if (nSent > 0) {
                strBytes.remove_prefix(static_cast<std::size_t>(nSent));
                m_nWritten += static_cast<std::uint64_t>(nSent);
                countSent(static_cast<std::uint64_t>(nSent));
                continue;
            }
            if (nSent < 0 && errno == EINTR)
                continue;
            if ((nSent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(POLLOUT))
                return false;
        }
        return true;
    }

    std::uint64_t Written() const { return m_nWritten; }
    // Whether client bytes beyond the last line taken have arrived.
    bool HasPending() const { return !m_strPending.empty(); }

    // Lets `pause` pass; false when the server stops first.
    bool Pause(std::chrono::milliseconds pause)
    {
        pollfd fd = {m_hStop, POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + pause;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return true;
            const int nReady = poll(&fd, 1, static_cast<int>(left.count()));
            if (nReady > 0)
                return false;
            if (nReady < 0 && errno != EINTR)
                return false;
        }
    }

private:
    // After a TLS call that moved nothing: waits for what the session needs
    // and gives true to call again; false at the end of the session, on an
    // error or on stop.
    bool WaitForTls(int nResult)
    {
        switch (SSL_get_error(m_pSsl, nResult)) {
        case SSL_ERROR_WANT_READ: return WaitFor(POLLIN);
        case SSL_ERROR_WANT_WRITE: return WaitFor(POLLOUT);
        default: return false;
        }
    }

    int m_hSocket;
    int m_hStop;
    ssl_st* m_pSsl = nullptr;
    std::string m_strPending;
    std::uint64_t m_nWritten = 0;
};

} // namespace

CScriptedLineServer::CScriptedLineServer(CScript script, const std::string& strAddress)
    : m_strAddress(strAddress)
{
    m_queScripts.push_back(std::move(script));
    m_nScripted = 1;
    m_hStop = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_hListen = ListenOn(strAddress, m_nPort);
    if (m_hListen >= 0 && m_hStop >= 0)
        m_thread = std::thread([this] { Run(); });
}

CScriptedLineServer::~CScriptedLineServer()
{
    Stop();
    if (m_hListen >= 0)
        close(m_hListen);
    if (m_hStop >= 0)
        close(m_hStop);
}

bool CScriptedLineServer::UseSmallSocketBuffers()
{
    // Accepted sockets take the listening socket's buffer sizes; the kernel
    // raises a size below its least to that least.
    const int nSmallest = 1;
    return m_hListen >= 0 &&
           setsockopt(m_hListen, SOL_SOCKET, SO_RCVBUF, &nSmallest, sizeof nSmallest) == 0 &&
           setsockopt(m_hListen, SOL_SOCKET, SO_SNDBUF, &nSmallest, sizeof nSmallest) == 0;
}

bool CScriptedLineServer::ServeTls(const std::string& strCertFile, const std::string& strKeyFile)
{
    return SetContext(m_pTls, strCertFile, strKeyFile);
}

bool CScriptedLineServer::OfferStartTls(const std::string& strCertFile,
                                        const std::string& strKeyFile)
{
    return SetContext(m_pStartTls, strCertFile, strKeyFile);
}

bool CScriptedLineServer::SetContext(std::shared_ptr<ssl_ctx_st>& pSlot,
                                     const std::string& strCertFile, const std::string& strKeyFile)
{
    std::shared_ptr<SSL_CTX> pContext(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!pContext || SSL_CTX_use_certificate_chain_file(pContext.get(), strCertFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(pContext.get(), strKeyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    pSlot = std::move(pContext);
    return true;
}

void CScriptedLineServer::AddConnection(CScript script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queScripts.push_back(std::move(script));
    ++m_nScripted;
}

std::unique_ptr<CStreamLayer> CScriptedLineServer::MakeClientLayer()
{
    auto pProgress = std::make_shared<CReadProgress>();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pNextProgress = pProgress;
    }
    return std::make_unique<CProgressStreamLayer>(std::move(pProgress));
}

bool CScriptedLineServer::WaitUntilFinished()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvProgress.wait_for(lock, std::chrono::seconds(30), [&] {
        return m_nFinished >= m_nScripted || m_bStopped;
    }) && m_nFinished >= m_nScripted;
}

bool CScriptedLineServer::WaitUntilSent(std::uint64_t bytes)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvProgress.wait_for(lock, std::chrono::seconds(30), [&] {
        return m_nBytesSent.load() >= bytes || m_bStopped;
    }) && m_nBytesSent.load() >= bytes;
}

void CScriptedLineServer::CountSent(std::uint64_t bytes)
{
    {
        // Under the lock, so that a wait that has just found too few bytes
        // is already waiting when the notification comes.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nBytesSent += bytes;
    }
    m_cvProgress.notify_all();
}

std::vector<std::string> CScriptedLineServer::CommandLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrLog;
}

std::vector<std::string> CScriptedLineServer::Problems() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrProblems;
}

void CScriptedLineServer::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopped = true;
        if (m_pConnectionProgress)
            m_pConnectionProgress->Abort();
    }
    m_cvProgress.notify_all();
    if (m_hStop >= 0)
        SignalEvent(m_hStop);
    if (m_thread.joinable())
        m_thread.join();
}

void CScriptedLineServer::AppendLog(std::string strLine)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrLog.push_back(std::move(strLine));
    }
    m_cvProgress.notify_all();
}

bool CScriptedLineServer::WaitForCommand(const std::string& strLine)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvProgress.wait_for(lock, std::chrono::seconds(30), [&] {
        return std::find(m_arrLog.begin(), m_arrLog.end(), strLine) != m_arrLog.end() || m_bStopped;
    }) && std::find(m_arrLog.begin(), m_arrLog.end(), strLine) != m_arrLog.end();
}

void CScriptedLineServer::AddProblem(std::string strProblem)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_arrProblems.push_back(std::move(strProblem));
}

void CScriptedLineServer::Run()
{
    for (;;) {
        const int hConnection =
            AcceptUnlessStopped(m_hListen, m_hStop, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (hConnection < 0)
            return;
        ++m_nConnections;
        // Pieces of a split reply go out at once, not held back by Nagle's
        // algorithm until the client acknowledges the piece before.
        const int nOn = 1;
        setsockopt(hConnection, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof nOn);

        CScript script;
        std::shared_ptr<CReadProgress> pProgress;
        std::shared_ptr<SSL_CTX> pTls;
        std::shared_ptr<SSL_CTX> pStartTls;
        bool bHasScript = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pTls = m_pTls;
            pStartTls = m_pStartTls;
            if (!m_queScripts.empty()) {
                script = std::move(m_queScripts.front());
                m_queScripts.pop_front();
                bHasScript = true;
                pProgress = std::move(m_pNextProgress);
                m_pNextProgress.reset();
                m_pConnectionProgress = pProgress;
                if (m_bStopped && pProgress)
                    pProgress->Abort();
            }
        }
        if (bHasScript)
            Serve(hConnection, pTls.get(), pStartTls.get(), script, pProgress);
        close(hConnection);
        if (bHasScript) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_nFinished;
                m_pConnectionProgress.reset();
            }
            m_cvProgress.notify_all();
        }
    }
}

void CScriptedLineServer::Serve(int hConnection, ssl_ctx_st* pTls, ssl_ctx_st* pStartTls,
                                const CScript& script,
                                const std::shared_ptr<CReadProgress>& pProgress)
{
    CConnection connection(hConnection, m_hStop);
    const auto countSent = [this](std::uint64_t bytes) { CountSent(bytes); };
    if (pTls != nullptr && !connection.StartTls(pTls)) {
        AddProblem("TLS handshake failed");
        return;
    }
    std::string strLine;
    // Logs what the client sends until it closes, so that the log is
    // complete when the connection has ended.
    const auto drain = [&] {
        while (connection.ReadLine(strLine))
            AppendLog(strLine);
        if (!strLine.empty())
            AppendLog(strLine);
    };

    for (const CDialogueStep& step : script) {
        switch (step.m_eKind) {
        case CDialogueStep::EXPECT_LINE:
            if (!connection.ReadLine(strLine)) {
                if (!strLine.empty())
                    AppendLog(strLine);
                AddProblem("client closed before sending \"" + Printable(step.m_strBytes) + "\"");
                return;
            }
            AppendLog(strLine);
            // A client that waits for each reply has sent nothing more yet.
            if (connection.HasPending())
                ++m_nSentAhead;
            if (strLine != step.m_strBytes) {
                AddProblem("expected \"" + Printable(step.m_strBytes) + "\", got \"" +
                           Printable(strLine) + "\"");
                drain();
                return;
            }
            break;
        case CDialogueStep::SEND:
            if (!connection.WriteAll(step.m_strBytes, countSent))
                return;
            break;
        case CDialogueStep::SEND_PIECES: {
            std::size_t nFrom = 0;
            for (std::size_t i = 0; i <= step.m_arrCuts.size(); ++i) {
                const std::size_t nTo =
                    i < step.m_arrCuts.size() ? step.m_arrCuts[i] : step.m_strBytes.size();
                if (nTo < nFrom || nTo > step.m_strBytes.size()) {
                    AddProblem("cut offsets must ascend within the reply");
                    return;
                }
                if (!connection.WriteAll(
                        std::string_view(step.m_strBytes).substr(nFrom, nTo - nFrom), countSent))
                    return;
                nFrom = nTo;
                // Hold the next piece back until the client has read this
                // one, so that no read of the client spans a cut.
                if (i < step.m_arrCuts.size() && pProgress &&
                    !pProgress->WaitForTotal(connection.Written()))
                    return;
            }
            break;
        }
        case CDialogueStep::STALL: drain(); return;
        case CDialogueStep::CLOSE:
            // FIN first, then read on until the client closes as well: closing
            // with unread client bytes would send a reset instead, and the
            // client would see an error rather than the end of the stream.
            connection.SendCloseNotify();
            shutdown(hConnection, SHUT_WR);
            drain();
            return;
        case CDialogueStep::CLOSE_BARE:
            shutdown(hConnection, SHUT_WR);
            drain();
            return;
        case CDialogueStep::HANG_UP:
            // The caller closes the socket as soon as this returns.
            connection.SendCloseNotify();
            return;
        case CDialogueStep::SEND_ENDLESS:
            if (!connection.WriteAll(step.m_strBytes, countSent))
                return;
            if (step.m_strRepeat.empty()) {
                drain();
                return;
            }
            while (connection.WriteAll(step.m_strRepeat, countSent)) {
            }
            return;
        case CDialogueStep::START_TLS:
            if (pStartTls == nullptr) {
                AddProblem("a script starts TLS, but no certificate was offered");
                return;
            }
            if (!connection.StartTls(pStartTls)) {
                AddProblem("TLS handshake failed");
                return;
            }
            break;
        case CDialogueStep::TRICKLE:
            // Ends when the client has gone (a write fails) or the server stops.
            if (!connection.WriteAll(step.m_strBytes, countSent))
                return;
            while (connection.Pause(step.m_pause) &&
                   connection.WriteAll(step.m_strRepeat, countSent)) {
            }
            return;
        }
    }
    drain();
}
