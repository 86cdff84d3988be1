// The account check of IMAP accounts: against a scripted server for exact
// commands and failures, and against a real Dovecot serving IMAP (plain,
// STARTTLS and TLS from the first byte) from the maildir it also serves
// over POP3.
#include "engine/AccountCheck.h"
#include "engine/EngineTexts.h"
#include "mail/imap/ImapSession.h"
#include "mail/imap/ImapTexts.h"
#include "mail/transport/MailConnection.h"
#include "servers/DovecotServer.h"
#include "servers/ImapScripts.h"
#include "servers/MailServerValue.h"
#include "settings/ImapMailRecord.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"
#include "support/EngineFixture.h"
#include "support/TestCertificates.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <string>
#include <vector>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kSection = "BODY[HEADER.FIELDS (FROM SUBJECT)]";

std::string Literal(const std::string& text)
{
    return "{" + std::to_string(text.size()) + "}\r\n" + text;
}

std::string HeaderBlock(unsigned uid)
{
    return "From: sender" + std::to_string(uid) + "@example.org\r\nSubject: subject " +
           std::to_string(uid) + "\r\n\r\n";
}

// UID FETCH 1:* answered with these UIDs, each of size 100 × UID.
CImapScript Listing(const std::string& tag, const std::vector<unsigned>& uids)
{
    std::string reply;
    for (std::size_t i = 0; i < uids.size(); ++i) {
        reply += "* " + std::to_string(i + 1) + " FETCH (UID " + std::to_string(uids[i]) +
                 " RFC822.SIZE " + std::to_string(100 * uids[i]) + ")\r\n";
    }
    return {Client(tag + " UID FETCH 1:* (UID RFC822.SIZE)\r\n"),
            Server(reply + tag + " OK Fetch completed.\r\n")};
}

// One UID FETCH of the headers of `set`, answered for `uids` (in this order).
CImapScript Headers(const std::string& tag, const std::string& set,
                    const std::vector<unsigned>& uids, const std::vector<unsigned>& numbers)
{
    std::string reply;
    for (std::size_t i = 0; i < uids.size(); ++i) {
        reply += "* " + std::to_string(numbers[i]) + " FETCH (UID " + std::to_string(uids[i]) +
                 " " + kSection + " " + Literal(HeaderBlock(uids[i])) + ")\r\n";
    }
    return {
        Client(tag + " UID FETCH " + set + " (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n"),
        Server(reply + tag + " OK Fetch completed.\r\n")};
}

CImapScript Logout(const std::string& tag)
{
    return {Client(tag + " LOGOUT\r\n"), Server("* BYE Logging out\r\n" + tag + " OK bye\r\n")};
}

class AccountCheckImapTest : public EngineTest
{
protected:
    void AddImapAccount(const std::string& alias, unsigned port,
                        std::int32_t security = CAccount::SecurityNone,
                        const std::string& user = "bob", const std::string& password = "secret",
                        const std::string& server = "127.0.0.1")
    {
        CAccounts accounts;
        ASSERT_TRUE(accounts.Load());
        CAccount account;
        account.SetAlias(alias);
        account.SetServer(server);
        account.SetPort(static_cast<std::int32_t>(port));
        account.SetUser(user);
        account.SetPassword(password);
        account.SetSecurity(security);
        account.SetProtocol(CAccount::ProtocolImap);
        accounts.Add(account);
        ASSERT_TRUE(accounts.Save());
    }

    static void RemoveAccounts()
    {
        CAccounts none;
        ASSERT_TRUE(none.Save());
    }

    static void StoreImapRecord(const std::string& alias, std::uint32_t uidValidity,
                                const std::vector<std::uint32_t>& uids)
    {
        CImapMailRecord record(alias);
        record.SetCurrentListing(uidValidity, uids);
        ASSERT_TRUE(record.Save());
    }

