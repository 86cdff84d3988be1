// The sign-in in the browser from start to stored tokens, and the token
// source that lives on them, against an authorization server of the test's
// own over HTTPS (trusted through the test's CA) and a "browser" that
// follows its addresses with libcurl. Hostile servers included: refusals,
// error pages, a wrong state, endpoints that hang or answer megabytes.
#include "signin/BrowserSignIn.h"

#include "OAuthTestServer.h"
#include "TestBrowser.h"
#include "mail/transport/Secret.h"
#include "mail/transport/StopSignal.h"
#include "servers/ClosedPort.h"
#include "settings/Account.h"
#include "settings/SignIn.h"
#include "settings/SignInTokens.h"
#include "signin/BrowserTokenSource.h"
#include "signin/SignInTexts.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

using namespace std::chrono_literals;

namespace {

using EConsent = COAuthTestServer::EConsent;
using ETokens = COAuthTestServer::ETokens;

const char* const kAlias = "Work";

// Every file of the store, searched for `text` in the clear.
bool StoreHolds(const std::string& root, const std::string& text)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() &&
            ReadWholeFile(entry.path().string()).find(text) != std::string::npos)
            return true;
    }
    return false;
}

class BrowserSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_certificates.Make(error)) << error;
        ASSERT_TRUE(m_server.Start(m_certificates.Cert("good"), m_certificates.Key("good")));
        m_settings.certificateAuthorities = m_certificates.Ca();
        m_settings.browserTimeLimit = 60s;
        m_settings.requestTimeoutMs = 30000;
        m_signIn.method = ESignInMethod::Browser;
        m_signIn.authorizationEndpoint = m_server.AuthorizationEndpoint();
        m_signIn.tokenEndpoint = m_server.TokenEndpoint();
        m_signIn.clientId = COAuthTestServer::kClientId;
        m_signIn.scopes = "mail offline_access";
    }

    ESignInOutcome SignIn(std::string& error)
    {
        const CThreadStopScope scope(m_stop);
        const ESignInOutcome outcome =
            SignInInBrowser(kAlias, m_signIn, m_browser, m_settings, error);
        if (m_browser.OpenCount() > 0) {
            EXPECT_TRUE(m_browser.WaitUntilDone());
        }
        return outcome;
    }

    // Tokens as an earlier sign-in left them: a refresh token the server
    // knows, an access token that expires at `expiry`.
    void StoreTokens(const std::string& refresh, std::uint32_t expiry,
                     const std::string& grant = {})
    {
        CSignInTokens tokens(kAlias);
        tokens.m_grant = grant.empty() ? m_signIn.tokenEndpoint + " " + m_signIn.clientId : grant;
        tokens.m_refreshToken = refresh;
        tokens.m_accessToken = "stored-access";
        tokens.m_expiry = expiry;
        ASSERT_TRUE(tokens.Save());
    }

    ETokenFailure Token(bool renew, std::string& token, std::string& error)
    {
        const CThreadStopScope scope(m_stop);
        CBrowserTokenSource source(kAlias, m_signIn, m_settings);
        CSecret secret;
        const ETokenFailure failure = source.GetAccessToken(renew, secret, error);
        token.assign(secret.View());
        return failure;
    }

    static std::uint32_t Now() { return static_cast<std::uint32_t>(std::time(nullptr)); }

    CTempHome m_home;
    CTestCertificates m_certificates{m_home.Root()};
    COAuthTestServer m_server;
    CTestBrowser m_browser{m_certificates.Ca()};
    CStopSignal m_stop;
    SOAuthSettings m_settings;
    SSignIn m_signIn;
};

