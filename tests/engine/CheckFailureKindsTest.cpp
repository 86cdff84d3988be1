// Each way an account check fails reaches its outcome, and the reporter's
// OnAccountChecked, with its kind and the text the user saw: a table against
// the scripted line server, and the real components where that is how the
// failure arises (a wrong password on Dovecot, a closed port, a name that
// does not resolve, a certificate for another host, the check's stop).
#include "engine/AccountCheck.h"
#include "engine/CheckSettings.h"
#include "engine/EngineTexts.h"
#include "engine/MailboxFactory.h"
#include "engine/MailboxSession.h"
#include "mail/pop3/Pop3Session.h"
#include "mail/transport/StopSignal.h"
#include "servers/ClosedPort.h"
#include "servers/DovecotServer.h"
#include "servers/ImapScripts.h"
#include "servers/TestResolver.h"
#include "support/EngineFixture.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

using namespace script;
using namespace std::chrono_literals;

namespace {

using CheckFailureKindsTest = EngineTest;

// Where the account's server is.
enum class EServer {
    Scripted,    // the scripted line server, plain
    ScriptedTls, // the scripted line server, TLS from the first byte
    ClosedPort,  // a port that refuses connections
    UnknownName, // a host name that does not resolve
    Dovecot,     // a real Dovecot, POP3 or IMAP by the account's protocol
};

// Builds an account with the fixed user "u". The scripts expect "USER u" and LOGIN "u", and
// Dovecot is started for "u" with password "p", so a row's password decides whether Dovecot
// accepts the login.
CAccount MakeAccount(const std::string& alias, const std::string& host, unsigned port,
                     std::int32_t protocol, std::int32_t security, const std::string& password)
{
    CAccount account;
    account.SetAlias(alias);
    account.SetServer(host);
    // The table and the servers give the port as unsigned, while the account stores a signed
    // 32-bit value.
    account.SetPort(static_cast<std::int32_t>(port));
    account.SetUser("u");
    account.SetPassword(password);
    account.SetProtocol(protocol);
    account.SetSecurity(security);
    return account;
}

// Each row runs one account check against the server its row names and compares the outcome with
// the row. It then compares what the reporter in m_shell heard under the row's alias. Rows run in
// order, on fresh scripted servers, but share one Dovecot, one closed port and one set of
// certificates.
TEST_F(CheckFailureKindsTest, EachFailureReachesTheOutcomeWithItsKindAndText)
{
    // Short names for the account constants keep each table row on a few lines.
    constexpr std::int32_t kPop3 = CAccount::ProtocolPop3;
    constexpr std::int32_t kImap = CAccount::ProtocolImap;
    constexpr std::int32_t kPlain = CAccount::SecurityNone;
    constexpr std::int32_t kTls = CAccount::SecuritySslTls;
    // IMAP: the greeting, LOGIN answered with `loginReply`, then `rest`.
    const auto imap = [](const std::string& loginReply, CScript rest = {}) {
        // The tag a1 and the quoted "u"/"p" are what the check is expected to send, so a row with
        // another password would not match this script. Anything in rest follows the login reply;
        // with the default empty rest the script ends right after it.
        CScript script = {ImapGreeting(), Client("a1 LOGIN \"u\" \"p\"\r\n"), Server(loginReply)};
        script.insert(script.end(), rest.begin(), rest.end());
        return script;
    };
    // A tagged OK to LOGIN. Rows that go on past the login use it, so the next command the script
    // expects carries the tag a2.
    const std::string loggedIn = "a1 OK [CAPABILITY IMAP4rev1] in\r\n";
    // One failure case. An empty certificate is used only by rows that are not ScriptedTls, an
    // empty stopAt means the stop is never raised, and newCount is what the outcome must report as
    // announced.
    struct SCase
    {
        const char* why;
        EServer server;
        std::int32_t protocol;
        std::int32_t security;
        CScript script;          // the scripted server's dialogue
        std::string certificate; // ScriptedTls: "good" or "other"
        std::string password;    // the account's
        std::string stopAt;      // the check's stop is raised once the server has this line
        ECheckFailure kind;
        std::string text;
        int newCount; // announced before the failure
    };
    // Rows are grouped by kind. The same text can belong to different kinds: "Server can not be
    // connected!" is ConnectionLost for a closed port but Protocol for a -ERR greeting, and an
    // IMAP BAD to LOGIN shows the password text yet is Protocol. The kind, not the text, tells
    // them apart.
    const SCase cases[] = {
        // The server said no to the login.
        {"POP3: -ERR to USER",
         EServer::Scripted,
         kPop3,
         kPlain,
         {Server("+OK\r\n"), Client("USER u\r\n"), Server("-ERR who?\r\n")},
         "",
         "p",
         "",
         ECheckFailure::LoginRefused,
         "Invalid user name!",
         0},
        {"POP3: -ERR to PASS",
         EServer::Scripted,
         kPop3,
         kPlain,
         {Server("+OK\r\n"), Client("USER u\r\n"), Server("+OK\r\n"), Client("PASS p\r\n"),
          Server("-ERR [AUTH] no\r\n")},
         "",
         "p",
         "",
         ECheckFailure::LoginRefused,
         "Invalid username/password combination!",
         0},
        {"POP3: a wrong password on Dovecot",
         EServer::Dovecot,
         kPop3,
         kPlain,
         {},
         "",
         "wrong",
         "",
         ECheckFailure::LoginRefused,
         "Invalid username/password combination!",
         0},
        {"IMAP: NO to LOGIN", EServer::Scripted, kImap, kPlain,
         imap("a1 NO [AUTHENTICATIONFAILED] no\r\n"), "", "p", "", ECheckFailure::LoginRefused,
         "Invalid username/password combination!", 0},
        {"IMAP: a wrong password on Dovecot",
         EServer::Dovecot,
         kImap,
         kPlain,
         {},
         "",
         "wrong",
         "",
         ECheckFailure::LoginRefused,
         "Invalid username/password combination!",
         0},
        // No connection, or it was lost.
        {"a closed port",
         EServer::ClosedPort,
         kPop3,
         kPlain,
         {},
         "",
         "p",
         "",
         ECheckFailure::ConnectionLost,
         "Server can not be connected!",
         0},
        {"a name that does not resolve",
         EServer::UnknownName,
         kPop3,
         kPlain,
         {},
         "",
         "p",
         "",
         ECheckFailure::ConnectionLost,
         "Server can not be connected!",
         0},
        {"POP3: the server hangs up at once",
         EServer::Scripted,
         kPop3,
         kPlain,
         {CloseConnection()},
         "",
         "p",
         "",
         ECheckFailure::ConnectionLost,
         "Server can not be connected!",
         0},
        {"POP3: the server hangs up at STAT", EServer::Scripted, kPop3, kPlain,
         Join({Login(), {Client("STAT \r\n"), CloseConnection()}}), "", "p", "",
         ECheckFailure::ConnectionLost, "STATus couldn't be retrieved!", 0},
        {"POP3: the server hangs up at QUIT, after the new mail was announced", EServer::Scripted,
         kPop3, kPlain,
         Join(
             {Login(), StatList({100}), Top(1, "hello"), {Client("QUIT \r\n"), CloseConnection()}}),
         "", "p", "", ECheckFailure::ConnectionLost, "Error while QUITting!", 1},
        {"IMAP: the server hangs up at EXAMINE", EServer::Scripted, kImap, kPlain,
         imap(loggedIn, {Client("a2 EXAMINE INBOX\r\n"), CloseConnection()}), "", "p", "",
         ECheckFailure::ConnectionLost, "INBOX couldn't be opened!", 0},
        // TLS.
        {"a certificate for another host",
         EServer::ScriptedTls,
         kPop3,
         kTls,
         {Server("+OK ready\r\n")},
         "other",
         "p",
         "",
         ECheckFailure::Tls,
         "Server certificate could not be verified!",
         0},
        {"plain text where TLS was due",
         EServer::Scripted,
         kPop3,
         kTls,
         {Server("+OK ready\r\n")},
         "",
         "p",
         "",
         ECheckFailure::Tls,
         "TLS handshake failed!",
         0},
        // The server refused another step, or said what cannot be used.
        {"POP3: -ERR greeting",
         EServer::Scripted,
         kPop3,
         kPlain,
         {Server("-ERR busy\r\n")},
         "",
         "p",
         "",
         ECheckFailure::Protocol,
         "Server can not be connected!",
         0},
        {"POP3: -ERR to STAT", EServer::Scripted, kPop3, kPlain,
         Join({Login(), {Client("STAT \r\n"), Server("-ERR not now\r\n")}}), "", "p", "",
         ECheckFailure::Protocol, "STATus couldn't be retrieved!", 0},
        {"POP3: a malformed listing", EServer::Scripted, kPop3, kPlain,
         Join({Login(),
               {Client("STAT \r\n"), Server("+OK 1 100\r\n"), Client("LIST \r\n"),
                Server("+OK\r\nnot a size\r\n.\r\n")}}),
         "", "p", "", ECheckFailure::Protocol, "LIST failed!", 0},
        {"POP3: a status line past its bound", EServer::Scripted, kPop3, kPlain,
         Join({Login(),
               {Client("STAT \r\n"),
                Server("+OK " + std::string(CPop3Session::SINGLE_LINE_LIMIT, '9') + "\r\n")}}),
         "", "p", "", ECheckFailure::Protocol, "STATus couldn't be retrieved!", 0},
        {"POP3: -ERR to TOP; the check goes on and logs out", EServer::Scripted, kPop3, kPlain,
         Join({Login(), StatList({100}), {Client("TOP 1 0\r\n"), Server("-ERR gone\r\n")}, Quit()}),
         "", "p", "", ECheckFailure::Protocol, "TOP failed!", 1},
        {"IMAP: a BYE greeting",
         EServer::Scripted,
         kImap,
         kPlain,
         {Server("* BYE busy\r\n")},
         "",
         "p",
         "",
         ECheckFailure::Protocol,
         "IMAP server can not be connected!",
         0},
        {"IMAP: BAD to LOGIN is no refused password", EServer::Scripted, kImap, kPlain,
         imap("a1 BAD what?\r\n"), "", "p", "", ECheckFailure::Protocol,
         "Invalid username/password combination!", 0},
        {"IMAP: NO to EXAMINE", EServer::Scripted, kImap, kPlain,
         imap(loggedIn, {Client("a2 EXAMINE INBOX\r\n"), Server("a2 NO no such mailbox\r\n")}), "",
         "p", "", ECheckFailure::Protocol, "INBOX couldn't be opened!", 0},
        // Stopped.
        {"POP3: stopped while STAT waits", EServer::Scripted, kPop3, kPlain,
         Join({Login(), {Client("STAT \r\n"), Stall()}}), "", "p", "STAT \r\n",
         ECheckFailure::Stopped, "STATus couldn't be retrieved!", 0},
        {"IMAP: stopped while EXAMINE waits", EServer::Scripted, kImap, kPlain,
         imap(loggedIn, {Client("a2 EXAMINE INBOX\r\n"), Stall()}), "", "p", "a2 EXAMINE INBOX\r\n",
         ECheckFailure::Stopped, "INBOX couldn't be opened!", 0},
        // A setting that cannot be used: nothing is sent.
        {"a damaged security setting",
         EServer::ClosedPort,
         kPop3,
         7,
         {},
         "",
         "p",
         "",
         ECheckFailure::Setting,
         EngineText(EEngineText::SecurityDamaged),
         0},
        {"a damaged protocol setting",
         EServer::ClosedPort,
         9,
         kPlain,
         {},
         "",
         "p",
         "",
         ECheckFailure::Setting,
         EngineText(EEngineText::ProtocolDamaged),
         0},
    };

    // Certificates are made under the fixture's home. SSL_CERT_FILE points TLS verification at
    // their CA, so a row's "good" certificate can verify while "other" fails as a certificate for
    // another host.
    CTestCertificates certificates(m_home.Root());
    std::string error;
    ASSERT_TRUE(certificates.Make(error)) << error;
    setenv("SSL_CERT_FILE", certificates.Ca().c_str(), 1);
    // One Dovecot serves every Dovecot row. IMAP is enabled before Start, and the account "u"/"p"
    // matches the scripts' credentials.
    CDovecotServer dovecot;
    dovecot.EnableImap();
    ASSERT_TRUE(dovecot.Start("u", "p", error)) << error;
    // Shared by every closed-port row and by the damaged-setting rows, which must fail before
    // anything is sent.
    CClosedPort closed;

    CCheckSettings settings;
    settings.options.m_ignoreErrors = false; // every failure but a stop shows its box
    settings.options.m_downloadAgent = false;
    settings.notifyMode.m_popupWindow = true;
    settings.notifyMode.m_showSubject = true;
    settings.notifyMode.m_playWav = false;

    // Numbering gives each row its own alias (Box1, Box2, …), so m_shell.Outcome(alias) finds this
    // row's report and not an earlier one.
    int number = 0;
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.why);
        const std::string alias = "Box" + std::to_string(++number);
        // A fresh server per row, built even for rows that never reach it; it goes away at the end
        // of the iteration.
        CScriptedLineServer server(test.script);
        // Only ScriptedTls rows speak TLS. "plain text where TLS was due" pairs a plain scripted
        // server with a TLS account on purpose.
        if (test.server == EServer::ScriptedTls) {
            ASSERT_TRUE(server.ServeTls(certificates.Cert(test.certificate),
                                        certificates.Key(test.certificate)));
        }
        std::string host = "127.0.0.1";
        unsigned port = server.Port();
        switch (test.server) {
        case EServer::Scripted:
        case EServer::ScriptedTls: break;
        case EServer::ClosedPort: port = closed.Port(); break;
        // The test resolver answers Unknown for this row only. It is uninstalled right after the
        // check ends, so later rows resolve normally.
        case EServer::UnknownName:
            host = "mail.example.test";
            CTestResolver::Install(
                std::make_shared<CTestResolver>(CTestResolver::EAnswer::Unknown));
            break;
        case EServer::Dovecot:
            // Dovecot listens on a separate port for IMAP, chosen here by the row's protocol.
            port = test.protocol == kImap ? dovecot.ImapPort() : dovecot.Port();
            break;
        }
        const CAccount account =
            MakeAccount(alias, host, port, test.protocol, test.security, test.password);

