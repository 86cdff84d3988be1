// The account check of IMAP accounts: against a scripted server for exact
// commands and failures, and against a real Dovecot serving IMAP (plain,
// STARTTLS and TLS from the first byte) from the maildir it also serves
// over POP3.
#include "engine/AccountCheck.h"
#include "engine/EngineTexts.h"
#include "engine/NewMailList.h"
#include "engine/NewestMailEntries.h"
#include "mail/imap/ImapFingerprint.h"
#include "mail/imap/ImapSession.h"
#include "mail/imap/ImapTexts.h"
#include "mail/transport/MailConnection.h"
#include "servers/DovecotServer.h"
#include "servers/ImapScripts.h"
#include "servers/LatencyProxy.h"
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

// The messages of these scripts are named by a key: the message with key k
// has the Message-ID <k@example.org>, the size 100 × k and the subject
// "subject k". Unless a test says otherwise, a message's key is its UID.
std::string MessageId(unsigned key)
{
    return "<" + std::to_string(key) + "@example.org>";
}

std::uint64_t PrintOf(unsigned key)
{
    return ImapMessageFingerprint(MessageId(key), 100 * key,
                                  ImapInternalDateSeconds(g_imapInternalDate));
}

std::string HeaderFields(unsigned key)
{
    return "From: sender" + std::to_string(key) + "@example.org\r\nSubject: subject " +
           std::to_string(key) + "\r\n";
}

// The messages with UIDs `uids`, numbered as a listing numbers them (1, 2,
// ...) or as `numbers` says, with the keys `keys` (the UIDs when empty).
std::vector<CImapScriptMessage> Messages(const std::vector<unsigned>& uids,
                                         const std::vector<unsigned>& numbers = {},
                                         const std::vector<unsigned>& keys = {})
{
    std::vector<CImapScriptMessage> messages;
    for (std::size_t i = 0; i < uids.size(); ++i) {
        const unsigned key = keys.empty() ? uids[i] : keys[i];
        messages.push_back({numbers.empty() ? static_cast<unsigned>(i + 1) : numbers[i], uids[i],
                            100 * key, MessageId(key), HeaderFields(key)});
    }
    return messages;
}

// UID FETCH 1:* answered with these UIDs.
CImapScript Listing(const std::string& tag, const std::vector<unsigned>& uids)
{
    return ImapUidFetch(tag, "1:*", EImapFetch::Sizes, Messages(uids));
}

// The listing with every message's fingerprint, as a first check (or one
// after a change of UIDVALIDITY, or on a record without fingerprints) asks
// it: UIDs `uids`, keys `keys` (the UIDs when empty).
CImapScript PrintedListing(const std::string& tag, const std::vector<unsigned>& uids,
                           const std::vector<unsigned>& keys = {})
{
    return ImapUidFetch(tag, "1:*", EImapFetch::Prints, Messages(uids, {}, keys));
}

