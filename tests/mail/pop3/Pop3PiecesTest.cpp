// CPop3Session against a scripted server whose replies arrive in pieces, as
// TCP may deliver them: every reply is read up to its line end (or its
// terminating line) whatever the pieces, bytes past a reply are the next
// reply's, and a line longer than its bound fails its command.

#include "mail/pop3/Pop3Session.h"
#include "servers/Pop3Scripts.h"
#include "servers/SessionDialogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ::testing::ElementsAre;

using Pop3PiecesTest = ::testing::Test;

// How a server hands over each reply.
using CDelivery = std::function<CDialogueStep(const std::string&)>;

// Cuts before every offset at which bCutBefore(strReply, i) holds.
CDelivery CutWhere(std::function<bool(const std::string&, std::size_t)> bCutBefore)
{
    // Cut offsets run from 1 to size-1, so every cut falls strictly inside the reply and never at
    // its start or end.
    return [bCutBefore](const std::string& strReply) {
        std::vector<std::size_t> arrCuts;
        for (std::size_t i = 1; i < strReply.size(); ++i) {
            if (bCutBefore(strReply, i))
                arrCuts.push_back(i);
        }
        return ServerSplit(strReply, arrCuts);
    };
}

// What a whole check learns from the server, and what it sent.
struct SSessionResults
{
    // One entry per call, in the order RunWholeSession makes them: Login, Stat, List, Uidl, Top 1,
    // Top 2, Dele 1, Dele 2, Quit (nine in all).
    std::vector<bool> arrCalls;
    int nCount = 0;
    std::vector<std::uint32_t> arrSizes;
    std::vector<std::string> arrIds;
    std::vector<std::string> arrHeaders;
    std::vector<std::string> arrLog;

    // The defaulted comparison checks every field memberwise, so one equality covers the whole
    // run's results.
    bool operator==(const SSessionResults&) const = default;
};

// Only the server's replies pass through deliver; the client lines are fixed. Between runs, only
// how the replies are pieced can differ. STAT, LIST and QUIT go out with a trailing space and UIDL
// without, and the script expects exactly those bytes.
SSessionResults RunWholeSession(const CDelivery& deliver)
{
    CPop3Dialogue dialogue({
        deliver("+OK POP3 ready <1896.697170952@example.org>\r\n"),
        Client("USER bob\r\n"),
        deliver("+OK bob is welcome here\r\n"),
        Client("PASS secret\r\n"),
        deliver("+OK maildrop has 2 messages (320 octets)\r\n"),
        Client("STAT \r\n"),
        deliver("+OK 2 320\r\n"),
        Client("LIST \r\n"),
        deliver("+OK 2 messages (320 octets)\r\n1 120\r\n2 200\r\n.\r\n"),
        Client("UIDL\r\n"),
        deliver("+OK\r\n1 whqtswO00WBw418f9t5JxYwZ\r\n2 QhdPYR:00WBw1Ph7x7\r\n.\r\n"),
        Client("TOP 1 0\r\n"),
        deliver("+OK top of message follows\r\nSubject: first\r\nFrom: ann@example.org\r\n\r\n."
                "\r\n"),
        Client("TOP 2 0\r\n"),
        deliver("+OK\r\n..dot-stuffed: x\r\nSubject: second\r\n\r\n.\r\n"),
        Client("DELE 1\r\n"),
        deliver("-ERR message 1 is locked\r\n"),
        Client("DELE 2\r\n"),
        deliver("+OK message 2 deleted\r\n"),
        Client("QUIT \r\n"),
        deliver("+OK dewey POP3 server signing off (1 message left)\r\n"),
    });
    // The calls follow the script's order. Each call must consume exactly its own reply, or every
    // later call reads the wrong bytes.
    CPop3Session& session = dialogue.Session();
    SSessionResults results;
    results.arrCalls.push_back(session.Login());
    results.arrCalls.push_back(session.Stat());
    results.nCount = session.GetMessageCount();
    results.arrCalls.push_back(session.List());
    results.arrSizes = session.GetMessageSizes();
    results.arrCalls.push_back(session.Uidl());
    results.arrIds = session.GetMessageIds();
    // GetReplyText is taken right after each Top, before the next command replaces it.
    for (int n = 1; n <= 2; ++n) {
        results.arrCalls.push_back(session.Top(n, 0));
        results.arrHeaders.push_back(session.GetReplyText());
    }
    // The script answers DELE 1 with -ERR, so this entry is false while DELE 2 still succeeds.
    results.arrCalls.push_back(session.Dele(1));
    results.arrCalls.push_back(session.Dele(2));
    results.arrCalls.push_back(session.Quit());
    // Finish returns the lines the client sent, in order. The checks below compare them with the
    // script's client lines.
    results.arrLog = dialogue.Finish();
    return results;
}

