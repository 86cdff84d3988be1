// Signing in with an access token on the wire: the SASL messages and the
// reading of the server's error challenge, then the IMAP and POP3 exchanges
// against the scripted server over TLS (SASL-IR or a continuation, an error
// challenge answered, hostile challenges), and the plain connection that is
// never made.
#include "mail/transport/OAuthSasl.h"

#include "mail/imap/ImapSession.h"
#include "mail/pop3/Pop3Session.h"
#include "mail/transport/MailConnection.h"
#include "servers/ImapScripts.h"
#include "servers/LoopbackSockets.h"
#include "servers/MailServerValue.h"
#include "servers/ScriptedLineServer.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using ::testing::ElementsAre;

namespace {

// Serves both as the secret given to the connection and as the token expected in the built
// messages. The retry tests switch to other tokens.
constexpr const char* kToken = "ya29.tok-en_1";

// A bad input records a test failure but still returns what was decoded, so the comparison that
// follows still runs.
std::string Decoded(const std::string& base64)
{
    std::string bytes;
    EXPECT_TRUE(DecodeBase64(base64, bytes)) << base64;
    return bytes;
}

TEST(OAuthSasl, MessagesOfBothMechanismsCarryUserAndBearerToken)
{
    // The XOAUTH2 message carries only user and auth. The host and port passed here do not appear
    // in it, unlike in the OAUTHBEARER message below.
    EXPECT_EQ(Decoded(MakeOAuthResponse(EOAuthMechanism::XOAuth2, "bob@example.org", "mail.example",
                                        993, kToken)),
              std::string("user=bob@example.org\x01"
                          "auth=Bearer ya29.tok-en_1\x01\x01"));
    // RFC 7628's GS2 header escapes "," and "=" in the name.
    EXPECT_EQ(Decoded(MakeOAuthResponse(EOAuthMechanism::OAuthBearer, "a,b=c", "mail.example", 995,
                                        kToken)),
              std::string("n,a=a=2Cb=3Dc,\x01host=mail.example\x01port=995\x01"
                          "auth=Bearer ya29.tok-en_1\x01\x01"));
}

TEST(OAuthSasl, NothingIsMadeOfWhatCouldBreakTheMessage)
{
    using namespace std::string_view_literals;
    // string_view literals keep the embedded NUL; a plain const char* would end the token at it.
    // Each of these tokens, empty included, yields an empty message.
    for (const std::string_view token : {""sv, "to\x01ken"sv, "tok\r\nen"sv, "tok\0en"sv}) {
        SCOPED_TRACE(std::string(token));
        EXPECT_EQ(MakeOAuthResponse(EOAuthMechanism::OAuthBearer, "bob", "h", 1, token), "");
    }
    // The literal is split because a hex escape takes every following hex digit, and "\x01b" would
    // be read as one character.
    EXPECT_EQ(MakeOAuthResponse(EOAuthMechanism::XOAuth2,
                                "bo\x01"
                                "b",
                                "h", 1, kToken),
              "");
    EXPECT_EQ(MakeOAuthResponse(EOAuthMechanism::None, "bob", "h", 1, kToken), "");
}

TEST(OAuthSasl, OAuthBearerIsPreferredXOAuth2TakenAlone)
{
    // Both offered gives OAUTHBEARER; only XOAUTH2 offered gives XOAUTH2; neither gives None.
    EXPECT_EQ(ChooseOAuthMechanism(true, true), EOAuthMechanism::OAuthBearer);
    EXPECT_EQ(ChooseOAuthMechanism(false, true), EOAuthMechanism::XOAuth2);
    EXPECT_EQ(ChooseOAuthMechanism(false, false), EOAuthMechanism::None);
}

TEST(OAuthSasl, ErrorChallengesAreReadForTheirStatusOnly)
{
    struct SCase
    {
        const char* why;
        std::string challenge;
        EOAuthRefusal refusal;
    };
    // Only the status value is mapped; other fields are ignored. Markup, an unknown status, bad
    // base64, empty input, an 8000-byte body and an unterminated status all map to Other. A status
    // of "401" counts as InvalidToken.
    const SCase cases[] = {
        {"expired", EncodeBase64(R"({"status":"invalid_token","scope":"mail"})"),
         EOAuthRefusal::InvalidToken},
        {"blanks around the colon", EncodeBase64("{ \"status\" :\t\"insufficient_scope\" }"),
         EOAuthRefusal::InsufficientScope},
        {"Google's numeric status", EncodeBase64(R"({"status":"401","schemes":"Bearer"})"),
         EOAuthRefusal::InvalidToken},
        {"invalid request", EncodeBase64(R"({"status":"invalid_request"})"),
         EOAuthRefusal::InvalidRequest},
        {"another status", EncodeBase64(R"({"status":"server_busy"})"), EOAuthRefusal::Other},
        {"markup for a status", EncodeBase64(R"({"status":"<b>invalid_token</b>"})"),
         EOAuthRefusal::Other},
        {"no status", EncodeBase64(R"({"scope":"mail"})"), EOAuthRefusal::Other},
        {"not base64", "{\"status\":\"invalid_token\"}", EOAuthRefusal::Other},
        {"bad padding", "eyJ=c3Rh", EOAuthRefusal::Other},
        {"empty", "", EOAuthRefusal::Other},
        {"huge",
         EncodeBase64(R"({"status":"invalid_token","x":")" + std::string(8000, 'a') + "\"}"),
         EOAuthRefusal::Other},
        {"status without its closing quote",
         EncodeBase64("{\"status\":\"invalid_token" + std::string(100, 'a')), EOAuthRefusal::Other},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.why);
        EXPECT_EQ(ReadOAuthChallenge(test.challenge), test.refusal);
    }
}

