// CPop3Session against the scripted server: the commands on the wire, the
// handling of STAT and TOP replies, and the hostile replies a server can
// send. Listings are tested in Pop3ListingTest, replies in pieces in
// Pop3PiecesTest.

#include "mail/pop3/Pop3Session.h"

#include "mail/decode/MailHeader.h"
#include "mail/transport/PlainStreamLayer.h"
#include "mail/transport/StopSignal.h"
#include "servers/ClosedPort.h"
#include "servers/MailServerValue.h"
#include "servers/Pop3Scripts.h"
#include "servers/ProgressStreamLayer.h"
#include "servers/ScriptedLineServer.h"
#include "servers/SessionDialogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Runs CPop3Session against scripted servers: each test lists the exact bytes the client must send
// (Client) and the replies to give (Server), runs the session's calls in order, and checks the
// result, the error text and the failure kind. CPop3Dialogue ties a server to a session; Login
// must come first, and Finish ends the run and returns the commands the server got. LoggedIn puts
// the greeting and the USER/PASS exchange in front of a test's own steps. Some tests build the
// server, connection and session by hand, or swap in a stream layer that fails writes or signals a
// blocked read.
const std::string& s_strUser = g_strTestUser;
const std::string& s_strPassword = g_strTestPassword;

using Pop3SessionTest = ::testing::Test;

// The script pins every byte: STAT, LIST and QUIT go out with a blank before CR LF, while TOP and
// DELE carry their numbers; any other byte would not match its Client step.
TEST_F(Pop3SessionTest, FullDialogueSendsTheExactCommands)
{
    // The log checked at the end starts with USER bob and PASS secret, so LoggedIn adds that
    // exchange with the test's default user and password.
    CPop3Dialogue dialogue(LoggedIn({
        Client("STAT \r\n"),
        Server("+OK 2 320\r\n"),
        Client("LIST \r\n"),
        Server("+OK 2 messages (320 octets)\r\n1 120\r\n2 200\r\n.\r\n"),
        Client("TOP 2 0\r\n"),
        Server("+OK\r\nSubject: x\r\nFrom: y\r\n\r\n.\r\n"),
        Client("DELE 1\r\n"),
        Server("+OK message 1 deleted\r\n"),
        Client("QUIT \r\n"),
        Server("+OK bye\r\n"),
    }));
    CPop3Session& session = dialogue.Session();
    ASSERT_TRUE(session.Login()) << session.GetErrorText();
    ASSERT_TRUE(session.Stat());
    EXPECT_EQ(session.GetMessageCount(), 2);
    ASSERT_TRUE(session.List());
    EXPECT_THAT(session.GetMessageSizes(), ElementsAre(120u, 200u));
    ASSERT_TRUE(session.Top(2, 0));
    // The reply text drops the +OK status line and the lone dot that ends the reply, but keeps the
    // blank line that ends the header block.
    EXPECT_EQ(session.GetReplyText(), "Subject: x\r\nFrom: y\r\n\r\n");
    ASSERT_TRUE(session.Dele(1));
    ASSERT_TRUE(session.Quit());
    // After a run where every call succeeded, the error text is empty and no failure is recorded.
    EXPECT_EQ(session.GetErrorText(), "");
    EXPECT_EQ(session.GetLastFailure(), EMailFailure::None);

    EXPECT_THAT(dialogue.Finish(),
                ElementsAre("USER bob\r\n", "PASS secret\r\n", "STAT \r\n", "LIST \r\n",
                            "TOP 2 0\r\n", "DELE 1\r\n", "QUIT \r\n"));
}

// Each row is one STAT reply and the count it must give. Stat returns true in every row, because
// success depends only on the reply not being -ERR.
TEST_F(Pop3SessionTest, StatTakesTheNumberAfterTheFirstBlankOrTab)
{
    struct SCase
    {
        const char* pWhy;
        std::string strReply;
        int nCount;
    };
    // Rows with a NUL use the s suffix so the string keeps its bytes past the NUL; a plain literal
    // would end there. Example "+OK\t7 100": the tab ends "+OK", 7 is read, and the blank before
    // 100 stops the digits, giving 7.
    const SCase arrCases[] = {
        {"the usual reply", "+OK 2 320\r\n", 2},
        {"no number leaves the count at 0", "+OK\r\n", 0},
        {"a tab separates as well", "+OK\t7 100\r\n", 7},
        {"white space before the number is skipped", "+OK   12 5\r\n", 12},
        {"no digits read as 0", "+OK abc 5\r\n", 0},
        {"a sign is no digit", "+OK -3 5\r\n", 0},
        {"digits end at the first non-digit", "+OK 42abc\r\n", 42},
        {"a count too large for an int is held at the largest", "+OK 99999999999999999999999 1\r\n",
         INT_MAX},
        {"a NUL is no digit", "+OK \0 5\r\n"s, 0},
        {"no +OK is needed", "hello 4 10\r\n", 4},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhy);
        // A fresh dialogue per row means each count starts from a new session, so the "+OK" row
        // shows the initial count is 0.
        CPop3Dialogue dialogue(LoggedIn({Client("STAT \r\n"), Server(test.strReply)}));
        ASSERT_TRUE(dialogue.Session().Login());
        EXPECT_TRUE(dialogue.Session().Stat());
        EXPECT_EQ(dialogue.Session().GetMessageCount(), test.nCount);
        dialogue.Finish();
    }
}