TEST_F(Pop3PiecesTest, WholeSessionGivesTheSameResultsHoweverTheRepliesArePieced)
{
    // Whole replies in one write are the baseline every pieced delivery must match.
    const SSessionResults whole = RunWholeSession([](const std::string& s) { return Server(s); });
    // The one false entry is the seventh, DELE 1's -ERR.
    EXPECT_THAT(whole.arrCalls, ElementsAre(true, true, true, true, true, true, false, true, true));
    EXPECT_EQ(whole.nCount, 2);
    EXPECT_THAT(whole.arrSizes, ElementsAre(120u, 200u));
    EXPECT_THAT(whole.arrIds, ElementsAre("whqtswO00WBw418f9t5JxYwZ", "QhdPYR:00WBw1Ph7x7"));
    // Reply text drops the +OK status line and the terminating ".\r\n". The dot-stuffed line keeps
    // both of its dots, as sent.
    EXPECT_THAT(whole.arrHeaders, ElementsAre("Subject: first\r\nFrom: ann@example.org\r\n\r\n",
                                              "..dot-stuffed: x\r\nSubject: second\r\n\r\n"));
    EXPECT_THAT(whole.arrLog,
                ElementsAre("USER bob\r\n", "PASS secret\r\n", "STAT \r\n", "LIST \r\n", "UIDL\r\n",
                            "TOP 1 0\r\n", "TOP 2 0\r\n", "DELE 1\r\n", "DELE 2\r\n", "QUIT \r\n"));

    struct SCase
    {
        const char* pWhy;
        CDelivery deliver;
    };
    // Each case feeds every reply of the same session through a different cut rule.
    const SCase arrCases[] = {
        {"every reply dripped a byte at a time",
         [](const std::string& s) { return ServerDrip(s); }},
        {"split after the first byte (\"+\" or \"-\")",
         CutWhere([](const std::string&, std::size_t i) { return i == 1; })},
        {"split inside every CR LF",
         CutWhere([](const std::string& s, std::size_t i) { return s[i] == '\n'; })},
        {"split after every line end",
         CutWhere([](const std::string& s, std::size_t i) { return s[i - 1] == '\n'; })},
        {"split after every CR and every LF", CutWhere([](const std::string& s, std::size_t i) {
             return s[i - 1] == '\n' || s[i - 1] == '\r';
         })},
        {"split in halves",
         CutWhere([](const std::string& s, std::size_t i) { return i == s.size() / 2; })},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhy);
        const SSessionResults pieced = RunWholeSession(test.deliver);
        // Equality gives one verdict. The field-wise checks that follow show which part differs
        // when it fails.
        EXPECT_TRUE(pieced == whole);
        EXPECT_EQ(pieced.arrCalls, whole.arrCalls);
        EXPECT_EQ(pieced.arrSizes, whole.arrSizes);
        EXPECT_EQ(pieced.arrIds, whole.arrIds);
        EXPECT_EQ(pieced.arrHeaders, whole.arrHeaders);
        EXPECT_EQ(pieced.arrLog, whole.arrLog);
    }
}

// One row per reply the session reads: the script around that reply, the
// call that reads it, its error text. The script goes on with a successful
// login when the reply is positive and the login has more to do.
struct SReplyCase
{
    const char* pName;
    // Builds the whole script from the delivered reply step. bPositive says whether the script
    // continues past that reply.
    std::function<CScript(CDialogueStep, bool bPositive)> script;
    std::function<bool(CPop3Session&)> call;
    // Expected GetErrorText after a failed call.
    const char* pErrorText;
    // A positive reply to a multi-line command needs a terminating ".\r\n" to be complete.
    bool bMultiLine;
};

