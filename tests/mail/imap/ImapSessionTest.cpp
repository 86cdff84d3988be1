// CImapSession against the scripted server: the commands on the wire, the
// forms of the login arguments, a tagged NO or BAD at every step, the
// responses a server may send at any time, literals in pieces and beyond
// their bound, STARTTLS that never falls back, and IDLE.

#include "mail/imap/ImapSession.h"

#include "mail/imap/ImapUidSet.h"
#include "mail/transport/MailConnection.h"
#include "mail/transport/StopSignal.h"
#include "servers/ImapScripts.h"
#include "servers/MailServerValue.h"
#include "servers/SessionDialogue.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using EIdleEvent = CImapSession::EIdleEvent;

// Wraps bytes as an IMAP literal. The marker holds the byte count, not a character count, then CR
// LF and the bytes follow, so Literal("abc") gives "{3}\r\nabc".
std::string Literal(const std::string& strBytes)
{
    return "{" + std::to_string(strBytes.size()) + "}\r\n" + strBytes;
}

// The section as the server names it in FETCH responses. The session asks with BODY.PEEK[...], but
// the responses say BODY[...], as in the first test's a4 exchange.
const std::string s_strSection = "BODY[HEADER.FIELDS (FROM SUBJECT)]";
// Forty-five bytes long, so Literal makes the marker "{45}". LiteralsInPiecesArriveWhole places
// its cuts around that marker.
const std::string s_strHeader5 = "From: Ann <ann@example.org>\r\nSubject: one\r\n\r\n";
// Fields in the other order and an encoded word left as it is. The tests expect the session to
// hand on header bytes unchanged, with no decoding or reordering.
const std::string s_strHeader9 = "Subject: =?utf-8?B?5L2g5aW9?=\r\nFrom: ben@example.org\r\n\r\n";

// Collects what FetchHeaders hands on.
std::map<std::uint32_t, std::string>
FetchAll(CImapSession& session, const std::vector<std::uint32_t>& arrUids, bool& bFetched)
{
    // Keyed by UID, so the result ignores the order in which headers arrive. A second delivery for
    // one UID is flagged by the EXPECT inside the callback before it overwrites the first.
    std::map<std::uint32_t, std::string> mapHeaders;
    // bFetched carries the command's result apart from the map, so a failure after some headers
    // were delivered is not mistaken for a success.
    bFetched = session.FetchHeaders(arrUids, [&](std::uint32_t nUid, std::string_view strHeader) {
        EXPECT_FALSE(mapHeaders.contains(nUid)) << "handed on twice: " << nUid;
        mapHeaders[nUid] = std::string(strHeader);
    });
    return mapHeaders;
}

using ImapSessionTest = ::testing::Test;

TEST_F(ImapSessionTest, FullDialogueSendsTheExactCommands)
{
    // ImapExamined supplies the greeting, a1 LOGIN and a2 EXAMINE, as the log checked in the
    // Delete test shows, so the commands scripted here start at tag a3. The two listing responses
    // give UID and RFC822.SIZE in opposite orders, and the second header response puts UID after
    // the literal.
    CImapDialogue dialogue(ImapExamined({
        Client("a3 UID FETCH 1:* (UID RFC822.SIZE)\r\n"),
        Server("* 1 FETCH (UID 5 RFC822.SIZE 120)\r\n* 2 FETCH (RFC822.SIZE 200 UID 9)\r\n"
               "a3 OK Fetch completed.\r\n"),
        Client("a4 UID FETCH 5,9 (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n"),
        Server("* 1 FETCH (UID 5 " + s_strSection + " " + Literal(s_strHeader5) +
               ")\r\n* 2 FETCH (" + s_strSection + " " + Literal(s_strHeader9) +
               " UID 9)\r\na4 OK done\r\n"),
        Client("a5 SELECT INBOX\r\n"),
        Server(ImapOpenReply("a5", 2, 7, true)),
        Client("a6 UID STORE 9 +FLAGS.SILENT (\\Deleted)\r\n"),
        Server("a6 OK Store completed.\r\n"),
        Client("a7 UID EXPUNGE 9\r\n"),
        Server("* 2 EXPUNGE\r\na7 OK Expunge completed.\r\n"),
        Client("a8 LOGOUT\r\n"),
        Server("* BYE Logging out\r\na8 OK Logout completed.\r\n"),
    }));
    CImapSession& session = dialogue.Session();
    ASSERT_TRUE(session.Login()) << session.GetErrorText();
    // True because the capabilities of ImapExamined's default script include IDLE. The last test
    // passes a list without IDLE and gets false.
    EXPECT_TRUE(session.CanIdle());
    ASSERT_TRUE(session.Examine()) << session.GetErrorText();
    EXPECT_EQ(session.GetUidValidity(), 7u);
    EXPECT_EQ(session.GetUidNext(), 3u);
    EXPECT_EQ(session.GetMessageCount(), 2u);
    // The listing must pair UID and size within each response, not by position in it, to get 5
    // with 120 and 9 with 200.
    ASSERT_TRUE(session.ListMessages()) << session.GetErrorText();
    ASSERT_EQ(session.GetMessages().size(), 2u);
    EXPECT_EQ(session.GetMessages()[0].nUid, 5u);
    EXPECT_EQ(session.GetMessages()[0].nSize, 120u);
    EXPECT_EQ(session.GetMessages()[1].nUid, 9u);
    EXPECT_EQ(session.GetMessages()[1].nSize, 200u);
    bool bFetched = false;
    // The UIDs are given unsorted and with 9 twice. The scripted a4 line expects "5,9", so the
    // session sorts the UIDs and drops duplicates before it builds the set, and each header
    // arrives once.
    const auto mapHeaders = FetchAll(session, {9, 5, 9}, bFetched);
    ASSERT_TRUE(bFetched) << session.GetErrorText();
    EXPECT_EQ(mapHeaders,
              (std::map<std::uint32_t, std::string>{{5, s_strHeader5}, {9, s_strHeader9}}));
    // EXAMINE opened the mailbox read-only, so Delete first sends SELECT. It then marks the
    // message with UID STORE and removes only UID 9 with UID EXPUNGE, as the a5 to a7 lines
    // require.
    ASSERT_TRUE(session.Delete({9})) << session.GetErrorText();
    // The untagged "* 2 EXPUNGE" lowers the count from 2 to 1.
    EXPECT_EQ(session.GetMessageCount(), 1u);
    ASSERT_TRUE(session.Logout()) << session.GetErrorText();
    // A successful run leaves no failure code and no error text behind.
    EXPECT_EQ(session.GetLastFailure(), EMailFailure::None);
    EXPECT_EQ(session.GetErrorText(), "");
    // Finish ends the dialogue with the scripted server. Other tests check the list of client
    // lines it returns.
    dialogue.Finish();
}

