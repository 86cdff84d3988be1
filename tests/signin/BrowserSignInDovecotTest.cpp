// From a sign-in in the browser to new mail: the test's authorization
// server gives the tokens, then an account check logs in to a real Dovecot
// with the stored access token, which Dovecot's oauth2 passdb has the
// tests' token check server confirm. Without tokens, the check asks for
// a sign-in before a single token is sent.
#include "OAuthTestServer.h"
#include "TestBrowser.h"
#include "engine/AccountCheck.h"
#include "engine/CheckSettings.h"
#include "mail/transport/StopSignal.h"
#include "servers/DovecotServer.h"
#include "servers/TokenCheckServer.h"
#include "settings/SignInTokens.h"
#include "signin/BrowserSignIn.h"
#include "signin/SignInTexts.h"
#include "support/EngineFixture.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class BrowserSignInDovecotTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        std::string error;
        ASSERT_TRUE(m_certificates.Make(error)) << error;
        // The mail connection's TLS trusts the test CA through OpenSSL; the
        // sign-in is told of it in its settings.
        setenv("SSL_CERT_FILE", m_certificates.Ca().c_str(), 1);
        ASSERT_TRUE(m_authorization.Start(m_certificates.Cert("good"), m_certificates.Key("good")));
        ASSERT_TRUE(m_tokenCheck.IsListening());
        m_dovecot.EnableImap();
        m_dovecot.EnableTls(m_certificates.Cert("good"), m_certificates.Key("good"));
        m_dovecot.EnableOAuth(m_tokenCheck.Url());
        ASSERT_TRUE(m_dovecot.Start("bob", "unused password", error)) << error;
        ASSERT_TRUE(m_dovecot.Deliver("From: a@example.org\r\nSubject: hi\r\n\r\nbody\r\n", error))
            << error;
        m_settings.options.m_ignoreErrors = false;
        m_settings.options.m_downloadAgent = false;
        m_settings.notifyMode.m_popupWindow = false;
        m_settings.notifyMode.m_playWav = false;

        SSignIn signIn;
        signIn.method = ESignInMethod::Browser;
        signIn.authorizationEndpoint = m_authorization.AuthorizationEndpoint();
        signIn.tokenEndpoint = m_authorization.TokenEndpoint();
        signIn.clientId = COAuthTestServer::kClientId;
        signIn.scopes = "mail offline_access";
        m_account.SetAlias("Work");
        m_account.SetServer("127.0.0.1");
        m_account.SetPort(static_cast<std::int32_t>(m_dovecot.ImapTlsPort()));
        m_account.SetUser("bob");
        m_account.SetProtocol(CAccount::ProtocolImap);
        m_account.SetSecurity(CAccount::SecuritySslTls);
        m_account.SetSignIn(signIn);
    }

    CAccountOutcome Check()
    {
        m_shell.Clear();
        const CStopSignal stop;
        return CheckAccount(m_account, m_settings, m_shell, stop);
    }

    CTestCertificates m_certificates{m_home.Root()};
    COAuthTestServer m_authorization;
    CTokenCheckServer m_tokenCheck{"bob"};
    CDovecotServer m_dovecot;
    CCheckSettings m_settings;
    CAccount m_account;
};

TEST_F(BrowserSignInDovecotTest, TheCheckLogsInWithTheTokenTheSignInStored)
{
    {
        SCOPED_TRACE("before the sign-in");
        const CAccountOutcome outcome = Check();
        ASSERT_FALSE(outcome.Ok());
        EXPECT_EQ(outcome.failure->kind, ECheckFailure::SignInNeeded);
        EXPECT_EQ(outcome.failure->text, SignInText(ESignInText::NotSignedIn));
        EXPECT_TRUE(m_tokenCheck.AskedTokens().empty());
    }

    SOAuthSettings settings;
    settings.certificateAuthorities = m_certificates.Ca();
    CTestBrowser browser(m_certificates.Ca());
    std::string error;
    ASSERT_EQ(SignInInBrowser("Work", m_account.GetSignIn(), browser, settings, error),
              ESignInOutcome::Done)
        << error;
    ASSERT_TRUE(browser.WaitUntilDone());
    ASSERT_EQ(m_authorization.IssuedAccessTokens().size(), 1u);
    const std::string access = m_authorization.IssuedAccessTokens()[0];

    m_tokenCheck.SetActiveTokens({access});
    const CAccountOutcome outcome = Check();
    EXPECT_TRUE(outcome.Ok()) << FailureLogText(*outcome.failure) << "\n" << m_dovecot.LogTail();
    EXPECT_EQ(outcome.newCount, 1);
    EXPECT_EQ(m_tokenCheck.AskedTokens(), (std::vector<std::string>{access}));
    // The stored token lives: the token endpoint was asked only for the code.
    EXPECT_EQ(m_authorization.TokenRequests().size(), 1u);
}

} // namespace