using script::Join;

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

    // A record as a check of these scripts stores it: each UID with the
    // fingerprint of the message whose key it is.
    static void StoreImapRecord(const std::string& alias, std::uint32_t uidValidity,
                                const std::vector<std::uint32_t>& uids)
    {
        std::vector<std::uint64_t> prints;
        for (std::uint32_t uid : uids)
            prints.push_back(PrintOf(uid));
        CImapMailRecord record(alias);
        record.SetCurrentListing(uidValidity, uids, prints);
        ASSERT_TRUE(record.Save());
    }

    // A record as the previous version stored it: UIDs alone.
    static void StoreBareImapRecord(const std::string& alias, std::uint32_t uidValidity,
                                    const std::vector<std::uint32_t>& uids)
    {
        CImapMailRecord record(alias);
        record.SetCurrentListing(uidValidity, uids);
        ASSERT_TRUE(record.Save());
    }

    // The fingerprints the stored record of `alias` holds, one per UID.
    static std::vector<std::uint64_t> StoredPrints(const std::string& alias)
    {
        CImapMailRecord record(alias);
        record.Load();
        return record.GetStoredFingerprints();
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
// exactly their set, which asks their fingerprints too where the record
// will need them. A first check asks every message's fingerprint with the
// listing.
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
        bool printed;    // the listing asks the fingerprints
        const char* why;
    };
    const Case cases[] = {
        {0, {}, 7, {3, 4, 9}, {1, 2, 3}, "3:4,9", true, "first check: all new"},
        {7, {3, 4, 9}, 7, {3, 4, 9}, {}, "", false, "nothing changed"},
        {7, {3, 4, 9}, 7, {4, 9, 12, 13}, {3, 4}, "12:13", false, "one deleted, two arrived"},
        {7, {1, 2, 3, 4, 5, 6}, 7, {2, 5, 7}, {3}, "7", false, "gaps in the stored runs"},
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
        CImapScript rest = c.printed ? PrintedListing("a3", c.uids) : Listing("a3", c.uids);
        std::vector<unsigned> newUids;
        for (int number : c.newNumbers)
            newUids.push_back(c.uids[static_cast<std::size_t>(number - 1)]);
        std::vector<unsigned> newSeq(c.newNumbers.begin(), c.newNumbers.end());
        std::string tag = "a4";
        if (!c.set.empty()) {
            const CImapScript fetch = ImapUidFetch(
                "a4", c.set, c.printed ? EImapFetch::Headers : EImapFetch::PrintedHeaders,
                Messages(newUids, newSeq));
            rest.insert(rest.end(), fetch.begin(), fetch.end());
            tag = "a5";
        }
        const CImapScript logout = ImapLogout(tag);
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
        std::vector<std::uint64_t> prints;
        for (unsigned uid : c.uids)
            prints.push_back(PrintOf(uid));
        EXPECT_EQ(StoredPrints(alias), prints) << "with every message's fingerprint";
    }
}

// The server gives INBOX another UIDVALIDITY (Courier and imap4d do so at
// every session until a client opens the mailbox read-write): the UIDs of
// the last check name nothing, and the messages it saw are recognised by
// their fingerprints, asked with the listing. Only the rest is new, and only
// the rest is fetched; a record without fingerprints (the previous
// version's) still makes it a first check.
TEST_F(AccountCheckImapTest, AfterANewUidValidityOnlyTheMessagesNotSeenBeforeAreNew)
{
    struct Case
    {
        const char* why;
        bool bareRecord;            // stored without fingerprints
        std::vector<unsigned> keys; // of the messages now, UIDs 1, 2, ...
        std::vector<int> newNumbers;
    };
    // The last check saw the messages with the keys 3, 4 and 9 under UIDs 3, 4, 9.
    const Case cases[] = {
        {"the same messages renumbered: none new", false, {3, 4, 9}, {}},
        {"one arrived since", false, {3, 4, 9, 12}, {4}},
        {"one deleted, one arrived", false, {4, 9, 12}, {3}},
        {"an old message twice: the later copy is new", false, {3, 4, 9, 4}, {4}},
        {"a record without fingerprints: all new", true, {3, 4, 9}, {1, 2, 3}},
    };
    COptions options;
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
        if (c.bareRecord)
            StoreBareImapRecord(alias, 7, {3, 4, 9});
        else
            StoreImapRecord(alias, 7, {3, 4, 9});
        std::vector<unsigned> uids;
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            uids.push_back(static_cast<unsigned>(i + 1));
        CImapScript rest = PrintedListing("a3", uids, c.keys);
        std::string tag = "a4";
        if (!c.newNumbers.empty()) {
            // Headers of the new messages by their UIDs, for the subjects
            // their keys give.
            std::vector<unsigned> newUids;
            std::vector<unsigned> newKeys;
            for (int number : c.newNumbers) {
                newUids.push_back(static_cast<unsigned>(number));
                newKeys.push_back(c.keys[static_cast<std::size_t>(number - 1)]);
            }
            const CImapScript fetch = ImapUidFetch("a4", ImapUidSet(newUids), EImapFetch::Headers,
                                                   Messages(newUids, newUids, newKeys), "done");
            rest.insert(rest.end(), fetch.begin(), fetch.end());
            tag = "a5";
        }
        const CImapScript logout = ImapLogout(tag);
        rest.insert(rest.end(), logout.begin(), logout.end());
        CScriptedLineServer server(ImapExamined(rest, static_cast<unsigned>(uids.size()), 8));
        RemoveAccounts();
        AddImapAccount(alias, server.Port());
        m_shell.Clear();
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ElementsAre());
        EXPECT_TRUE(m_shell.Has("checked " + alias + " ok"));
        EXPECT_EQ(m_shell.NewMailCount(), c.newNumbers.size());
        EXPECT_EQ(Numbers(m_shell.WindowEntries(alias)), c.newNumbers);
        std::vector<std::string> subjects;
        for (int number : c.newNumbers)
            subjects.push_back(" subject " +
                               std::to_string(c.keys[static_cast<std::size_t>(number - 1)]));
        EXPECT_EQ(Subjects(m_shell.WindowEntries(alias)), subjects);
        const auto stored = StoredImapRecord(alias);
        EXPECT_EQ(stored.first, 8u);
        EXPECT_EQ(stored.second, std::vector<std::uint32_t>(uids.begin(), uids.end()));
        std::vector<std::uint64_t> prints;
        for (unsigned key : c.keys)
            prints.push_back(PrintOf(key));
        EXPECT_EQ(StoredPrints(alias), prints);
    }
}