// The user name and password go as quoted strings only when they need no
// escape, else as literals; a server that forbids LOGIN gets AUTHENTICATE
// PLAIN; what cannot go at all is refused unsent.
TEST_F(ImapSessionTest, LoginArgumentsGoQuotedAsLiteralsOrByAuthenticatePlain)
{
    // One login attempt per case: the capabilities in the greeting, the credentials, the exchange
    // after the greeting, and the failure Login should report.
    struct SCase
    {
        const char* pWhat;
        std::string strCapabilities;
        std::string strUser;
        std::string strPassword;
        CImapScript steps; // after the greeting
        EMailFailure eFailure;
    };
    // The CAPABILITY response code in this OK spares the client a separate CAPABILITY command. The
    // first case's plain OK shows the other path, where a2 CAPABILITY follows the login.
    const std::string strOk = "a1 OK [CAPABILITY IMAP4rev1] Logged in\r\n";
    // Literal sizes count bytes: se"c\ret is 8 bytes, the user name "b" plus two 8-bit bytes is 3,
    // and a"b is 3. After a literal, the rest of the command continues on the same line as the
    // literal's bytes. With LITERAL+ the marker gains a plus, and the bytes follow without waiting
    // for a "+" continuation.
    const SCase arrCases[] = {
        {"quoted, capabilities asked again after the login",
         "IMAP4rev1",
         "bob",
         "pass word",
         {Client("a1 LOGIN \"bob\" \"pass word\"\r\n"), Server("a1 OK Logged in\r\n"),
          Client("a2 CAPABILITY\r\n"), Server("* CAPABILITY IMAP4rev1 IDLE\r\na2 OK\r\n")},
         EMailFailure::None},
        {"a password with a quote and a backslash goes as a literal",
         "IMAP4rev1",
         "bob",
         "se\"c\\ret",
         {Client("a1 LOGIN \"bob\" {8}\r\n"), Server("+ Ready for literal data\r\n"),
          Client("se\"c\\ret\r\n"), Server(strOk)},
         EMailFailure::None},
        {"an 8-bit user name goes as a literal",
         "IMAP4rev1",
         "b\xC3\xB6",
         "secret",
         {Client("a1 LOGIN {3}\r\n"), Server("+\r\n"), Client("b\xC3\xB6 \"secret\"\r\n"),
          Server(strOk)},
         EMailFailure::None},
        {"LITERAL+: the literal goes without waiting",
         "IMAP4rev1 LITERAL+",
         "bob",
         "a\"b",
         {Client("a1 LOGIN \"bob\" {3+}\r\n"), Client("a\"b\r\n"), Server(strOk)},
         EMailFailure::None},
        {"a literal the server refuses: the password never goes",
         "IMAP4rev1",
         "bob",
         "a\"b",
         {Client("a1 LOGIN \"bob\" {3}\r\n"), Server("a1 NO no literals here\r\n")},
         EMailFailure::LoginRefused},
        {"LOGINDISABLED with SASL-IR",
         "IMAP4rev1 LOGINDISABLED AUTH=PLAIN SASL-IR",
         "bob",
         "secret",
         {Client("a1 AUTHENTICATE PLAIN AGJvYgBzZWNyZXQ=\r\n"), Server(strOk)},
         EMailFailure::None},
        {"LOGINDISABLED without SASL-IR",
         "IMAP4rev1 LOGINDISABLED AUTH=PLAIN",
         "bob",
         "secret",
         {Client("a1 AUTHENTICATE PLAIN\r\n"), Server("+ \r\n"), Client("AGJvYgBzZWNyZXQ=\r\n"),
          Server(strOk)},
         EMailFailure::None},
        {"LOGINDISABLED and no PLAIN: nothing goes",
         "IMAP4rev1 LOGINDISABLED AUTH=GSSAPI",
         "bob",
         "secret",
         {},
         EMailFailure::Refused},
        {"a NUL in the password: nothing goes",
         "IMAP4rev1",
         "bob",
         "sec\0ret"s,
         {},
         EMailFailure::Refused},
        {"a password too long: nothing goes",
         "IMAP4rev1",
         "bob",
         std::string(CImapSession::ARGUMENT_LIMIT + 1, 'p'),
         {},
         EMailFailure::Refused},
        {"wrong password",
         "IMAP4rev1",
         "bob",
         "wrong",
         {Client("a1 LOGIN \"bob\" \"wrong\"\r\n"),
          Server("a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n")},
         EMailFailure::LoginRefused},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhat);
        // Each case starts from a greeting with its own capabilities. These decide between quoted
        // strings, literals, LITERAL+ and AUTHENTICATE PLAIN.
        CImapScript script = {ImapGreeting(test.strCapabilities)};
        script.insert(script.end(), test.steps.begin(), test.steps.end());
        // The host, user name and password this case logs in with.
        CImapDialogue dialogue(script, "127.0.0.1", test.strUser, test.strPassword);
        CImapSession& session = dialogue.Session();
        // Login must succeed exactly when no failure is expected.
        EXPECT_EQ(session.Login(), test.eFailure == EMailFailure::None) << session.GetErrorText();
        EXPECT_EQ(session.GetLastFailure(), test.eFailure);
        if (test.eFailure != EMailFailure::None) {
            // Every refusal gives the same text, whether the server refused or the session refused
            // on its own. Only GetLastFailure tells LoginRefused from Refused.
            EXPECT_EQ(session.GetErrorText(), "Invalid username/password combination!");
        }
        // Finish returns the lines the client sent, and they must equal the case's Client steps.
        // So the cases with empty steps prove nothing went out after the greeting, and the
        // refused-literal case proves the password bytes were never sent.
        EXPECT_EQ(dialogue.Finish(), ClientLines(test.steps));
    }
}