    // The UIDs of the stored record of `alias` and its UIDVALIDITY (0: none).
    static std::pair<std::uint32_t, std::vector<std::uint32_t>>
    StoredImapRecord(const std::string& alias)
    {
        CImapMailRecord record(alias);
        if (!record.Load())
            return {0, {}};
        std::vector<std::uint32_t> uids;
        for (const CImapMailRecord::SRun& run : record.GetStoredRuns()) {
            for (std::uint32_t uid = run.first; uid <= run.last; ++uid)
                uids.push_back(uid);
        }
        return {record.GetStoredUidValidity(), uids};
    }

    static std::vector<int> Numbers(const std::vector<CRecordingShell::CWindowEntry>& entries)
    {
        std::vector<int> numbers;
        for (const auto& entry : entries)
            numbers.push_back(entry.nNumber);
        return numbers;
    }
    static std::vector<std::string>
    Subjects(const std::vector<CRecordingShell::CWindowEntry>& entries)
    {
        std::vector<std::string> subjects;
        for (const auto& entry : entries)
            subjects.push_back(entry.strSubject);
        return subjects;
    }
};

// What the last check stored and what the server lists now, and what the
// check makes of it: the new UIDs, and with "only new" one UID FETCH over
// exactly their set.
TEST_F(AccountCheckImapTest, NewMessagesAreTheUidsTheLastCheckDidNotSee)
{
    struct Case
    {
        std::uint32_t storedValidity; // 0: nothing stored
        std::vector<std::uint32_t> storedUids;
        std::uint32_t validity;
        std::vector<unsigned> uids;
        std::vector<int> newNumbers;
        std::string set; // the headers' UID set; empty: no FETCH
        const char* why;
    };
    const Case cases[] = {
        {0, {}, 7, {3, 4, 9}, {1, 2, 3}, "3:4,9", "first check: all new"},
        {7, {3, 4, 9}, 7, {3, 4, 9}, {}, "", "nothing changed"},
        {7, {3, 4, 9}, 7, {4, 9, 12, 13}, {3, 4}, "12:13", "one deleted, two arrived"},
        {7, {3, 4, 9}, 8, {3, 4, 9}, {1, 2, 3}, "3:4,9", "UIDVALIDITY changed: a first check"},
        {7, {1, 2, 3, 4, 5, 6}, 7, {2, 5, 7}, {3}, "7", "gaps in the stored runs"},
    };
    COptions options;
    options.m_ignoreErrors = false;
    options.m_downloadAgent = false;
    SaveOptions(options);
    CNotifyMode notify;
    notify.m_showSubject = true;
    notify.m_onlyNew = true;
    SaveNotifyMode(notify);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string alias = "Box" + std::to_string(++n);
        if (c.storedValidity != 0)
            StoreImapRecord(alias, c.storedValidity, c.storedUids);
        CImapScript rest = Listing("a3", c.uids);
        std::vector<unsigned> newUids;
        for (int number : c.newNumbers)
            newUids.push_back(c.uids[static_cast<std::size_t>(number - 1)]);
        std::vector<unsigned> newSeq(c.newNumbers.begin(), c.newNumbers.end());
        std::string tag = "a4";
        if (!c.set.empty()) {
            const CImapScript fetch = Headers("a4", c.set, newUids, newSeq);
            rest.insert(rest.end(), fetch.begin(), fetch.end());
            tag = "a5";
        }
        const CImapScript logout = Logout(tag);
        rest.insert(rest.end(), logout.begin(), logout.end());
        CScriptedLineServer server(
            ImapExamined(rest, static_cast<unsigned>(c.uids.size()), c.validity));
        RemoveAccounts();
        AddImapAccount(alias, server.Port());
        m_shell.Clear();
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ElementsAre());
        EXPECT_FALSE(m_shell.Has("error"));
        EXPECT_TRUE(m_shell.Has("checked " + alias + " ok"));
        EXPECT_EQ(m_shell.NewMailCount(), c.newNumbers.size());
        const auto entries = m_shell.WindowEntries(alias);
        EXPECT_EQ(Numbers(entries), c.newNumbers);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_TRUE(entries[i].bNew);
            EXPECT_EQ(entries[i].strSubject, " subject " + std::to_string(newUids[i]));
            EXPECT_EQ(entries[i].strSender,
                      " sender" + std::to_string(newUids[i]) + "@example.org");
        }
        const auto stored = StoredImapRecord(alias);
        EXPECT_EQ(stored.first, c.validity);
        EXPECT_EQ(stored.second, std::vector<std::uint32_t>(c.uids.begin(), c.uids.end()))
            << "the listing is kept for the next check";
    }
}

