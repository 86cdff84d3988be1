// Account checks that sign in with an access token, against a real Dovecot
// whose oauth2 passdb asks the tests' own introspection endpoint about each
// token, and a token command of the account's: each protocol with each
// mechanism, a refused token renewed once, a token refused twice, and the
// plain connection that is never made.
#include "engine/AccountCheck.h"
#include "engine/CheckSettings.h"
#include "engine/EngineTexts.h"
#include "mail/transport/StopSignal.h"
#include "servers/DovecotServer.h"
#include "servers/TokenCheckServer.h"
#include "support/EngineFixture.h"
#include "support/TestCertificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {

// Each test starts its own Dovecot and runs one CheckAccount per case against it. The assertions
// count the token command's runs through a file it writes, and check which tokens the
// introspection server was asked about.
class TokenSignInDovecotTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        std::string error;
        ASSERT_TRUE(m_certificates.Make(error)) << error;
        // Points OpenSSL's SSL_CERT_FILE at the test CA, so the "good" certificate Dovecot
        // presents can be verified.
        setenv("SSL_CERT_FILE", m_certificates.Ca().c_str(), 1);
        ASSERT_TRUE(m_introspection.IsListening());
        // Errors must surface as failures, and no download agent, popup or sound may run during a
        // check.
        m_settings.options.m_ignoreErrors = false;
        m_settings.options.m_downloadAgent = false;
        m_settings.notifyMode.m_popupWindow = false;
        m_settings.notifyMode.m_playWav = false;
    }

    void StartDovecot(const std::string& mechanisms)
    {
        std::string error;
        // A new one each time: the old one goes first.
        m_dovecot.reset();
        m_dovecot = std::make_unique<CDovecotServer>();
        m_dovecot->EnableImap();
        m_dovecot->EnableTls(m_certificates.Cert("good"), m_certificates.Key("good"));
        m_dovecot->EnableOAuth(m_introspection.Url(), mechanisms);
        // The password is never used, since every sign-in here goes by token. The delivered
        // message gives a passing check a new count of 1.
        ASSERT_TRUE(m_dovecot->Start("bob", "unused password", error)) << error;
        ASSERT_TRUE(m_dovecot->Deliver("From: a@example.org\r\nSubject: hi\r\n\r\nbody\r\n", error))
            << error;
    }

    // The token command: each run prints the next line of `tokens` and
    // counts itself in a file.
    std::string TokenCommand(const std::vector<std::string>& tokens)
    {
        const std::string folder = m_home.Root();
        // The lambda joins the tokens with newline endings, so line n of the file is the n-th
        // token.
        std::ofstream(folder + "/tokens") << [&] {
            std::string lines;
            for (const std::string& token : tokens)
                lines += token + "\n";
            return lines;
        }();
        // Removing the count file makes the next run count as the first, and CommandRuns read 0
        // until then.
        std::remove((folder + "/runs").c_str());
        // Each run increments the count in "runs", starting from 0 when the file is missing, then
        // prints that line of "tokens" with sed. A run past the end of the list prints nothing.
        std::ofstream(folder + "/token-command.sh")
            << "n=$(cat \"$1/runs\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$1/runs\"\n"
               "sed -n \"${n}p\" \"$1/tokens\"\n";
        // The folder is passed as $1, so the script finds both of its files there.
        return "/bin/sh \"" + folder + "/token-command.sh\" \"" + folder + "\"";
    }

    int CommandRuns() const
    {
        int runs = 0;
        // If the file is missing the read fails and runs stays 0.
        std::ifstream(m_home.Root() + "/runs") >> runs;
        return runs;
    }

    CAccount TokenAccount(std::int32_t protocol, std::int32_t security, unsigned port,
                          const std::string& command)
    {
        CAccount account;
        account.SetAlias("Work");
        account.SetServer("127.0.0.1");
        account.SetPort(static_cast<std::int32_t>(port));
        account.SetUser("bob");
        account.SetProtocol(protocol);
        account.SetSecurity(security);
        SSignIn signIn;
        signIn.method = ESignInMethod::Command;
        signIn.tokenCommand = command;
        account.SetSignIn(signIn);
        return account;
    }

    unsigned TlsPort(std::int32_t protocol) const
    {
        return protocol == CAccount::ProtocolImap ? m_dovecot->ImapTlsPort() : m_dovecot->TlsPort();
    }

    // Clearing the shell first makes m_shell.Has see only this check's output. The stop signal is
    // never raised.
    CAccountOutcome Check(const CAccount& account)
    {
        m_shell.Clear();
        const CStopSignal stop;
        return CheckAccount(account, m_settings, m_shell, stop);
    }

    // The certificates live under the fixture's home root.
    CTestCertificates m_certificates{m_home.Root()};
    CTokenCheckServer m_introspection{"bob"};
    std::unique_ptr<CDovecotServer> m_dovecot;
    CCheckSettings m_settings;
};

const char* ProtocolName(std::int32_t protocol)
{
    return protocol == CAccount::ProtocolImap ? "IMAP" : "POP3";
}