// Every step answered with a tagged NO and with a tagged BAD fails with its
// own text, and the session stays in step: LOGOUT after it still works.
TEST_F(ImapSessionTest, ATaggedNoOrBadFailsEachStepWithItsOwnTextAndKeepsTheSessionInStep)
{
    using CAction = std::function<bool(CImapSession&)>;
    struct SCase
    {
        const char* pWhat;
        // Built from the status, so one case runs once answered with NO and once with BAD.
        std::function<CImapScript(const std::string& strStatus)> script; // up to the refusal
        CAction action;
        const char* pText;
        // The tag LOGOUT must carry afterwards. It is one past the refused command, so a refused
        // command still uses up its tag.
        std::string strLogoutTag;
    };
    // Login then Examine, short-circuited, so each later step runs only after the earlier ones
    // succeeded.
    const auto examined = [](CImapSession& session) {
        return session.Login() && session.Examine();
    };
    const SCase arrCases[] = {
        {"CAPABILITY",
         [](const std::string& strStatus) {
             // This greeting carries no capability code, so the client's first command is
             // CAPABILITY, and refusing it fails Login.
             return CImapScript{Server("* OK ready\r\n"), Client("a1 CAPABILITY\r\n"),
                                Server("a1 " + strStatus + " not now\r\n")};
         },
         [](CImapSession& session) { return session.Login(); }, "CAPABILITY failed!", "a2"},
        {"LOGIN",
         [](const std::string& strStatus) {
             return CImapScript{ImapGreeting(), Client("a1 LOGIN \"bob\" \"secret\"\r\n"),
                                Server("a1 " + strStatus + " no\r\n")};
         },
         [](CImapSession& session) { return session.Login(); },
         "Invalid username/password combination!", "a2"},
        {"EXAMINE",
         [](const std::string& strStatus) {
             return CImapScript{ImapGreeting(), Client("a1 LOGIN \"bob\" \"secret\"\r\n"),
                                Server("a1 OK [CAPABILITY IMAP4rev1] in\r\n"),
                                Client("a2 EXAMINE INBOX\r\n"),
                                Server("a2 " + strStatus + " Mailbox doesn't exist\r\n")};
         },
         examined, "INBOX couldn't be opened!", "a3"},
        {"the listing",
         [](const std::string& strStatus) {
             // One listing entry arrives before the refusal, and the action still fails.
             return ImapExamined(
                 {Client("a3 UID FETCH 1:* (UID RFC822.SIZE)\r\n"),
                  Server("* 1 FETCH (UID 5 RFC822.SIZE 1)\r\na3 " + strStatus + " no\r\n")});
         },
         [&](CImapSession& session) { return examined(session) && session.ListMessages(); },
         "Message list couldn't be retrieved!", "a4"},
        {"the headers",
         [](const std::string& strStatus) {
             return ImapExamined(
                 {Client("a3 UID FETCH 5 (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n"),
                  Server("a3 " + strStatus + " no\r\n")});
         },
         [&](CImapSession& session) {
             return examined(session) &&
                    session.FetchHeaders({5}, [](std::uint32_t, std::string_view) {});
         },
         "Message headers couldn't be retrieved!", "a4"},
        {"SELECT before deleting",
         [](const std::string& strStatus) {
             // Delete's SELECT is refused before anything has been marked.
             return ImapExamined(
                 {Client("a3 SELECT INBOX\r\n"), Server("a3 " + strStatus + " no\r\n")});
         },
         [&](CImapSession& session) { return examined(session) && session.Delete({5}); },
         "Messages couldn't be deleted!", "a4"},
        {"STORE",
         [](const std::string& strStatus) {
             return ImapExamined({Client("a3 SELECT INBOX\r\n"),
                                  Server(ImapOpenReply("a3", 2, 7, true)),
                                  Client("a4 UID STORE 5 +FLAGS.SILENT (\\Deleted)\r\n"),
                                  Server("a4 " + strStatus + " no\r\n")});
         },
         [&](CImapSession& session) { return examined(session) && session.Delete({5}); },
         "Messages couldn't be deleted!", "a5"},
        {"UID EXPUNGE",
         [](const std::string& strStatus) {
             return ImapExamined(
                 {Client("a3 SELECT INBOX\r\n"), Server(ImapOpenReply("a3", 2, 7, true)),
                  Client("a4 UID STORE 5 +FLAGS.SILENT (\\Deleted)\r\n"), Server("a4 OK\r\n"),
                  Client("a5 UID EXPUNGE 5\r\n"), Server("a5 " + strStatus + " no\r\n")});
         },
         [&](CImapSession& session) { return examined(session) && session.Delete({5}); },
         "Messages couldn't be deleted!", "a6"},
        {"IDLE",
         [](const std::string& strStatus) {
             return ImapExamined({Client("a3 IDLE\r\n"), Server("a3 " + strStatus + " no\r\n")});
         },
         [&](CImapSession& session) { return examined(session) && session.StartIdle(); },
         "IDLE failed!", "a4"},
        {"LOGOUT itself",
         [](const std::string& strStatus) {
             return ImapExamined({Client("a3 LOGOUT\r\n"), Server("a3 " + strStatus + " no\r\n")});
         },
         [&](CImapSession& session) { return examined(session) && session.Logout(); },
         "Error while logging out!", "a4"},
    };
    for (const SCase& test : arrCases) {
        // Each case runs twice, answered first with NO and then with BAD.
        for (const std::string strStatus : {"NO", "BAD"}) {
            SCOPED_TRACE(std::string(test.pWhat) + " answered " + strStatus);
            CImapScript script = test.script(strStatus);
            // The LOGOUT appended here must go out with the next tag and be answered normally.
            // This shows the refusal left both the tag counter and the stream in step.
            script.push_back(Client(test.strLogoutTag + " LOGOUT\r\n"));
            script.push_back(Server("* BYE\r\n" + test.strLogoutTag + " OK\r\n"));
            CImapDialogue dialogue(script);
            CImapSession& session = dialogue.Session();
            EXPECT_FALSE(test.action(session));
            EXPECT_EQ(session.GetErrorText(), test.pText);
            // NO to LOGIN refuses the name or password; BAD there, and NO
            // or BAD to any other step, refuses the command.
            EXPECT_EQ(session.GetLastFailure(),
                      std::string_view(test.pWhat) == "LOGIN" && strStatus == "NO"
                          ? EMailFailure::LoginRefused
                          : EMailFailure::ServerError);
            EXPECT_TRUE(session.Logout()) << "out of step after the refusal";
            dialogue.Finish();
        }
    }
}

