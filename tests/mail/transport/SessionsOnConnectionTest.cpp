// What the mail connection does for every session on it, POP3 and IMAP
// alike, against the scripted server: the login wipes the secret whatever
// its outcome, a reply left half read closes the connection so that nothing
// more goes out, and bytes sent in plain text behind the server's yes to
// STLS or STARTTLS are never read as a reply once TLS is up.

#include "mail/imap/ImapSession.h"
#include "mail/pop3/Pop3Session.h"
#include "mail/transport/MailConnection.h"
#include "servers/ImapScripts.h"
#include "servers/MailServerValue.h"
#include "servers/Pop3Scripts.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// One session's part in a case: made on the connection, it runs its steps
// and tells whether the last one succeeded.
using CRun = std::function<bool(CMailConnection& connection)>;

struct SCase
{
    const char* why;
    CScript script;
    CRun run;
    bool succeeds;
};

using SessionsOnConnectionTest = ::testing::Test;

TEST_F(SessionsOnConnectionTest, TheLoginWipesTheSecretWhateverItsOutcome)
{
    const CRun pop3Login = [](CMailConnection& connection) {
        CPop3Session session(connection);
        return session.Login();
    };
    const CRun imapLogin = [](CMailConnection& connection) {
        CImapSession session(connection);
        return session.Login();
    };
    const SCase cases[] = {
        {"POP3, logged in", LoggedIn({}), pop3Login, true},
        {"POP3, password refused",
         {Server("+OK\r\n"), Client("USER bob\r\n"), Server("+OK\r\n"), Client("PASS secret\r\n"),
          Server("-ERR no\r\n")},
         pop3Login,
         false},
        {"POP3, user refused before the password went",
         {Server("+OK\r\n"), Client("USER bob\r\n"), Server("-ERR who?\r\n")},
         pop3Login,
         false},
        {"POP3, no greeting", {CloseConnection()}, pop3Login, false},
        {"IMAP, LOGIN",
         {ImapGreeting(), Client("a1 LOGIN \"bob\" \"secret\"\r\n"),
          Server("a1 OK [CAPABILITY IMAP4rev1 IDLE] in\r\n")},
         imapLogin,
         true},
        {"IMAP, AUTHENTICATE PLAIN",
         {ImapGreeting("IMAP4rev1 LOGINDISABLED AUTH=PLAIN SASL-IR"),
          Client("a1 AUTHENTICATE PLAIN AGJvYgBzZWNyZXQ=\r\n"),
          Server("a1 OK [CAPABILITY IMAP4rev1] in\r\n")},
         imapLogin,
         true},
        {"IMAP, LOGIN refused",
         {ImapGreeting(), Client("a1 LOGIN \"bob\" \"secret\"\r\n"),
          Server("a1 NO [AUTHENTICATIONFAILED] no\r\n")},
         imapLogin,
         false},
        {"IMAP, PREAUTH: the secret is never sent",
         {Server("* PREAUTH [CAPABILITY IMAP4rev1] welcome\r\n")},
         imapLogin,
         true},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.why);
        CScriptedLineServer server(test.script);
        {
            CMailConnection connection(MailServerAt("127.0.0.1", server.Port()));
            connection.SetTimeout(10000);
            ASSERT_TRUE(connection.HoldsSecret());
            EXPECT_EQ(test.run(connection), test.succeeds);
            EXPECT_FALSE(connection.HoldsSecret());
        }
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ::testing::IsEmpty());
    }
}

