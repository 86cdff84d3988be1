#pragma once

#include "download/HttpTestServer.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// A small OAuth 2.0 authorization server over HTTPS inside the test process
// (on CHttpTestServer, 127.0.0.1, a certificate of the test's CA):
// "/authorize" answers a browser the way the test chose (consent: a 302 back
// to the redirect_uri with a code and the state), "/token" exchanges codes
// (checking the client id, the redirect_uri and the PKCE verifier against
// the S256 challenge, RFC 7636 section 4.6) and refresh tokens for tokens of
// its own, or misbehaves the way the test chose.
//
// Configured and read by the test's thread; requests are answered on the
// HTTP server's connection threads. Everything shared is guarded by one
// mutex.
class COAuthTestServer
{
public:
    enum class EConsent {
        Grant,       // back to the redirect_uri with a code and the state
        Deny,        // back with error=access_denied and the state
        WrongState,  // back with a code and another state
        ErrorPage,   // a page of the server's own (400) with markup in it; no redirection
        ForeignPort, // a code and the state, but to another port than the redirect_uri's
    };
    enum class ETokens {
        Normal,
        LifetimeText, // as Normal, with "expires_in" a string
        Hang,         // the head of a 200, then nothing until the server goes
        Huge,         // a 200 of 4 MiB, its length declared
        HugeChunked,  // the same without a declared length
        ServerError,  // 503 with a page
        NotJson,      // 200 with markup
        Refuse,       // 400 invalid_grant for everything
        BadClient,    // 401 invalid_client with a description of markup
    };

    static constexpr const char* kClientId = "postlark-test-client";

    COAuthTestServer();

    // Serves HTTPS with the certificate; false when it cannot.
    bool Start(const std::string& certificateFile, const std::string& keyFile);
    std::string AuthorizationEndpoint() const;
    std::string TokenEndpoint() const;

    void SetConsent(EConsent consent, unsigned foreignPort = 0);
    void SetTokens(ETokens tokens);
    // Whether a refresh answers with a new refresh token (revoking the old).
    void SetRotation(bool rotate);
    // Run on the server's thread when a token request comes, before it is
    // answered (another program's refresh at the same moment, say).
    void OnTokenRequest(std::function<void()> hook);
    // A refresh token the server takes from now on, as an earlier sign-in
    // would have left it.
    std::string IssueRefreshToken();

    // The query fields of each authorization request, in order.
    std::vector<std::map<std::string, std::string>> AuthorizationRequests() const;
    // The form fields of each token request, in order.
    std::vector<std::map<std::string, std::string>> TokenRequests() const;
    // The access tokens issued so far, in order.
    std::vector<std::string> IssuedAccessTokens() const;
    // Waits (at most 30 s) until `count` token requests came; false if not.
    bool WaitForTokenRequests(std::size_t count) const;

private:
    CHttpTestServer::CReply Answer(const CHttpTestServer::CRequest& request);
    CHttpTestServer::CReply Authorize(const std::map<std::string, std::string>& query);
    CHttpTestServer::CReply Token(const std::map<std::string, std::string>& form);
    CHttpTestServer::CReply IssueTokens(bool withRefresh);

    CHttpTestServer m_http;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    EConsent m_consent = EConsent::Grant;
    unsigned m_foreignPort = 0;
    ETokens m_tokens = ETokens::Normal;
    bool m_rotate = true;
    std::function<void()> m_hook;
    unsigned m_serial = 0;
    struct SCode
    {
        std::string challenge;
        std::string redirectUri;
    };
    std::map<std::string, SCode> m_codes;
    std::set<std::string> m_refreshTokens;
    std::vector<std::map<std::string, std::string>> m_authorizations;
    std::vector<std::map<std::string, std::string>> m_tokenRequests;
    std::vector<std::string> m_accessTokens;
};