// Untagged responses arrive at any time: counts follow EXISTS and EXPUNGE,
// FETCH responses nobody asked for are not taken as listing entries or
// headers, and other responses pass.
TEST_F(ImapSessionTest, UnsolicitedResponsesAreTakenForWhatTheyAre)
{
    // In the listing, "3 EXISTS" sets the count to 3. FETCH responses lacking UID or RFC822.SIZE
    // add no entry, and the repeated UID 5 entry adds nothing. "2 EXPUNGE" lowers the count to 2.
    // The {3} literal of three open parentheses must be read as data, and the ALERT, RECENT and
    // NAMESPACE lines pass. In the header fetch, UID 77 was not asked for, and the second UID 5
    // header and the FLAGS-only response are ignored.
    CImapDialogue dialogue(ImapExamined({
        Client("a3 UID FETCH 1:* (UID RFC822.SIZE)\r\n"),
        Server("* 3 EXISTS\r\n* 1 FETCH (FLAGS (\\Seen))\r\n* 1 FETCH (UID 5 RFC822.SIZE 120)\r\n"
               "* 2 EXPUNGE\r\n* 2 FETCH (UID 9 RFC822.SIZE 200 FLAGS ())\r\n"
               "* 2 FETCH (UID 9 FLAGS (\\Flagged))\r\n* 1 FETCH (UID 5 RFC822.SIZE 120)\r\n"
               "* OK [ALERT] System going down soon\r\n* 9 RECENT\r\n"
               "* 1 FETCH (UID 6 X {3}\r\n(((\r\n* NAMESPACE ((\"\" \"/\")) NIL NIL\r\n"
               "a3 OK done\r\n"),
        Client("a4 UID FETCH 5 (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n"),
        Server("* 4 FETCH (UID 77 " + s_strSection + " " + Literal("Subject: not asked\r\n\r\n") +
               ")\r\n* 1 FETCH (UID 5 " + s_strSection + " " + Literal(s_strHeader5) +
               ")\r\n* 1 FETCH (UID 5 " + s_strSection + " " + Literal("Subject: again\r\n\r\n") +
               ")\r\n* 1 FETCH (FLAGS (\\Seen) UID 5)\r\na4 OK\r\n"),
    }));
    CImapSession& session = dialogue.Session();
    ASSERT_TRUE(session.Login());
    ASSERT_TRUE(session.Examine());
    ASSERT_TRUE(session.ListMessages()) << session.GetErrorText();
    ASSERT_EQ(session.GetMessages().size(), 2u);
    EXPECT_EQ(session.GetMessages()[0].nUid, 5u);
    EXPECT_EQ(session.GetMessages()[1].nUid, 9u);
    EXPECT_EQ(session.GetMessages()[1].nSize, 200u);
    EXPECT_EQ(session.GetMessageCount(), 2u) << "3 EXISTS, then one EXPUNGE";
    bool bFetched = false;
    const auto mapHeaders = FetchAll(session, {5}, bFetched);
    ASSERT_TRUE(bFetched) << session.GetErrorText();
    // The first UID 5 header is kept. The later "Subject: again" is neither handed on, which
    // FetchAll would flag, nor put in its place.
    EXPECT_EQ(mapHeaders, (std::map<std::uint32_t, std::string>{{5, s_strHeader5}}));
    dialogue.Finish();
}

// Whatever a server sends that breaks the conversation fails the command
// with its own text and drops the connection: nothing later is read as the
// answer to another command, and later commands fail at once, unsent.
TEST_F(ImapSessionTest, ResponsesThatBreakTheConversationDropTheConnection)
{
    struct SCase
    {
        const char* pWhat;
        CImapScript rest; // after EXAMINE; the next command is a3 UID FETCH 1:*
        EMailFailure eFailure;
    };
    const std::string strList = "a3 UID FETCH 1:* (UID RFC822.SIZE)\r\n";
    // A BYE or the end of the stream gives PeerClosed. A response that cannot belong to this
    // command gives Malformed. The gigabyte marker gives ReplyTooLong, not TimedOut, even though
    // the server then stalls, so the size is judged from the marker alone. A line without end also
    // gives ReplyTooLong.
    const SCase arrCases[] = {
        {"BYE in the middle",
         {Client(strList), Server("* BYE shutting down\r\n"), CloseConnection()},
         EMailFailure::PeerClosed},
        {"a hang-up",
         {Client(strList), Server("* 1 FETCH (UID 5"), CloseConnection()},
         EMailFailure::PeerClosed},
        {"another command's tag",
         {Client(strList), Server("a9 OK done\r\n")},
         EMailFailure::Malformed},
        {"a continuation nobody asked for",
         {Client(strList), Server("+ more?\r\n")},
         EMailFailure::Malformed},
        {"garbage",
         {Client(strList), Server("HTTP/1.1 400 Bad Request\r\n")},
         EMailFailure::Malformed},
        {"a literal of a gigabyte",
         {Client(strList), Server("* 1 FETCH (UID 5 X {1073741824}\r\n"), Stall()},
         EMailFailure::ReplyTooLong},
        {"a line without end",
         {Client(strList), ServerEndless("* 1 FETCH (", "UID 5 ")},
         EMailFailure::ReplyTooLong},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhat);
        CImapDialogue dialogue(ImapExamined(test.rest));
        CImapSession& session = dialogue.Session();
        ASSERT_TRUE(session.Login());
        ASSERT_TRUE(session.Examine());
        EXPECT_FALSE(session.ListMessages());
        EXPECT_EQ(session.GetErrorText(), "Message list couldn't be retrieved!");
        EXPECT_EQ(session.GetLastFailure(), test.eFailure);
        // Entries read before the break, such as the partial UID 5 in the hang-up case, are not
        // kept.
        EXPECT_THAT(session.GetMessages(), IsEmpty());
        // Logout fails at once on the dropped connection, and its own text replaces the listing's.
        EXPECT_FALSE(session.Logout());
        EXPECT_EQ(session.GetErrorText(), "Error while logging out!");
        const std::vector<std::string> arrLog = dialogue.Finish();
        ASSERT_FALSE(arrLog.empty());
        // The last logged line is still the listing command, so LOGOUT was never sent.
        EXPECT_EQ(arrLog.back(), strList) << "nothing sent after the break";
    }
}