// The first STAT sets 5. The second reply "+OK" has no blank or tab, so the count is not written
// and stays at 5. Compare "+OK abc 5", where a blank is found and the count becomes 0.
TEST_F(Pop3SessionTest, StatWithoutABlankKeepsTheEarlierCount)
{
    CPop3Dialogue dialogue(LoggedIn(
        {Client("STAT \r\n"), Server("+OK 5 10\r\n"), Client("STAT \r\n"), Server("+OK\r\n")}));
    ASSERT_TRUE(dialogue.Session().Login());
    ASSERT_TRUE(dialogue.Session().Stat());
    ASSERT_TRUE(dialogue.Session().Stat());
    EXPECT_EQ(dialogue.Session().GetMessageCount(), 5);
    dialogue.Finish();
}

TEST_F(Pop3SessionTest, TopKeepsTheHeaderBlockAsSent)
{
    // 9 + 200000 + 2 = 200011 bytes on one line, so the session must join a single line across
    // many reads.
    const std::string strLongLine = "Subject: " + std::string(200000, 'x') + "\r\n";
    struct SCase
    {
        const char* pWhy;
        std::string strReply;
        std::string strText;
    };
    // The text is kept as sent: a doubled leading dot is not undone, and NUL bytes and bare LF
    // line ends pass through unchanged.
    const SCase arrCases[] = {
        {"a header block", "+OK\r\nSubject: x\r\nFrom: y\r\n\r\n.\r\n",
         "Subject: x\r\nFrom: y\r\n\r\n"},
        {"dot-stuffed lines keep their doubled dot", "+OK\r\n..hidden: 1\r\n\r\n.\r\n",
         "..hidden: 1\r\n\r\n"},
        {"NUL bytes stay", "+OK\r\nSubject: a\0b\r\n\r\n.\r\n"s, "Subject: a\0b\r\n\r\n"s},
        {"bare LF lines stay", "+OK\r\nSubject: x\nFrom: y\n\r\n.\r\n",
         "Subject: x\nFrom: y\n\r\n"},
        {"a line longer than many reads", "+OK\r\n" + strLongLine + "\r\n.\r\n",
         strLongLine + "\r\n"},
        {"no header at all", "+OK\r\n.\r\n", ""},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhy);
        CPop3Dialogue dialogue(LoggedIn({Client("TOP 7 0\r\n"), Server(test.strReply)}));
        ASSERT_TRUE(dialogue.Session().Login());
        EXPECT_TRUE(dialogue.Session().Top(7, 0)) << dialogue.Session().GetErrorText();
        // The check compares with == instead of EXPECT_EQ so that a failure prints only the size,
        // not a 200 KB string.
        EXPECT_TRUE(dialogue.Session().GetReplyText() == test.strText)
            << "got " << dialogue.Session().GetReplyText().size() << " bytes";
        dialogue.Finish();
    }
}

// The same replies, cut at every byte (the terminator included) and dripped
// a byte at a time: each client read ends at a cut, and the result must not
// change.
TEST_F(Pop3SessionTest, MultiLineRepliesSurviveEverySplitAndADrip)
{
    // 16 + 7 + 7 + 3 = 33 bytes, so there are cut sets for every position from 1 to 32, plus the
    // drip.
    const std::string strList = "+OK 2 messages\r\n1 120\r\n2 200\r\n.\r\n";
    // 22 bytes long, so its cuts must stay at 21 or below.
    const std::string strTop = "+OK\r\nSubject: x\r\n\r\n.\r\n";
    std::vector<std::vector<std::size_t>> arrCutSets;
    for (std::size_t i = 1; i < strList.size(); ++i)
        arrCutSets.push_back({i});
    // The empty cut set stands for the drip, where every byte arrives in its own piece.
    arrCutSets.push_back({});

    for (const auto& arrCuts : arrCutSets) {
        SCOPED_TRACE(arrCuts.empty() ? "dripped" : "cut at " + std::to_string(arrCuts[0]));
        const auto listReply =
            arrCuts.empty() ? ServerDrip(strList) : ServerSplit(strList, arrCuts);
        std::vector<std::size_t> arrTopCuts;
        for (const std::size_t nCut : arrCuts)
            arrTopCuts.push_back(std::min(nCut, strTop.size() - 1));
        const auto topReply =
            arrCuts.empty() ? ServerDrip(strTop) : ServerSplit(strTop, arrTopCuts);

        CPop3Dialogue dialogue(
            LoggedIn({Client("LIST \r\n"), listReply, Client("TOP 1 0\r\n"), topReply}));
        ASSERT_TRUE(dialogue.Session().Login());
        EXPECT_TRUE(dialogue.Session().List());
        EXPECT_THAT(dialogue.Session().GetMessageSizes(), ElementsAre(120u, 200u));
        EXPECT_TRUE(dialogue.Session().Top(1, 0));
        EXPECT_EQ(dialogue.Session().GetReplyText(), "Subject: x\r\n\r\n");
        dialogue.Finish();
    }
}