// With "All" every message's header comes in one FETCH; entries follow the
// listing's order even when the server answers in another, and only the
// new ones are flagged. Ticked entries are deleted by their UIDs.
TEST_F(AccountCheckImapTest, AllMessagesInListingOrderAndTickedOnesDeletedByUid)
{
    COptions options;
    options.m_downloadAgent = false;
    SaveOptions(options);
    CNotifyMode notify;
    notify.m_showSubject = true;
    notify.m_onlyNew = false;
    SaveNotifyMode(notify);
    StoreImapRecord("Home", 7, {10, 20});
    CImapScript rest = Listing("a3", {10, 20, 30});
    for (const CImapScript& part :
         {Headers("a4", "10,20,30", {30, 10, 20}, {3, 1, 2}),
          CImapScript{Client("a5 SELECT INBOX\r\n"), Server(ImapOpenReply("a5", 3, 7, true)),
                      Client("a6 UID STORE 10,30 +FLAGS.SILENT (\\Deleted)\r\n"),
                      Server("a6 OK Store completed.\r\n"), Client("a7 UID EXPUNGE 10,30\r\n"),
                      Server("* 3 EXPUNGE\r\n* 1 EXPUNGE\r\na7 OK Expunge completed.\r\n")},
          Logout("a8")})
        rest.insert(rest.end(), part.begin(), part.end());
    CScriptedLineServer server(ImapExamined(rest, 3, 7));
    AddImapAccount("Home", server.Port());
    m_shell.DeleteOnWindow({1, 3});
    CCheckCycle cycle(m_shell, m_shell);
    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_THAT(server.Problems(), ElementsAre());
    const auto entries = m_shell.WindowEntries("Home");
    EXPECT_THAT(Numbers(entries), ElementsAre(1, 2, 3));
    EXPECT_THAT(Subjects(entries), ElementsAre(" subject 10", " subject 20", " subject 30"));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_FALSE(entries[0].bNew);
    EXPECT_FALSE(entries[1].bNew);
    EXPECT_TRUE(entries[2].bNew);
    EXPECT_TRUE(m_shell.Has("window Home new=1 entries=3"));
    EXPECT_TRUE(m_shell.Has("checked Home ok"));
}

// Without the window, the download agent still gets the new messages'
// headers (one FETCH over them) and acts on their commands; the icon blinks.
TEST_F(AccountCheckImapTest, PopupOffWithAgentFetchesOnlyTheNewHeadersForTheAgent)
{
    CNotifyMode notify;
    notify.m_popupWindow = false;
    SaveNotifyMode(notify);
    StoreImapRecord("Home", 7, {4, 5});
    const std::string command = "Subject: %grabbit% -dl http://example.org/f.zip\r\n\r\n";
    CImapScript rest = Listing("a3", {4, 5, 6});
    for (const CDialogueStep& step :
         {Client("a4 UID FETCH 6 (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n"),
          Server("* 3 FETCH (UID 6 " + kSection + " " + Literal(command) + ")\r\na4 OK done\r\n")})
        rest.push_back(step);
    const CImapScript logout = Logout("a5");
    rest.insert(rest.end(), logout.begin(), logout.end());
    CScriptedLineServer server(ImapExamined(rest, 3, 7));
    AddImapAccount("Home", server.Port());
    CCheckCycle cycle(m_shell, m_shell);
    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_THAT(server.Problems(), ElementsAre());
    EXPECT_TRUE(m_shell.Has("handoff http://example.org/f.zip"))
        << ::testing::PrintToString(m_shell.Events());
    EXPECT_FALSE(m_shell.Has("window"));
    EXPECT_EQ(m_shell.NewMailCount(), 1u);
    EXPECT_TRUE(m_shell.Has("newmail on")) << "no window wanted: the mail waits for the client";
}