TEST_F(ImapSessionTest, GreetingsOkPreauthAndBye)
{
    {
        SCOPED_TRACE("BYE");
        // A BYE greeting fails Login with ServerError before any command is sent, as the empty log
        // shows.
        CImapDialogue dialogue({Server("* BYE too many connections\r\n")});
        EXPECT_FALSE(dialogue.Session().Login());
        EXPECT_EQ(dialogue.Session().GetErrorText(), "IMAP server can not be connected!");
        EXPECT_EQ(dialogue.Session().GetLastFailure(), EMailFailure::ServerError);
        EXPECT_THAT(dialogue.Finish(), IsEmpty());
    }
    {
        SCOPED_TRACE("PREAUTH: no login");
        // PREAUTH starts the session already logged in, with the capabilities from the greeting's
        // code. So the first command is EXAMINE, with tag a1.
        CImapDialogue dialogue({Server("* PREAUTH [CAPABILITY IMAP4rev1 IDLE] welcome\r\n"),
                                Client("a1 EXAMINE INBOX\r\n"), Server(ImapOpenReply("a1", 0, 3))});
        ASSERT_TRUE(dialogue.Session().Login()) << dialogue.Session().GetErrorText();
        ASSERT_TRUE(dialogue.Session().Examine());
        // The EXAMINE reply reports no messages, and the script has no further client line. So
        // ListMessages must succeed without sending UID FETCH.
        EXPECT_TRUE(dialogue.Session().ListMessages()) << "an empty mailbox is listed unasked";
        EXPECT_THAT(dialogue.Session().GetMessages(), IsEmpty());
        dialogue.Finish();
    }
    {
        SCOPED_TRACE("no UIDVALIDITY");
        // EXAMINE is answered with EXISTS but no UIDVALIDITY, and Examine fails as Malformed.
        // Delete compares this value further down.
        CImapDialogue dialogue({ImapGreeting(), Client("a1 LOGIN \"bob\" \"secret\"\r\n"),
                                Server("a1 OK [CAPABILITY IMAP4rev1] in\r\n"),
                                Client("a2 EXAMINE INBOX\r\n"),
                                Server("* 2 EXISTS\r\na2 OK [READ-ONLY] done\r\n")});
        ASSERT_TRUE(dialogue.Session().Login());
        EXPECT_FALSE(dialogue.Session().Examine());
        EXPECT_EQ(dialogue.Session().GetErrorText(), "INBOX couldn't be opened!");
        EXPECT_EQ(dialogue.Session().GetLastFailure(), EMailFailure::Malformed);
        dialogue.Finish();
    }
}

// Once LOGOUT has gone out, a server that ends the stream instead of
// sending its tagged OK (after BYE or without it; over TLS with or without
// close_notify, as Courier over STARTTLS does now and then) has logged us
// out: success. A server that stays silent is still a failure.
TEST_F(ImapSessionTest, TheEndOfTheStreamAfterLogoutIsALogout)
{
    // A temporary home holds a test CA and the server's certificates. SSL_CERT_FILE points the
    // client's certificate checks at that CA, so the STARTTLS cases can finish the handshake.
    CTempHome home;
    CTestCertificates certificates(home.Root());
    std::string error;
    ASSERT_TRUE(certificates.Make(error)) << error;
    setenv("SSL_CERT_FILE", certificates.Ca().c_str(), 1);
    struct SCase
    {
        const char* pWhat;
        bool bStartTls;
        CImapScript end; // the server's side after LOGOUT
        bool bLoggedOut;
    };
    const SCase arrCases[] = {
        {"BYE, then the end", false, {Server("* BYE bye\r\n"), CloseConnection()}, true},
        {"the end alone", false, {CloseConnection()}, true},
        {"a hang-up", false, {HangUp()}, true},
        {"TLS: BYE, then the end without close_notify",
         true,
         {Server("* BYE bye\r\n"), CloseWithoutNotify()},
         true},
        {"TLS: the end without close_notify", true, {CloseWithoutNotify()}, true},
        {"TLS: close_notify and the end", true, {CloseConnection()}, true},
        {"silence", false, {Server("* BYE bye\r\n"), Stall()}, false},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhat);
        CImapScript script;
        if (test.bStartTls) {
            // After TLS starts, the client asks for CAPABILITY again (a2) before logging in with
            // a3. So LOGOUT carries a4 here and a2 in the plain script.
            script = {ImapGreeting("IMAP4rev1 STARTTLS"),
                      Client("a1 STARTTLS\r\n"),
                      Server("a1 OK Begin TLS\r\n"),
                      ServerStartsTls(),
                      Client("a2 CAPABILITY\r\n"),
                      Server("* CAPABILITY IMAP4rev1\r\na2 OK done\r\n"),
                      Client("a3 LOGIN \"bob\" \"secret\"\r\n"),
                      Server("a3 OK [CAPABILITY IMAP4rev1] in\r\n"),
                      Client("a4 LOGOUT\r\n")};
        } else {
            script = {ImapGreeting("IMAP4rev1"), Client("a1 LOGIN \"bob\" \"secret\"\r\n"),
                      Server("a1 OK [CAPABILITY IMAP4rev1] in\r\n"), Client("a2 LOGOUT\r\n")};
        }
        // The case's ending follows the LOGOUT line, so it is what the server does instead of
        // sending its tagged OK.
        script.insert(script.end(), test.end.begin(), test.end.end());
        CScriptedLineServer server(script);
        // STARTTLS is offered with the "good" certificate in every case. The plain cases simply
        // never ask for it.
        ASSERT_TRUE(server.OfferStartTls(certificates.Cert("good"), certificates.Key("good")));
        {
            CMailConnection connection(
                MailServerAt("127.0.0.1", server.Port(),
                             test.bStartTls ? EMailSecurity::StartTls : EMailSecurity::None));
            // Short: the silent server's case waits it out.
            connection.SetTimeout(1000);
            CImapSession session(connection);
            ASSERT_TRUE(session.Login()) << session.GetErrorText();
            // Logout succeeds when the stream ends after LOGOUT in any of these ways. It fails as
            // TimedOut only when the server sends BYE and then stays silent past the one-second
            // time-out.
            EXPECT_EQ(session.Logout(), test.bLoggedOut);
            EXPECT_EQ(session.GetErrorText(), test.bLoggedOut ? "" : "Error while logging out!");
            EXPECT_EQ(session.GetLastFailure(),
                      test.bLoggedOut ? EMailFailure::None : EMailFailure::TimedOut);
            // Whatever the outcome, the connection is closed after Logout.
            EXPECT_FALSE(connection.IsOpen());
        }
        // The server must run its script to the end and report no problems.
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), IsEmpty());
    }
}