// One row per command: the script after login up to the command's reply,
// the call, and the command's own error text.
struct SCommandCase
{
    const char* pName;
    // The script ends with the command's Client step and the server's reply, in that order; the
    // failed-send test drops both.
    CScript script;
    // Runs the command on a session that is already logged in and returns what the command
    // returned.
    std::function<bool(CPop3Session&)> call;
    const char* pErrorText;
};

// The rows are built for a given reply, so the same commands serve the -ERR test with an error and
// the failed-send test with "+OK". UIDL is the only command here sent with no blank before CR LF.
std::vector<SCommandCase> CommandCases(const std::string& strError)
{
    return {
        {"STAT", LoggedIn({Client("STAT \r\n"), Server(strError)}),
         [](CPop3Session& s) { return s.Stat(); }, "STATus couldn't be retrieved!"},
        {"LIST", LoggedIn({Client("LIST \r\n"), Server(strError)}),
         [](CPop3Session& s) { return s.List(); }, "LIST failed!"},
        {"TOP", LoggedIn({Client("TOP 3 0\r\n"), Server(strError)}),
         [](CPop3Session& s) { return s.Top(3, 0); }, "TOP failed!"},
        {"DELE", LoggedIn({Client("DELE 3\r\n"), Server(strError)}),
         [](CPop3Session& s) { return s.Dele(3); }, "DELEte failed!"},
        {"QUIT", LoggedIn({Client("QUIT \r\n"), Server(strError)}),
         [](CPop3Session& s) { return s.Quit(); }, "Error while QUITting!"},
        {"UIDL", LoggedIn({Client("UIDL\r\n"), Server(strError)}),
         [](CPop3Session& s) { return s.Uidl(); }, "UIDL failed!"},
    };
}

TEST_F(Pop3SessionTest, ErrReplyInAnyCaseFailsWithTheCommandsOwnText)
{
    // The forms are used in turn as i % 4: STAT gets -ERR, LIST -err, TOP -Err, DELE -eRr, QUIT
    // -ERR and UIDL -err.
    const char* arrForms[] = {"-ERR", "-err", "-Err", "-eRr"};
    // The rows are built once with an empty reply just to count them.
    const std::size_t nCommands = CommandCases("").size();
    for (std::size_t i = 0; i < nCommands; ++i) {
        const std::string strError = std::string(arrForms[i % 4]) + " no such thing\r\n";
        // The row is copied, because the vector CommandCases returns is a temporary.
        const SCommandCase test = CommandCases(strError)[i];
        SCOPED_TRACE(std::string(test.pName) + " answered " + strError);
        CPop3Dialogue dialogue(test.script);
        ASSERT_TRUE(dialogue.Session().Login());
        EXPECT_FALSE(test.call(dialogue.Session()));
        EXPECT_EQ(dialogue.Session().GetErrorText(), test.pErrorText);
        // Every command refused with -ERR reports ServerError, whatever the spelling of -ERR.
        EXPECT_EQ(dialogue.Session().GetLastFailure(), EMailFailure::ServerError);
        dialogue.Finish();
    }
}