// The rest of the reply could still come and pass for the reply to the next
// command: the connection goes, and the next command fails without a byte
// going out.
TEST_F(SessionsOnConnectionTest, AReplyLeftHalfReadClosesTheConnection)
{
    struct SOutOfStep
    {
        const char* why;
        CScript script;
        // Logs in and runs the step that leaves its reply half read; then
        // tells the connection's state and tries the next command.
        std::function<void(CMailConnection& connection)> run;
    };
    const auto pop3 = [](std::function<bool(CPop3Session&)> step, EMailFailure failure) {
        return [step, failure](CMailConnection& connection) {
            CPop3Session session(connection);
            ASSERT_TRUE(session.Login()) << session.GetErrorText();
            EXPECT_FALSE(step(session));
            EXPECT_EQ(session.GetLastFailure(), failure);
            EXPECT_FALSE(connection.IsOpen());
            EXPECT_FALSE(session.Stat()) << "a command after the close";
            EXPECT_LT(session.GetHeldBytes(), 4096u) << "the reader dropped what it held";
        };
    };
    const auto imap = [](std::function<bool(CImapSession&)> step, EMailFailure failure) {
        return [step, failure](CMailConnection& connection) {
            CImapSession session(connection);
            ASSERT_TRUE(session.Login()) << session.GetErrorText();
            ASSERT_TRUE(session.Examine()) << session.GetErrorText();
            EXPECT_FALSE(step(session));
            EXPECT_EQ(session.GetLastFailure(), failure);
            EXPECT_FALSE(connection.IsOpen());
            EXPECT_FALSE(session.Logout()) << "a command after the close";
        };
    };
    const SOutOfStep cases[] = {
        {"POP3, a status line past its bound",
         LoggedIn({Client("STAT \r\n"),
                   Server("+OK " + std::string(CPop3Session::SINGLE_LINE_LIMIT, '9') +
                          "\r\n+OK 1 100\r\n")}),
         pop3([](CPop3Session& s) { return s.Stat(); }, EMailFailure::ReplyTooLong)},
        {"POP3, a listing line past its bound",
         LoggedIn({Client("LIST \r\n"),
                   Server("+OK\r\n1 " + std::string(CPop3Session::LISTING_LINE_LIMIT, '1') +
                          "\r\n.\r\n")}),
         pop3([](CPop3Session& s) { return s.List(); }, EMailFailure::ReplyTooLong)},
        {"IMAP, a tagged response that answers another command",
         ImapExamined({Client("a3 UID FETCH 1:* (UID RFC822.SIZE)\r\n"),
                       Server("* 1 FETCH (UID 5 RFC822.SIZE 120)\r\na9 OK not yours\r\n"
                              "a3 OK Fetch completed.\r\n")}),
         imap([](CImapSession& s) { return s.ListMessages(); }, EMailFailure::Malformed)},
        {"IMAP, a literal announced past its bound",
         ImapExamined({Client("a3 UID FETCH 1:* (UID RFC822.SIZE)\r\n"),
                       Server("* 1 FETCH (UID 5 BODY[] {99999999}\r\nFrom: a\r\n")}),
         imap([](CImapSession& s) { return s.ListMessages(); }, EMailFailure::ReplyTooLong)},
    };
    for (const SOutOfStep& test : cases) {
        SCOPED_TRACE(test.why);
        CScriptedLineServer server(test.script);
        {
            CMailConnection connection(MailServerAt("127.0.0.1", server.Port()));
            connection.SetTimeout(10000);
            test.run(connection);
        }
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_EQ(server.CommandLog(), ClientLines(test.script));
    }
}

// An attacker on the path answers the login's first command ahead of the
// server, in plain text, in the same segment as the server's yes; TLS then
// comes up and the real dialogue goes on inside it.
TEST_F(SessionsOnConnectionTest, PlainBytesBehindTheYesToStartTlsAreNeverReadAsReplies)
{
    CTempHome home;
    CTestCertificates certificates(home.Root());
    std::string error;
    ASSERT_TRUE(certificates.Make(error)) << error;
    setenv("SSL_CERT_FILE", certificates.Ca().c_str(), 1);

    const SCase cases[] = {
        {"POP3 STLS",
         {Server("+OK ready\r\n"), Client("STLS\r\n"),
          Server("+OK begin TLS\r\n+OK injected\r\n-ERR injected\r\n"), ServerStartsTls(),
          Client("USER bob\r\n"), Server("+OK\r\n"), Client("PASS secret\r\n"),
          Server("+OK logged in\r\n"), Client("STAT \r\n"), Server("+OK 4 400\r\n")},
         [](CMailConnection& connection) {
             CPop3Session session(connection);
             const bool done = session.Login() && session.Stat();
             EXPECT_EQ(session.GetMessageCount(), 4);
             return done;
         },
         true},
        {"IMAP STARTTLS",
         {ImapGreeting("IMAP4rev1 STARTTLS"), Client("a1 STARTTLS\r\n"),
          Server("a1 OK Begin TLS\r\n* CAPABILITY IMAP4rev1\r\na2 NO injected\r\n"),
          ServerStartsTls(), Client("a2 CAPABILITY\r\n"),
          Server("* CAPABILITY IMAP4rev1 IDLE\r\na2 OK done\r\n"),
          Client("a3 LOGIN \"bob\" \"secret\"\r\n"),
          Server("a3 OK [CAPABILITY IMAP4rev1 IDLE] in\r\n")},
         [](CMailConnection& connection) {
             CImapSession session(connection);
             const bool done = session.Login();
             EXPECT_TRUE(session.CanIdle()) << "capabilities from inside TLS only";
             return done;
         },
         true},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.why);
        CScriptedLineServer server(test.script);
        ASSERT_TRUE(server.OfferStartTls(certificates.Cert("good"), certificates.Key("good")));
        {
            CMailConnection connection(
                MailServerAt("127.0.0.1", server.Port(), EMailSecurity::StartTls));
            connection.SetTimeout(10000);
            EXPECT_EQ(test.run(connection), test.succeeds);
        }
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ::testing::IsEmpty());
        EXPECT_EQ(server.CommandLog(), ClientLines(test.script));
    }
}

} // namespace