// The whole flow: the address carries PKCE's S256 challenge, a fresh state
// and a loopback redirect_uri; the server checks the verifier against the
// challenge before it gives tokens; they are stored for the alias, never in
// the clear, and the browser is shown our own page.
TEST_F(BrowserSignInTest, SignInStoresTheTokensProtected)
{
    std::string error;
    ASSERT_EQ(SignIn(error), ESignInOutcome::Done) << error;

    const auto authorizations = m_server.AuthorizationRequests();
    ASSERT_EQ(authorizations.size(), 1u);
    const auto& query = authorizations[0];
    EXPECT_EQ(query.at("response_type"), "code");
    EXPECT_EQ(query.at("client_id"), COAuthTestServer::kClientId);
    EXPECT_EQ(query.at("scope"), "mail offline_access");
    EXPECT_EQ(query.at("code_challenge_method"), "S256");
    EXPECT_EQ(query.at("code_challenge").size(), 43u);
    EXPECT_TRUE(
        std::regex_match(query.at("redirect_uri"), std::regex("http://127\\.0\\.0\\.1:[0-9]+/")));
    EXPECT_GE(query.at("state").size(), 43u);
    const auto tokenRequests = m_server.TokenRequests();
    ASSERT_EQ(tokenRequests.size(), 1u);
    EXPECT_EQ(tokenRequests[0].at("grant_type"), "authorization_code");
    EXPECT_EQ(tokenRequests[0].at("redirect_uri"), query.at("redirect_uri"));
    EXPECT_NE(tokenRequests[0].at("code_verifier"), query.at("code_challenge"));

    CSignInTokens tokens(kAlias);
    ASSERT_TRUE(tokens.Load());
    ASSERT_EQ(m_server.IssuedAccessTokens().size(), 1u);
    EXPECT_EQ(tokens.m_accessToken, m_server.IssuedAccessTokens()[0]);
    EXPECT_EQ(tokens.m_refreshToken.rfind("refresh-", 0), 0u);
    EXPECT_EQ(tokens.m_grant, m_signIn.tokenEndpoint + " " + m_signIn.clientId);
    EXPECT_GE(tokens.m_expiry, Now() + 3500);
    EXPECT_LE(tokens.m_expiry, Now() + 3600);
    EXPECT_FALSE(StoreHolds(m_home.Root(), tokens.m_accessToken));
    EXPECT_FALSE(StoreHolds(m_home.Root(), tokens.m_refreshToken));

    EXPECT_EQ(m_browser.LastStatus(), 200);
    EXPECT_NE(m_browser.LastPage().find(SignInText(ESignInText::PageSignedIn)), std::string::npos);
    EXPECT_EQ(m_browser.LastPage().find("code-"), std::string::npos);

    // The token source hands out the stored access token without asking.
    std::string token;
    ASSERT_EQ(Token(false, token, error), ETokenFailure::None) << error;
    EXPECT_EQ(token, tokens.m_accessToken);
    EXPECT_EQ(m_server.TokenRequests().size(), 1u);
}

// Requests at the loopback port that are not the answer (a favicon, a
// bare "/", one beyond the size bound) get an error and leave the sign-in
// waiting for the real one.
TEST_F(BrowserSignInTest, OtherRequestsAtTheLoopbackPortAreTurnedAway)
{
    m_browser.straysFirst = {"/favicon.ico", "/", "/?code=" + std::string(64 * 1024, 'x')};
    std::string error;
    ASSERT_EQ(SignIn(error), ESignInOutcome::Done) << error;
    const std::vector<long> statuses = m_browser.StrayStatuses();
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses[0], 404);
    EXPECT_EQ(statuses[1], 404);
    EXPECT_TRUE(statuses[2] == 400 || statuses[2] == 0) << statuses[2]; // or a reset
    CSignInTokens tokens(kAlias);
    EXPECT_TRUE(tokens.Load());
}

// A connection that sends nothing holds the loopback port only for the
// time a request may take; the browser's answer comes in after it.
TEST_F(BrowserSignInTest, ASilentConnectionAtTheLoopbackPortIsLeftAfterItsTime)
{
    m_settings.requestReadLimit = 500ms;
    m_browser.silentConnectionFirst = true;
    std::string error;
    ASSERT_EQ(SignIn(error), ESignInOutcome::Done) << error;
    CSignInTokens tokens(kAlias);
    EXPECT_TRUE(tokens.Load());
}

struct SFailedSignIn
{
    const char* name;
    EConsent consent;
    ETokens tokens;
    ESignInOutcome outcome;
    ESignInText text;     // what `error` says
    const char* argument; // its %1
    bool tokenRequested;  // whether the token endpoint was asked at all
};

