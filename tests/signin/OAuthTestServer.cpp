/*
 * Answers the browser's and the client's requests of an OAuth sign-in inside the test process: the
 * constructor hands each request of the CHttpTestServer to Answer, which sends GET /authorize to
 * Authorize and POST /token to Token. Authorize records the query and, when the consent mode
 * allows, mints a code bound to the PKCE challenge and the redirect_uri. Token records the form,
 * then either misbehaves as the token mode says or exchanges that code or a refresh token for new
 * tokens made by IssueTokens. Shared state sits behind m_mutex, and one counter, m_serial, numbers
 * every code, access token and refresh token so that none repeats.
 */
#include "OAuthTestServer.h"

#include <chrono>
#include <openssl/evp.h>

namespace {

using CReply = CHttpTestServer::CReply;

// -1 marks a character that is not a hex digit; Unescape tests for it before using a value.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes form text leniently: '+' is a blank and %XX a byte, while a '%' without two hex digits
// after it is kept as it stands. For example, a%2Bb+c gives "a+b c".
std::string Unescape(const std::string& text)
{
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            value += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            value += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            value += text[i];
        }
    }
    return value;
}

// Splits on '&' and then at the first '='. A piece without '=' gets an empty value, and a repeated
// name keeps the last value. An empty text gives an empty map.
std::map<std::string, std::string> Fields(const std::string& text)
{
    std::map<std::string, std::string> fields;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('&', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        fields[Unescape(pair.substr(0, equals))] =
            equals == std::string::npos ? std::string() : Unescape(pair.substr(equals + 1));
        at = end + 1;
    }
    return fields;
}

// Percent-encodes every byte outside letters, digits and -_.~ as upper-case %XX; '/' becomes %2F,
// for example.
std::string Escape(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            escaped += c;
        } else {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 15];
        }
    }
    return escaped;
}

// BASE64URL(SHA256(verifier)), written out here rather than taken from the
// code under test.
std::string S256(const std::string& verifier)
{
    // EVP_EncodeBlock writes padded standard base64 plus a terminating NUL. Twice EVP_MAX_MD_SIZE
    // leaves room for any digest; SHA-256's 32 bytes take 44 characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
    unsigned char encoded[2 * EVP_MAX_MD_SIZE];
    const int size = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    std::string text(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(size));
    // Stripping the '=' padding and mapping '+' and '/' to '-' and '_' turns standard base64 into
    // base64url. The 44 characters of a SHA-256 digest become 43.
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

// Every JSON answer is marked no-store alongside its content type.
CReply Json(int status, const std::string& body)
{
    CReply reply;
    reply.status = status;
    reply.headers = {"Content-Type: application/json", "Cache-Control: no-store"};
    reply.body = body;
    return reply;
}

CReply Error(int status, const std::string& code)
{
    return Json(status,
                "{\"error\":\"" + code +
                    "\",\"error_description\":\"<b>AADSTS70000</b> \\u003cscript\\u003e\"}");
}

} // namespace

COAuthTestServer::COAuthTestServer()
{
    // The handler runs on the HTTP server's connection threads, so everything it reaches takes
    // m_mutex.
    m_http.Handle([this](const CHttpTestServer::CRequest& request) { return Answer(request); });
}

bool COAuthTestServer::Start(const std::string& certificateFile, const std::string& keyFile)
{
    // TLS is enabled only if the HTTP server is already listening.
    return m_http.IsListening() && m_http.EnableTls(certificateFile, keyFile);
}

std::string COAuthTestServer::AuthorizationEndpoint() const
{
    return m_http.TlsUrl("/authorize");
}

std::string COAuthTestServer::TokenEndpoint() const
{
    return m_http.TlsUrl("/token");
}

void COAuthTestServer::SetConsent(EConsent consent, unsigned foreignPort)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_consent = consent;
    m_foreignPort = foreignPort;
}

void COAuthTestServer::SetTokens(ETokens tokens)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tokens = tokens;
}

void COAuthTestServer::SetRotation(bool rotate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rotate = rotate;
}

void COAuthTestServer::OnTokenRequest(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hook = std::move(hook);
}

std::string COAuthTestServer::IssueRefreshToken()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string token = "refresh-" + std::to_string(++m_serial);
    m_refreshTokens.insert(token);
    return token;
}

std::vector<std::map<std::string, std::string>> COAuthTestServer::AuthorizationRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_authorizations;
}

std::vector<std::map<std::string, std::string>> COAuthTestServer::TokenRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tokenRequests;
}

std::vector<std::string> COAuthTestServer::IssuedAccessTokens() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accessTokens;
}

bool COAuthTestServer::WaitForTokenRequests(std::size_t count) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Token notifies m_changed after each request it records; the predicate makes a wakeup that
    // comes before the count is reached go back to waiting.
    return m_changed.wait_for(lock, std::chrono::seconds(30),
                              [&] { return m_tokenRequests.size() >= count; });
}

CReply COAuthTestServer::Answer(const CHttpTestServer::CRequest& request)
{
    // substr(0, npos) keeps the whole target when it has no query.
    const std::size_t question = request.target.find('?');
    const std::string path = request.target.substr(0, question);
    if (request.method == "GET" && path == "/authorize")
        return Authorize(Fields(
            question == std::string::npos ? std::string() : request.target.substr(question + 1)));
    if (request.method == "POST" && path == "/token") {
        // The hook is copied under the lock and called without it. std::mutex is not recursive, so
        // a hook that calls IssueRefreshToken or another locked method does not deadlock.
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            hook = m_hook;
        }
        if (hook)
            hook();
        return Token(Fields(request.body));
    }
    // Any other method or path gets a 404.
    CReply reply;
    reply.status = 404;
    reply.body = "not here";
    return reply;
}

