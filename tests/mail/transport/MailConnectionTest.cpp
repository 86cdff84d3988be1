// CMailConnection against the scripted server: what it refuses before it
// connects, how its transport failed (lost, timed out, stopped), TLS from the
// first byte and after the server's yes, what it has
// its reader drop when the stream ends or changes, the secret, and the open
// wait that IMAP IDLE uses.

#include "mail/transport/MailConnection.h"

#include "mail/transport/StopSignal.h"
#include "servers/ClosedPort.h"
#include "servers/MailServerValue.h"
#include "servers/ScriptedLineServer.h"
#include "servers/TestResolver.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ETlsFailure = CMailConnection::ETlsFailure;

// Reads a connection as a session's reader does: keeps what came and has not
// been taken, and drops it when the connection says so.
class CHoldingReader : public CConnectionReader
{
public:
    explicit CHoldingReader(CMailConnection& connection)
        : m_connection(connection)
    {
        m_connection.SetReader(this);
    }
    ~CHoldingReader() { m_connection.SetReader(nullptr); }
    CHoldingReader(const CHoldingReader&) = delete;
    CHoldingReader& operator=(const CHoldingReader&) = delete;

    void Discard() override { m_held.clear(); }

    // Reads until what it holds ends with `text`; false when the connection
    // ends or fails first.
    bool ReadUntil(std::string_view text)
    {
        while (!std::string_view(m_held).ends_with(text)) {
            char buffer[256];
            const int count = m_connection.Receive(buffer, static_cast<int>(sizeof buffer));
            if (count <= 0)
                return false;
            m_held.append(buffer, static_cast<std::size_t>(count));
        }
        return true;
    }
    const std::string& Held() const { return m_held; }

private:
    CMailConnection& m_connection;
    std::string m_held;
};

class MailConnectionTest : public ::testing::Test
{
protected:
    // The test CA and its certificates, trusted through SSL_CERT_FILE.
    void MakeCertificates()
    {
        std::string error;
        ASSERT_TRUE(m_certificates.Make(error)) << error;
        setenv("SSL_CERT_FILE", m_certificates.Ca().c_str(), 1);
    }

    CTempHome m_home;
    CTestCertificates m_certificates{m_home.Root()};
};

// Each of these would connect somewhere the user did not mean, or could only
// guess how to protect the password: nothing may go out.
TEST_F(MailConnectionTest, RefusesWhatItCannotConnectSafely)
{
    CScriptedLineServer server({Server("+OK ready\r\n")});
    struct SCase
    {
        const char* why;
        std::string host;
        int port;
        EMailSecurity security;
    };
    const SCase cases[] = {
        {"a NUL in the host name", std::string("127.0.0.1\0.example.org", 22),
         static_cast<int>(server.Port()), EMailSecurity::None},
        {"a negative port", "127.0.0.1", -1, EMailSecurity::None},
        {"a damaged security setting", "127.0.0.1", static_cast<int>(server.Port()),
         EMailSecurity::Unknown},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.why);
        SMailServer value = MailServerAt(test.host, 0, test.security);
        value.port = test.port;
        CMailConnection connection(std::move(value));
        connection.SetTimeout(10000);
        EXPECT_EQ(connection.Connect(), EMailFailure::Refused);
        EXPECT_FALSE(connection.Send("USER bob\r\n")) << "the connection is not connected";
    }
}

