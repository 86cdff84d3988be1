// The token command: split like the mail program's command, run without a
// shell, and each way a run ends: a token, a failure with its standard
// error's first line, nothing printed, a hang cut off by the time limit, an
// output too long for a token, a program that is not there, the thread's
// stop.
#include "signin/CommandTokenSource.h"

#include "mail/transport/Secret.h"
#include "mail/transport/StopSignal.h"
#include "signin/CommandWords.h"
#include "signin/SignInTexts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

namespace {

TEST(CommandWords, SplitsAsTheMailProgramsCommandIs)
{
    struct SCase
    {
        // Each row pairs a line with the words the split must give: blanks and tabs separate,
        // quotes group and join with the letters touching them, a doubled quote inside a quoted
        // stretch is one literal quote, an empty quoted word yields nothing, and $, ~, *, ; and |
        // stay plain characters.
        const char* line;
        std::vector<std::string> words;
    };
    const SCase cases[] = {
        {"oauth2-token --account work", {"oauth2-token", "--account", "work"}},
        {"  spaced\t  out  ", {"spaced", "out"}},
        {R"(cmd "two words" x)", {"cmd", "two words", "x"}},
        {R"(cmd a"b c"d)", {"cmd", "ab cd"}},
        {R"(say """quoted""")", {"say", "\"quoted\""}},
        {R"(cmd "" x)", {"cmd", "x"}},
        {"echo $HOME ~ *", {"echo", "$HOME", "~", "*"}},
        {"a;b|c", {"a;b|c"}},
        {"", {}},
    };
    for (const SCase& test : cases) {
        // SCOPED_TRACE labels any failing expectation with the row's line, so a failure names its
        // case.
        SCOPED_TRACE(test.line);
        EXPECT_EQ(SplitCommandWords(test.line), test.words);
    }
}

// What one GetAccessToken call left behind: its result, the token's text as read after the call,
// and the error message it wrote.
struct SRun
{
    ETokenFailure failure;
    std::string token;
    std::string error;
};

// A fresh source for each run, so nothing from an earlier run can be reused. The 20 s default
// keeps the timer out of every test but the timing ones, and the token is read back even after a
// failure so a test can check that none was given.
SRun RunCommand(const std::string& command, std::chrono::milliseconds limit = 20s,
                bool renew = false)
{
    CCommandTokenSource source(command, limit);
    CSecret token;
    SRun run;
    run.failure = source.GetAccessToken(renew, token, run.error);
    run.token = std::string(token.View());
    return run;
}

// A shell script as the user's command: the command line itself is never
// given to a shell, sh is only the program it names.
std::string Sh(const std::string& script)
{
    // The script is wrapped in double quotes so the splitter keeps it as one word after -c. Each
    // double quote inside it is tripled, a spelling the say """quoted""" case shows the splitter
    // reading back as a literal quote.
    std::string quoted;
    for (const char c : script)
        quoted += c == '"' ? std::string(R"(""")") : std::string(1, c);
    return "/bin/sh -c \"" + quoted + "\"";
}

TEST(CommandTokenSource, TheFirstLineTrimmedIsTheToken)
{
    // printf writes two blanks, the token, a blank and a CR before the newline, then a second
    // line. The expected token shows both ends trimmed, the CR with them, and everything after the
    // first line ignored.
    const SRun run = RunCommand(Sh("printf '  ya29.abc-DEF_1 \\r\\nsecond line\\n'"));
    EXPECT_EQ(run.failure, ETokenFailure::None);
    EXPECT_EQ(run.token, "ya29.abc-DEF_1");
    EXPECT_EQ(run.error, "");
}

TEST(CommandTokenSource, NoShellSeesTheLine)
{
    // echo, not a shell, gets the words: nothing is expanded or chained.
    const SRun run = RunCommand("echo $HOME;id");
    EXPECT_EQ(run.failure, ETokenFailure::None);
    // echo receives the single word $HOME;id and prints it back unchanged.
    EXPECT_EQ(run.token, "$HOME;id");
}

TEST(CommandTokenSource, EachFailureIsClearAndGivesNoToken)
{
    struct SCase
    {
        const char* why;
        std::string command;
        ETokenFailure failure;
        std::string errorHas;
    };
    // A nonzero exit loses the partial stdout and reports the status with stderr's first line. ESC
    // and tab turn into blanks and the second stderr line is dropped. Silence and blanks alike
    // count as nothing printed. 100000 letters on one line are too long for a token. A missing
    // program is named in the error. A blank command is a Setting failure, not Unavailable. A kill
    // shows its signal.
    const SCase cases[] = {
        {"exit 1 with a message", Sh("echo 'token store locked' >&2; echo partial; exit 3"),
         ETokenFailure::Unavailable, "(exit status 3): token store locked"},
        {"control characters on stderr",
         Sh("printf 'bad\\033[31m red\\ttab\\nsecond\\n' >&2; exit 1"), ETokenFailure::Unavailable,
         "bad [31m red tab"},
        {"nothing printed", Sh("exit 0"), ETokenFailure::Unavailable,
         SignInText(ESignInText::TokenCommandSilent)},
        {"only blanks", Sh("echo '   '"), ETokenFailure::Unavailable,
         SignInText(ESignInText::TokenCommandSilent)},
        {"a line beyond a token", Sh("head -c 100000 /dev/zero | tr '\\0' a"),
         ETokenFailure::Unavailable, SignInText(ESignInText::TokenCommandTooLong)},
        {"no such program", "/nonexistent/token-helper --x", ETokenFailure::Unavailable,
         "/nonexistent/token-helper"},
        {"empty command", "   ", ETokenFailure::Setting, SignInText(ESignInText::NoTokenCommand)},
        {"killed by a signal", Sh("kill -9 $$"), ETokenFailure::Unavailable, "signal 9"},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.why);
        const SRun run = RunCommand(test.command);
        EXPECT_EQ(run.failure, test.failure);
        EXPECT_EQ(run.token, "");
        EXPECT_THAT(run.error, HasSubstr(test.errorHas));
    }
}

TEST(CommandTokenSource, AMessageOnStandardErrorIsBounded)
{
    // 50000 bytes of e on standard error must come back cut down. The error may pass kErrorLimit
    // only by the 200 bytes allowed here for the text around the message, and it must still hold
    // some of the message.
    const SRun run = RunCommand(Sh("head -c 50000 /dev/zero | tr '\\0' e >&2; exit 1"));
    EXPECT_EQ(run.failure, ETokenFailure::Unavailable);
    EXPECT_LT(run.error.size(), CCommandTokenSource::kErrorLimit + 200);
    EXPECT_THAT(run.error, HasSubstr("eeee"));
}

TEST(CommandTokenSource, OutputAfterTheTokenIsReadAndDropped)
{
    // Megabytes after the first line: the program is not cut off by a
    // broken pipe, and the token stands.
    const SRun run = RunCommand(Sh("echo tok; head -c 3000000 /dev/zero"));
    EXPECT_EQ(run.failure, ETokenFailure::None) << run.error;
    EXPECT_EQ(run.token, "tok");
}

TEST(CommandTokenSource, AHangingCommandEndsAtTheTimeLimit)
{
    const auto started = std::chrono::steady_clock::now();
    // A 300 ms limit against a 60 s sleep. The failure must carry exactly the timed-out message.
    const SRun run = RunCommand("sleep 60", 300ms);
    EXPECT_EQ(run.failure, ETokenFailure::Unavailable);
    EXPECT_EQ(run.error,
              CStringTable::Format(SignInText(ESignInText::TokenCommandTimedOut), "1", {}));
    // 30 s leaves room for a slow machine while still proving that the 60 s sleep was not waited
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "well before the sleep ends";
}

TEST(CommandTokenSource, ATokenPrintedBeforeAHangIsNotTakenFromAProgramThatDidNotEnd)
{
    // exec lets sleep take over sh's process, so the program that printed tok is still running
    // when the limit comes, and what it printed must not become the token.
    const SRun run = RunCommand(Sh("echo tok; exec sleep 60"), 300ms);
    EXPECT_EQ(run.failure, ETokenFailure::Unavailable);
    EXPECT_EQ(run.token, "");
}

TEST(CommandTokenSource, TheThreadsStopEndsTheRun)
{
    CStopSignal stop;
    // Raise is called only after the worker has entered its CThreadStopScope, so the stop is
    // raised while the scope is in place.
    std::promise<void> started;
    auto running = std::async(std::launch::async, [&] {
        const CThreadStopScope scope(stop);
        started.set_value();
        // The 60 s limit is longer than the 30 s wait below, so only the stop can end this run in
        // time.
        return RunCommand("sleep 60", 60s);
    });
    started.get_future().wait();
    stop.Raise();
    // ASSERT ends the test if the run is still going after 30 s, before get() is reached.
    ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
    const SRun run = running.get();
    EXPECT_EQ(run.failure, ETokenFailure::Stopped);
    EXPECT_EQ(run.token, "");
}

TEST(CommandTokenSource, RenewRunsTheCommandAgain)
{
    // A command that counts its runs in a file of its own.
    char folder[] = "/tmp/postlark-token-XXXXXX";
    // mkdtemp fills in the XXXXXX and creates the folder, giving this test a counter of its own.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string count = std::string(folder) + "/count";
    // The script reads the count (0 while the file does not exist), writes back one more and
    // prints token followed by it. The first run prints token1, the second token2.
    const std::string command =
        Sh("n=$(cat " + count + " 2>/dev/null || echo 0); n=$((n+1)); echo $n > " + count +
           "; echo token$n");
    CCommandTokenSource source(command);
    CSecret token;
    std::string error;
    EXPECT_EQ(source.GetAccessToken(false, token, error), ETokenFailure::None);
    EXPECT_EQ(token.View(), "token1");
    // Passing true must run the command again, as the count reaching 2 shows.
    EXPECT_EQ(source.GetAccessToken(true, token, error), ETokenFailure::None);
    EXPECT_EQ(token.View(), "token2");
    // The file goes first because rmdir removes only an empty folder.
    std::remove(count.c_str());
    rmdir(folder);
}

} // namespace