// Where no header fetch brings the new messages' fingerprints (no window
// list, no download agent), one fetch of their own does, before the
// announcement; a record of the previous version, without fingerprints,
// gets every message's with the listing, once.
TEST_F(AccountCheckImapTest, FingerprintsTheRecordLacksAreFetchedOnce)
{
    CNotifyMode notify;
    notify.m_popupWindow = false;
    SaveNotifyMode(notify);
    COptions options;
    options.m_downloadAgent = false;
    SaveOptions(options);
    {
        SCOPED_TRACE("two new messages, no headers wanted");
        StoreImapRecord("Home", 7, {4, 5});
        CScriptedLineServer server(ImapExamined(
            Join({Listing("a3", {4, 5, 6, 8}),
                  ImapUidFetch("a4", "6,8", EImapFetch::Prints, Messages({6, 8}, {3, 4})),
                  ImapLogout("a5")}),
            4, 7));
        AddImapAccount("Home", server.Port());
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ElementsAre());
        EXPECT_EQ(m_shell.NewMailCount(), 2u);
        EXPECT_EQ(StoredPrints("Home"),
                  (std::vector<std::uint64_t>{PrintOf(4), PrintOf(5), PrintOf(6), PrintOf(8)}));
    }
    {
        SCOPED_TRACE("the previous version's record: every fingerprint with the listing");
        RemoveAccounts();
        m_shell.Clear();
        StoreBareImapRecord("Old", 7, {4, 5});
        CScriptedLineServer server(
            ImapExamined(Join({PrintedListing("a3", {4, 5}), ImapLogout("a4")}), 2, 7));
        AddImapAccount("Old", server.Port());
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ElementsAre());
        EXPECT_EQ(m_shell.NewMailCount(), 0u) << "the UIDs still tell";
        EXPECT_EQ(StoredPrints("Old"), (std::vector<std::uint64_t>{PrintOf(4), PrintOf(5)}));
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
         {ImapUidFetch("a4", "10,20,30", EImapFetch::PrintedHeaders,
                       Messages({30, 10, 20}, {3, 1, 2})),
          CImapScript{Client("a5 SELECT INBOX\r\n"), Server(ImapOpenReply("a5", 3, 7, true)),
                      Client("a6 UID STORE 10,30 +FLAGS.SILENT (\\Deleted)\r\n"),
                      Server("a6 OK Store completed.\r\n"), Client("a7 UID EXPUNGE 10,30\r\n"),
                      Server("* 3 EXPUNGE\r\n* 1 EXPUNGE\r\na7 OK Expunge completed.\r\n")},
          ImapLogout("a8")})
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
    const std::string command = "Subject: %grabbit% -dl http://example.org/f.zip\r\n";
    CImapScript rest = Listing("a3", {4, 5, 6});
    const CImapScript fetch = ImapUidFetch("a4", "6", EImapFetch::PrintedHeaders,
                                           {{3, 6, 600, MessageId(6), command}}, "done");
    rest.insert(rest.end(), fetch.begin(), fetch.end());
    const CImapScript logout = ImapLogout("a5");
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
    CImapScript rest = PrintedListing("a3", {5, 6, 7, 8});
    for (const CDialogueStep& step :
         {Client("a4 UID FETCH 5:8 (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n"),
          Server("* 1 FETCH (UID 5 " + kSection + " " + ImapLiteral("Subject: only\r\n\r\n") +
                 ")\r\n* 2 FETCH (UID 6 " + kSection + " " + ImapLiteral("\r\n") +
                 ")\r\n* 3 FETCH (UID 7 " + kSection + " NIL)\r\n* 4 FETCH (UID 8 " + kSection +
                 " " + ImapLiteral("no header") + ")\r\na4 OK done\r\n")})
        rest.push_back(step);
    const CImapScript logout = ImapLogout("a5");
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
    const CImapScript list =
        ImapExamined({PrintedListing("a3", {})[0], Server("a3 NO try later\r\n")});
    CImapScript headers = ImapExamined(PrintedListing("a3", {5, 6}));
    for (const CDialogueStep& step :
         {Client("a4 UID FETCH 5:6 (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])\r\n"),
          Server("* 1 FETCH (" + ImapFetchItems(EImapFetch::Headers, Messages({5})[0]) +
                 ")\r\na4 NO half of it\r\n"),
          Client("a5 LOGOUT\r\n"), Server("* BYE\r\na5 OK bye\r\n")})
        headers.push_back(step);
    CImapScript logout = ImapExamined(PrintedListing("a3", {5, 6}));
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
    CImapScript script = ImapExamined(PrintedListing("a3", {5, 6}));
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