TEST_F(Pop3SessionTest, ErrGreetingOrLoginReplyFailsLoginWithItsText)
{
    struct SCase
    {
        CScript script;
        const char* pErrorText;
        std::vector<std::string> arrLog;
        EMailFailure failure; // a refused greeting is no refused login
    };
    // A refused greeting reports the connect text, and nothing is sent. A refused USER stops
    // before PASS. A refused PASS reports the combined text. Only the last two count as
    // LoginRefused.
    const SCase arrCases[] = {
        {{Server("-ERR too busy\r\n")},
         "Server can not be connected!",
         {},
         EMailFailure::ServerError},
        // PASS must not follow a refused USER.
        {{Server("+OK\r\n"), Client("USER bob\r\n"), Server("-err unknown\r\n")},
         "Invalid user name!",
         {"USER bob\r\n"},
         EMailFailure::LoginRefused},
        {{Server("+OK\r\n"), Client("USER bob\r\n"), Server("+OK\r\n"), Client("PASS secret\r\n"),
          Server("-ERR [AUTH] wrong\r\n")},
         "Invalid username/password combination!",
         {"USER bob\r\n", "PASS secret\r\n"},
         EMailFailure::LoginRefused},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pErrorText);
        CPop3Dialogue dialogue(test.script);
        EXPECT_FALSE(dialogue.Session().Login());
        EXPECT_EQ(dialogue.Session().GetErrorText(), test.pErrorText);
        EXPECT_EQ(dialogue.Session().GetLastFailure(), test.failure);
        // Finish shows which commands reached the server before the refusal.
        EXPECT_THAT(dialogue.Finish(), ElementsAreArray(test.arrLog));
    }
}

TEST_F(Pop3SessionTest, AnyReplyWithoutErrIsSuccess)
{
    // Only a reply that starts with -ERR, in any case, counts as a refusal: "-ER" is too short,
    // "+OK -ERR" has -ERR later in the line, and an empty line is accepted too.
    for (const char* pReply :
         {"hello there\r\n", "* OK\r\n", "-ER\r\n", "+OK -ERR\r\n", "ERR\r\n", "\r\n"}) {
        SCOPED_TRACE(pReply);
        // LoggedIn is not used here because the greeting and the login replies are themselves the
        // cases; each row gives all three the same reply.
        CPop3Dialogue dialogue({Server(pReply), Client("USER bob\r\n"), Server(pReply),
                                Client("PASS secret\r\n"), Server(pReply)});
        EXPECT_TRUE(dialogue.Session().Login()) << dialogue.Session().GetErrorText();
        dialogue.Finish();
    }
}

// Fails every write once switched on, as a broken connection does.
class CFailingWriteLayer : public CPlainStreamLayer
{
public:
    // Holds a reference to the test's flag, so when the test sets it after login, the next write
    // fails.
    explicit CFailingWriteLayer(const bool& bFail)
        : m_bFail(bFail)
    {}

    // While the flag is set, every write returns -1 with errno set to EPIPE, which the session
    // sees as a dropped connection. Otherwise the write goes to the plain layer.
    ssize_t Write(int hSocket, const char* pData, std::size_t nLength, int nFlags,
                  int& nWaitEvent) override
    {
        if (m_bFail) {
            errno = EPIPE;
            return -1;
        }
        return CPlainStreamLayer::Write(hSocket, pData, nLength, nFlags, nWaitEvent);
    }

private:
    const bool& m_bFail;
};

TEST_F(Pop3SessionTest, FailedSendReportsTheCommandsOwnText)
{
    for (const SCommandCase& test : CommandCases("+OK\r\n")) {
        SCOPED_TRACE(test.pName);
        // The script is copied from the row, so the row's own script stays as built.
        CScript script = test.script;
        script.resize(script.size() - 2); // the command never arrives
        CPop3Dialogue dialogue(script);
        bool bFail = false;
        // The layer goes in before Login, so USER and PASS pass through it while the flag is still
        // false.
        dialogue.Connection().SetStreamLayer(std::make_unique<CFailingWriteLayer>(bFail));
        ASSERT_TRUE(dialogue.Session().Login());
        // Only the command sent after login meets the failing write. It then reports
        // ConnectionLost with its own text, and the log holds only USER and PASS.
        bFail = true;
        EXPECT_FALSE(test.call(dialogue.Session()));
        EXPECT_EQ(dialogue.Session().GetErrorText(), test.pErrorText);
        EXPECT_EQ(dialogue.Session().GetLastFailure(), EMailFailure::ConnectionLost);
        EXPECT_THAT(dialogue.Finish(), ElementsAre("USER bob\r\n", "PASS secret\r\n"));
    }
}