        // Cleared so that the Has("error …") check below sees only what this row's check reported.
        m_shell.Clear();
        CStopSignal stop;
        // The check runs on another thread, so this thread can raise the stop while the check is
        // blocked on the server. The lambda captures locals by reference, which holds because
        // get() below waits for it before the iteration ends.
        auto checked = std::async(std::launch::async,
                                  [&] { return CheckAccount(account, settings, m_shell, stop); });
        // For stop rows, this waits until the server has received the stopAt line and is stalling.
        // The stop then falls while the check waits for that reply, which is what gives the row's
        // text (for example "STATus couldn't be retrieved!").
        if (!test.stopAt.empty()) {
            EXPECT_TRUE(server.WaitForCommand(test.stopAt));
            stop.Raise();
        }
        // 60 s bounds a hung check. If it runs out, the stop is raised and the server stopped, so
        // that get(), which waits for the task, has a chance to return.
        const bool ended = checked.wait_for(60s) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the check went on";
        if (!ended) {
            stop.Raise();
            server.Stop();
        }
        const CAccountOutcome outcome = checked.get();
        CTestResolver::Uninstall();

        // Every row is a failure; without one, the field checks below would read an empty
        // optional.
        ASSERT_TRUE(outcome.failure.has_value());
        EXPECT_EQ(outcome.failure->kind, test.kind);
        EXPECT_EQ(outcome.failure->text, test.text);
        EXPECT_EQ(outcome.newCount, test.newCount);
        // Stopped() must agree with the kind: true for the stop rows, false for all others.
        EXPECT_EQ(outcome.Stopped(), test.kind == ECheckFailure::Stopped);
        // The reporter heard the same outcome, and showed a box for all but
        // a stopped check.
        const std::optional<CAccountOutcome> reported = m_shell.Outcome(alias);
        ASSERT_TRUE(reported.has_value());
        EXPECT_EQ(reported->failure, outcome.failure);
        // With m_ignoreErrors off, every kind but Stopped must have shown its box with exactly the
        // row's text.
        EXPECT_EQ(m_shell.Has("error " + test.text), test.kind != ECheckFailure::Stopped);
    }
}