std::vector<SReplyCase> ReplyCases()
{
    // The login's steps with `reply` in place of the one at nAt (1, 3 or 5:
    // the greeting, USER's reply, PASS's reply); none after it when the
    // login stops there.
    const auto login = [](std::size_t nAt) {
        return [nAt](CDialogueStep reply, bool bPositive) {
            CScript script = LoggedIn({});
            script[nAt - 1] = std::move(reply);
            if (!bPositive)
                script.resize(nAt);
            return script;
        };
    };
    const auto loggedIn = [](std::string strCommand) {
        // bPositive is ignored because nothing follows the command's reply either way.
        return [strCommand](CDialogueStep reply, bool) {
            return LoggedIn({Client(strCommand), std::move(reply)});
        };
    };
    // Rows past the login chain Login() && command, so a failed login also makes the call false.
    const auto logIn = [](CPop3Session& s) { return s.Login(); };
    return {
        {"greeting", login(1), logIn, "Server can not be connected!", false},
        {"USER", login(3), logIn, "Invalid user name!", false},
        {"PASS", login(5), logIn, "Invalid username/password combination!", false},
        {"STAT", loggedIn("STAT \r\n"), [](CPop3Session& s) { return s.Login() && s.Stat(); },
         "STATus couldn't be retrieved!", false},
        {"DELE", loggedIn("DELE 1\r\n"), [](CPop3Session& s) { return s.Login() && s.Dele(1); },
         "DELEte failed!", false},
        {"QUIT", loggedIn("QUIT \r\n"), [](CPop3Session& s) { return s.Login() && s.Quit(); },
         "Error while QUITting!", false},
        {"LIST", loggedIn("LIST \r\n"), [](CPop3Session& s) { return s.Login() && s.List(); },
         "LIST failed!", true},
        {"UIDL", loggedIn("UIDL\r\n"), [](CPop3Session& s) { return s.Login() && s.Uidl(); },
         "UIDL failed!", true},
        {"TOP", loggedIn("TOP 1 0\r\n"), [](CPop3Session& s) { return s.Login() && s.Top(1, 0); },
         "TOP failed!", true},
    };
}

// A reply in pieces is one reply: "-" alone is no positive answer, and the
// rest of a line is not the next command's reply.
TEST_F(Pop3PiecesTest, EveryReplyIsReadUpToItsLineEnd)
{
    struct SShape
    {
        const char* pWhy;
        std::function<CDialogueStep(const std::string&)> deliver;
        bool bPositive;
    };
    const SShape arrShapes[] = {
        {"-ERR split after \"-\"", [](const std::string& s) { return ServerSplit(s, {1}); }, false},
        {"-ERR split inside its CR LF",
         [](const std::string& s) { return ServerSplit(s, {s.find('\n')}); }, false},
        {"-ERR dripped", [](const std::string& s) { return ServerDrip(s); }, false},
        {"+OK split after \"+\"", [](const std::string& s) { return ServerSplit(s, {1}); }, true},
        {"+OK split inside its CR LF",
         [](const std::string& s) { return ServerSplit(s, {s.find('\n')}); }, true},
        {"+OK dripped", [](const std::string& s) { return ServerDrip(s); }, true},
    };
    for (const SReplyCase& command : ReplyCases()) {
        for (const SShape& shape : arrShapes) {
            SCOPED_TRACE(std::string(command.pName) + ": " + shape.pWhy);
            // "+OK 0 0" also answers STAT. For multi-line commands the added ".\r\n" makes it an
            // empty listing.
            std::string strReply = shape.bPositive ? "+OK 0 0\r\n" : "-ERR not now\r\n";
            if (shape.bPositive && command.bMultiLine)
                strReply += ".\r\n";
            // The shape pieces only the reply under test; the rest of the script comes from the
            // row.
            CPop3Dialogue dialogue(command.script(shape.deliver(strReply), shape.bPositive));
            CPop3Session& session = dialogue.Session();
            // On mismatch, the streamed error text shows why the call failed.
            EXPECT_EQ(command.call(session), shape.bPositive) << session.GetErrorText();
            if (!shape.bPositive) {
                // -ERR to USER or PASS refuses the login; to any other
                // command, the command.
                const std::string_view name = command.pName;
                EXPECT_EQ(session.GetErrorText(), command.pErrorText);
                // Only USER and PASS refusals count as LoginRefused. A -ERR greeting counts as
                // ServerError.
                EXPECT_EQ(session.GetLastFailure(), name == "USER" || name == "PASS"
                                                        ? EMailFailure::LoginRefused
                                                        : EMailFailure::ServerError);
            }
            dialogue.Finish();
        }
    }
}