// A message without a usable RFC822.SIZE (none given, or one past 32 bits)
// is a message all the same: IMAP reads and deletes it by UID.
TEST_F(AccountCheckImapTest, MessagesWithoutAUsableSizeAreAnnouncedAndDeleted)
{
    COptions options;
    options.m_downloadAgent = false;
    SaveOptions(options);
    CNotifyMode notify;
    notify.m_showSubject = true;
    SaveNotifyMode(notify);
    CImapScript rest = ImapUidFetch("a3", "1:*", EImapFetch::Prints,
                                    {{1, 5, std::nullopt, MessageId(5), ""},
                                     {2, 6, 5000000000u, MessageId(6), ""},
                                     {3, 7, 700, MessageId(7), ""}},
                                    "done");
    for (const CImapScript& part :
         {ImapUidFetch("a4", "5:7", EImapFetch::Headers, Messages({5, 6, 7})),
          CImapScript{Client("a5 SELECT INBOX\r\n"), Server(ImapOpenReply("a5", 3, 7, true)),
                      Client("a6 UID STORE 5:6 +FLAGS.SILENT (\\Deleted)\r\n"), Server("a6 OK\r\n"),
                      Client("a7 UID EXPUNGE 5:6\r\n"),
                      Server("* 2 EXPUNGE\r\n* 1 EXPUNGE\r\na7 OK\r\n")},
          ImapLogout("a8")})
        rest.insert(rest.end(), part.begin(), part.end());
    CScriptedLineServer server(ImapExamined(rest, 3, 7));
    AddImapAccount("Home", server.Port());
    m_shell.DeleteOnWindow({1, 2});
    CCheckCycle cycle(m_shell, m_shell);
    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_THAT(server.Problems(), ElementsAre());
    EXPECT_TRUE(m_shell.Has("checked Home ok"));
    EXPECT_EQ(m_shell.NewMailCount(), 3u);
    EXPECT_THAT(Subjects(m_shell.WindowEntries("Home")),
                ElementsAre(" subject 5", " subject 6", " subject 7"));
    EXPECT_EQ(StoredImapRecord("Home").second, (std::vector<std::uint32_t>{5, 6, 7}));
    EXPECT_EQ(StoredPrints("Home"),
              (std::vector<std::uint64_t>{PrintOf(5), PrintOf(6), PrintOf(7)}))
        << "a Message-ID makes the fingerprint without the size";
}