TEST(OAuthSasl, Base64RoundTripsEveryLength)
{
    std::string bytes;
    // Lengths 0 to 9 cover every remainder mod 3, and so every padding form. Bytes from 0xF0 up
    // are above 0x7F, so signed-char handling is exercised too.
    for (int i = 0; i < 10; ++i) {
        std::string back;
        ASSERT_TRUE(DecodeBase64(EncodeBase64(bytes), back));
        EXPECT_EQ(back, bytes);
        bytes += static_cast<char>(0xF0 + i);
    }
}

// The sessions against the scripted server over TLS from the first byte.
class TokenLoginWireTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_certificates.Make(error)) << error;
        // Points SSL_CERT_FILE at the CA made for this test, replacing any value already in the
        // environment (overwrite flag 1).
        setenv("SSL_CERT_FILE", m_certificates.Ca().c_str(), 1);
    }

    // A server over TLS whose port is known before its script is: OAUTHBEARER's
    // message names the port. The script made with the server is an empty
    // one, taken by a connection made and closed here; AddConnection gives
    // the test's.
    void Serve(CScriptedLineServer& server)
    {
        // The server's first script is empty. This connection is opened and closed without a
        // handshake, so the server records a failed handshake. Waiting until it finishes means the
        // script from AddConnection serves the session's connection that follows.
        ASSERT_TRUE(server.ServeTls(m_certificates.Cert("good"), m_certificates.Key("good")));
        const int placeholder = ConnectToLoopback(server.Port());
        ASSERT_GE(placeholder, 0);
        close(placeholder);
        ASSERT_TRUE(server.WaitUntilFinished());
    }

    // The problems the server saw in the test's own dialogue: the placeholder
    // connection's failed handshake is the first entry, and the only one
    // that is not the test's.
    static std::vector<std::string> DialogueProblems(const CScriptedLineServer& server)
    {
        std::vector<std::string> problems = server.Problems();
        EXPECT_FALSE(problems.empty());
        // Only the first entry is dropped, and only if it is the placeholder's handshake failure.
        // Any other problem stays and fails the test.
        if (!problems.empty() && problems.front() == "TLS handshake failed")
            problems.erase(problems.begin());
        return problems;
    }

    static SMailServer TokenServer(unsigned port, EMailSecurity security = EMailSecurity::Implicit)
    {
        // Implicit TLS is the default. The token goes in where a password would, and signIn marks
        // it as an access token.
        SMailServer server = MailServerAt("127.0.0.1", port, security, "bob", kToken);
        server.signIn = EMailSignIn::AccessToken;
        return server;
    }

    static std::string Response(EOAuthMechanism mechanism, unsigned port)
    {
        // Uses the same user, host and port the session sends, so the scripted Client lines match
        // byte for byte.
        return MakeOAuthResponse(mechanism, "bob", "127.0.0.1", static_cast<int>(port), kToken);
    }

    CTempHome m_home;
    // Members are built in declaration order, so m_home exists before its Root() is passed here.
    CTestCertificates m_certificates{m_home.Root()};
};

