// POP3 over TLS: against a real Dovecot serving a certificate from a test CA
// made with the openssl tool, and against the scripted server (plain, or
// over TLS with the same CA) for what a well-behaved server never does. The client trusts the test
// CA through OpenSSL's SSL_CERT_FILE, for this process only.
#include "mail/decode/MailHeader.h"
#include "mail/pop3/Pop3Pipeline.h"
#include "mail/pop3/Pop3Session.h"
#include "mail/transport/MailConnection.h"
#include "mail/transport/StopSignal.h"
#include "servers/DovecotServer.h"
#include "servers/InjectingProxy.h"
#include "servers/MailServerValue.h"
#include "servers/ScriptedLineServer.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

class Pop3TlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string strError;
        ASSERT_TRUE(m_certificates.Make(strError)) << strError;
        setenv("SSL_CERT_FILE", m_certificates.Ca().c_str(), 1);
    }

    // A Dovecot with one message, serving the named certificate.
    void StartDovecot(CDovecotServer& dovecot, const std::string& strCertificate)
    {
        std::string strError;
        dovecot.EnableTls(m_certificates.Cert(strCertificate), m_certificates.Key(strCertificate));
        ASSERT_TRUE(dovecot.Start("bob", "secret", strError)) << strError;
        ASSERT_TRUE(dovecot.Deliver(
            "From: alice@example.org\r\nSubject: over TLS\r\n\r\nHello.\r\n", strError))
            << strError;
    }

    CTempHome m_home;
    CTestCertificates m_certificates{m_home.Root()};
};

TEST_F(Pop3TlsTest, ImplicitTlsAndStlsBothLogInListAndFetchHeaders)
{
    CDovecotServer dovecot;
    StartDovecot(dovecot, "good");
    struct SCase
    {
        EMailSecurity eSecurity;
        unsigned nPort;
        const char* pHost;
    };
    for (const SCase& test : {SCase{EMailSecurity::Implicit, dovecot.TlsPort(), "127.0.0.1"},
                              SCase{EMailSecurity::StartTls, dovecot.Port(), "localhost"}}) {
        SCOPED_TRACE(test.eSecurity == EMailSecurity::Implicit ? "implicit TLS" : "STLS");
        CMailConnection connection(MailServerAt(test.pHost, test.nPort, test.eSecurity));
        connection.SetTimeout(20000);
        CPop3Session session(connection);
        ASSERT_TRUE(session.Login()) << session.GetErrorText() << "\n" << dovecot.LogTail();
        ASSERT_TRUE(session.Stat());
        EXPECT_EQ(session.GetMessageCount(), 1);
        ASSERT_TRUE(session.List());
        EXPECT_EQ(session.GetMessageSizes().size(), 1u);
        ASSERT_TRUE(session.Top(1, 0));
        CMailHeader header;
        ASSERT_TRUE(session.ParseHeaders(header));
        header.DecodeFields();
        std::string strSubject;
        ASSERT_TRUE(header.GetField("subject", strSubject));
        EXPECT_EQ(strSubject, " over TLS");
        EXPECT_TRUE(session.Quit());
    }
}

TEST_F(Pop3TlsTest, CertificatesThatDoNotVerifyFailTheLoginWithTheirOwnText)
{
    CDovecotServer dovecot;
    StartDovecot(dovecot, "other");
    for (EMailSecurity eSecurity : {EMailSecurity::Implicit, EMailSecurity::StartTls}) {
        CMailConnection connection(MailServerAt(
            "127.0.0.1", eSecurity == EMailSecurity::Implicit ? dovecot.TlsPort() : dovecot.Port(),
            eSecurity));
        connection.SetTimeout(20000);
        CPop3Session session(connection);
        EXPECT_FALSE(session.Login());
        EXPECT_EQ(session.GetErrorText(), "Server certificate could not be verified!")
            << "a certificate for another host";
        EXPECT_EQ(session.GetLastFailure(), EMailFailure::Tls);
    }

    // A chain from a CA the client does not trust.
    unsetenv("SSL_CERT_FILE");
    setenv("SSL_CERT_DIR", m_home.Root().c_str(), 1); // holds no hashed CA links
    CMailConnection connection(
        MailServerAt("127.0.0.1", dovecot.TlsPort(), EMailSecurity::Implicit));
    connection.SetTimeout(20000);
    CPop3Session session(connection);
    EXPECT_FALSE(session.Login());
    EXPECT_EQ(session.GetErrorText(), "Server certificate could not be verified!");
}