// A failed connect and a failed read say which way the transport failed, so
// that a check can tell "network down" from "too slow" and from "stopped".
TEST_F(MailConnectionTest, TransportFailuresAreToldApart)
{
    using EAnswer = CTestResolver::EAnswer;
    enum class EEnd { None, TimeOut, Deadline, Stop };
    struct SCase
    {
        const char* why;
        EAnswer answer;  // for "mail.example.test"
        bool closedPort; // connect to a port that refuses, not to the stalled server
        bool byName;     // connect by name, through the test's resolver
        EEnd end;        // what ends the wait, if anything
        bool connects;   // Connect succeeds; the read after it then fails
        EMailFailure failure;
    };
    const SCase cases[] = {
        {"a refused connection", EAnswer::Loopback, true, false, EEnd::None, false,
         EMailFailure::ConnectionLost},
        {"a name that does not resolve", EAnswer::Unknown, false, true, EEnd::None, false,
         EMailFailure::ConnectionLost},
        {"a name server that never answers, and the time-out", EAnswer::Never, false, true,
         EEnd::TimeOut, false, EMailFailure::TimedOut},
        {"a name server that never answers, and the stop", EAnswer::Never, false, true, EEnd::Stop,
         false, EMailFailure::Stopped},
        {"a silent server, and the time-out", EAnswer::Loopback, false, false, EEnd::TimeOut, true,
         EMailFailure::TimedOut},
        {"a silent server, and the deadline", EAnswer::Loopback, false, false, EEnd::Deadline, true,
         EMailFailure::TimedOut},
        {"a silent server, and the stop", EAnswer::Loopback, false, false, EEnd::Stop, true,
         EMailFailure::Stopped},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.why);
        CScriptedLineServer server({Stall()});
        CClosedPort closed;
        auto resolver = std::make_shared<CTestResolver>(test.answer);
        CTestResolver::Install(resolver);
        CStopSignal stop;
        std::latch connectEnded(1);
        auto outcome = std::async(std::launch::async, [&] {
            const CThreadStopScope stopScope(stop);
            CMailConnection connection(
                MailServerAt(test.byName ? "mail.example.test" : "127.0.0.1",
                             test.closedPort ? closed.Port() : server.Port()));
            if (test.end == EEnd::TimeOut)
                connection.SetTimeout(1000);
            if (test.end == EEnd::Deadline)
                connection.SetDeadline(Clock::now() + 1s);
            const EMailFailure connected = connection.Connect();
            connectEnded.count_down();
            if (connected != EMailFailure::None)
                return std::make_pair(false, connected);
            char buffer[16];
            const int count = connection.Receive(buffer, static_cast<int>(sizeof buffer));
            return std::make_pair(true,
                                  count < 0 ? connection.TransportFailure() : EMailFailure::None);
        });
        if (test.end == EEnd::Stop) {
            // Raised during the lookup, or once connected: before the read
            // waits (which then fails at once) or while it waits.
            if (test.connects)
                connectEnded.wait();
            else
                EXPECT_TRUE(resolver->WaitUntilAsked());
            stop.Raise();
        }
        const bool ended = outcome.wait_for(20s) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the wait went on";
        if (!ended) {
            resolver->OpenGate();
            server.Stop();
        }
        const auto [connected, failure] = outcome.get();
        EXPECT_EQ(connected, test.connects);
        EXPECT_EQ(failure, test.failure);
        resolver->OpenGate();
        CTestResolver::Uninstall();
    }
}

TEST_F(MailConnectionTest, TlsFromTheFirstByteVerifiesTheServer)
{
    MakeCertificates();
    struct SCase
    {
        const char* certificate;
        EMailFailure connected;
        ETlsFailure tls;
    };
    for (const SCase& test :
         {SCase{"good", EMailFailure::None, ETlsFailure::None},
          SCase{"other", EMailFailure::ConnectionLost, ETlsFailure::Certificate}}) {
        SCOPED_TRACE(test.certificate);
        CScriptedLineServer server({Server("+OK over TLS\r\n")});
        ASSERT_TRUE(server.ServeTls(m_certificates.Cert(test.certificate),
                                    m_certificates.Key(test.certificate)));
        CMailConnection connection(
            MailServerAt("127.0.0.1", server.Port(), EMailSecurity::Implicit));
        connection.SetTimeout(10000);
        CHoldingReader reader(connection);
        ASSERT_EQ(connection.Connect(), test.connected);
        EXPECT_EQ(connection.TlsFailureBehind(EMailFailure::ConnectionLost), test.tls);
        // A server's refusal is never put down to TLS.
        EXPECT_EQ(connection.TlsFailureBehind(EMailFailure::ServerError), ETlsFailure::None);
        if (test.connected == EMailFailure::None) {
            EXPECT_TRUE(reader.ReadUntil("+OK over TLS\r\n"));
        }
    }
}