TEST_F(TokenLoginWireTest, ImapSendsTheTokenWithTheCommandOrAfterTheContinuation)
{
    for (const bool saslIr : {true, false}) {
        SCOPED_TRACE(saslIr ? "SASL-IR" : "continuation");
        CScriptedLineServer server({});
        Serve(server);
        const std::string response = Response(EOAuthMechanism::OAuthBearer, server.Port());
        // SASL-IR is advertised only in the first pass. Without it the session must send the bare
        // command and wait for the server's empty "+ " continuation.
        CScriptedLineServer::CScript script = {
            ImapGreeting(std::string("IMAP4rev1 AUTH=PLAIN AUTH=XOAUTH2 AUTH=OAUTHBEARER") +
                         (saslIr ? " SASL-IR" : ""))};
        if (saslIr) {
            script.push_back(Client("a1 AUTHENTICATE OAUTHBEARER " + response + "\r\n"));
        } else {
            script.push_back(Client("a1 AUTHENTICATE OAUTHBEARER\r\n"));
            script.push_back(Server("+ \r\n"));
            script.push_back(Client(response + "\r\n"));
        }
        // The tagged OK carries fresh capabilities for the session.
        script.push_back(Server("a1 OK [CAPABILITY IMAP4rev1 IDLE] in\r\n"));
        server.AddConnection(script);
        CMailConnection connection(TokenServer(server.Port()));
        connection.SetTimeout(20000);
        CImapSession session(connection);
        EXPECT_TRUE(session.Login()) << session.GetErrorText();
        // After sign-in the connection is expected to have dropped the token.
        EXPECT_FALSE(connection.HoldsSecret());
        EXPECT_THAT(DialogueProblems(server), ::testing::IsEmpty());
    }
}

TEST_F(TokenLoginWireTest, ImapTakesXOAuth2WhereItIsTheOnlyOne)
{
    CScriptedLineServer server({});
    Serve(server);
    // Only XOAUTH2 is offered, so the session must pick it even though it prefers OAUTHBEARER.
    server.AddConnection({ImapGreeting("IMAP4rev1 AUTH=XOAUTH2 SASL-IR"),
                          Client("a1 AUTHENTICATE XOAUTH2 " +
                                 Response(EOAuthMechanism::XOAuth2, server.Port()) + "\r\n"),
                          Server("a1 OK [CAPABILITY IMAP4rev1] in\r\n")});
    CMailConnection connection(TokenServer(server.Port()));
    connection.SetTimeout(20000);
    CImapSession session(connection);
    EXPECT_TRUE(session.Login()) << session.GetErrorText();
    EXPECT_THAT(DialogueProblems(server), ::testing::IsEmpty());
}