// What goes over the wire when the server misbehaves around STLS: the name
// and the password never do.
TEST_F(Pop3TlsTest, StlsNeverFallsBackToPlainText)
{
    struct SCase
    {
        const char* pWhy;
        CScriptedLineServer::CScript script;
        const char* pErrorText;
    };
    const SCase arrCases[] = {
        {"STLS refused",
         {Server("+OK ready\r\n"), Client("STLS\r\n"), Server("-ERR not here\r\n")},
         "STLS failed!"},
        {"STLS answered by a hang-up",
         {Server("+OK ready\r\n"), Client("STLS\r\n"), CloseConnection()},
         "STLS failed!"},
        {"plain replies injected after +OK",
         {Server("+OK ready\r\n"), Client("STLS\r\n"),
          Server("+OK begin TLS\r\n+OK\r\n+OK logged in\r\n"), CloseConnection()},
         "TLS handshake failed!"},
        {"a server that answers the handshake in plain text",
         {Server("+OK ready\r\n"), Client("STLS\r\n"), Server("+OK begin TLS\r\n"),
          Server("+OK\r\n"), CloseConnection()},
         "TLS handshake failed!"},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhy);
        CScriptedLineServer server(test.script);
        {
            CMailConnection connection(
                MailServerAt("127.0.0.1", server.Port(), EMailSecurity::StartTls));
            connection.SetTimeout(10000);
            CPop3Session session(connection);
            EXPECT_FALSE(session.Login());
            EXPECT_EQ(session.GetErrorText(), test.pErrorText);
        }
        ASSERT_TRUE(server.WaitUntilFinished());
        const auto log = server.CommandLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "STLS\r\n");
        for (const std::string& line : log) {
            EXPECT_EQ(line.find("USER"), std::string::npos);
            EXPECT_EQ(line.find("bob"), std::string::npos);
            EXPECT_EQ(line.find("secret"), std::string::npos);
        }
    }
}

// A reply to USER sneaked in behind the STLS reply, in the same segment:
// the session reads it with the STLS reply, and it must be gone once TLS is
// up, or the login would take it for the server's answer.
TEST_F(Pop3TlsTest, PlainBytesBehindTheStlsReplyAreNeverTakenAsReplies)
{
    CDovecotServer dovecot;
    StartDovecot(dovecot, "good");
    CInjectingProxy proxy(dovecot.Port(), "STLS\r\n", "-ERR injected in plain text\r\n");
    ASSERT_NE(proxy.Port(), 0u);
    CMailConnection connection(MailServerAt("127.0.0.1", proxy.Port(), EMailSecurity::StartTls));
    connection.SetTimeout(20000);
    CPop3Session session(connection);
    ASSERT_TRUE(session.Login()) << session.GetErrorText() << "\n" << dovecot.LogTail();
    EXPECT_TRUE(proxy.Injected());
    ASSERT_TRUE(session.Stat()) << session.GetErrorText();
    EXPECT_EQ(session.GetMessageCount(), 1);
    EXPECT_TRUE(session.Quit());
}

TEST_F(Pop3TlsTest, StopAndTimeOutEndAStalledHandshake)
{
    const auto stalled = [] {
        return CScriptedLineServer::CScript{Server("+OK ready\r\n"), Client("STLS\r\n"),
                                            Server("+OK\r\n"), Stall()};
    };
    {
        CScriptedLineServer server(stalled());
        CMailConnection connection(
            MailServerAt("127.0.0.1", server.Port(), EMailSecurity::StartTls));
        connection.SetTimeout(1000);
        CPop3Session session(connection);
        EXPECT_FALSE(session.Login());
        EXPECT_EQ(session.GetErrorText(), "STLS failed!");
        EXPECT_EQ(session.GetLastFailure(), EMailFailure::TimedOut);
    }
    {
        CScriptedLineServer server(
            {Server("+OK ready\r\n"), Client("STLS\r\n"), Server("+OK\r\n"), Stall()});
        // No time-out: only the stop ends it.
        CMailConnection connection(
            MailServerAt("127.0.0.1", server.Port(), EMailSecurity::StartTls));
        CStopSignal stop;
        const CThreadStopScope stopScope(stop);
        CPop3Session session(connection);
        std::thread stopper([&server, &stop] {
            server.WaitForCommand("STLS\r\n");
            stop.Raise();
        });
        EXPECT_FALSE(session.Login());
        stopper.join();
        EXPECT_EQ(session.GetErrorText(), "STLS failed!");
        EXPECT_EQ(session.GetLastFailure(), EMailFailure::Stopped);
    }
}

// A server that logs the session out right after a reply (servers do so to
// idle sessions; the new-mail window keeps the session open while it is
// shown). The first command after it still goes out and fails at its reply;
// the next one is written to a connection the server has reset. That write
// must fail with EPIPE and the command's own text: a SIGPIPE, at the default
// disposition this test restores, would end the process instead.
TEST_F(Pop3TlsTest, CommandsAfterTheServerHungUpFailWithTheirOwnTextsAndNoSignal)
{
    // Making the certificates ran the openssl tool, which left SIGPIPE
    // ignored here; a program starts with the default.
    std::signal(SIGPIPE, SIG_DFL);
    for (const EMailSecurity eSecurity : {EMailSecurity::Implicit, EMailSecurity::None}) {
        SCOPED_TRACE(eSecurity == EMailSecurity::Implicit ? "implicit TLS" : "plain");
        CScriptedLineServer server({Server("+OK ready\r\n"), Client("USER bob\r\n"),
                                    Server("+OK\r\n"), Client("PASS secret\r\n"),
                                    Server("+OK logged in\r\n"), Client("STAT \r\n"),
                                    Server("+OK 2 300\r\n"), HangUp()});
        if (eSecurity == EMailSecurity::Implicit) {
            ASSERT_TRUE(server.ServeTls(m_certificates.Cert("good"), m_certificates.Key("good")));
        }
        CMailConnection connection(MailServerAt("127.0.0.1", server.Port(), eSecurity));
        connection.SetTimeout(10000);
        CPop3Session session(connection);
        ASSERT_TRUE(session.Login()) << session.GetErrorText();
        ASSERT_TRUE(session.Stat());
        ASSERT_TRUE(server.WaitUntilFinished());

        EXPECT_FALSE(session.Dele(1));
        EXPECT_EQ(session.GetErrorText(), "DELEte failed!");
        EXPECT_FALSE(session.Quit());
        EXPECT_EQ(session.GetErrorText(), "Error while QUITting!");
        EXPECT_EQ(CNotifySocket::GetLastError(), EPIPE) << "the QUIT did not meet the reset";
        EXPECT_TRUE(server.Problems().empty());
    }
}