// Every way a sign-in can fail: a clear text of ours (never the provider's
// words or markup), nothing stored, the browser shown our own page.
TEST_F(BrowserSignInTest, AFailedSignInStoresNothingAndSaysWhy)
{
    const SFailedSignIn cases[] = {
        {"refused consent", EConsent::Deny, ETokens::Normal, ESignInOutcome::Refused,
         ESignInText::ConsentRefused, "", false},
        {"wrong state", EConsent::WrongState, ETokens::Normal, ESignInOutcome::Failed,
         ESignInText::StateMismatch, "", false},
        {"code refused", EConsent::Grant, ETokens::Refuse, ESignInOutcome::Refused,
         ESignInText::GrantRefused, "", true},
        {"client refused", EConsent::Grant, ETokens::BadClient, ESignInOutcome::Refused,
         ESignInText::ClientRefused, "", true},
        {"server error", EConsent::Grant, ETokens::ServerError, ESignInOutcome::Unavailable,
         ESignInText::ProviderServerError, "503", true},
        {"markup for JSON", EConsent::Grant, ETokens::NotJson, ESignInOutcome::Unavailable,
         ESignInText::ProviderAnswerUnreadable, "", true},
        {"megabytes", EConsent::Grant, ETokens::Huge, ESignInOutcome::Unavailable,
         ESignInText::ProviderAnswerTooLong, "", true},
        {"megabytes, length untold", EConsent::Grant, ETokens::HugeChunked,
         ESignInOutcome::Unavailable, ESignInText::ProviderAnswerTooLong, "", true},
        {"token endpoint hangs", EConsent::Grant, ETokens::Hang, ESignInOutcome::Unavailable,
         ESignInText::ProviderTimedOut, "2", true},
    };
    m_settings.requestTimeoutMs = 1500;
    for (const SFailedSignIn& row : cases) {
        SCOPED_TRACE(row.name);
        COAuthTestServer server;
        ASSERT_TRUE(server.Start(m_certificates.Cert("good"), m_certificates.Key("good")));
        server.SetConsent(row.consent);
        server.SetTokens(row.tokens);
        m_signIn.authorizationEndpoint = server.AuthorizationEndpoint();
        m_signIn.tokenEndpoint = server.TokenEndpoint();
        CTestBrowser browser(m_certificates.Ca());
        std::string error;
        ESignInOutcome outcome;
        {
            const CThreadStopScope scope(m_stop);
            outcome = SignInInBrowser(kAlias, m_signIn, browser, m_settings, error);
        }
        ASSERT_TRUE(browser.WaitUntilDone());
        EXPECT_EQ(outcome, row.outcome);
        EXPECT_EQ(error, CStringTable::Format(SignInText(row.text), row.argument, {}));
        EXPECT_EQ(error.find('<'), std::string::npos) << error;
        EXPECT_EQ(error.find("AADSTS"), std::string::npos) << error;
        EXPECT_EQ(server.TokenRequests().empty(), !row.tokenRequested);
        CSignInTokens tokens(kAlias);
        EXPECT_FALSE(tokens.Load());
        EXPECT_EQ(browser.LastStatus(), 200);
        EXPECT_NE(browser.LastPage().find(SignInText(ESignInText::PageNotSignedIn)),
                  std::string::npos);
        EXPECT_EQ(browser.LastPage().find("nope"), std::string::npos);
    }
}

// The browser never comes back: the authorization server shows its own
// error page, or sends the browser to another port. The sign-in ends on the
// caller's stop, or at its time limit; nothing is stored.
TEST_F(BrowserSignInTest, ABrowserThatNeverComesBackEndsOnStopOrTimeLimit)
{
    CClosedPort foreign;
    ASSERT_NE(foreign.Port(), 0u);
    {
        SCOPED_TRACE("error page, then the stop");
        m_server.SetConsent(EConsent::ErrorPage);
        m_browser.after = [this] { m_stop.Raise(); };
        std::string error;
        EXPECT_EQ(SignIn(error), ESignInOutcome::Stopped);
        EXPECT_EQ(m_browser.LastStatus(), 400);
        EXPECT_TRUE(m_server.TokenRequests().empty());
    }
    {
        SCOPED_TRACE("a foreign port, then the time limit");
        m_server.SetConsent(EConsent::ForeignPort, foreign.Port());
        m_settings.browserTimeLimit = 1500ms;
        CTestBrowser browser(m_certificates.Ca());
        std::string error;
        ESignInOutcome outcome;
        {
            CStopSignal stop;
            const CThreadStopScope scope(stop);
            outcome = SignInInBrowser(kAlias, m_signIn, browser, m_settings, error);
        }
        ASSERT_TRUE(browser.WaitUntilDone());
        EXPECT_EQ(outcome, ESignInOutcome::TimedOut);
        EXPECT_EQ(error, CStringTable::Format(SignInText(ESignInText::BrowserTimedOut), "1", {}));
        EXPECT_EQ(browser.LastStatus(), 0); // nothing listened there
        EXPECT_TRUE(m_server.TokenRequests().empty());
    }
    CSignInTokens tokens(kAlias);
    EXPECT_FALSE(tokens.Load());
}

