// postlark-check --sign-in: the real program prints the address to open and
// waits for the browser at its loopback port; the test plays the browser's
// return (the provider's answer in the query) or sends SIGINT. The
// provider's endpoints are closed ports here: no code ever reaches a token,
// so every case ends with nothing stored.
#include "console/CheckProgram.h"
#include "servers/ClosedPort.h"
#include "settings/SignInTokens.h"
#include "support/BackgroundProcess.h"
#include "support/DesktopDriver.h"
#include "support/ProcessRun.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <curl/curl.h>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// Rereads the whole log on every call, because the background process keeps writing to it. If the
// file cannot be opened, nothing is read and the text is empty.
std::string ReadLog(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A libcurl write callback that appends each chunk to the std::string behind page. Returning a
// count other than size * count would make libcurl abort the transfer.
std::size_t Keep(char* data, std::size_t size, std::size_t count, void* page)
{
    static_cast<std::string*>(page)->append(data, size * count);
    return size * count;
}

// The browser's return: one GET of `address`; the page's status.
long Get(const std::string& address, std::string& page)
{
    // Returns 0 when no handle can be made or the transfer fails; otherwise it returns the HTTP
    // status of the response.
    CURL* easy = curl_easy_init();
    if (easy == nullptr)
        return 0;
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    // Stops libcurl from using signals for its time-outs. The 60-second time-out below bounds the
    // wait if the program never answers.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Keep);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &page);
    long status = 0;
    if (curl_easy_perform(easy) == CURLE_OK)
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    return status;
}

// Each test gets its own temporary home and closed port. SetUp adds the account "Work" through the
// real program before every test.
class ConsoleSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_closed.Port(), 0u);
        const std::string provider = "https://127.0.0.1:" + std::to_string(m_closed.Port());
        // Both provider endpoints are https on the closed port, so a token exchange can never
        // connect. The third browser case relies on this for exit status 75.
        const CProcessResult added = RunProcess(
            kProgram, {"--add-account", "Work", "127.0.0.1", "993", "bob", "--protocol", "imap",
                       "--auth", "oauth2", "--client-id", "console-client",
                       "--authorization-endpoint", provider + "/authorize", "--token-endpoint",
                       provider + "/token", "--scopes", "mail offline_access"});
        ASSERT_EQ(added.nExitCode, 0) << added.strErr;
    }

    // Starts the sign-in and reads the address it prints: its loopback
    // redirect_uri and its state.
    void Start(CBackgroundProcess& process, const std::string& log)
    {
        // The program's output goes to this log. m_address, m_port and m_state are filled from it
        // and stay valid until the next Start.
        m_log = log;
        ASSERT_TRUE(process.Start(kProgram, {"--sign-in", "Work"}, m_log));
        // Polls for up to 30 seconds, because the program prints the address only shortly before
        // "Waiting for".
        ASSERT_TRUE(CDesktopDriver::WaitUntil(
            [&] { return ReadLog(m_log).find("Waiting for") != std::string::npos; }, 30s))
            << ReadLog(m_log);
        std::smatch match;
        const std::string text = ReadLog(m_log);
        // Takes the whole line that holds the authorize address on the closed port.
        ASSERT_TRUE(std::regex_search(
            text, match, std::regex("\n(https://127\\.0\\.0\\.1:[0-9]+/authorize\\?[^\n]*)\n")))
            << text;
        m_address = match[1];
        // redirect_uri is percent-encoded in the address, and its port is where the program
        // listens for the browser's return.
        ASSERT_TRUE(std::regex_search(
            m_address, match,
            std::regex("redirect_uri=http%3A%2F%2F127\\.0\\.0\\.1%3A([0-9]+)%2F")))
            << m_address;
        m_port = match[1];
        // Requires exactly 43 characters from letters, digits, '_' and '-', with '&' on both
        // sides, so state must not be the last parameter.
        ASSERT_TRUE(std::regex_search(m_address, match, std::regex("&state=([A-Za-z0-9_-]{43})&")))
            << m_address;
        m_state = match[1];
    }

    CTempHome m_home;
    CClosedPort m_closed;
    std::string m_log;
    std::string m_address;
    std::string m_port;
    std::string m_state;
};