// What HEADER.FIELDS gives for messages with one of the two fields, or
// neither (just the blank line, or NIL), is read without an error; a block
// that is no header at all is listed empty with the error.
TEST_F(AccountCheckImapTest, HeaderBlocksWithOneFieldOrNoneAreReadWithoutAnError)
{
    COptions options;
    options.m_ignoreErrors = false;
    options.m_downloadAgent = false;
    SaveOptions(options);
    CNotifyMode notify;
    notify.m_showSubject = true;
    SaveNotifyMode(notify);
    CImapScript rest = Listing("a3", {5, 6, 7, 8});
    for (const CDialogueStep& step :
         {Client("a4 UID FETCH 5:8 (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n"),
          Server("* 1 FETCH (UID 5 " + kSection + " " + Literal("Subject: only\r\n\r\n") +
                 ")\r\n* 2 FETCH (UID 6 " + kSection + " " + Literal("\r\n") +
                 ")\r\n* 3 FETCH (UID 7 " + kSection + " NIL)\r\n* 4 FETCH (UID 8 " + kSection +
                 " " + Literal("no header") + ")\r\na4 OK done\r\n")})
        rest.push_back(step);
    const CImapScript logout = Logout("a5");
    rest.insert(rest.end(), logout.begin(), logout.end());
    CScriptedLineServer server(ImapExamined(rest, 4, 7));
    AddImapAccount("Home", server.Port());
    CCheckCycle cycle(m_shell, m_shell);
    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_THAT(server.Problems(), ElementsAre());
    const auto entries = m_shell.WindowEntries("Home");
    EXPECT_THAT(Numbers(entries), ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(Subjects(entries), ElementsAre(" only", "", "", ""));
    EXPECT_EQ(m_shell.Count("error"), 1);
    EXPECT_TRUE(m_shell.Has(std::string("error ") + kHeaderParseError));
}

// A tagged NO at each step shows that step's text, and the check goes on as
// the same failure of a POP3 command would let it.
TEST_F(AccountCheckImapTest, ANoAtEachStepShowsThatStepsText)
{
    struct Case
    {
        const char* why;
        CImapScript script;
        EImapText text;
        bool window;
        bool recordSaved;
        std::vector<std::string> subjects; // of the window's entries
    };
    const CImapScript login = {ImapGreeting(), Client("a1 LOGIN \"bob\" \"secret\"\r\n"),
                               Server("a1 NO [AUTHENTICATIONFAILED] no\r\n")};
    const CImapScript examine = {ImapGreeting(), Client("a1 LOGIN \"bob\" \"secret\"\r\n"),
                                 Server("a1 OK [CAPABILITY IMAP4rev1] Logged in\r\n"),
                                 Client("a2 EXAMINE INBOX\r\n"),
                                 Server("a2 NO no such mailbox\r\n")};
    const CImapScript list = ImapExamined(
        {Client("a3 UID FETCH 1:* (UID RFC822.SIZE)\r\n"), Server("a3 NO try later\r\n")});
    CImapScript headers = ImapExamined(Listing("a3", {5, 6}));
    for (const CDialogueStep& step :
         {Client("a4 UID FETCH 5:6 (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n"),
          Server("* 1 FETCH (UID 5 " + kSection + " " + Literal(HeaderBlock(5)) +
                 ")\r\na4 NO half of it\r\n"),
          Client("a5 LOGOUT\r\n"), Server("* BYE\r\na5 OK bye\r\n")})
        headers.push_back(step);
    CImapScript logout = ImapExamined(Listing("a3", {5, 6}));
    for (const CDialogueStep& step :
         {Client("a4 UID FETCH 5:6 (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n"),
          Server("a4 OK nothing\r\n"), Client("a5 LOGOUT\r\n"), Server("a5 BAD what\r\n")})
        logout.push_back(step);
    const Case cases[] = {
        {"LOGIN", login, EImapText::LoginRefused, false, false, {}},
        {"EXAMINE", examine, EImapText::OpenFailed, false, false, {}},
        {"listing", list, EImapText::ListFailed, false, false, {}},
        // The header that came before the NO is listed.
        {"headers", headers, EImapText::HeadersFailed, true, true, {" subject 5"}},
        {"LOGOUT", logout, EImapText::LogoutFailed, true, true, {}},
    };
    COptions options;
    options.m_ignoreErrors = false;
    options.m_downloadAgent = false;
    SaveOptions(options);
    CNotifyMode notify;
    notify.m_showSubject = true;
    SaveNotifyMode(notify);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CImapMailRecord("Home").Forget();
        CScriptedLineServer server(c.script);
        RemoveAccounts();
        AddImapAccount("Home", server.Port());
        m_shell.Clear();
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ElementsAre());
        const std::string text = ImapText(c.text);
        EXPECT_TRUE(m_shell.Has("error " + text + " modal=1")) << text;
        EXPECT_EQ(m_shell.Count("error"), 1);
        EXPECT_TRUE(m_shell.Has("checked Home failed: " + text));
        EXPECT_EQ(m_shell.Has("window Home"), c.window);
        EXPECT_EQ(StoredImapRecord("Home").first != 0, c.recordSaved);
        if (c.window) {
            EXPECT_EQ(Subjects(m_shell.WindowEntries("Home")), c.subjects);
        }
    }
}