// A token endpoint that holds its answer is left as soon as the caller
// stops, long before the request's own time limit.
TEST_F(BrowserSignInTest, AHangingTokenEndpointEndsOnTheStop)
{
    m_server.SetTokens(ETokens::Hang);
    m_settings.requestTimeoutMs = 120000;
    // The browser waits for the page the sign-in answers only after the
    // token request, so the stop comes from a thread of its own.
    std::thread stopper([this] {
        if (m_server.WaitForTokenRequests(1))
            m_stop.Raise();
    });
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(SignIn(error), ESignInOutcome::Stopped);
    stopper.join();
    // The server lets its answer go after 30 s: only the stop ends the wait
    // sooner.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 25s);
    CSignInTokens tokens(kAlias);
    EXPECT_FALSE(tokens.Load());
}

struct SBadSetting
{
    const char* name;
    std::function<void(SSignIn&)> change;
    ESignInText text;
};

// Settings that cannot be used: nothing is opened, nothing asked.
TEST_F(BrowserSignInTest, UnusableSettingsOpenNothing)
{
    const SBadSetting cases[] = {
        {"unknown provider", [](SSignIn& s) { s.provider = "yahoo"; },
         ESignInText::UnknownProvider},
        {"plain http", [](SSignIn& s) { s.tokenEndpoint = "http://127.0.0.1:1/token"; },
         ESignInText::EndpointNotHttps},
        {"blank in address", [](SSignIn& s) { s.authorizationEndpoint += " x"; },
         ESignInText::EndpointNotHttps},
        {"no client id", [](SSignIn& s) { s.clientId.clear(); }, ESignInText::NoClientId},
        {"no scopes", [](SSignIn& s) { s.scopes = "  "; }, ESignInText::NoScopes},
    };
    for (const SBadSetting& row : cases) {
        SCOPED_TRACE(row.name);
        SSignIn signIn = m_signIn;
        row.change(signIn);
        CTestBrowser browser(m_certificates.Ca());
        std::string error;
        EXPECT_EQ(SignInInBrowser(kAlias, signIn, browser, m_settings, error),
                  ESignInOutcome::Setting);
        EXPECT_EQ(error, SignInText(row.text));
        EXPECT_EQ(browser.OpenCount(), 0);
        std::string token;
        CBrowserTokenSource source(kAlias, signIn, m_settings);
        CSecret secret;
        EXPECT_EQ(source.GetAccessToken(false, secret, error), ETokenFailure::Setting);
    }
    EXPECT_TRUE(m_server.AuthorizationRequests().empty());
}

// A built-in provider needs only the client id: the endpoints and scopes
// are the program's.
TEST_F(BrowserSignInTest, BuiltInProvidersSendTheirOwnAddressAndScopes)
{
    struct SProvider
    {
        const char* name;
        const char* addressStart;
        const char* scope;
    };
    const SProvider providers[] = {
        {"microsoft", "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?",
         "scope=https%3A%2F%2Foutlook.office.com%2FIMAP.AccessAsUser.All%20https%3A%2F%2F"
         "outlook.office.com%2FPOP.AccessAsUser.All%20offline_access&"},
        {"google", "https://accounts.google.com/o/oauth2/v2/auth?",
         "scope=https%3A%2F%2Fmail.google.com%2F&"},
    };
    // An opener that only records: nothing leaves the machine.
    class CRecorder : public CBrowserOpener
    {
    public:
        bool Open(const std::string& address) override
        {
            opened = address;
            return false;
        }
        std::string opened;
    };
    for (const SProvider& provider : providers) {
        SCOPED_TRACE(provider.name);
        SSignIn signIn;
        signIn.method = ESignInMethod::Browser;
        signIn.provider = provider.name;
        signIn.clientId = "id";
        CRecorder recorder;
        std::string error;
        EXPECT_EQ(SignInInBrowser(kAlias, signIn, recorder, m_settings, error),
                  ESignInOutcome::Failed);
        EXPECT_EQ(error, SignInText(ESignInText::BrowserNotOpened));
        EXPECT_EQ(recorder.opened.rfind(provider.addressStart, 0), 0u) << recorder.opened;
        EXPECT_NE(recorder.opened.find(provider.scope), std::string::npos) << recorder.opened;
        EXPECT_NE(recorder.opened.find("&client_id=id&"), std::string::npos);
    }
}