// STARTTLS as STLS in POP3: anything but an OK and a handshake ends the
// login, and the user name and password never go out in plain text.
TEST_F(ImapSessionTest, StartTlsNeverFallsBackToPlainText)
{
    struct SCase
    {
        const char* pWhat;
        CImapScript script;
        const char* pText;
        EMailFailure eFailure;
    };
    // STARTTLS is sent even when the capability list lacks it, as in the BAD case, because the
    // connection asks for StartTls. In the injected case the bytes that follow the OK must not be
    // read as responses, and it ends in a failed handshake. Under PREAUTH the session refuses on
    // its own and sends nothing.
    const SCase arrCases[] = {
        {"refused",
         {ImapGreeting("IMAP4rev1 STARTTLS"), Client("a1 STARTTLS\r\n"), Server("a1 NO no\r\n")},
         "STARTTLS failed!",
         EMailFailure::ServerError},
        {"answered BAD",
         {ImapGreeting("IMAP4rev1"), Client("a1 STARTTLS\r\n"), Server("a1 BAD unknown\r\n")},
         "STARTTLS failed!",
         EMailFailure::ServerError},
        {"answered by a hang-up",
         {ImapGreeting("IMAP4rev1 STARTTLS"), Client("a1 STARTTLS\r\n"), CloseConnection()},
         "STARTTLS failed!",
         EMailFailure::PeerClosed},
        {"plain responses injected after the OK",
         {ImapGreeting("IMAP4rev1 STARTTLS"), Client("a1 STARTTLS\r\n"),
          Server(
              "a1 OK Begin TLS\r\n* CAPABILITY IMAP4rev1\r\na2 OK [CAPABILITY IMAP4rev1] in\r\n"),
          CloseConnection()},
         "TLS handshake failed!",
         EMailFailure::Tls},
        {"already logged in: PREAUTH cannot start TLS",
         {Server("* PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n")},
         "STARTTLS failed!",
         EMailFailure::Refused},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhat);
        CScriptedLineServer server(test.script);
        {
            CMailConnection connection(
                MailServerAt("127.0.0.1", server.Port(), EMailSecurity::StartTls));
            connection.SetTimeout(10000);
            CImapSession session(connection);
            EXPECT_FALSE(session.Login());
            EXPECT_EQ(session.GetErrorText(), test.pText);
            EXPECT_EQ(session.GetLastFailure(), test.eFailure);
            // After the failed login, Examine fails as well. The loop below checks that EXAMINE
            // never reached the server.
            EXPECT_FALSE(session.Examine());
        }
        ASSERT_TRUE(server.WaitUntilFinished());
        // No line the server logged may contain the user name, the password or an EXAMINE.
        for (const std::string& strLine : server.CommandLog()) {
            EXPECT_EQ(strLine.find("bob"), std::string::npos);
            EXPECT_EQ(strLine.find("secret"), std::string::npos);
            EXPECT_EQ(strLine.find("EXAMINE"), std::string::npos);
        }
    }
}

TEST_F(ImapSessionTest, LiteralsInPiecesArriveWhole)
{
    const std::string strReply =
        "* 1 FETCH (UID 5 " + s_strSection + " " + Literal(s_strHeader5) + ")\r\na3 OK done\r\n";
    // nMarker is the index of '{'. Since s_strHeader5 is 45 bytes, the marker is "{45}", followed
    // by CR LF, so the literal starts at nMarker + 6.
    const std::size_t nMarker = strReply.find('{');
    // The first split cuts after '{', before '}', between '}' and CR, and between CR and LF. The
    // second cuts twice inside the literal and once at nMarker + 50, one byte before the literal
    // ends.
    const std::vector<std::pair<const char*, CDialogueStep>> arrPieces = {
        {"a byte at a time", ServerDrip(strReply)},
        {"cut inside the marker and its CR LF",
         ServerSplit(strReply, {nMarker + 1, nMarker + 3, nMarker + 4, nMarker + 5})},
        {"cut inside the literal and after it",
         ServerSplit(strReply, {nMarker + 10, nMarker + 30, nMarker + 5 + s_strHeader5.size()})},
    };
    for (const auto& [pWhat, step] : arrPieces) {
        SCOPED_TRACE(pWhat);
        CImapDialogue dialogue(ImapExamined(
            {Client("a3 UID FETCH 5 (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n"), step}));
        CImapSession& session = dialogue.Session();
        ASSERT_TRUE(session.Login());
        ASSERT_TRUE(session.Examine());
        bool bFetched = false;
        const auto mapHeaders = FetchAll(session, {5}, bFetched);
        EXPECT_TRUE(bFetched) << session.GetErrorText();
        EXPECT_EQ(mapHeaders, (std::map<std::uint32_t, std::string>{{5, s_strHeader5}}));
        dialogue.Finish();
    }
}

// A server that announces a literal and never sends all of it: the time-out
// ends the wait, and so does a stop without any time-out.
TEST_F(ImapSessionTest, ALiteralThatNeverEndsIsEndedByTheTimeOutOrTheStop)
{
    // The literal announces 100 bytes, but only "Subject: only" is ever sent, and then the server
    // stalls.
    const std::string strCommand =
        "a3 UID FETCH 5 (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n";
    const CImapScript script = ImapExamined(
        {Client(strCommand), Server("* 1 FETCH (UID 5 " + s_strSection + " {100}\r\nSubject: only"),
         Stall()});
    // The same script runs once with a one-second time-out and once with a stop and no time-out.
    for (const bool bStop : {false, true}) {
        SCOPED_TRACE(bStop ? "stop" : "time-out");
        CStopSignal stop;
        const CThreadStopScope stopScope(stop);
        CImapDialogue dialogue(script);
        CImapSession& session = dialogue.Session();
        ASSERT_TRUE(session.Login());
        ASSERT_TRUE(session.Examine());
        std::thread stopper;
        if (bStop) {
            // A time-out of 0 sets no time limit, so only the stop can end this wait.
            dialogue.Connection().SetTimeout(0);
            // The stop is raised only after the server has logged the FETCH command, so it comes
            // while the headers are being awaited.
            stopper = std::thread([&dialogue, &strCommand, &stop] {
                dialogue.ScriptServer().WaitForCommand(strCommand);
                stop.Raise();
            });
        } else {
            dialogue.Connection().SetTimeout(1000);
        }
        // Starts true, so the check below shows that FetchAll really set it false.
        bool bFetched = true;
        // No header is handed on from the partial literal.
        EXPECT_THAT(FetchAll(session, {5}, bFetched), IsEmpty());
        EXPECT_FALSE(bFetched);
        // Joined before the checks, so the stopper thread has ended while the references it
        // captured are still alive.
        if (stopper.joinable())
            stopper.join();
        EXPECT_EQ(session.GetErrorText(), "Message headers couldn't be retrieved!");
        EXPECT_EQ(session.GetLastFailure(), bStop ? EMailFailure::Stopped : EMailFailure::TimedOut);
        dialogue.Finish();
    }
}