// Where a failure's text alone would send the user to the wrong setting,
// the outcome knows more: which way a connection was not made, a server that
// answered TLS in plain text (a port for plain text), a server that will not
// start TLS. Everything else knows nothing more. Against a closed port, a
// name server that knows no name, and scripted servers.
TEST_F(CheckFailureKindsTest, WhatMoreIsKnownOfAFailureReachesTheOutcome)
{
    // kStartTls is needed here and not in the table above, for the rows where the server refuses
    // to start TLS.
    constexpr std::int32_t kPop3 = CAccount::ProtocolPop3;
    constexpr std::int32_t kImap = CAccount::ProtocolImap;
    constexpr std::int32_t kPlain = CAccount::SecurityNone;
    constexpr std::int32_t kTls = CAccount::SecuritySslTls;
    constexpr std::int32_t kStartTls = CAccount::SecurityStartTls;
    // A case names only the kind and the cause; the failure text is not checked here.
    struct SCase
    {
        const char* why;
        EServer server;
        std::int32_t protocol;
        std::int32_t security;
        CScript script;
        ECheckFailure kind;
        ECheckCause cause;
    };
    // The last row runs after the refused-connection rows on this same thread. It checks that a
    // cause from an earlier check does not leak into a later one.
    const SCase cases[] = {
        {"a closed port",
         EServer::ClosedPort,
         kPop3,
         kPlain,
         {},
         ECheckFailure::ConnectionLost,
         ECheckCause::ConnectionRefused},
        {"a closed port, over TLS",
         EServer::ClosedPort,
         kImap,
         kTls,
         {},
         ECheckFailure::ConnectionLost,
         ECheckCause::ConnectionRefused},
        {"a name that does not resolve",
         EServer::UnknownName,
         kImap,
         kPlain,
         {},
         ECheckFailure::ConnectionLost,
         ECheckCause::NameNotFound},
        {"POP3: a greeting in plain text where TLS was due",
         EServer::Scripted,
         kPop3,
         kTls,
         {Server("+OK ready\r\n")},
         ECheckFailure::Tls,
         ECheckCause::NotTls},
        {"IMAP: a greeting in plain text where TLS was due",
         EServer::Scripted,
         kImap,
         kTls,
         {ImapGreeting()},
         ECheckFailure::Tls,
         ECheckCause::NotTls},
        {"POP3: -ERR to STLS",
         EServer::Scripted,
         kPop3,
         kStartTls,
         {Server("+OK ready\r\n"), Client("STLS\r\n"), Server("-ERR not here\r\n")},
         ECheckFailure::Protocol,
         ECheckCause::NoStartTls},
        {"IMAP: BAD to STARTTLS",
         EServer::Scripted,
         kImap,
         kStartTls,
         {ImapGreeting(), Client("a1 STARTTLS\r\n"), Server("a1 BAD unknown command\r\n")},
         ECheckFailure::Protocol,
         ECheckCause::NoStartTls},
        {"IMAP: NO to STARTTLS",
         EServer::Scripted,
         kImap,
         kStartTls,
         {ImapGreeting(), Client("a1 STARTTLS\r\n"), Server("a1 NO not now\r\n")},
         ECheckFailure::Protocol,
         ECheckCause::NoStartTls},
        // Nothing more to say: the text says it, or nothing is known.
        {"POP3: the server hangs up at once",
         EServer::Scripted,
         kPop3,
         kPlain,
         {CloseConnection()},
         ECheckFailure::ConnectionLost,
         ECheckCause::None},
        {"POP3: -ERR to PASS",
         EServer::Scripted,
         kPop3,
         kPlain,
         {Server("+OK\r\n"), Client("USER u\r\n"), Server("+OK\r\n"), Client("PASS p\r\n"),
          Server("-ERR [AUTH] no\r\n")},
         ECheckFailure::LoginRefused,
         ECheckCause::None},
        {"POP3: -ERR to STAT, after a refused connection on this thread", EServer::Scripted, kPop3,
         kPlain, Join({Login(), {Client("STAT \r\n"), Server("-ERR not now\r\n")}}),
         ECheckFailure::Protocol, ECheckCause::None},
    };

    // Errors are ignored and no window is shown, since this test reads only the returned cause,
    // not what the shell showed.
    CClosedPort closed;
    CCheckSettings settings;
    settings.options.m_ignoreErrors = true;
    settings.options.m_downloadAgent = false;
    settings.notifyMode.m_popupWindow = false;
    settings.notifyMode.m_playWav = false;
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.why);
        CScriptedLineServer server(test.script);
        std::string host = "127.0.0.1";
        unsigned port = server.Port();
        // Only a closed port and an unknown name replace the scripted server's address; no row
        // here uses Dovecot.
        if (test.server == EServer::ClosedPort)
            port = closed.Port();
        if (test.server == EServer::UnknownName) {
            host = "mail.example.test";
            CTestResolver::Install(
                std::make_shared<CTestResolver>(CTestResolver::EAnswer::Unknown));
        }
        const CAccount account =
            MakeAccount("Cause", host, port, test.protocol, test.security, "p");
        CStopSignal stop;
        // Called directly on the test thread with a stop that is never raised, since no row here
        // waits to be stopped.
        const CAccountOutcome outcome = CheckAccount(account, settings, m_shell, stop);
        // Removed after every row, even rows that installed nothing, so no row's resolver reaches
        // the next.
        CTestResolver::Uninstall();
        ASSERT_TRUE(outcome.failure.has_value());
        EXPECT_EQ(outcome.failure->kind, test.kind);
        // Compared as integers, so a mismatch is printed as two numbers.
        EXPECT_EQ(static_cast<int>(outcome.failure->cause), static_cast<int>(test.cause));
    }
}