// The error challenge is answered as each mechanism wants, the login fails
// as refused with what the challenge said, and the same connection takes a
// second AUTHENTICATE with a new token.
TEST_F(TokenLoginWireTest, ImapAnswersTheErrorChallengeAndRetriesOnTheSameConnection)
{
    struct SCase
    {
        const char* mechanisms;
        EOAuthMechanism mechanism;
        const char* acknowledgement;
    };
    // The acknowledgement each mechanism sends after an error challenge differs: OAUTHBEARER sends
    // the given base64 line, XOAUTH2 an empty line.
    for (const SCase& test : {SCase{"AUTH=OAUTHBEARER", EOAuthMechanism::OAuthBearer, "AQ=="},
                              SCase{"AUTH=XOAUTH2", EOAuthMechanism::XOAuth2, ""}}) {
        SCOPED_TRACE(test.mechanisms);
        CScriptedLineServer server({});
        Serve(server);
        const std::string name(OAuthMechanismName(test.mechanism));
        const std::string first = Response(test.mechanism, server.Port());
        // The retry's message is built with the new token "fresh", which SetSecret installs below.
        const std::string second = MakeOAuthResponse(test.mechanism, "bob", "127.0.0.1",
                                                     static_cast<int>(server.Port()), "fresh");
        // Both attempts run on one scripted connection, with tags a1 then a2. RetryLogin must
        // therefore reuse the open connection rather than reconnect.
        server.AddConnection(
            {ImapGreeting(std::string("IMAP4rev1 SASL-IR ") + test.mechanisms),
             Client("a1 AUTHENTICATE " + name + " " + first + "\r\n"),
             Server("+ " + EncodeBase64(R"({"status":"invalid_token","scope":"mail"})") + "\r\n"),
             Client(std::string(test.acknowledgement) + "\r\n"),
             Server("a1 NO [AUTHENTICATIONFAILED] no\r\n"),
             Client("a2 AUTHENTICATE " + name + " " + second + "\r\n"),
             Server("a2 OK [CAPABILITY IMAP4rev1] in\r\n")});
        CMailConnection connection(TokenServer(server.Port()));
        connection.SetTimeout(20000);
        CImapSession session(connection);
        EXPECT_FALSE(session.Login());
        EXPECT_EQ(session.GetLastFailure(), EMailFailure::LoginRefused);
        EXPECT_EQ(session.GetTokenRefusal(), EOAuthRefusal::InvalidToken);
        connection.SetSecret(CSecret("fresh"));
        EXPECT_TRUE(session.RetryLogin()) << session.GetErrorText();
        // A successful retry clears the refusal kept from the first attempt.
        EXPECT_EQ(session.GetTokenRefusal(), EOAuthRefusal::None);
        EXPECT_THAT(DialogueProblems(server), ::testing::IsEmpty());
    }
}

// Challenges no server should send: each still ends as a refused login with
// nothing of the server's text kept, or, past the line bound, a connection
// that is closed.
TEST_F(TokenLoginWireTest, HostileErrorChallengesEndTheLoginCleanly)
{
    struct SCase
    {
        const char* why;
        std::string challenge;
        EMailFailure failure;
    };
    const SCase cases[] = {
        {"not base64", "<html><body>denied</body></html>", EMailFailure::LoginRefused},
        {"markup inside", EncodeBase64(R"({"status":"<script>x</script>"})"),
         EMailFailure::LoginRefused},
        {"huge", std::string(200000, 'A'), EMailFailure::ReplyTooLong},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.why);
        CScriptedLineServer server({});
        Serve(server);
        const bool answered = test.failure == EMailFailure::LoginRefused;
        CScriptedLineServer::CScript script = {
            ImapGreeting("IMAP4rev1 SASL-IR AUTH=OAUTHBEARER"),
            Client("a1 AUTHENTICATE OAUTHBEARER " +
                   Response(EOAuthMechanism::OAuthBearer, server.Port()) + "\r\n"),
            Server("+ " + test.challenge + "\r\n")};
        if (answered) {
            script.push_back(Client("AQ==\r\n"));
            script.push_back(Server("a1 NO no\r\n"));
        }
        server.AddConnection(script);
        CMailConnection connection(TokenServer(server.Port()));
        connection.SetTimeout(20000);
        CImapSession session(connection);
        EXPECT_FALSE(session.Login());
        EXPECT_EQ(session.GetLastFailure(), test.failure);
        // The error text is the fixed table text for the login step, never the server's challenge.
        EXPECT_EQ(session.GetErrorText(),
                  CImapSession::GetErrorTableText(CImapSession::STEP_LOGIN));
        if (answered) {
            EXPECT_EQ(session.GetTokenRefusal(), EOAuthRefusal::Other);
        }
    }
}

