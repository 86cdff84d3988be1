// postlark-check with an account that signs in with a token: added with
// --auth oauth2 --token-command, checked against a real Dovecot whose oauth2
// passdb asks the tests' introspection endpoint, and the exit status when the
// server refuses the token and the renewed one.
#include "console/CheckProgram.h"
#include "servers/DovecotServer.h"
#include "servers/TokenCheckServer.h"
#include "support/ProcessRun.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Members are built in declaration order, so the temporary home exists before the certificates are
// built on its root. The introspection server also runs before the mail server is given its URL.
// Destruction goes the other way.
class ConsoleTokenTest : public ::testing::Test
{
protected:
    // A fatal failure in any ASSERT here makes gtest skip the test body. The one delivered message
    // is what the first check later reports as "Work: 1 new".
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_certificates.Make(error)) << error;
        // The program inherits it and trusts the test CA.
        setenv("SSL_CERT_FILE", m_certificates.Ca().c_str(), 1);
        ASSERT_TRUE(m_introspection.IsListening());
        m_dovecot.EnableImap();
        m_dovecot.EnableTls(m_certificates.Cert("good"), m_certificates.Key("good"));
        m_dovecot.EnableOAuth(m_introspection.Url());
        // Only "bob" matters to the introspection server, which was built with that name; the
        // password given here plays no part in the token sign-in.
        ASSERT_TRUE(m_dovecot.Start("bob", "unused password", error)) << error;
        ASSERT_TRUE(
            m_dovecot.Deliver("From: alice@example.org\r\nSubject: hello\r\n\r\nHi.\r\n", error))
            << error;
        // The token command prints the token file's line.
        std::ofstream(m_home.Root() + "/token") << "console-token\n";
    }

    // The command prints the first line of the token file, so the token can be changed by
    // rewriting that file. The quotes keep a root path with blanks as one argument.
    std::string TokenCommand() const { return "/bin/sed -n 1p \"" + m_home.Root() + "/token\""; }

    // Other code relies on fixed positions. Index 10 holds "oauth2", and the last two entries are
    // --token-command and its command. The refusal test overwrites the first and cuts off the last
    // two.
    std::vector<std::string> AddArgs(const std::string& security) const
    {
        return {"--add-account", "Work",       "127.0.0.1", std::to_string(m_dovecot.ImapTlsPort()),
                "bob",           "--protocol", "imap",      "--security",
                security,        "--auth",     "oauth2",    "--token-command",
                TokenCommand()};
    }

    CTempHome m_home;
    CTestCertificates m_certificates{m_home.Root()};
    CTokenCheckServer m_introspection{"bob"};
    CDovecotServer m_dovecot;
};

TEST_F(ConsoleTokenTest, AnAccountAddedWithATokenCommandIsCheckedAndRefusalsExit77)
{
    // No password is read: standard input stays empty.
    const CProcessResult added = RunProcess(kProgram, AddArgs("ssl"));
    ASSERT_EQ(added.nExitCode, 0) << added.strErr;

    const CProcessResult listed = RunProcess(kProgram, {"--list-accounts"});
    // The listing is tab-separated in this order: name, host, port, user, security, protocol,
    // sign-in. The token command is stored but not printed.
    EXPECT_EQ(listed.strOut, "Work\t127.0.0.1\t" + std::to_string(m_dovecot.ImapTlsPort()) +
                                 "\tbob\tssl\timap\toauth2\n");
    EXPECT_EQ(listed.strOut.find("sed"), std::string::npos) << "the command is not shown";

    // The introspection server accepts only the tokens in this set, so the check that follows can
    // sign in.
    m_introspection.SetActiveTokens({"console-token"});
    const CProcessResult checked = RunProcess(kProgram, {});
    EXPECT_EQ(checked.nExitCode, 0) << checked.strErr << m_dovecot.LogTail();
    EXPECT_EQ(checked.strOut, "Work: 1 new\n\t1\tnew\t alice@example.org\t hello\n");

    // Revoked: the command runs again for a new token, which is refused too.
    m_introspection.SetActiveTokens({});
    // The count is taken before the refused run, so only that run's introspection requests are
    // counted.
    const std::size_t asked = m_introspection.AskedTokens().size();
    const CProcessResult refused = RunProcess(kProgram, {});
    // 77 is the status that comes with the "(sign-in needed)" message, so it differs from the
    // usage errors, which give 2.
    EXPECT_EQ(refused.nExitCode, 77) << refused.strErr;
    EXPECT_EQ(refused.strErr, "Work: The server refused the access token as expired or revoked. "
                              "Please sign in again. (sign-in needed)\n");
    // Two requests: the first token, then the one from running the command again. The active set
    // is empty, so both are refused and the program gives up after the second.
    EXPECT_EQ(m_introspection.AskedTokens().size() - asked, 2u);
    EXPECT_EQ(refused.strErr.find("console-token"), std::string::npos);
}

// Each argument list must be refused with status 2 and some message on standard error. The empty
// listing afterwards shows that no case stored an account.
TEST_F(ConsoleTokenTest, TheTokenSignInIsRefusedWhereItCannotWork)
{
    struct SCase
    {
        const char* why;
        std::vector<std::string> args;
        int exitCode;
    };
    std::vector<std::string> plain = AddArgs("none");
    std::vector<std::string> noCommand = AddArgs("ssl");
    // Drops --token-command and its command, which leaves --auth oauth2 with nothing to run.
    noCommand.resize(noCommand.size() - 2);
    std::vector<std::string> commandOnly = {"--add-account",   "Work",        "h", "993", "bob",
                                            "--token-command", TokenCommand()};
    std::vector<std::string> unknown = AddArgs("ssl");
    // Index 10 is the value after --auth, so this case names a sign-in method the program does not
    // know.
    unknown[10] = "kerberos";
    const SCase cases[] = {
        {"over a plain connection", plain, 2},
        {"--auth oauth2 without a command", noCommand, 2},
        {"a command without --auth oauth2", commandOnly, 2},
        {"an unknown sign-in", unknown, 2},
    };
    for (const SCase& test : cases) {
        // Labels any failure with its case, since the loop body is the same for each case.
        SCOPED_TRACE(test.why);
        const CProcessResult result = RunProcess(kProgram, test.args);
        EXPECT_EQ(result.nExitCode, test.exitCode) << result.strErr;
        EXPECT_NE(result.strErr, "");
    }
    EXPECT_EQ(RunProcess(kProgram, {"--list-accounts"}).strOut, "") << "nothing was added";
}

} // namespace