// A server that ends the stream once LOGOUT has gone out, without its
// tagged OK, has logged the check out: a complete check, no box.
TEST_F(AccountCheckImapTest, TheEndOfTheStreamAfterLogoutEndsACompleteCheck)
{
    COptions options;
    options.m_ignoreErrors = false;
    options.m_downloadAgent = false;
    SaveOptions(options);
    CNotifyMode notify;
    notify.m_popupWindow = false;
    SaveNotifyMode(notify);
    struct Case
    {
        const char* why;
        CImapScript end;
    };
    const Case cases[] = {
        {"BYE, then the end", {Server("* BYE bye\r\n"), CloseConnection()}},
        {"the end alone", {CloseConnection()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        m_shell.Clear();
        StoreImapRecord("Home", 7, {5});
        // No window and no agent: the new message's fingerprint comes in a
        // fetch of its own.
        CScriptedLineServer server(
            ImapExamined(Join({Listing("a3", {5, 6}),
                               ImapUidFetch("a4", "6", EImapFetch::Prints, Messages({6}, {2})),
                               CImapScript{Client("a5 LOGOUT\r\n")}, c.end}),
                         2, 7));
        RemoveAccounts();
        AddImapAccount("Home", server.Port());
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ElementsAre());
        EXPECT_FALSE(m_shell.Has("error"));
        EXPECT_TRUE(m_shell.Has("checked Home ok")) << ::testing::PrintToString(m_shell.Events());
        EXPECT_EQ(m_shell.NewMailCount(), 1u);
        EXPECT_EQ(StoredImapRecord("Home").second, (std::vector<std::uint32_t>{5, 6}));
    }
}

// Delete on a server with UIDPLUS removes the ticked messages by UID.
// Without it, EXPUNGE would remove every message marked \Deleted, also
// those another client only marked: it goes only when a search finds no
// other, else the ticked ones stay marked and a box says so. The check
// itself is complete either way.
TEST_F(AccountCheckImapTest, WithoutUidplusNoMessageButTheTickedOnesIsEverExpunged)
{
    struct Case
    {
        const char* why;
        std::string capabilities;
        CImapScript removal; // after the STORE, tag a7 on
        bool box;
    };
    const std::string search = "a7 UID SEARCH DELETED NOT UID 10,30\r\n";
    const Case cases[] = {
        {"UIDPLUS",
         "IMAP4rev1 IDLE UIDPLUS",
         {Client("a7 UID EXPUNGE 10,30\r\n"), Server("* 3 EXPUNGE\r\n* 1 EXPUNGE\r\na7 OK\r\n"),
          Client("a8 LOGOUT\r\n"), Server("* BYE\r\na8 OK\r\n")},
         false},
        {"no UIDPLUS, nothing else marked",
         "IMAP4rev1 IDLE",
         {Client(search), Server("* SEARCH\r\na7 OK\r\n"), Client("a8 EXPUNGE\r\n"),
          Server("* 3 EXPUNGE\r\n* 1 EXPUNGE\r\na8 OK\r\n"), Client("a9 LOGOUT\r\n"),
          Server("* BYE\r\na9 OK\r\n")},
         false},
        {"no UIDPLUS, a search that names only ours",
         "IMAP4rev1 IDLE",
         {Client(search), Server("* SEARCH 30 10\r\na7 OK\r\n"), Client("a8 EXPUNGE\r\n"),
          Server("* 3 EXPUNGE\r\n* 1 EXPUNGE\r\na8 OK\r\n"), Client("a9 LOGOUT\r\n"),
          Server("* BYE\r\na9 OK\r\n")},
         false},
        {"no UIDPLUS, another client marked one",
         "IMAP4rev1 IDLE",
         {Client(search), Server("* SEARCH 20\r\na7 OK\r\n"), Client("a8 LOGOUT\r\n"),
          Server("* BYE\r\na8 OK\r\n")},
         true},
    };
    COptions options;
    options.m_ignoreErrors = false;
    options.m_downloadAgent = false;
    SaveOptions(options);
    CNotifyMode notify;
    notify.m_showSubject = true;
    notify.m_onlyNew = false;
    SaveNotifyMode(notify);
    const std::string text = ImapText(EImapText::DeleteLeftMarked);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        m_shell.Clear();
        StoreImapRecord("Home", 7, {10, 20});
        CScriptedLineServer server(ImapExamined(
            Join(
                {Listing("a3", {10, 20, 30}),
                 ImapUidFetch("a4", "10,20,30", EImapFetch::PrintedHeaders, Messages({10, 20, 30})),
                 CImapScript{Client("a5 SELECT INBOX\r\n"), Server(ImapOpenReply("a5", 3, 7, true)),
                             Client("a6 UID STORE 10,30 +FLAGS.SILENT (\\Deleted)\r\n"),
                             Server("a6 OK\r\n")},
                 c.removal}),
            3, 7, c.capabilities));
        RemoveAccounts();
        AddImapAccount("Home", server.Port());
        m_shell.DeleteOnWindow({1, 3});
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ElementsAre());
        EXPECT_EQ(m_shell.Has("error " + text + " modal=1"), c.box);
        EXPECT_EQ(m_shell.Count("error"), c.box ? 1 : 0);
        EXPECT_TRUE(m_shell.Has("checked Home ok")) << "the check itself is complete";
    }
}