TEST_F(Pop3SessionTest, ServerClosingInsideAMultiLineReplyFailsTheCommand)
{
    struct SCase
    {
        const char* pWhy;
        CScript script;
        std::function<bool(CPop3Session&)> call;
        const char* pErrorText;
    };
    // In every row the server hangs up before the reply ends. Bare LF line ends never match the CR
    // LF dot terminator, so that listing runs on until the close. The TOP reply stops after ".\r",
    // one byte short of its end.
    const SCase arrCases[] = {
        {"LIST cut short",
         LoggedIn({Client("LIST \r\n"), Server("+OK\r\n1 120\r\n"), CloseConnection()}),
         [](CPop3Session& s) { return s.List(); }, "LIST failed!"},
        {"LIST with bare LF line ends never terminates",
         LoggedIn({Client("LIST \r\n"), Server("+OK\n1 120\n.\n"), CloseConnection()}),
         [](CPop3Session& s) { return s.List(); }, "LIST failed!"},
        {"TOP cut inside the terminator",
         LoggedIn(
             {Client("TOP 1 0\r\n"), Server("+OK\r\nSubject: x\r\n\r\n.\r"), CloseConnection()}),
         [](CPop3Session& s) { return s.Top(1, 0); }, "TOP failed!"},
        {"STAT answered by a hang-up", LoggedIn({Client("STAT \r\n"), CloseConnection()}),
         [](CPop3Session& s) { return s.Stat(); }, "STATus couldn't be retrieved!"},
        {"QUIT answered by a hang-up", LoggedIn({Client("QUIT \r\n"), CloseConnection()}),
         [](CPop3Session& s) { return s.Quit(); }, "Error while QUITting!"},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhy);
        CPop3Dialogue dialogue(test.script);
        ASSERT_TRUE(dialogue.Session().Login());
        EXPECT_FALSE(test.call(dialogue.Session()));
        EXPECT_EQ(dialogue.Session().GetErrorText(), test.pErrorText);
        EXPECT_EQ(dialogue.Session().GetLastFailure(), EMailFailure::PeerClosed);
        // Nothing of a reply that was cut short is left in the reply text.
        EXPECT_EQ(dialogue.Session().GetReplyText(), "");
        dialogue.Finish();
    }
}

TEST_F(Pop3SessionTest, NeverEndingRepliesAreCutOffAtTheirBound)
{
    std::string strListLines;
    // Each line "i 4096" plus CR LF takes 8, 9, 10 or 11 bytes, so the 1000 lines come to 72 + 810
    // + 9000 + 11 = 9893 bytes in each round.
    for (int i = 1; i <= 1000; ++i)
        strListLines += std::to_string(i) + " 4096\r\n";
    // 10 + 1000 + 2 = 1012 bytes; this line repeats without end, so no blank line or terminator
    // ever comes.
    const std::string strHeaderLine = "X-Filler: " + std::string(1000, 'x') + "\r\n";
    std::string strIdLines;
    // Lines "i idi" take 7, 9, 11 or 13 bytes, so one round comes to 63 + 810 + 9900 + 13 = 10786
    // bytes.
    for (int i = 1; i <= 1000; ++i)
        strIdLines += std::to_string(i) + " id" + std::to_string(i) + "\r\n";
    struct SCase
    {
        const char* pWhy;
        CScript script;
        std::function<bool(CPop3Session&)> call;
        const char* pErrorText;
        // How many bytes the server must have sent before the session gave up. It shows the cut
        // came at the bound and not early.
        std::size_t nBound;
    };
    const SCase arrCases[] = {
        // The listing's numbers start again after 1000 lines: from there on
        // it is malformed, and it is read on only up to STAT's count and the
        // slack.
        {"LIST after STAT counted 1000 messages",
         LoggedIn({Client("STAT \r\n"), Server("+OK 1000 0\r\n"), Client("LIST \r\n"),
                   ServerEndless("+OK\r\n", strListLines)}),
         [](CPop3Session& s) { return s.Stat() && s.List(); }, "LIST failed!", strListLines.size()},
        {"TOP", LoggedIn({Client("TOP 1 0\r\n"), ServerEndless("+OK\r\n", strHeaderLine)}),
         [](CPop3Session& s) { return s.Top(1, 0); }, "TOP failed!", CPop3Session::TOP_REPLY_LIMIT},
        {"UIDL after STAT counted 1000 messages",
         LoggedIn({Client("STAT \r\n"), Server("+OK 1000 0\r\n"), Client("UIDL\r\n"),
                   ServerEndless("+OK\r\n", strIdLines)}),
         [](CPop3Session& s) { return s.Stat() && s.Uidl(); }, "UIDL failed!", strIdLines.size()},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhy);
        CPop3Dialogue dialogue(test.script);
        ASSERT_TRUE(dialogue.Session().Login());
        EXPECT_FALSE(test.call(dialogue.Session()));
        EXPECT_EQ(dialogue.Session().GetErrorText(), test.pErrorText);
        EXPECT_EQ(dialogue.Session().GetLastFailure(), EMailFailure::ReplyTooLong);
        // At least one full round of listing lines, or TOP_REPLY_LIMIT bytes of header, went out
        // before the session stopped reading.
        EXPECT_GE(dialogue.ScriptServer().BytesSent(), test.nBound);
        // Nothing of the cut-off reply is kept.
        EXPECT_LT(dialogue.Session().GetHeldBytes(), 4096u);
        dialogue.Finish();
    }
}