// What came in plain text behind the server's yes could have been put there
// by anyone on the path: once TLS is up, none of it may be read as a reply.
TEST_F(MailConnectionTest, StartTlsDropsWhatCameInPlainText)
{
    MakeCertificates();
    CScriptedLineServer server({Server("+OK begin TLS\r\n+OK injected in plain text\r\n"),
                                ServerStartsTls(), Server("+OK inside TLS\r\n")});
    ASSERT_TRUE(server.OfferStartTls(m_certificates.Cert("good"), m_certificates.Key("good")));
    {
        CMailConnection connection(
            MailServerAt("127.0.0.1", server.Port(), EMailSecurity::StartTls));
        connection.SetTimeout(10000);
        CHoldingReader reader(connection);
        ASSERT_EQ(connection.Connect(), EMailFailure::None);
        ASSERT_TRUE(reader.ReadUntil("injected in plain text\r\n"));
        ASSERT_TRUE(connection.StartTls());
        EXPECT_EQ(reader.Held(), "");
        ASSERT_TRUE(reader.ReadUntil("+OK inside TLS\r\n"));
        EXPECT_EQ(reader.Held(), "+OK inside TLS\r\n");
    }
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_TRUE(server.Problems().empty());
}

// Bytes received before the stream ended or changed belong to a reply that
// can no longer be read in step: the reader must not hand them out after.
TEST_F(MailConnectionTest, AnEndOrChangeOfTheStreamDropsWhatTheReaderHeld)
{
    struct SCase
    {
        const char* why;
        std::function<void(CMailConnection&)> change;
        bool stillOpen;
    };
    const SCase cases[] = {
        {"closed after a reply left half read", [](CMailConnection& c) { c.Close(); }, false},
        {"another stream layer", [](CMailConnection& c) { c.SetStreamLayer(nullptr); }, true},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.why);
        CScriptedLineServer server({Server("+OK 2 messages\r\n1 120\r\n")});
        CMailConnection connection(MailServerAt("127.0.0.1", server.Port()));
        connection.SetTimeout(10000);
        CHoldingReader reader(connection);
        ASSERT_EQ(connection.Connect(), EMailFailure::None);
        ASSERT_TRUE(reader.ReadUntil("1 120\r\n"));
        test.change(connection);
        EXPECT_EQ(reader.Held(), "");
        EXPECT_EQ(connection.IsOpen(), test.stillOpen);
        if (!test.stillOpen) {
            char byte = 0;
            EXPECT_EQ(connection.Receive(&byte, 1), -1);
            EXPECT_FALSE(connection.Send("QUIT\r\n"));
        }
    }
}

TEST_F(MailConnectionTest, TheSecretIsHandedOutOnce)
{
    CMailConnection connection(
        MailServerAt("127.0.0.1", 110, EMailSecurity::None, "bob", "s3cr3t"));
    EXPECT_TRUE(connection.HoldsSecret());
    CSecret taken = connection.TakeSecret();
    EXPECT_EQ(taken.View(), "s3cr3t");
    EXPECT_FALSE(connection.HoldsSecret());
    EXPECT_TRUE(connection.TakeSecret().IsEmpty());
    const CSecret moved = std::move(taken);
    EXPECT_EQ(moved.View(), "s3cr3t");
    EXPECT_TRUE(taken.IsEmpty()); // NOLINT(bugprone-use-after-move): what a move leaves
}

// IMAP IDLE waits far longer than a command's time-out, but never past the
// deadline of the whole conversation.
TEST_F(MailConnectionTest, AnOpenWaitOutlastsTheTimeOutButNotTheDeadline)
{
    CScriptedLineServer server({Server("* OK ready\r\n"), Stall()});
    CMailConnection connection(MailServerAt("127.0.0.1", server.Port()));
    // Counted in whole seconds: on its own this ends a wait within a second.
    connection.SetTimeout(1);
    CHoldingReader reader(connection);
    ASSERT_EQ(connection.Connect(), EMailFailure::None);
    ASSERT_TRUE(reader.ReadUntil("* OK ready\r\n"));

    const Clock::time_point start = Clock::now();
    connection.BeginOpenWait(1500);
    EXPECT_FALSE(reader.ReadUntil("never sent"));
    EXPECT_GE(Clock::now() - start, 1500ms) << "the time-out ended the open wait";
    EXPECT_TRUE(connection.IsOpenWaitOver());
    connection.EndOpenWait();
    EXPECT_TRUE(connection.IsOpen()) << "a quiet server is no failure of the connection";

    connection.SetDeadline(Clock::now() + 200ms);
    connection.BeginOpenWait(0); // no limit of its own
    EXPECT_FALSE(reader.ReadUntil("never sent"));
    EXPECT_FALSE(connection.IsOpenWaitOver()) << "the deadline ended it";
    connection.EndOpenWait();
}

} // namespace