TEST_F(AccountCheckImapTest, StopWhileTheHeadersArePendingLeavesNoTraceButTheRecord)
{
    COptions options;
    options.m_ignoreErrors = false;
    options.m_timeout = 0;
    SaveOptions(options);
    CNotifyMode notify;
    notify.m_showSubject = true;
    SaveNotifyMode(notify);
    CImapScript script = ImapExamined(Listing("a3", {5, 6}));
    script.push_back(Client("a4 UID FETCH 5:6 (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n"));
    script.push_back(Stall());
    CScriptedLineServer server(script);
    AddImapAccount("Home", server.Port());
    CCheckCycle cycle(m_shell, m_shell);
    ASSERT_TRUE(cycle.StartCheck(-1));
    ASSERT_TRUE(server.WaitForCommand(
        "a4 UID FETCH 5:6 (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n"));
    cycle.OnStop();
    EXPECT_EQ(cycle.GetState(), Stopped);
    EXPECT_FALSE(m_shell.Has("error"));
    EXPECT_FALSE(m_shell.Has("window"));
    EXPECT_THAT(server.CommandLog(), Not(Contains("a5 LOGOUT\r\n")));
    EXPECT_EQ(StoredImapRecord("Home").second, (std::vector<std::uint32_t>{5, 6}))
        << "saved before the headers were asked for";
}

// A protocol setting that cannot be used ends the check before it connects.
TEST_F(AccountCheckImapTest, ADamagedProtocolSettingEndsTheCheckBeforeAnythingIsSent)
{
    CScriptedLineServer server(ImapExamined({}));
    AddImapAccount("Home", server.Port());
    {
        CStoreKey key;
        ASSERT_TRUE(key.Open(EStoreRoot::User, kPreferencesKey));
        ASSERT_TRUE(key.WriteBinary("Protocol", {0x00, 0x00}));
    }
    CCheckCycle cycle(m_shell, m_shell);
    RunCheck(cycle);
    EXPECT_EQ(server.ConnectionCount(), 0);
    const std::string text = EngineText(EEngineText::ProtocolDamaged);
    EXPECT_TRUE(m_shell.Has("error " + text + " modal=1"));
    EXPECT_TRUE(m_shell.Has("checked Home failed: " + text));
}

std::string Message(const std::string& from, const std::string& subject)
{
    return "From: " + from + "\r\nTo: bob@example.org\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + std::to_string(subject.size()) + from.substr(0, 3) +
           "@example.org>\r\n\r\nHello,\r\nbody text.\r\n";
}

// Whether any message file carries \Seen (S among its maildir flags).
bool AnySeen(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const std::size_t flags = name.find(":2,");
        if (flags != std::string::npos && name.find('S', flags) != std::string::npos)
            return true;
    }
    return false;
}