// The token source: the stored access token while it lives, else one
// refresh with the stored refresh token, whose answer is stored.
TEST_F(BrowserSignInTest, AnExpiredAccessTokenIsRefreshedAndStored)
{
    const std::string refresh = m_server.IssueRefreshToken();
    ASSERT_NO_FATAL_FAILURE(StoreTokens(refresh, 1));
    std::string token, error;
    ASSERT_EQ(Token(false, token, error), ETokenFailure::None) << error;
    ASSERT_EQ(m_server.IssuedAccessTokens().size(), 1u);
    EXPECT_EQ(token, m_server.IssuedAccessTokens()[0]);
    const auto requests = m_server.TokenRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].at("grant_type"), "refresh_token");
    EXPECT_EQ(requests[0].at("refresh_token"), refresh);
    EXPECT_EQ(requests[0].at("client_id"), COAuthTestServer::kClientId);

    CSignInTokens tokens(kAlias);
    ASSERT_TRUE(tokens.Load());
    EXPECT_EQ(tokens.m_accessToken, token);
    EXPECT_NE(tokens.m_refreshToken, refresh); // the server turned it over
    EXPECT_GE(tokens.m_expiry, Now() + 3500);

    // The new refresh token works in its turn, and renew passes over the
    // access token that still lives.
    std::string renewed;
    ASSERT_EQ(Token(true, renewed, error), ETokenFailure::None) << error;
    EXPECT_NE(renewed, token);
    EXPECT_EQ(m_server.TokenRequests().size(), 2u);
}

// A lifetime sent as a string, as some providers do, counts as well.
TEST_F(BrowserSignInTest, ALifetimeSentAsTextIsBelieved)
{
    m_server.SetTokens(ETokens::LifetimeText);
    const std::string refresh = m_server.IssueRefreshToken();
    ASSERT_NO_FATAL_FAILURE(StoreTokens(refresh, 1));
    std::string token, error;
    ASSERT_EQ(Token(false, token, error), ETokenFailure::None) << error;
    CSignInTokens tokens(kAlias);
    ASSERT_TRUE(tokens.Load());
    EXPECT_GE(tokens.m_expiry, Now() + 1700);
    EXPECT_LE(tokens.m_expiry, Now() + 1800);
}

// A refresh that answers without a refresh token keeps the old one.
TEST_F(BrowserSignInTest, ARefreshWithoutNewRefreshTokenKeepsTheOld)
{
    m_server.SetRotation(false);
    const std::string refresh = m_server.IssueRefreshToken();
    ASSERT_NO_FATAL_FAILURE(StoreTokens(refresh, Now() + 3600));
    std::string token, error;
    ASSERT_EQ(Token(true, token, error), ETokenFailure::None) << error;
    CSignInTokens tokens(kAlias);
    ASSERT_TRUE(tokens.Load());
    EXPECT_EQ(tokens.m_refreshToken, refresh);
    EXPECT_EQ(tokens.m_accessToken, token);
}

struct STokenCase
{
    const char* name;
    ETokens tokens;
    bool knownRefresh; // the stored refresh token is one the server gave
    bool otherGrant;   // the tokens belong to another client id
    bool noRefresh;    // no refresh token is stored
    ETokenFailure failure;
    bool keptTokens; // the stored tokens are still there afterwards
    bool asked;      // the token endpoint was asked
};