TEST_F(TokenLoginWireTest, Pop3TakesTheMechanismFromCapaAndAnswersTheChallenge)
{
    CScriptedLineServer server({});
    Serve(server);
    const std::string response = Response(EOAuthMechanism::OAuthBearer, server.Port());
    // A token makes the command longer than RFC 5034's 255 octets: it goes
    // after the empty challenge.
    ASSERT_GT(response.size(), 0u);
    // The 255-octet bound counts the whole command with CRLF. The short test token fits, so the
    // first attempt sends it inline.
    const bool inline_ = std::string("AUTH OAUTHBEARER " + response + "\r\n").size() <= 255;
    ASSERT_TRUE(inline_) << "the short test token goes with the command";
    // After CAPA's SASL list comes the inline attempt, the error challenge, its acknowledgement
    // and -ERR. The retry then sends the bare AUTH, gets an empty challenge, and sends the
    // 300-byte-token response on its own line.
    server.AddConnection(
        {Server("+OK ready\r\n"), Client("CAPA\r\n"),
         Server("+OK\r\nTOP\r\nSASL PLAIN XOAUTH2 OAUTHBEARER\r\nUIDL\r\n.\r\n"),
         Client("AUTH OAUTHBEARER " + response + "\r\n"),
         Server("+ " + EncodeBase64(R"({"status":"insufficient_scope"})") + "\r\n"),
         Client("AQ==\r\n"), Server("-ERR refused\r\n"), Client("AUTH OAUTHBEARER\r\n"),
         Server("+ \r\n"),
         Client(MakeOAuthResponse(EOAuthMechanism::OAuthBearer, "bob", "127.0.0.1",
                                  static_cast<int>(server.Port()), std::string(300, 't')) +
                "\r\n"),
         Server("+OK in\r\n")});
    CMailConnection connection(TokenServer(server.Port()));
    connection.SetTimeout(20000);
    CPop3Session session(connection);
    EXPECT_FALSE(session.Login());
    EXPECT_EQ(session.GetLastFailure(), EMailFailure::LoginRefused);
    // The refusal is taken from the status in the error challenge.
    EXPECT_EQ(session.GetTokenRefusal(), EOAuthRefusal::InsufficientScope);
    // A long token: sent after the server's empty challenge.
    connection.SetSecret(CSecret(std::string(300, 't')));
    EXPECT_TRUE(session.RetryLogin()) << session.GetErrorText();
    EXPECT_THAT(DialogueProblems(server), ::testing::IsEmpty());
}

TEST_F(TokenLoginWireTest, Pop3WithoutATokenMechanismSendsNoToken)
{
    CScriptedLineServer server({});
    Serve(server);
    server.AddConnection(
        {Server("+OK ready\r\n"), Client("CAPA\r\n"), Server("+OK\r\nSASL PLAIN LOGIN\r\n.\r\n")});
    CMailConnection connection(TokenServer(server.Port()));
    connection.SetTimeout(20000);
    CPop3Session session(connection);
    EXPECT_FALSE(session.Login());
    EXPECT_EQ(session.GetLastFailure(), EMailFailure::Refused);
    // Closing lets the script finish, so the command log is complete for the check.
    connection.Close();
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_THAT(server.CommandLog(), ElementsAre("CAPA\r\n"));
}

// A token never goes in plain text: on a plain connection neither session
// even connects.
TEST_F(TokenLoginWireTest, APlainConnectionIsNeverMade)
{
    CScriptedLineServer server({ImapGreeting("IMAP4rev1 AUTH=OAUTHBEARER")});
    {
        // With security None the session refuses before connecting, as the zero connection count
        // below shows.
        CMailConnection connection(TokenServer(server.Port(), EMailSecurity::None));
        CImapSession session(connection);
        EXPECT_FALSE(session.Login());
        EXPECT_EQ(session.GetLastFailure(), EMailFailure::Refused);
    }
    {
        CMailConnection connection(TokenServer(server.Port(), EMailSecurity::None));
        CPop3Session session(connection);
        EXPECT_FALSE(session.Login());
        EXPECT_EQ(session.GetLastFailure(), EMailFailure::Refused);
    }
    // Each session's scope ended above, so nothing is still pending on the server.
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_TRUE(server.CommandLog().empty());
}

} // namespace