TEST_F(ImapSessionTest, DeleteHoldsToTheUidValidityAndExpungesAsTheServerAllows)
{
    {
        SCOPED_TRACE("UIDVALIDITY changed between EXAMINE and SELECT");
        // The SELECT reply carries UIDVALIDITY 8 where EXAMINE saw 7. UIDs from the old value may
        // name other messages, so Delete refuses before any STORE, and the log ends at SELECT.
        CImapDialogue dialogue(
            ImapExamined({Client("a3 SELECT INBOX\r\n"), Server(ImapOpenReply("a3", 2, 8, true))}));
        ASSERT_TRUE(dialogue.Session().Login());
        ASSERT_TRUE(dialogue.Session().Examine());
        EXPECT_FALSE(dialogue.Session().Delete({1, 2}));
        EXPECT_EQ(dialogue.Session().GetErrorText(), "Messages couldn't be deleted!");
        EXPECT_EQ(dialogue.Session().GetLastFailure(), EMailFailure::Refused);
        EXPECT_THAT(dialogue.Finish(), ElementsAre("a1 LOGIN \"bob\" \"secret\"\r\n",
                                                   "a2 EXAMINE INBOX\r\n", "a3 SELECT INBOX\r\n"));
    }
    {
        SCOPED_TRACE("no UIDPLUS, no other message marked: EXPUNGE");
        // Without UIDPLUS, Delete marks the UIDs and then searches for other messages already
        // marked \Deleted. An empty SEARCH allows a plain EXPUNGE. The UIDs 8, 3, 2, 1, 0 become
        // the set 1:3,8: sorted, joined into a run, and with UID 0 dropped.
        CImapDialogue dialogue(ImapExamined(
            {Client("a3 SELECT INBOX\r\n"), Server(ImapOpenReply("a3", 9, 7, true)),
             Client("a4 UID STORE 1:3,8 +FLAGS.SILENT (\\Deleted)\r\n"), Server("a4 OK\r\n"),
             Client("a5 UID SEARCH DELETED NOT UID 1:3,8\r\n"), Server("* SEARCH\r\na5 OK\r\n"),
             Client("a6 EXPUNGE\r\n"),
             Server("* 1 EXPUNGE\r\n* 1 EXPUNGE\r\n* 1 EXPUNGE\r\n* 5 EXPUNGE\r\na6 OK\r\n")},
            9, 7, "IMAP4rev1"));
        ASSERT_TRUE(dialogue.Session().Login());
        ASSERT_TRUE(dialogue.Session().Examine());
        EXPECT_TRUE(dialogue.Session().Delete({8, 3, 2, 1, 0}))
            << dialogue.Session().GetErrorText();
        EXPECT_FALSE(dialogue.Session().LeftMarked());
        // Nine messages minus four EXPUNGE responses leaves 5.
        EXPECT_EQ(dialogue.Session().GetMessageCount(), 5u);
        dialogue.Finish();
    }
    {
        // EXPUNGE would take another client's marked message 5 along.
        SCOPED_TRACE("no UIDPLUS, another message marked: no EXPUNGE");
        // SEARCH reports UID 5 as marked, so no EXPUNGE goes out. Delete still returns true,
        // LeftMarked reports that our messages stay marked, and the count stays at 9.
        CImapDialogue dialogue(ImapExamined(
            {Client("a3 SELECT INBOX\r\n"), Server(ImapOpenReply("a3", 9, 7, true)),
             Client("a4 UID STORE 1:3,8 +FLAGS.SILENT (\\Deleted)\r\n"), Server("a4 OK\r\n"),
             Client("a5 UID SEARCH DELETED NOT UID 1:3,8\r\n"), Server("* SEARCH 5\r\na5 OK\r\n"),
             Client("a6 LOGOUT\r\n"), Server("* BYE\r\na6 OK\r\n")},
            9, 7, "IMAP4rev1"));
        ASSERT_TRUE(dialogue.Session().Login());
        ASSERT_TRUE(dialogue.Session().Examine());
        EXPECT_TRUE(dialogue.Session().Delete({8, 3, 2, 1})) << dialogue.Session().GetErrorText();
        EXPECT_TRUE(dialogue.Session().LeftMarked());
        EXPECT_EQ(dialogue.Session().GetMessageCount(), 9u);
        EXPECT_TRUE(dialogue.Session().Logout());
        dialogue.Finish();
    }
    {
        SCOPED_TRACE("a SELECT that comes back read-only");
        // The SELECT reply without its last argument is read-only, and Delete refuses rather than
        // store any flags.
        CImapDialogue dialogue(
            ImapExamined({Client("a3 SELECT INBOX\r\n"), Server(ImapOpenReply("a3", 2, 7))}));
        ASSERT_TRUE(dialogue.Session().Login());
        ASSERT_TRUE(dialogue.Session().Examine());
        EXPECT_FALSE(dialogue.Session().Delete({1}));
        EXPECT_EQ(dialogue.Session().GetLastFailure(), EMailFailure::Refused);
        dialogue.Finish();
    }
}