// Pipelined commands go through the TLS layer as they are: the scripted
// server over TLS reads every TOP before it answers the first, and Dovecot
// over TLS gives the same header blocks to a pipelined run as to TOP after
// TOP.
TEST_F(Pop3TlsTest, PipelinedTopsGoThroughTls)
{
    constexpr int nCount = 12;
    const auto topLine = [](int i) { return "TOP " + std::to_string(i) + " 0\r\n"; };
    const auto block = [](int i) { return "Subject: over TLS " + std::to_string(i) + "\r\n\r\n"; };
    {
        CScriptedLineServer::CScript script = {Server("+OK ready\r\n"),
                                               Client("USER bob\r\n"),
                                               Server("+OK\r\n"),
                                               Client("PASS secret\r\n"),
                                               Server("+OK logged in\r\n"),
                                               Client("CAPA\r\n"),
                                               Server("+OK\r\nPIPELINING\r\n.\r\n")};
        for (int i = 1; i <= nCount; ++i)
            script.push_back(Client(topLine(i)));
        for (int i = 1; i <= nCount; ++i)
            script.push_back(Server("+OK\r\n" + block(i) + ".\r\n"));
        CScriptedLineServer server(script);
        ASSERT_TRUE(server.ServeTls(m_certificates.Cert("good"), m_certificates.Key("good")));
        CMailConnection connection(
            MailServerAt("127.0.0.1", server.Port(), EMailSecurity::Implicit));
        connection.SetTimeout(10000);
        CPop3Session session(connection);
        ASSERT_TRUE(session.Login()) << session.GetErrorText();
        ASSERT_TRUE(session.Capa());
        ASSERT_TRUE(session.CanPipeline());
        CPop3Pipeline pipeline(session, CPop3Pipeline::WINDOW_COMMANDS);
        int nNext = 1;
        for (int i = 1; i <= nCount; ++i) {
            while (nNext <= nCount && pipeline.HasRoom())
                pipeline.QueueTop(nNext++, 0);
            ASSERT_TRUE(pipeline.ReadReply()) << i << ": " << session.GetErrorText();
            EXPECT_EQ(session.GetReplyText(), block(i));
        }
        ASSERT_TRUE(server.WaitForCommand(topLine(nCount)));
        EXPECT_TRUE(server.Problems().empty());
    }

    CDovecotServer dovecot;
    StartDovecot(dovecot, "good");
    std::string strError;
    for (int i = 2; i <= nCount; ++i) {
        ASSERT_TRUE(dovecot.Deliver("From: f" + std::to_string(i) + "@example.org\r\nSubject: " +
                                        std::string(i * 40, 'x') + "\r\n\r\nbody\r\n",
                                    strError))
            << strError;
    }
    std::vector<std::string> arrLockStep;
    std::vector<std::string> arrPipelined;
    for (const bool bPipelined : {false, true}) {
        CMailConnection connection(
            MailServerAt("127.0.0.1", dovecot.TlsPort(), EMailSecurity::Implicit));
        connection.SetTimeout(20000);
        CPop3Session session(connection);
        ASSERT_TRUE(session.Login()) << session.GetErrorText() << "\n" << dovecot.LogTail();
        ASSERT_TRUE(session.Capa());
        ASSERT_TRUE(session.CanPipeline()) << "Dovecot lists PIPELINING";
        CPop3Pipeline pipeline(session, bPipelined ? CPop3Pipeline::WINDOW_COMMANDS : 1);
        int nNext = 1;
        for (int i = 1; i <= nCount; ++i) {
            while (nNext <= nCount && pipeline.HasRoom())
                pipeline.QueueTop(nNext++, 0);
            ASSERT_TRUE(pipeline.ReadReply()) << i << ": " << session.GetErrorText();
            (bPipelined ? arrPipelined : arrLockStep).push_back(session.GetReplyText());
        }
        EXPECT_TRUE(session.Quit());
    }
    ASSERT_EQ(arrLockStep.size(), static_cast<std::size_t>(nCount));
    EXPECT_EQ(arrPipelined, arrLockStep);
}

} // namespace