TEST_F(ConsoleSignInTest, TheBrowsersReturnEndsTheSignInWithItsReason)
{
    struct SCase
    {
        const char* name;
        bool rightState;
        const char* query;
        int exitCode;
        const char* error;
    };
    // The third error is matched only up to its colon, because the text after it is not fixed.
    const SCase cases[] = {
        {"refused consent", true, "error=access_denied&error_description=%3Cb%3Eno%3C%2Fb%3E", 1,
         "Work: The access was not allowed in the browser.\n"},
        {"wrong state", false, "code=abc", 1,
         "Work: The browser came back from a sign-in that Postlark did not start. Nothing was "
         "stored.\n"},
        {"token endpoint unreachable", true, "code=abc", 75,
         "Work: The provider's sign-in server could not be reached: "},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.name);
        CBackgroundProcess process;
        // Each case writes its own log, named after the case. ASSERT_NO_FATAL_FAILURE ends the
        // case if any assertion inside Start failed.
        ASSERT_NO_FATAL_FAILURE(Start(process, m_home.Root() + "/" + row.name + ".log"));
        EXPECT_NE(m_address.find("client_id=console-client&"), std::string::npos);
        EXPECT_NE(m_address.find("&code_challenge_method=S256"), std::string::npos);
        std::string page;
        // Plays the browser: the query plus either the state that was printed or "x" for the
        // wrong-state case.
        const long status = Get("http://127.0.0.1:" + m_port + "/?" + row.query +
                                    "&state=" + (row.rightState ? m_state : std::string("x")),
                                page);
        EXPECT_EQ(status, 200);
        EXPECT_NE(page.find("Postlark is not signed in."), std::string::npos) << page;
        // The refused-consent description carries an encoded "<b>", so this checks that the page
        // does not echo it.
        EXPECT_EQ(page.find("<b>"), std::string::npos) << "nothing is echoed";
        ASSERT_TRUE(process.WaitForExit(60s));
        EXPECT_EQ(process.ExitCode(), row.exitCode) << ReadLog(m_log);
        EXPECT_NE(ReadLog(m_log).find(row.error), std::string::npos) << ReadLog(m_log);
        // In none of the cases is a token stored for "Work".
        EXPECT_FALSE(CSignInTokens("Work").Load());
    }
}

TEST_F(ConsoleSignInTest, SigintEndsTheWaitAndStoresNothing)
{
    CBackgroundProcess process;
    ASSERT_NO_FATAL_FAILURE(Start(process, m_home.Root() + "/sign-in.log"));
    // Sent only after Start saw the program waiting, so the signal interrupts the wait itself.
    ASSERT_EQ(kill(process.Pid(), SIGINT), 0);
    ASSERT_TRUE(process.WaitForExit(20s)) << "SIGINT did not end the sign-in";
    EXPECT_EQ(process.ExitCode(), 1);
    EXPECT_NE(ReadLog(m_log).find("postlark-check: Work: the sign-in was interrupted\n"),
              std::string::npos)
        << ReadLog(m_log);
    EXPECT_FALSE(CSignInTokens("Work").Load());
}

TEST_F(ConsoleSignInTest, BrowserSignInOptionsAreChecked)
{
    const std::vector<std::string> add = {"--add-account", "Other", "127.0.0.1", "993",   "bob",
                                          "--security",    "ssl",   "--auth",    "oauth2"};
    // Appends more to the base arguments, which always include --security ssl and --auth oauth2.
    const auto with = [&add](std::vector<std::string> more) {
        std::vector<std::string> args = add;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    struct SCase
    {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
    };
    // Exit status 1 covers an unknown provider, a plain-http endpoint and missing scopes. Status 2
    // covers a missing client id, a provider together with endpoints, a token command, and the
    // lack of --auth oauth2.
    const SCase cases[] = {
        {"unknown provider", with({"--client-id", "id", "--provider", "yahoo"}), 1},
        {"plain http",
         with({"--client-id", "id", "--authorization-endpoint", "http://a.example/",
               "--token-endpoint", "https://a.example/t", "--scopes", "x"}),
         1},
        {"no scopes",
         with({"--client-id", "id", "--authorization-endpoint", "https://a.example/",
               "--token-endpoint", "https://a.example/t"}),
         1},
        {"no client id", with({"--provider", "google"}), 2},
        {"provider and endpoints",
         with({"--client-id", "id", "--provider", "google", "--token-endpoint",
               "https://a.example/t"}),
         2},
        {"with a token command",
         with({"--client-id", "id", "--provider", "google", "--token-command", "true"}), 2},
        {"without --auth oauth2",
         {"--add-account", "Other", "127.0.0.1", "993", "bob", "--security", "ssl", "--client-id",
          "id", "--provider", "google"},
         2},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.name);
        const CProcessResult result = RunProcess(kProgram, row.args);
        EXPECT_EQ(result.nExitCode, row.exitCode) << result.strErr;
        EXPECT_NE(result.strErr, "");
    }
    // "Google" with a capital letter is accepted, so only this "Other" account is stored.
    const CProcessResult google =
        RunProcess(kProgram, with({"--client-id", "id", "--provider", "Google"}));
    EXPECT_EQ(google.nExitCode, 0) << google.strErr;
    const CProcessResult listed = RunProcess(kProgram, {"--list-accounts"});
    // The listing shows that none of the rejected additions was stored. "Other" appears as pop3
    // because it was given no --protocol.
    EXPECT_EQ(listed.strOut,
              "Work\t127.0.0.1\t993\tbob\tssl\timap\toauth2\nOther\t127.0.0.1\t993\tbob\tssl\t"
              "pop3\toauth2\n");
    // Signing in to an account that does not exist fails with exit status 1.
    const CProcessResult password = RunProcess(kProgram, {"--sign-in", "Nobody"});
    EXPECT_EQ(password.nExitCode, 1);

    // Removing the account removes its tokens.
    CSignInTokens tokens("Other");
    // Tokens are saved directly, without a sign-in, so that --remove-account has something to
    // delete.
    tokens.m_refreshToken = "refresh";
    ASSERT_TRUE(tokens.Save());
    EXPECT_EQ(RunProcess(kProgram, {"--remove-account", "Other"}).nExitCode, 0);
    EXPECT_FALSE(CSignInTokens("Other").Load());
}

} // namespace