TEST_F(Pop3PiecesTest, OverLongLineFailsItsCommandWithItsOwnText)
{
    // All lengths below are measured against the session's own single-line bound.
    const std::size_t nLimit = CPop3Session::SINGLE_LINE_LIMIT;
    struct SLength
    {
        const char* pWhy;
        std::function<CDialogueStep(bool)> reply; // bMultiLine
        bool bFits;
    };
    // "+OK " and padding up to the given length with the line end.
    const auto line = [](std::size_t nLength) {
        // "+OK " is 4 bytes and "\r\n" is 2, hence nLength - 6 padding bytes. line(512) is 4 + 506
        // + 2 = 512 bytes in all.
        return "+OK " + std::string(nLength - 6, 'x') + "\r\n";
    };
    const SLength arrLengths[] = {
        {"RFC 2449's 512 octets",
         [&](bool bMulti) { return Server(line(512) + (bMulti ? ".\r\n" : "")); }, true},
        {"exactly the bound",
         [&](bool bMulti) { return Server(line(nLimit) + (bMulti ? ".\r\n" : "")); }, true},
        {"one byte over the bound, in pieces of 1000 bytes",
         [&](bool bMulti) {
             // Offsets at 1000-byte steps cut the over-long line into pieces, so the bound must
             // hold across reads and not just within one.
             return ServerSplit(line(nLimit + 1) + (bMulti ? ".\r\n" : ""),
                                {1000, 2000, 3000, 4000});
         },
         false},
        {"a line that never ends", [](bool) { return ServerEndless("+OK ", "xxxxxxxx"); }, false},
    };
    for (const SReplyCase& command : ReplyCases()) {
        for (const SLength& length : arrLengths) {
            SCOPED_TRACE(std::string(command.pName) + ": " + length.pWhy);
            // bFits doubles as bPositive: for login rows, a reply that does not fit ends the
            // script there.
            CPop3Dialogue dialogue(command.script(length.reply(command.bMultiLine), length.bFits));
            CPop3Session& session = dialogue.Session();
            EXPECT_EQ(command.call(session), length.bFits) << session.GetErrorText();
            if (!length.bFits) {
                EXPECT_EQ(session.GetErrorText(), command.pErrorText);
                EXPECT_EQ(session.GetLastFailure(), EMailFailure::ReplyTooLong);
                // Even for an endless line, the session holds fewer than 4096 bytes when it gives
                // up.
                EXPECT_LT(session.GetHeldBytes(), 4096u);
            }
            dialogue.Finish();
        }
    }
}