TEST_F(Pop3SessionTest, UserOrPasswordWithLineBreakOrNulIsRefusedUnsent)
{
    struct SCase
    {
        const char* pWhy;
        std::string strUser;
        std::string strPassword;
        const char* pErrorText;
        std::vector<std::string> arrLog;
    };
    // A bad user name is refused before anything is sent. A bad password is refused after USER was
    // sent and accepted, but before PASS is sent. Both report Refused.
    const SCase arrCases[] = {
        {"CR LF in the user name would smuggle in a command",
         "bob\r\nDELE 1",
         s_strPassword,
         "Invalid user name!",
         {}},
        {"LF alone in the user name", "bob\nDELE 1", s_strPassword, "Invalid user name!", {}},
        {"NUL in the user name", "bob\0evil"s, s_strPassword, "Invalid user name!", {}},
        {"CR LF in the password",
         s_strUser,
         "secret\r\nDELE 1",
         "Invalid username/password combination!",
         {"USER bob\r\n"}},
        {"CR alone in the password",
         s_strUser,
         "sec\rret",
         "Invalid username/password combination!",
         {"USER bob\r\n"}},
        {"NUL in the password",
         s_strUser,
         "sec\0ret"s,
         "Invalid username/password combination!",
         {"USER bob\r\n"}},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhy);
        // A refused USER ends the dialogue after the greeting.
        CScript script = {Server("+OK\r\n")};
        // The server is scripted for USER only in the rows that expect it in the log. Any command
        // it was not scripted for would not match.
        if (!test.arrLog.empty())
            script = {Server("+OK\r\n"), Client("USER bob\r\n"), Server("+OK\r\n")};
        // This constructor form takes the address, user and password, in place of the test
        // defaults.
        CPop3Dialogue dialogue(script, "127.0.0.1", test.strUser, test.strPassword);
        EXPECT_FALSE(dialogue.Session().Login());
        EXPECT_EQ(dialogue.Session().GetErrorText(), test.pErrorText);
        EXPECT_EQ(dialogue.Session().GetLastFailure(), EMailFailure::Refused);
        const std::vector<std::string> arrLog = dialogue.Finish();
        EXPECT_THAT(arrLog, ElementsAreArray(test.arrLog));
    }
}

// A damaged security setting reaches the session as a value it does not
// know; any guess could send USER and PASS in the clear.
TEST_F(Pop3SessionTest, SecurityOutsideTheKnownValuesIsRefusedWithoutConnecting)
{
    CScriptedLineServer server({Server("+OK POP3 ready\r\n")});
    ASSERT_TRUE(server.IsListening());
    // The values are Unknown, a number past the named values, and INT_MAX, each cast to
    // EMailSecurity.
    for (const int nValue : {static_cast<int>(EMailSecurity::Unknown), 3, INT_MAX}) {
        SCOPED_TRACE(nValue);
        CMailConnection connection(
            MailServerAt("127.0.0.1", server.Port(), static_cast<EMailSecurity>(nValue)));
        // The time-out is in milliseconds, as the 1000 ms check in the greeting time-out test
        // bears out.
        connection.SetTimeout(10000);
        CPop3Session session(connection);
        EXPECT_FALSE(session.Login());
        EXPECT_EQ(session.GetErrorText(), "Server can not be connected!");
        // Each value fails as Refused with the connect text, and no socket is opened.
        EXPECT_EQ(session.GetLastFailure(), EMailFailure::Refused);
    }
    // A connection would have been accepted before the greeting was read.
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_THAT(server.CommandLog(), IsEmpty());
}

TEST_F(Pop3SessionTest, CommandsMustFitTheCommandBuffer)
{
    // "USER " + name + CR LF + NUL must fit 512 bytes: a 504-byte name does,
    // a 505-byte one does not and is refused before anything is sent.
    const std::string strFits(504, 'u');
    const std::string strTooLong(505, 'u');

    {
        // "PASS " is also five bytes, so a 504-byte password fits the same 512 bytes.
        CPop3Dialogue dialogue({Server("+OK\r\n"), Client("USER " + strFits + "\r\n"),
                                Server("+OK\r\n"), Client("PASS " + strFits + "\r\n"),
                                Server("+OK\r\n")},
                               "127.0.0.1", strFits, strFits);
        EXPECT_TRUE(dialogue.Session().Login()) << dialogue.Session().GetErrorText();
        dialogue.Finish();
    }
    {
        // The script ends at the greeting, and the empty log shows that USER never went out.
        CPop3Dialogue dialogue({Server("+OK\r\n")}, "127.0.0.1", strTooLong, s_strPassword);
        EXPECT_FALSE(dialogue.Session().Login());
        EXPECT_EQ(dialogue.Session().GetErrorText(), "Invalid user name!");
        EXPECT_EQ(dialogue.Session().GetLastFailure(), EMailFailure::Refused);
        EXPECT_THAT(dialogue.Finish(), IsEmpty());
    }
    {
        CPop3Dialogue dialogue({Server("+OK\r\n"), Client("USER bob\r\n"), Server("+OK\r\n")},
                               "127.0.0.1", s_strUser, strTooLong);
        EXPECT_FALSE(dialogue.Session().Login());
        EXPECT_EQ(dialogue.Session().GetErrorText(), "Invalid username/password combination!");
        EXPECT_THAT(dialogue.Finish(), ElementsAre("USER bob\r\n"));
    }
}