class AccountCheckImapDovecotTest : public AccountCheckImapTest
{
protected:
    void SetUp() override
    {
        AccountCheckImapTest::SetUp();
        std::string error;
        ASSERT_TRUE(m_certificates.Make(error)) << error;
        setenv("SSL_CERT_FILE", m_certificates.Ca().c_str(), 1);
        m_dovecot.EnableImap();
        m_dovecot.EnableTls(m_certificates.Cert("good"), m_certificates.Key("good"));
        ASSERT_TRUE(m_dovecot.Start("bob", m_strPassword, error)) << error;
        COptions options;
        options.m_ignoreErrors = false;
        options.m_timeout = 1;
        SaveOptions(options);
    }

    void Deliver(const std::string& message)
    {
        std::string error;
        ASSERT_TRUE(m_dovecot.Deliver(message, error)) << error;
    }

    void Check(const std::string& alias)
    {
        m_shell.Clear();
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        EXPECT_TRUE(m_shell.Has("checked " + alias + " ok")) << m_dovecot.LogTail();
    }

    // Another client deletes the first message of INBOX.
    void ExpungeFirstMessage()
    {
        CMailConnection connection(MailServerAt("127.0.0.1", m_dovecot.ImapPort(),
                                                EMailSecurity::None, "bob", m_strPassword));
        CImapSession other(connection);
        ASSERT_TRUE(other.Login()) << other.GetErrorText();
        ASSERT_TRUE(other.Select()) << other.GetErrorText();
        ASSERT_TRUE(other.ListMessages()) << other.GetErrorText();
        ASSERT_FALSE(other.GetMessages().empty());
        ASSERT_TRUE(other.Delete({other.GetMessages()[0].nUid})) << other.GetErrorText();
        EXPECT_TRUE(other.Logout());
    }

    // A password that LOGIN cannot send as a plain quoted string.
    const std::string m_strPassword = "Tr0ub4dor&3 \"x\"";
    CTestCertificates m_certificates{m_home.Root()};
    CDovecotServer m_dovecot;
};

// Each way of connecting: the first check lists every message, the second
// none, a delivery one; headers decoded; nothing is marked \Seen.
TEST_F(AccountCheckImapDovecotTest, FirstAllThenNoneThenTheDeliveryPlainStartTlsAndTls)
{
    struct Way
    {
        const char* what;
        std::int32_t security;
        const char* host;
        unsigned port;
    };
    const Way ways[] = {
        {"plain", CAccount::SecurityNone, "127.0.0.1", m_dovecot.ImapPort()},
        {"STARTTLS", CAccount::SecurityStartTls, "localhost", m_dovecot.ImapPort()},
        {"TLS from the first byte", CAccount::SecuritySslTls, "127.0.0.1", m_dovecot.ImapTlsPort()},
    };
    CNotifyMode notify;
    notify.m_showSubject = true;
    notify.m_onlyNew = true;
    SaveNotifyMode(notify);
    Deliver(Message("Alice <alice@example.org>", "first"));
    Deliver(Message("=?utf-8?B?5byg5LiJ?= <zhang@example.org>", "=?utf-8?B?5L2g5aW9?="));
    std::vector<std::string> subjects = {" first", " \xE4\xBD\xA0\xE5\xA5\xBD"};
    int n = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        const std::string alias = std::string("Way") + std::to_string(++n);
        RemoveAccounts();
        AddImapAccount(alias, way.port, way.security, "bob", m_strPassword, way.host);

        Check(alias);
        auto entries = m_shell.WindowEntries(alias);
        EXPECT_EQ(Subjects(entries), subjects) << "a first check lists all";
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(entries[0].strSender, " Alice <alice@example.org>");
        EXPECT_EQ(entries[1].strSender, " \xE5\xBC\xA0\xE4\xB8\x89 <zhang@example.org>");
        EXPECT_EQ(m_shell.NewMailCount(), subjects.size());

        Check(alias);
        EXPECT_FALSE(m_shell.Has("window")) << "nothing new";
        EXPECT_EQ(m_shell.NewMailCount(), 0u);

        const std::string subject = "delivery " + std::to_string(n);
        Deliver(Message("carol@example.org", subject));
        subjects.push_back(" " + subject);
        Check(alias);
        entries = m_shell.WindowEntries(alias);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].strSubject, " " + subject);
        EXPECT_EQ(entries[0].nNumber, static_cast<int>(subjects.size()));
        EXPECT_TRUE(entries[0].bNew);
        EXPECT_EQ(m_shell.NewMailCount(), 1u);
        EXPECT_FALSE(m_shell.Has("error"));
    }
    EXPECT_EQ(m_dovecot.MessageFileCount(), subjects.size());
    EXPECT_FALSE(AnySeen(m_dovecot.MessageFileNames()))
        << "checks only peek: " << ::testing::PrintToString(m_dovecot.MessageFileNames());
}