// A server that sends a reply before the command it answers (or two replies
// in one write): the bytes past one reply are the next reply.
TEST_F(Pop3PiecesTest, BytesPastAReplyBelongToTheNextReply)
{
    {
        SCOPED_TRACE("greeting, USER and PASS replies in one write");
        // All three login replies arrive before USER is sent. Login must keep the surplus bytes
        // for USER's and PASS's replies and not read the socket again for them.
        CPop3Dialogue dialogue({Server("+OK ready\r\n+OK\r\n+OK logged in\r\n"),
                                Client("USER bob\r\n"), Client("PASS secret\r\n"),
                                Client("STAT \r\n"), Server("+OK 3 0\r\n")});
        ASSERT_TRUE(dialogue.Session().Login());
        ASSERT_TRUE(dialogue.Session().Stat());
        EXPECT_EQ(dialogue.Session().GetMessageCount(), 3);
        dialogue.Finish();
    }
    {
        SCOPED_TRACE("STAT, LIST and UIDL replies in one write");
        // The STAT reply's write also carries the complete LIST and UIDL replies, which must be
        // found in held bytes when those commands run.
        CPop3Dialogue dialogue(
            LoggedIn({Client("STAT \r\n"),
                      Server("+OK 2 30\r\n+OK\r\n1 10\r\n2 20\r\n.\r\n+OK\r\n1 a\r\n2 "
                             "b\r\n.\r\n"),
                      Client("LIST \r\n"), Client("UIDL\r\n")}));
        CPop3Session& session = dialogue.Session();
        ASSERT_TRUE(session.Login());
        ASSERT_TRUE(session.Stat());
        EXPECT_EQ(session.GetMessageCount(), 2);
        ASSERT_TRUE(session.List());
        EXPECT_THAT(session.GetMessageSizes(), ElementsAre(10u, 20u));
        ASSERT_TRUE(session.Uidl());
        EXPECT_THAT(session.GetMessageIds(), ElementsAre("a", "b"));
        dialogue.Finish();
    }
    {
        SCOPED_TRACE("-ERR to TOP, then the next TOP's reply, in one write");
        // The -ERR line ends TOP 1's reply. What follows is TOP 2's multi-line reply, then QUIT's,
        // all in one write.
        CPop3Dialogue dialogue(LoggedIn({Client("TOP 1 0\r\n"),
                                         Server("-ERR no such message\r\n+OK\r\nSubject: x\r\n\r\n"
                                                ".\r\n+OK bye\r\n"),
                                         Client("TOP 2 0\r\n"), Client("QUIT \r\n")}));
        CPop3Session& session = dialogue.Session();
        ASSERT_TRUE(session.Login());
        EXPECT_FALSE(session.Top(1, 0));
        ASSERT_TRUE(session.Top(2, 0));
        // Reply text comes from TOP 2's reply, not from the -ERR before it.
        EXPECT_EQ(session.GetReplyText(), "Subject: x\r\n\r\n");
        EXPECT_TRUE(session.Quit());
        dialogue.Finish();
    }
}

// A server that says its last words without a line end and hangs up: as
// before, the words are its reply to a single-line command; a multi-line
// reply cannot be complete.
TEST_F(Pop3PiecesTest, ReplyCutShortByAHangUp)
{
    struct SCase
    {
        const char* pWhy;
        // Each script ends with words lacking a line end, then a hang-up.
        CScript script;
        std::function<bool(CPop3Session&)> call;
        bool bSuccess;
        EMailFailure eFailure;
    };
    // Single-line commands take the unterminated words as their reply. The -ERR cases still fail
    // as server errors.
    const SCase arrCases[] = {
        {"QUIT answered \"+OK bye\"",
         LoggedIn({Client("QUIT \r\n"), Server("+OK bye"), CloseConnection()}),
         [](CPop3Session& s) { return s.Quit(); }, true, EMailFailure::None},
        {"STAT answered \"+OK 5 10\"",
         LoggedIn({Client("STAT \r\n"), Server("+OK 5 10"), CloseConnection()}),
         [](CPop3Session& s) { return s.Stat() && s.GetMessageCount() == 5; }, true,
         EMailFailure::None},
        {"DELE answered \"-ERR\"",
         LoggedIn({Client("DELE 1\r\n"), Server("-ERR"), CloseConnection()}),
         [](CPop3Session& s) { return s.Dele(1); }, false, EMailFailure::ServerError},
        {"LIST answered \"-ERR\"",
         LoggedIn({Client("LIST \r\n"), Server("-ERR"), CloseConnection()}),
         [](CPop3Session& s) { return s.List(); }, false, EMailFailure::ServerError},
        {"LIST answered \"+OK\"", LoggedIn({Client("LIST \r\n"), Server("+OK"), CloseConnection()}),
         [](CPop3Session& s) { return s.List(); }, false, EMailFailure::PeerClosed},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhy);
        CPop3Dialogue dialogue(test.script);
        // Login runs over complete lines; only the command under test meets the hang-up.
        ASSERT_TRUE(dialogue.Session().Login());
        EXPECT_EQ(test.call(dialogue.Session()), test.bSuccess);
        // A successful case must leave no failure recorded.
        EXPECT_EQ(dialogue.Session().GetLastFailure(), test.eFailure);
        dialogue.Finish();
    }
}

} // namespace