TEST_F(Pop3SessionTest, UnreachableServerFailsLogin)
{
    CClosedPort closed;
    ASSERT_NE(closed.Port(), 0u);
    struct SCase
    {
        const char* pWhy;
        int nPort;
    };
    // A port nobody listens on, a port below 0 and a port past 65535 all fail Login with the same
    // connect text.
    const SCase arrCases[] = {
        {"nobody listens", static_cast<int>(closed.Port())},
        {"a negative port", -1},
        {"a port beyond 65535", 70000},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhy);
        SMailServer value = MailServerAt("127.0.0.1", 0);
        // The port is set after MailServerAt, so the out-of-range values reach the server value as
        // they stand.
        value.port = test.nPort;
        CMailConnection connection(std::move(value));
        connection.SetTimeout(10000);
        CPop3Session session(connection);
        EXPECT_FALSE(session.Login());
        EXPECT_EQ(session.GetErrorText(), "Server can not be connected!");
    }
}

TEST_F(Pop3SessionTest, SilentServerTimesOutTheGreeting)
{
    // Stall keeps the server from ever sending the greeting, so the session waits the full
    // time-out.
    CScriptedLineServer server({Stall()});
    CMailConnection connection(MailServerAt("127.0.0.1", server.Port()));
    connection.SetTimeout(1000);
    CPop3Session session(connection);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(session.Login());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(session.GetErrorText(), "Server can not be connected!");
    EXPECT_EQ(session.GetLastFailure(), EMailFailure::TimedOut);
    // The lower bound shows the wait lasted the whole 1000 ms time-out. The upper bound shows it
    // did not hang.
    EXPECT_GE(elapsed, 1000ms);
    EXPECT_LT(elapsed, 10s);
}

// Counts down a latch when a read is about to wait.
class CWaitSignalLayer : public CPlainStreamLayer
{
public:
    explicit CWaitSignalLayer(std::latch& latch)
        : m_latch(latch)
    {}

    // Only the first read that would block releases the latch, and only once the test has armed
    // it. errno is saved around count_down, so the caller still sees EAGAIN or EWOULDBLOCK.
    ssize_t Read(int hSocket, char* pData, std::size_t nLength, int nFlags,
                 int& nWaitEvent) override
    {
        const ssize_t nRead = CPlainStreamLayer::Read(hSocket, pData, nLength, nFlags, nWaitEvent);
        if (nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && m_bArmed && !m_bSignalled) {
            const int nSaved = errno;
            m_bSignalled = true;
            m_latch.count_down();
            errno = nSaved;
        }
        return nRead;
    }

    // Left false during login, so reads that block while logging in do not release the latch
    // early.
    bool m_bArmed = false;

private:
    std::latch& m_latch;
    bool m_bSignalled = false;
};

TEST_F(Pop3SessionTest, StopEndsAPendingCommandWithItsText)
{
    // The server sends the status line and one listing line, then stalls. The listing never ends,
    // so LIST waits until the stop.
    CScriptedLineServer server(
        LoggedIn({Client("LIST \r\n"), Server("+OK\r\n1 120\r\n"), Stall()}));
    std::latch waiting(1);
    CStopSignal stop;
    auto outcome = std::async(std::launch::async, [&] {
        // The scope is made inside the worker thread and lasts the whole life of the session
        // there.
        const CThreadStopScope stopScope(stop);
        CMailConnection connection(MailServerAt("127.0.0.1", server.Port()));
        auto pLayer = std::make_unique<CWaitSignalLayer>(waiting);
        CWaitSignalLayer* pSignal = pLayer.get();
        connection.SetStreamLayer(std::move(pLayer));
        CPop3Session session(connection);
        const bool bLogin = session.Login();
        if (!bLogin) {
            // If login fails, the latch is still released, so the main thread's wait does not
            // hang.
            waiting.count_down();
            return std::make_tuple(false, false, session.GetErrorText(), session.GetLastFailure());
        }
        // Armed only after login, so the latch marks the point where LIST has started waiting.
        pSignal->m_bArmed = true;
        const bool bList = session.List();
        return std::make_tuple(bLogin, bList, session.GetErrorText(), session.GetLastFailure());
    });
    waiting.wait();
    // The stop is raised only after the worker is known to be blocked in LIST, so it ends a wait
    // that is in progress.
    stop.Raise();
    const bool bEnded = outcome.wait_for(20s) == std::future_status::ready;
    EXPECT_TRUE(bEnded) << "the stop did not end the pending LIST";
    if (!bEnded)
        server.Stop();
    const auto [bLogin, bList, strError, eFailure] = outcome.get();
    EXPECT_TRUE(bLogin);
    EXPECT_FALSE(bList);
    EXPECT_EQ(strError, "LIST failed!");
    EXPECT_EQ(eFailure, EMailFailure::Stopped);
}