// Delete removes exactly the ticked messages, by UID: another client
// expunges the first message while the window is open, so that the
// sequence numbers of the others move; the ticked ones still go, and only
// they.
TEST_F(AccountCheckImapDovecotTest, DeleteRemovesExactlyTheTickedMessagesByUid)
{
    CNotifyMode notify;
    notify.m_showSubject = true;
    SaveNotifyMode(notify);
    // UIDs from 2 on: message n of the check has UID n + 1.
    for (const char* subject : {"zero", "one", "two", "three", "four"})
        Deliver(Message("a@example.org", subject));
    ExpungeFirstMessage();
    AddImapAccount("Home", m_dovecot.ImapPort(), CAccount::SecurityNone, "bob", m_strPassword);
    m_shell.DeleteOnWindow({2, 4}); // "two" and "four"
    m_shell.HoldRequests(true);
    CCheckCycle cycle(m_shell, m_shell);
    ASSERT_TRUE(cycle.StartCheck(-1));
    ASSERT_TRUE(m_shell.WaitFor("window Home"));
    ExpungeFirstMessage(); // "one", while the window is open
    m_shell.ReleaseHeld();
    cycle.WaitForCheck();
    EXPECT_TRUE(m_shell.Has("checked Home ok")) << m_dovecot.LogTail();
    EXPECT_EQ(m_dovecot.MessageFileCount(), 1u);

    // What is left is "three": a check of a new account lists it alone.
    m_shell.HoldRequests(false);
    m_shell.DeleteOnWindow({});
    RemoveAccounts();
    AddImapAccount("Left", m_dovecot.ImapPort(), CAccount::SecurityNone, "bob", m_strPassword);
    Check("Left");
    EXPECT_THAT(Subjects(m_shell.WindowEntries("Left")), ElementsAre(" three"));
}

// A mailbox that gets another UIDVALIDITY (recreated, restored from a
// backup) has UIDs that may name other messages: the check after it counts
// as a first one.
TEST_F(AccountCheckImapDovecotTest, AChangedUidValidityMakesTheNextCheckAFirstOne)
{
    CNotifyMode notify;
    notify.m_showSubject = true;
    SaveNotifyMode(notify);
    Deliver(Message("a@example.org", "one"));
    Deliver(Message("b@example.org", "two"));
    AddImapAccount("Home", m_dovecot.ImapPort(), CAccount::SecurityNone, "bob", m_strPassword);
    Check("Home");
    EXPECT_EQ(m_shell.WindowEntries("Home").size(), 2u);
    Check("Home");
    EXPECT_FALSE(m_shell.Has("window"));

    const std::uint32_t before = m_dovecot.UidValidity();
    ASSERT_NE(before, 0u);
    std::string error;
    ASSERT_TRUE(m_dovecot.ChangeUidValidity(before + 1000, error)) << error;
    Check("Home");
    EXPECT_THAT(Subjects(m_shell.WindowEntries("Home")), ElementsAre(" one", " two"));
    EXPECT_EQ(m_shell.NewMailCount(), 2u);
    EXPECT_EQ(StoredImapRecord("Home").first, before + 1000);

    Check("Home");
    EXPECT_FALSE(m_shell.Has("window")) << "and the one after it finds nothing new";
}

} // namespace
