// postlark-check's line and exit status for each kind of failure, the real
// program against the scripted line server and the real components where
// that is how the failure arises: a wrong password on Dovecot, a closed port,
// a certificate for another host, a server that never answers.
#include "console/CheckProgram.h"
#include "servers/ClosedPort.h"
#include "servers/DovecotServer.h"
#include "servers/ScriptedLineServer.h"
#include "settings/Options.h"
#include "support/ProcessRun.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// sysexits.h's EX_TEMPFAIL: every failed account could not reach its server.
constexpr int kUnreachable = 75;

// Where one account's server is.
enum class EServer {
    Scripted,    // the scripted line server, plain
    ScriptedTls, // the scripted line server, TLS from the first byte, certificate "other"
    ClosedPort,  // a port that refuses connections
    Dovecot,     // a real Dovecot POP3 server; the account's password is wrong
};

using CScript = CScriptedLineServer::CScript;

// Two accounts may not share a server and a user: each account's user is
// "u" and its alias, and its password "secret" (on Dovecot "bob" and a wrong
// one).
std::string UserOf(const std::string& alias)
{
    return "u" + alias;
}

// The greeting and a successful login of the account `alias`, then `rest`.
CScript LoggedIn(const std::string& alias, CScript rest)
{
    CScript script = {Server("+OK ready\r\n"), Client("USER " + UserOf(alias) + "\r\n"),
                      Server("+OK\r\n"), Client("PASS secret\r\n"), Server("+OK\r\n")};
    script.insert(script.end(), rest.begin(), rest.end());
    return script;
}

struct SAccount
{
    std::string alias;
    EServer server;
    CScript script; // for the scripted server
};

// The lines of `text`, sorted: accounts are checked at the same time, so
// their lines come in no promised order.
std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

CProcessResult AddAccount(const std::string& alias, unsigned port, const std::string& user,
                          const std::string& password, bool tls)
{
    std::vector<std::string> args = {"--add-account", alias, "127.0.0.1", std::to_string(port),
                                     user};
    if (tls) {
        args.push_back("--security");
        args.push_back("ssl");
    }
    return RunProcess(kProgram, args, password + "\n");
}

TEST(ConsoleFailureKindsTest, EachKindHasItsLineAndTheNetworkItsOwnExitStatus)
{
    struct SCase
    {
        const char* why;
        std::vector<SAccount> accounts;
        std::vector<std::string> err; // sorted
        int exitCode;
    };
    const CScript fine = {Client("STAT \r\n"), Server("+OK 0 0\r\n"), Client("QUIT \r\n"),
                          Server("+OK bye\r\n")};
    const SCase cases[] = {
        {"a wrong password",
         {{"A", EServer::Dovecot, {}}},
         {"A: Invalid username/password combination! (login refused)"},
         1},
        {"a closed port",
         {{"A", EServer::ClosedPort, {}}},
         {"A: Server can not be connected! (connection failed)"},
         kUnreachable},
        {"a server that hangs up after the login",
         {{"A", EServer::Scripted, LoggedIn("A", {Client("STAT \r\n"), CloseConnection()})}},
         {"A: STATus couldn't be retrieved! (connection failed)"},
         kUnreachable},
        {"a certificate for another host",
         {{"A", EServer::ScriptedTls, {Server("+OK ready\r\n")}}},
         {"A: Server certificate could not be verified! (TLS failed)"},
         1},
        {"a refused command",
         {{"A", EServer::Scripted,
           LoggedIn("A", {Client("STAT \r\n"), Server("-ERR not now\r\n")})}},
         {"A: STATus couldn't be retrieved! (protocol error)"},
         1},
        {"every account that failed could not reach its server; one was checked",
         {{"A", EServer::ClosedPort, {}},
          {"B", EServer::Scripted, LoggedIn("B", {Client("STAT \r\n"), CloseConnection()})},
          {"C", EServer::Scripted, LoggedIn("C", fine)}},
         {"A: Server can not be connected! (connection failed)",
          "B: STATus couldn't be retrieved! (connection failed)"},
         kUnreachable},
        {"a wrong password beside a closed port is no network's fault alone",
         {{"A", EServer::ClosedPort, {}}, {"B", EServer::Dovecot, {}}},
         {"A: Server can not be connected! (connection failed)",
          "B: Invalid username/password combination! (login refused)"},
         1},
        {"every account checked", {{"A", EServer::Scripted, LoggedIn("A", fine)}}, {}, 0},
    };

    CTempHome home;
    CTestCertificates certificates(home.Root());
    std::string error;
    ASSERT_TRUE(certificates.Make(error)) << error;
    setenv("SSL_CERT_FILE", certificates.Ca().c_str(), 1);
    CDovecotServer dovecot;
    ASSERT_TRUE(dovecot.Start("bob", "s3cret pw", error)) << error;
    CClosedPort closed;

    for (const SCase& test : cases) {
        SCOPED_TRACE(test.why);
        CTempHome store; // the accounts of this case only
        std::vector<std::unique_ptr<CScriptedLineServer>> servers;
        std::vector<bool> plain; // for each server: no TLS
        for (const SAccount& account : test.accounts) {
            unsigned port = 0;
            switch (account.server) {
            case EServer::Scripted:
            case EServer::ScriptedTls:
                servers.push_back(std::make_unique<CScriptedLineServer>(account.script));
                plain.push_back(account.server == EServer::Scripted);
                if (account.server == EServer::ScriptedTls) {
                    ASSERT_TRUE(servers.back()->ServeTls(certificates.Cert("other"),
                                                         certificates.Key("other")));
                }
                port = servers.back()->Port();
                break;
            case EServer::ClosedPort: port = closed.Port(); break;
            case EServer::Dovecot: port = dovecot.Port(); break;
            }
            const bool onDovecot = account.server == EServer::Dovecot;
            const CProcessResult added = AddAccount(
                account.alias, port, onDovecot ? "bob" : UserOf(account.alias),
                onDovecot ? "not the password" : "secret", account.server == EServer::ScriptedTls);
            ASSERT_EQ(added.nExitCode, 0) << added.strErr;
        }
        const CProcessResult result = RunProcess(kProgram, {});
        EXPECT_EQ(SortedLines(result.strErr), test.err);
        EXPECT_EQ(result.nExitCode, test.exitCode) << result.strErr;
        EXPECT_EQ(result.strOut, "");
        // The plain dialogues went as scripted, to the last step.
        for (std::size_t i = 0; i < servers.size(); ++i) {
            if (!plain[i])
                continue;
            EXPECT_TRUE(servers[i]->WaitUntilFinished());
            EXPECT_EQ(servers[i]->Problems(), std::vector<std::string>());
        }
    }
}

// A server that never answers fails the check after the time-out of the
// options, which is a whole minute at the least: the network's fault.
TEST(ConsoleFailureKindsTest, AServerThatNeverAnswersTimesOut)
{
    CTempHome home;
    COptions options;
    ASSERT_TRUE(options.Load());
    options.m_timeout = 1;
    options.Save(); // false for the autostart entry it does not write
    CScriptedLineServer server({Stall()});
    ASSERT_EQ(AddAccount("A", server.Port(), UserOf("A"), "secret", false).nExitCode, 0);

    const CProcessResult result = RunProcess(kProgram, {});
    EXPECT_EQ(result.strErr, "A: Server can not be connected! (timed out)\n");
    EXPECT_EQ(result.nExitCode, kUnreachable);
}

} // namespace