// Why no token comes: a refused refresh wants a new sign-in (and the dead
// tokens go); a provider that cannot answer now leaves them for the next
// check; tokens of another client id are never sent.
TEST_F(BrowserSignInTest, ARefreshThatFailsSaysWhetherToSignInAgain)
{
    const STokenCase cases[] = {
        {"revoked refresh token", ETokens::Normal, false, false, false, ETokenFailure::SignInNeeded,
         false, true},
        {"provider refuses", ETokens::Refuse, true, false, false, ETokenFailure::SignInNeeded,
         false, true},
        {"client refused", ETokens::BadClient, true, false, false, ETokenFailure::SignInNeeded,
         true, true},
        {"server error", ETokens::ServerError, true, false, false, ETokenFailure::Unavailable, true,
         true},
        {"megabytes", ETokens::Huge, true, false, false, ETokenFailure::Unavailable, true, true},
        {"hangs", ETokens::Hang, true, false, false, ETokenFailure::Unavailable, true, true},
        {"another client's tokens", ETokens::Normal, true, true, false, ETokenFailure::SignInNeeded,
         true, false},
        {"no refresh token", ETokens::Normal, true, false, true, ETokenFailure::SignInNeeded, true,
         false},
    };
    m_settings.requestTimeoutMs = 1500;
    for (const STokenCase& row : cases) {
        SCOPED_TRACE(row.name);
        COAuthTestServer server;
        ASSERT_TRUE(server.Start(m_certificates.Cert("good"), m_certificates.Key("good")));
        server.SetTokens(row.tokens);
        m_signIn.authorizationEndpoint = server.AuthorizationEndpoint();
        m_signIn.tokenEndpoint = server.TokenEndpoint();
        const std::string refresh = row.noRefresh      ? std::string()
                                    : row.knownRefresh ? server.IssueRefreshToken()
                                                       : std::string("refresh-revoked");
        ASSERT_NO_FATAL_FAILURE(
            StoreTokens(refresh, 1, row.otherGrant ? m_signIn.tokenEndpoint + " other" : ""));
        std::string token, error;
        EXPECT_EQ(Token(false, token, error), row.failure);
        EXPECT_TRUE(token.empty());
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('<'), std::string::npos) << error;
        EXPECT_EQ(server.TokenRequests().empty(), !row.asked);
        CSignInTokens tokens(kAlias);
        EXPECT_EQ(tokens.Load(), row.keptTokens);
        CSignInTokens::Remove(kAlias);
    }
    std::string token, error;
    EXPECT_EQ(Token(false, token, error), ETokenFailure::SignInNeeded);
    EXPECT_EQ(error, SignInText(ESignInText::NotSignedIn));
}

// The tray and postlark-check refresh at the same moment; the provider
// turned the refresh token over for the other one first and refuses ours.
// What the other stored is used, and nothing is removed.
TEST_F(BrowserSignInTest, ARefreshLostToAnotherProgramsTakesWhatThatOneStored)
{
    ASSERT_NO_FATAL_FAILURE(StoreTokens("refresh-used-by-the-other", 1));
    m_server.OnTokenRequest([this] {
        CSignInTokens other(kAlias);
        other.m_grant = m_signIn.tokenEndpoint + " " + m_signIn.clientId;
        other.m_refreshToken = "refresh-of-the-other";
        other.m_accessToken = "access-of-the-other";
        other.m_expiry = Now() + 3600;
        EXPECT_TRUE(other.Save());
    });
    std::string token, error;
    ASSERT_EQ(Token(false, token, error), ETokenFailure::None) << error;
    EXPECT_EQ(token, "access-of-the-other");
    CSignInTokens tokens(kAlias);
    ASSERT_TRUE(tokens.Load());
    EXPECT_EQ(tokens.m_refreshToken, "refresh-of-the-other");
}

// The check asks the source of the account's method: the browser sign-in's
// reads the tokens stored for the account's alias.
TEST_F(BrowserSignInTest, TheAccountsSourceReadsItsAliasTokens)
{
    m_signIn.provider = "google";
    m_signIn.authorizationEndpoint.clear();
    m_signIn.tokenEndpoint = "https://oauth2.googleapis.com/token";
    ASSERT_NO_FATAL_FAILURE(StoreTokens("refresh", Now() + 3600));
    CAccount account;
    account.SetAlias(kAlias);
    account.SetSignIn(m_signIn);
    const std::unique_ptr<CTokenSource> source = MakeTokenSource(account);
    ASSERT_NE(source, nullptr);
    CSecret token;
    std::string error;
    ASSERT_EQ(source->GetAccessToken(false, token, error), ETokenFailure::None) << error;
    EXPECT_EQ(token.View(), "stored-access");
}

} // namespace