CReply COAuthTestServer::Authorize(const std::map<std::string, std::string>& query)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The query is recorded before any check, so rejected requests appear in AuthorizationRequests
    // too.
    m_authorizations.push_back(query);
    const auto field = [&query](const char* name) {
        const auto found = query.find(name);
        return found == query.end() ? std::string() : found->second;
    };
    CReply reply;
    // A wrong client id, a response type other than code or a challenge method other than S256 get
    // the same 400 page as the ErrorPage mode.
    if (m_consent == EConsent::ErrorPage || field("client_id") != kClientId ||
        field("response_type") != "code" || field("code_challenge_method") != "S256") {
        reply.status = 400;
        reply.headers = {"Content-Type: text/html"};
        reply.body = "<html><body><h1>Sorry</h1><script>location='http://127.0.0.1:1/'"
                     "</script></body></html>";
        return reply;
    }
    std::string location = field("redirect_uri");
    // ForeignPort sends the browser elsewhere, but the code below stays bound to the redirect_uri
    // of the request.
    if (m_consent == EConsent::ForeignPort)
        location = "http://127.0.0.1:" + std::to_string(m_foreignPort) + "/";
    const std::string state = m_consent == EConsent::WrongState ? "not-the-state" : field("state");
    if (m_consent == EConsent::Deny) {
        location +=
            "?error=access_denied&error_description=%3Cb%3Enope%3C%2Fb%3E&state=" + Escape(state);
    } else {
        // The code takes the next serial: the first sign-in gives code-1, then access-2 and
        // refresh-3 from IssueTokens.
        const std::string code = "code-" + std::to_string(++m_serial);
        m_codes[code] = SCode{field("code_challenge"), field("redirect_uri")};
        location += "?code=" + Escape(code) + "&state=" + Escape(state);
    }
    reply.status = 302;
    reply.headers = {"Location: " + location};
    reply.body = "moved";
    return reply;
}

CReply COAuthTestServer::Token(const std::map<std::string, std::string>& form)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The form is recorded and waiters are woken before the mode is looked at, so
    // WaitForTokenRequests counts refused and hanging requests as well.
    m_tokenRequests.push_back(form);
    m_changed.notify_all();
    const auto field = [&form](const char* name) {
        const auto found = form.find(name);
        return found == form.end() ? std::string() : found->second;
    };
    switch (m_tokens) {
    case ETokens::Normal:
    case ETokens::LifetimeText: break;
    case ETokens::Hang: {
        CReply reply = Json(200, "{\"access_token\":\"never\",\"token_type\":\"Bearer\"}");
        // Hold with cutAt 0 gives the reply the hanging behaviour the header describes for Hang.
        reply.cut = CHttpTestServer::ECut::Hold;
        reply.cutAt = 0;
        return reply;
    }
    case ETokens::Huge:
    case ETokens::HugeChunked: {
        // 4 << 20 letters make an access token of 4 MiB. Only Huge declares the length;
        // HugeChunked sends the same body without one.
        CReply reply = Json(200, "{\"access_token\":\"" + std::string(4 << 20, 'a') + "\"}");
        reply.declareLength = m_tokens == ETokens::Huge;
        return reply;
    }
    case ETokens::ServerError: {
        CReply reply;
        reply.status = 503;
        reply.body = "<html>busy</html>";
        return reply;
    }
    case ETokens::NotJson: {
        CReply reply;
        reply.body = "<html><body>Welcome</body></html>";
        return reply;
    }
    case ETokens::Refuse: return Error(400, "invalid_grant");
    case ETokens::BadClient: return Error(401, "invalid_client");
    }
    // Normal and LifetimeText get past the switch; only these requests are checked and exchanged.
    if (field("client_id") != kClientId)
        return Error(401, "invalid_client");
    if (field("grant_type") == "authorization_code") {
        const auto code = m_codes.find(field("code"));
        // The code must exist, come back with the redirect_uri it was bound to, and carry a
        // verifier whose S256 equals the challenge.
        if (code == m_codes.end() || code->second.redirectUri != field("redirect_uri") ||
            S256(field("code_verifier")) != code->second.challenge)
            return Error(400, "invalid_grant");
        m_codes.erase(code); // a code is good once
        return IssueTokens(true);
    }
    if (field("grant_type") == "refresh_token") {
        const auto refresh = m_refreshTokens.find(field("refresh_token"));
        if (refresh == m_refreshTokens.end())
            return Error(400, "invalid_grant");
        // With rotation, the old refresh token stops working and a new one is issued. Without it,
        // the answer has no refresh token and the old one stays good.
        if (m_rotate)
            m_refreshTokens.erase(refresh);
        return IssueTokens(m_rotate);
    }
    return Error(400, "unsupported_grant_type");
}

// Called with the mutex held.
CReply COAuthTestServer::IssueTokens(bool withRefresh)
{
    // Each access token takes the next serial and is recorded in the order issued, for
    // IssuedAccessTokens.
    const std::string access = "access-" + std::to_string(++m_serial);
    m_accessTokens.push_back(access);
    // LifetimeText sends expires_in as the string "1800", which a reader that accepts only whole
    // numbers must refuse.
    const std::string lifetime = m_tokens == ETokens::LifetimeText ? "\"1800\"" : "3600";
    std::string body =
        "{\"token_type\":\"Bearer\",\"scope\":[\"mail\"],\"expires_in\":" + lifetime +
        ",\"access_token\":\"" + access + "\"";
    if (withRefresh) {
        const std::string refresh = "refresh-" + std::to_string(++m_serial);
        m_refreshTokens.insert(refresh);
        body += ",\"refresh_token\":\"" + refresh + "\"";
    }
    return Json(200, body + "}");
}