TEST_F(TokenSignInDovecotTest, EachProtocolSignsInWithEachMechanism)
{
    struct SCase
    {
        std::int32_t protocol;
        const char* offered; // Dovecot's auth_mechanisms besides plain
        const char* method;  // what its log names the login with
    };
    const SCase cases[] = {
        {CAccount::ProtocolImap, "xoauth2 oauthbearer", "method=OAUTHBEARER"},
        {CAccount::ProtocolImap, "xoauth2", "method=XOAUTH2"},
        {CAccount::ProtocolPop3, "xoauth2 oauthbearer", "method=OAUTHBEARER"},
        {CAccount::ProtocolPop3, "xoauth2", "method=XOAUTH2"},
    };
    // Dovecot is restarted for each case because the offered mechanisms differ. The log then shows
    // OAUTHBEARER chosen when both are offered, and XOAUTH2 when only it is.
    for (const SCase& test : cases) {
        SCOPED_TRACE(std::string(ProtocolName(test.protocol)) + " " + test.offered);
        StartDovecot(test.offered);
        m_introspection.SetActiveTokens({"good-token"});
        const CAccountOutcome outcome =
            Check(TokenAccount(test.protocol, CAccount::SecuritySslTls, TlsPort(test.protocol),
                               TokenCommand({"good-token"})));
        EXPECT_TRUE(outcome.Ok()) << FailureLogText(*outcome.failure) << "\n"
                                  << m_dovecot->LogTail();
        EXPECT_EQ(outcome.newCount, 1);
        // A single run shows the first token was accepted without renewal.
        EXPECT_EQ(CommandRuns(), 1);
        EXPECT_THAT(m_dovecot->LogTail(), ::testing::HasSubstr(test.method));
    }
}

TEST_F(TokenSignInDovecotTest, ARefusedTokenIsRenewedOnceAndTheCheckGoesOn)
{
    StartDovecot("xoauth2 oauthbearer");
    for (const std::int32_t protocol : {CAccount::ProtocolImap, CAccount::ProtocolPop3}) {
        SCOPED_TRACE(ProtocolName(protocol));
        m_introspection.SetActiveTokens({"fresh"});
        // The introspection log is cumulative across protocols, so only the entries after this
        // count are compared.
        const std::size_t asked = m_introspection.AskedTokens().size();
        // Traced example: the first run prints "expired", which the introspection server refuses.
        // The second run prints "fresh", which it accepts. This gives 2 runs and the asked tokens
        // {expired, fresh}.
        const CAccountOutcome outcome = Check(TokenAccount(
            protocol, CAccount::SecurityStartTls,
            protocol == CAccount::ProtocolImap ? m_dovecot->ImapPort() : m_dovecot->Port(),
            TokenCommand({"expired", "fresh"})));
        EXPECT_TRUE(outcome.Ok()) << FailureLogText(*outcome.failure) << "\n"
                                  << m_dovecot->LogTail();
        EXPECT_EQ(CommandRuns(), 2);
        const std::vector<std::string> all = m_introspection.AskedTokens();
        EXPECT_EQ(
            std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(asked), all.end()),
            (std::vector<std::string>{"expired", "fresh"}));
    }
}

TEST_F(TokenSignInDovecotTest, ATokenRefusedTwiceAsksTheUserToSignInAgainNeverAThirdTime)
{
    StartDovecot("xoauth2 oauthbearer");
    // With no active token, every token is refused.
    m_introspection.SetActiveTokens({});
    for (const std::int32_t protocol : {CAccount::ProtocolImap, CAccount::ProtocolPop3}) {
        SCOPED_TRACE(ProtocolName(protocol));
        const std::size_t asked = m_introspection.AskedTokens().size();
        const CAccountOutcome outcome =
            Check(TokenAccount(protocol, CAccount::SecuritySslTls, TlsPort(protocol),
                               TokenCommand({"revoked", "also-revoked", "third"})));
        ASSERT_FALSE(outcome.Ok());
        EXPECT_EQ(outcome.failure->kind, ECheckFailure::SignInNeeded);
        // Dovecot's error challenge says invalid_token.
        EXPECT_EQ(outcome.failure->text, EngineText(EEngineText::TokenExpired));
        EXPECT_TRUE(m_shell.Has("error " + EngineText(EEngineText::TokenExpired)));
        EXPECT_EQ(CommandRuns(), 2);
        EXPECT_EQ(m_introspection.AskedTokens().size() - asked, 2u);
    }
}

TEST_F(TokenSignInDovecotTest, APlainConnectionIsRefusedBeforeTheTokenIsEvenAsked)
{
    StartDovecot("xoauth2 oauthbearer");
    m_introspection.SetActiveTokens({"good-token"});
    const CAccountOutcome outcome =
        Check(TokenAccount(CAccount::ProtocolImap, CAccount::SecurityNone, m_dovecot->ImapPort(),
                           TokenCommand({"good-token"})));
    ASSERT_FALSE(outcome.Ok());
    EXPECT_EQ(outcome.failure->kind, ECheckFailure::Setting);
    EXPECT_EQ(outcome.failure->text, EngineText(EEngineText::TokenNeedsTls));
    EXPECT_EQ(CommandRuns(), 0);
    EXPECT_TRUE(m_introspection.AskedTokens().empty());
}

TEST_F(TokenSignInDovecotTest, AFailingTokenCommandFailsTheLoginWithItsMessage)
{
    StartDovecot("xoauth2 oauthbearer");
    CAccount account =
        TokenAccount(CAccount::ProtocolImap, CAccount::SecuritySslTls, m_dovecot->ImapTlsPort(),
                     "/bin/sh -c \"echo vault locked >&2; exit 2\"");
    const CAccountOutcome outcome = Check(account);
    ASSERT_FALSE(outcome.Ok());
    EXPECT_EQ(outcome.failure->kind, ECheckFailure::LoginRefused);
    EXPECT_THAT(outcome.failure->text, ::testing::HasSubstr("(exit status 2): vault locked"));
    // A command that fails never yields a token, so the introspection server is never asked.
    EXPECT_TRUE(m_introspection.AskedTokens().empty());
}

} // namespace