// Many scattered UIDs: several commands, each line within the bound, every
// UID in exactly one of them.
TEST_F(ImapSessionTest, LongUidSetsAreCutIntoSeveralShortCommands)
{
    std::vector<std::uint32_t> arrUids;
    // UIDs 1, 4, 7, up to 5998: that is 1667 values, none adjacent, so no set can shorten them
    // into runs.
    for (std::uint32_t nUid = 1; nUid <= 6000; nUid += 3)
        arrUids.push_back(nUid);
    CImapScript rest;
    // The expected split comes from MakeImapUidSets with the session's own limit. So the script
    // demands exactly that split, with tags a3, a4 and onward in order.
    const std::vector<std::string> arrSets = MakeImapUidSets(arrUids, CImapSession::UID_SET_LIMIT);
    ASSERT_GT(arrSets.size(), 1u);
    int nTag = 3;
    for (const std::string& strSet : arrSets) {
        const std::string strTag = "a" + std::to_string(nTag++);
        rest.push_back(Client(strTag + " UID FETCH " + strSet +
                              " (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n"));
        rest.push_back(Server(strTag + " OK\r\n"));
    }
    CImapDialogue dialogue(ImapExamined(rest, 2000));
    ASSERT_TRUE(dialogue.Session().Login());
    ASSERT_TRUE(dialogue.Session().Examine());
    bool bFetched = false;
    FetchAll(dialogue.Session(), arrUids, bFetched);
    EXPECT_TRUE(bFetched) << dialogue.Session().GetErrorText();
    std::vector<std::uint32_t> arrSent;
    for (const std::string& strLine : dialogue.Finish()) {
        // Every line sent, LOGIN and EXAMINE included, must fit within COMMAND_LIMIT.
        EXPECT_LE(strLine.size(), CImapSession::COMMAND_LIMIT);
        if (strLine.find("UID FETCH") == std::string::npos)
            continue;
        // "aN UID FETCH a,b,c (...)": the set is the fourth word.
        std::string strSet = strLine.substr(strLine.find("FETCH ") + 6);
        strSet = strSet.substr(0, strSet.find(' '));
        for (std::size_t nAt = 0; nAt < strSet.size();) {
            // find returns npos for the last item, and min clamps it to the end, so substr takes
            // the rest of the set.
            const std::size_t nEnd = std::min(strSet.find(',', nAt), strSet.size());
            const std::string strItem = strSet.substr(nAt, nEnd - nAt);
            EXPECT_EQ(strItem.find(':'), std::string::npos) << "no runs in these UIDs";
            arrSent.push_back(static_cast<std::uint32_t>(std::stoul(strItem)));
            nAt = nEnd + 1;
        }
    }
    // The UIDs parsed back, in the order they were sent, must equal the input: ascending, with
    // each sent once.
    EXPECT_EQ(arrSent, arrUids);
}

TEST_F(ImapSessionTest, IdleReportsARisingCountTimesOutAndEnds)
{
    // The count starts at 2 from EXAMINE. The first chunk drops it to 1 with EXPUNGE and raises it
    // to 2 with EXISTS, which is a rise over 1, while the OK and FLAGS lines pass. The next
    // chunk's "3 EXISTS" is another rise.
    CImapDialogue dialogue(ImapExamined({
        Client("a3 IDLE\r\n"),
        Server("+ idling\r\n"),
        Server("* OK Still here\r\n* 2 EXPUNGE\r\n* 1 FETCH (FLAGS (\\Seen))\r\n* 2 EXISTS\r\n"),
        Server("* 3 EXISTS\r\n"),
        Client("DONE\r\n"),
        Server("a3 OK Idle completed.\r\n"),
        Client("a4 IDLE\r\n"),
        Server("+ idling\r\n* BYE Server shutting down.\r\n"),
    }));
    CImapSession& session = dialogue.Session();
    ASSERT_TRUE(session.Login());
    ASSERT_TRUE(session.Examine());
    ASSERT_TRUE(session.StartIdle()) << session.GetErrorText();
    EXPECT_EQ(session.WaitIdle(10000), EIdleEvent::NewMail) << "EXPUNGE to 1, then EXISTS 2";
    EXPECT_EQ(session.GetMessageCount(), 2u);
    EXPECT_EQ(session.WaitIdle(10000), EIdleEvent::NewMail);
    EXPECT_EQ(session.GetMessageCount(), 3u);
    // Nothing more arrives, so a 200 ms wait ends TimedOut, and IDLE keeps running for StopIdle to
    // end.
    EXPECT_EQ(session.WaitIdle(200), EIdleEvent::TimedOut);
    // StopIdle sends DONE and takes the tagged OK for a3.
    ASSERT_TRUE(session.StopIdle()) << session.GetErrorText();
    ASSERT_TRUE(session.StartIdle());
    // A BYE during IDLE ends the wait as Failed, with PeerClosed.
    EXPECT_EQ(session.WaitIdle(10000), EIdleEvent::Failed) << "BYE";
    EXPECT_EQ(session.GetErrorText(), "IDLE failed!");
    EXPECT_EQ(session.GetLastFailure(), EMailFailure::PeerClosed);
    dialogue.Finish();
}

TEST_F(ImapSessionTest, AStopEndsAWaitInIdleAtOnce)
{
    CImapDialogue dialogue(ImapExamined({Client("a3 IDLE\r\n"), Server("+ idling\r\n"), Stall()}));
    CImapSession& session = dialogue.Session();
    ASSERT_TRUE(session.Login());
    ASSERT_TRUE(session.Examine());
    ASSERT_TRUE(session.StartIdle());
    CStopSignal stop;
    const CThreadStopScope stopScope(stop);
    // The thread raises the stop without waiting, possibly before WaitIdle has started. The
    // expectation must hold either way, so a stop raised first must also end the wait.
    std::thread stopper([&stop] { stop.Raise(); });
    // No time limit: only the stop can end this wait.
    EXPECT_EQ(session.WaitIdle(0), EIdleEvent::Stopped);
    stopper.join();
    dialogue.Finish();
}

TEST_F(ImapSessionTest, IdleIsNotSentToAServerWithoutIt)
{
    // The capabilities name UIDPLUS but not IDLE.
    CImapDialogue dialogue(ImapExamined({}, 2, 7, "IMAP4rev1 UIDPLUS"));
    ASSERT_TRUE(dialogue.Session().Login());
    ASSERT_TRUE(dialogue.Session().Examine());
    EXPECT_FALSE(dialogue.Session().CanIdle());
    // StartIdle refuses without sending IDLE.
    EXPECT_FALSE(dialogue.Session().StartIdle());
    EXPECT_EQ(dialogue.Session().GetLastFailure(), EMailFailure::Refused);
    EXPECT_EQ(dialogue.Finish().size(), 2u) << "LOGIN and EXAMINE only";
}

} // namespace