// However many new messages a check finds and however long their fields,
// it keeps a bounded amount of their headers: the newest that fit, while
// the count still says how many came.
TEST_F(AccountCheckImapTest, ACheckKeepsTheNewestEntriesWithinItsBoundAndCountsThemAll)
{
    // Keeps the list the window was given, besides recording it.
    class CKeepingShell : public CRecordingShell
    {
    public:
        std::vector<int> ShowNewMailWindow(const std::shared_ptr<const CNewMailList>& list,
                                           const CNewMailWindowSettings& windowSettings) override
        {
            m_list = list;
            return CRecordingShell::ShowNewMailWindow(list, windowSettings);
        }
        std::shared_ptr<const CNewMailList> m_list;
    };
    CKeepingShell shell;
    COptions options;
    options.m_downloadAgent = false;
    SaveOptions(options);
    CNotifyMode notify;
    notify.m_showSubject = true;
    SaveNotifyMode(notify);

    // 2 KB of text a message: more than the bound holds.
    const unsigned count = 12000;
    const std::string filler(1000, 'x');
    std::vector<unsigned> uids;
    std::vector<CImapScriptMessage> messages;
    for (unsigned uid = 1; uid <= count; ++uid) {
        uids.push_back(uid);
        messages.push_back({uid, uid, std::nullopt, "",
                            "From: sender" + std::to_string(uid) + " " + filler +
                                "\r\nSubject: subject " + std::to_string(uid) + " " + filler +
                                "\r\n"});
    }
    ASSERT_GT(std::uint64_t{count} * 2 * filler.size(), CNewestMailEntries::kDefaultBound);
    CScriptedLineServer server(
        ImapExamined(Join({PrintedListing("a3", uids),
                           ImapUidFetch("a4", "1:" + std::to_string(count), EImapFetch::Headers,
                                        messages, "done"),
                           ImapLogout("a5")}),
                     count, 7));
    AddImapAccount("Home", server.Port());
    CCheckCycle cycle(shell, shell);
    ASSERT_TRUE(cycle.StartCheck(-1));
    cycle.WaitForCheck();
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_THAT(server.Problems(), ElementsAre());
    EXPECT_EQ(shell.NewMailCount(), count) << "every new message counted";
    EXPECT_TRUE(shell.Has("window Home new=" + std::to_string(count)));
    ASSERT_TRUE(shell.m_list);
    const CNewMailList& list = *shell.m_list;
    EXPECT_EQ(list.GetNewCount(), static_cast<int>(count));
    ASSERT_GT(list.GetCount(), 0);
    EXPECT_LT(list.GetCount(), static_cast<int>(count));
    std::size_t held = 0;
    for (int i = 0; i < list.GetCount(); ++i) {
        const CNewMailEntry* entry = list.GetAt(i);
        held += entry->HeldBytes();
        // The newest, in order, up to the last.
        EXPECT_EQ(entry->m_nMsgNumber, static_cast<int>(count) - list.GetCount() + 1 + i);
        EXPECT_EQ(entry->GetSubject(),
                  " subject " + std::to_string(entry->m_nMsgNumber) + " " + filler);
    }
    EXPECT_LE(held, CNewestMailEntries::kDefaultBound);
    EXPECT_GT(held + 2 * list.GetAt(0)->HeldBytes(), CNewestMailEntries::kDefaultBound)
        << "as many as fit";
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

// Dovecot with UIDPLUS hidden by the relay: Delete expunges when no other
// message is marked \Deleted, and leaves the ticked message marked, with a
// box, when another client has marked one (which stays too).
TEST_F(AccountCheckImapDovecotTest, WithoutUidplusAnotherClientsMarkedMessageIsNeverExpunged)
{
    CLatencyProxy relay(m_dovecot.ImapPort(), std::chrono::milliseconds(0), "UIDPLUS");
    ASSERT_NE(relay.Port(), 0u);
    CNotifyMode notify;
    notify.m_showSubject = true;
    notify.m_onlyNew = true;
    SaveNotifyMode(notify);
    for (const char* subject : {"one", "two", "three"})
        Deliver(Message("a@example.org", subject));
    AddImapAccount("Home", relay.Port(), CAccount::SecurityNone, "bob", m_strPassword);

    m_shell.DeleteOnWindow({3}); // "three", with no other message marked
    Check("Home");
    EXPECT_GT(relay.HiddenLines(), 0) << "UIDPLUS was hidden";
    EXPECT_EQ(m_dovecot.MessageFileCount(), 2u) << "expunged";
    EXPECT_FALSE(m_shell.Has("error"));

    std::string error;
    ASSERT_TRUE(m_dovecot.MarkDeleted(1, error)) << error; // "one", by another client
    Deliver(Message("a@example.org", "four"));
    m_shell.DeleteOnWindow({3}); // "four": one, two, four
    Check("Home");
    EXPECT_EQ(Subjects(m_shell.WindowEntries("Home")), std::vector<std::string>{" four"});
    EXPECT_TRUE(m_shell.Has("error " + ImapText(EImapText::DeleteLeftMarked) + " modal=1"));
    EXPECT_EQ(m_dovecot.MessageFileCount(), 3u) << "nothing expunged";
    int marked = 0;
    for (const std::string& name : m_dovecot.MessageFileNames()) {
        const std::size_t flags = name.find(":2,");
        if (flags != std::string::npos && name.find('T', flags) != std::string::npos)
            ++marked;
    }
    EXPECT_EQ(marked, 2) << "the other client's and the ticked one, still marked: "
                         << ::testing::PrintToString(m_dovecot.MessageFileNames());
}

// A mailbox that gets another UIDVALIDITY (restored from a backup, say)
// has UIDs that may name other messages: the check after it recognises the
// messages it saw by their fingerprints and announces only a delivery.
TEST_F(AccountCheckImapDovecotTest, AfterAChangedUidValidityOnlyTheDeliveryIsNew)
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
    EXPECT_FALSE(m_shell.Has("window")) << "the same two messages";
    EXPECT_EQ(m_shell.NewMailCount(), 0u);
    EXPECT_EQ(StoredImapRecord("Home").first, before + 1000);

    ASSERT_TRUE(m_dovecot.ChangeUidValidity(before + 2000, error)) << error;
    Deliver(Message("c@example.org", "three"));
    Check("Home");
    EXPECT_THAT(Subjects(m_shell.WindowEntries("Home")), ElementsAre(" three"));
    EXPECT_EQ(m_shell.NewMailCount(), 1u);

    Check("Home");
    EXPECT_FALSE(m_shell.Has("window")) << "and the one after it finds nothing new";
}

} // namespace