TEST_F(Pop3SessionTest, DeadlineEndsAReplyThatTricklesInsideEveryTimeOut)
{
    // One more listing line every 300 ms: no single wait of the 1 s time-out
    // ever runs out, and the listing never ends.
    CScriptedLineServer server(
        LoggedIn({Client("LIST \r\n"), ServerTrickle("+OK\r\n", "1 1\r\n", 300ms)}));
    auto outcome = std::async(std::launch::async, [&] {
        CMailConnection connection(MailServerAt("127.0.0.1", server.Port()));
        connection.SetTimeout(1000);
        // The deadline is a fixed point 2 s ahead. Trickled lines keep resetting the 1 s wait but
        // never push this point back.
        connection.SetDeadline(std::chrono::steady_clock::now() + 2s);
        CPop3Session session(connection);
        const bool bLogin = session.Login();
        const bool bList = bLogin && session.List();
        return std::make_tuple(bLogin, bList, session.GetErrorText(), session.GetLastFailure());
    });
    const bool bEnded = outcome.wait_for(20s) == std::future_status::ready;
    EXPECT_TRUE(bEnded) << "the deadline did not end the LIST";
    if (!bEnded)
        server.Stop();
    const auto [bLogin, bList, strError, eFailure] = outcome.get();
    EXPECT_TRUE(bLogin);
    EXPECT_FALSE(bList);
    EXPECT_EQ(strError, "LIST failed!");
    // The deadline ending the LIST is reported as TimedOut, the same kind as a single wait that
    // runs out.
    EXPECT_EQ(eFailure, EMailFailure::TimedOut);
}

TEST_F(Pop3SessionTest, LogsInOverIPv6AndByName)
{
    for (const char* pAddress : {"::1", "localhost"}) {
        SCOPED_TRACE(pAddress);
        const std::string strListen = std::string(pAddress) == "::1" ? "::1" : "127.0.0.1";
        CScriptedLineServer server(LoggedIn({Client("STAT \r\n"), Server("+OK 3 300\r\n")}),
                                   strListen);
        ASSERT_TRUE(server.IsListening());
        {
            // The inner block ends the session and connection before the test waits for the server
            // to finish.
            CMailConnection connection(MailServerAt(pAddress, server.Port()));
            connection.SetTimeout(10000);
            CPop3Session session(connection);
            ASSERT_TRUE(session.Login()) << session.GetErrorText();
            ASSERT_TRUE(session.Stat());
            EXPECT_EQ(session.GetMessageCount(), 3);
        }
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.CommandLog(),
                    ElementsAre("USER bob\r\n", "PASS secret\r\n", "STAT \r\n"));
    }
}

TEST_F(Pop3SessionTest, ParseHeadersNeedsASuccessfulTop)
{
    CPop3Dialogue dialogue(
        LoggedIn({Client("TOP 1 0\r\n"), Server("-ERR no such message\r\n"), Client("TOP 2 0\r\n"),
                  Server("+OK\r\nSubject: hello\r\nFrom: ann@example.org\r\n\r\n.\r\n")}));
    CPop3Session& session = dialogue.Session();
    ASSERT_TRUE(session.Login());
    CMailHeader header;
    // Before any TOP has run, there is no header to parse.
    EXPECT_FALSE(session.ParseHeaders(header));
    EXPECT_FALSE(session.Top(1, 0));
    // A TOP that was refused leaves nothing to parse either.
    EXPECT_FALSE(session.ParseHeaders(header));
    ASSERT_TRUE(session.Top(2, 0));
    ASSERT_TRUE(session.ParseHeaders(header));
    std::string strSubject;
    // The lower-case name finds the "Subject:" field as sent.
    EXPECT_TRUE(header.GetField("subject", strSubject));
    // The header keeps the blank after the colon.
    EXPECT_EQ(strSubject, " hello");
    dialogue.Finish();
}

} // namespace