// The time-out of the options is in minutes, too long for this table: the
// mailbox session, which the check gives its time-out and deadline, is asked
// directly (postlark-check's test waits out a whole minute once).
TEST_F(CheckFailureKindsTest, ASilentServerTimesOutAndATricklingOneMeetsTheDeadline)
{
    // Each row builds its own account, session and server; nothing passes from one row to the
    // next.
    struct SCase
    {
        const char* why;
        CScript script;
        bool deadline; // a deadline 1.5 s away; else a time-out of 1 s
    };
    // In the second row the bytes come 300 ms apart, each well inside the 1 s time-out. So only
    // the deadline 1.5 s away can end the wait, and it must be reported as TimedOut like a silent
    // server.
    const SCase cases[] = {
        {"no greeting within the time-out", {Stall()}, false},
        {"a greeting a byte at a time, each inside the time-out, past the deadline",
         {ServerTrickle("+", "O", 300ms)},
         true},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.why);
        CScriptedLineServer server(test.script);
        const CAccount account = MakeAccount("Slow", "127.0.0.1", server.Port(),
                                             CAccount::ProtocolPop3, CAccount::SecurityNone, "p");
        // The session is made straight from the account, so the time-out can be set in
        // milliseconds instead of the options' minutes.
        const std::unique_ptr<CMailboxSession> session = MakeMailboxSession(account);
        // 1000 ms: the 1 s time-out both rows use; the first row fails on it alone.
        session->SetTimeout(1000);
        // Set only for the trickling row; the silent row relies on the time-out alone.
        if (test.deadline)
            session->SetDeadline(std::chrono::steady_clock::now() + 1500ms);
        // Both rows fail while waiting for the greeting, so the failure carries the connect text,
        // not the text of a later step.
        const CMailboxResult opened = session->Open();
        ASSERT_FALSE(opened.Ok());
        EXPECT_EQ(opened.Failure().kind, ECheckFailure::TimedOut);
        EXPECT_EQ(opened.Failure().text, "Server can not be connected!");
    }
}

} // namespace
