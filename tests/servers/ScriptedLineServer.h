#pragma once

#include "mail/transport/StreamLayer.h"
#include "servers/DialogueStep.h"
#include "servers/ReadProgress.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

// A mail server inside the test process that plays scripted dialogues of
// lines, POP3 and IMAP alike: it knows no protocol. It listens on a loopback
// address at a free port and serves each connection with the next script:
// it checks every client line against the script (for IMAP the session's
// tags and every byte of its commands are part of it; a synchronizing
// literal shows as a line ending in "{n}", the server's continuation
// request, then the literal's bytes and the rest of the command as the next
// line), sends the canned replies (whole, in pieces, a byte at a time, for
// ever), stalls, closes or turns to TLS where told, and logs every line the
// client sent. After the last step it goes on logging what the client
// sends, until the client closes. Connections beyond the scripts are closed
// at once.
//
//     CScriptedLineServer server({Server("+OK\r\n"), Client("USER bob\r\n"), Server("-ERR\r\n")});
//     {
//         CMailConnection connection(MailServerAt("127.0.0.1", server.Port()));
//         connection.SetStreamLayer(server.MakeClientLayer());
//         CPop3Session session(connection);
//         EXPECT_FALSE(session.Login());
//     }
//     ASSERT_TRUE(server.WaitUntilFinished());
//     EXPECT_THAT(server.CommandLog(), ElementsAre("USER bob\r\n"));
//
// CSessionDialogue wraps the usual use. ServeTls makes it a server over TLS
// from the first byte (ports 995 and 993), with a certificate the test made;
// OfferStartTls gives the certificate for a switch to TLS within a script.
//
// Made and read by the test's thread; the dialogue runs on the server's own
// thread. The log and the script queue are shared between the two and
// guarded by a mutex.
class CScriptedLineServer
{
public:
    using CScript = std::vector<CDialogueStep>;

    // strAddress: "127.0.0.1" or "::1".
    explicit CScriptedLineServer(CScript script, const std::string& strAddress = "127.0.0.1");
    ~CScriptedLineServer();
    CScriptedLineServer(const CScriptedLineServer&) = delete;
    CScriptedLineServer& operator=(const CScriptedLineServer&) = delete;

    // False when no listening socket could be made (IPv6 missing, say).
    bool IsListening() const { return m_hListen >= 0; }
    unsigned Port() const { return m_nPort; }
    const std::string& Address() const { return m_strAddress; }

    // The script for the next connection that has none yet.
    void AddConnection(CScript script);

    // From the next connection on, each one is TLS from the first byte with
    // this certificate chain and key (PEM files); the script runs inside the
    // TLS session, and closing steps send close_notify first. False when
    // OpenSSL does not take the files. Split replies are written in pieces
    // but not paced by the client's reads.
    bool ServeTls(const std::string& strCertFile, const std::string& strKeyFile);
    // The certificate chain and key for the ServerStartsTls steps of the
    // scripts, where a plain connection turns to TLS. False when OpenSSL
    // does not take the files.
    bool OfferStartTls(const std::string& strCertFile, const std::string& strKeyFile);

    // Gives the connections accepted from now on the smallest socket
    // buffers the kernel allows, both ways: little of what either side
    // writes waits on the wire, so a client that writes on while the server
    // waits for it to read soon has to wait itself. False when the kernel
    // refuses.
    bool UseSmallSocketBuffers();

    // A stream layer for the client's socket that lets the server see how
    // far the client has read, so that split replies arrive one piece per
    // read. Applies to the next connection the server accepts.
    std::unique_ptr<CStreamLayer> MakeClientLayer();

    // Waits until every scripted connection has ended (the client closed or
    // the script closed and the client followed). False when that takes
    // longer than 30 seconds, which only a broken test does.
    bool WaitUntilFinished();
    // Waits until a client has sent `strLine` (CR LF included): the moment a
    // test knows the client is waiting for that command's reply. False after
    // 30 seconds.
    bool WaitForCommand(const std::string& strLine);

    // Every line the clients sent, in order, CR LF included; bytes left
    // without a line end when a client closed come last as they were.
    std::vector<std::string> CommandLog() const;
    // What went against the script: wrong lines, a client that closed early.
    std::vector<std::string> Problems() const;
    // Bytes written to clients so far.
    std::uint64_t BytesSent() const { return m_nBytesSent.load(); }
    // Waits until at least `bytes` have been written to clients: the moment
    // a test knows that much is on its way to the client. False after 30
    // seconds, or when the server stops first.
    bool WaitUntilSent(std::uint64_t bytes);
    // How many scripted client lines had more client bytes already behind
    // them when the server took them: 0 for a client that waits for each
    // reply before its next command; a pipelining client sends ahead.
    int LinesSentAhead() const { return m_nSentAhead.load(); }
    // Number of connections accepted so far.
    int ConnectionCount() const { return m_nConnections.load(); }

    // Ends every wait of the server and its thread; the destructor calls it.
    void Stop();

private:
    void Run();
    void Serve(int hConnection, ssl_ctx_st* pTls, ssl_ctx_st* pStartTls, const CScript& script,
               const std::shared_ptr<CReadProgress>& pProgress);
    void AppendLog(std::string strLine);
    // Called by the connection threads after each write.
    void CountSent(std::uint64_t bytes);
    // A TLS server context with this chain and key into pSlot; false when
    // OpenSSL does not take the files.
    bool SetContext(std::shared_ptr<ssl_ctx_st>& pSlot, const std::string& strCertFile,
                    const std::string& strKeyFile);
    void AddProblem(std::string strProblem);

    std::string m_strAddress;
    int m_hListen = -1;
    int m_hStop = -1;
    unsigned m_nPort = 0;
    std::thread m_thread;
    std::atomic<std::uint64_t> m_nBytesSent{0}; // grows under m_mutex, read without it
    std::atomic<int> m_nConnections{0};
    std::atomic<int> m_nSentAhead{0};

    mutable std::mutex m_mutex;
    // Wakes the test's waits: a connection finished, a line came, bytes went out.
    std::condition_variable m_cvProgress;
    std::deque<CScript> m_queScripts;
    int m_nScripted = 0;
    int m_nFinished = 0;
    std::vector<std::string> m_arrLog;
    std::vector<std::string> m_arrProblems;
    std::shared_ptr<CReadProgress> m_pNextProgress;
    std::shared_ptr<CReadProgress> m_pConnectionProgress;
    std::shared_ptr<ssl_ctx_st> m_pTls;
    std::shared_ptr<ssl_ctx_st> m_pStartTls;
    bool m_bStopped = false;
};
