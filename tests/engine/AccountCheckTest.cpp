/*
 * Tests the account check run by CCheckCycle against scripted line servers, and against a real
 * Dovecot server, by looking at what the server was sent and what the shell was told. Each test
 * first saves the options and the notify mode, stores the previous check's size listing and id
 * record, and adds an account pointed at the server's port; only then does it build the cycle and
 * run the check. Each CScriptedLineServer plays its client commands and server replies strictly in
 * order, and the tests expect Problems() to be empty when the dialogue kept to that order.
 * Afterwards they read CommandLog(), the events m_shell recorded, the entries handed to the window
 * or the notification, and the records the check stored for next time.
 */
#include "engine/AccountCheck.h"

#include "servers/DovecotServer.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"
#include "settings/StorePaths.h"
#include "support/EngineFixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::StartsWith;
using namespace script;

namespace {

using AccountCheckTest = EngineTest;

// Three messages were there at the last check; five are there now, the first
// three unchanged: messages 4 and 5 are new.
const std::vector<std::uint32_t> kBefore = {100, 200, 300};
const std::vector<std::uint32_t> kNow = {100, 200, 300, 400, 500};

TEST_F(AccountCheckTest, FetchRangesAndNewFlags)
{
    struct Case
    {
        bool onlyNew;
        std::vector<int> fetched;
    };
    // With only new messages listed, just 4 and 5 are fetched; with all listed, 1 to 5 are fetched
    // in ascending order, since the script holds one TOP after another.
    for (const Case& c : {Case{true, {4, 5}}, Case{false, {1, 2, 3, 4, 5}}}) {
        SCOPED_TRACE(c.onlyNew ? "only new" : "all");
        CNotifyMode notify;
        notify.m_showSubject = true;
        notify.m_onlyNew = c.onlyNew;
        SaveNotifyMode(notify);
        // A separate alias for each case keeps one case's stored listing from feeding the other's
        // check.
        const std::string alias = c.onlyNew ? "OnlyNew" : "All";
        // The stored sizes 100, 200 and 300 match the first three current ones, so only positions
        // 4 and 5 (400 and 500) count as new.
        StoreListing(alias, kBefore);

        CScriptedLineServer::CScript steps = Join({Login(), StatList(kNow)});
        for (int n : c.fetched)
            steps = Join({steps, Top(n, "subject " + std::to_string(n))});
        CScriptedLineServer server(Join({steps, Quit()}));
        AddAccount(alias, server.Port());
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle, c.onlyNew ? 0 : 1);
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ElementsAre());

        const auto entries = m_shell.WindowEntries(alias);
        ASSERT_EQ(entries.size(), c.fetched.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].nNumber, c.fetched[i]);
            // The new flag depends on the position alone: when all five are listed, entries 1 to 3
            // still carry bNew false.
            EXPECT_EQ(entries[i].bNew, c.fetched[i] >= 4);
            EXPECT_EQ(entries[i].strSubject, " subject " + std::to_string(c.fetched[i]));
            EXPECT_EQ(entries[i].strSender,
                      " sender" + std::to_string(c.fetched[i]) + "@example.org");
        }
        // The count stays new=2 in both cases; only the number of entries changes, from 2 to 5.
        EXPECT_TRUE(m_shell.Has("window " + alias + " new=2 entries=" +
                                std::to_string(c.fetched.size()) + " modal=1 autoclose"));
        EXPECT_EQ(StoredListing(alias), kNow) << "the listing is kept for the next check";
    }
    // m_shell is not cleared between the cases, so the count adds up over both runs: 2 + 2 = 4.
    EXPECT_EQ(m_shell.NewMailCount(), 4u);
}

TEST_F(AccountCheckTest, PopupOffWithAgentFetchesOnlyTheNewHeadersAndHandsOffOnlyNewCommands)
{
    CNotifyMode notify;
    notify.m_popupWindow = false;
    SaveNotifyMode(notify);
    StoreListing("Home", kBefore);
    // The script has no TOP for messages 1 to 3, so the agent looks only at the two new headers;
    // the marker in message 5's subject turns into a handoff.
    CScriptedLineServer server(Join({Login(), StatList(kNow), Top(4, "hello"),
                                     Top(5, "%GRABBIT% -DL HTTP://Example.org/File.zip"), Quit()}));
    AddAccount("Home", server.Port());
    CCheckCycle cycle(m_shell, m_shell);
    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_THAT(server.Problems(), ElementsAre());
    EXPECT_TRUE(m_shell.Has("handoff HTTP://Example.org/File.zip"))
        << "the URL is handed on with its letters as written";
    EXPECT_FALSE(m_shell.Has("window"));
    EXPECT_EQ(m_shell.NewMailCount(), 2u);
    EXPECT_TRUE(m_shell.Has("newmail on")) << "no window wanted: the mail waits for the client";
}

// The desktop notification goes beside the new-mail window, not instead of
// it, with whatever headers the check fetched for its other uses, before the
// sound and the window (which wait); nothing is fetched for it alone.
TEST_F(AccountCheckTest, DesktopNotificationGoesBesideTheWindowWithTheFetchedEntries)
{
    // One row per notify setup: which settings are on, which TOPs the server expects, the exact
    // notify event (or none), and whether a window must appear.
    struct Case
    {
        const char* why;
        bool bDesktop;
        bool bPopup;
        bool bShowSubject;
        bool bOnlyNew;
        bool bAgent;
        std::vector<int> fetched;
        const char* notice; // empty: none
        bool bWindow;
    };
    // In the fourth row neither the window nor the agent wants headers, so the script has no TOP
    // and the notification goes out with entries=0.
    const Case cases[] = {
        {"window listing all, notification too",
         true,
         true,
         true,
         false,
         false,
         {1, 2, 3, 4, 5},
         "notify Home new=2 entries=5",
         true},
        {"window listing the new ones",
         true,
         true,
         true,
         true,
         false,
         {4, 5},
         "notify Home new=2 entries=2",
         true},
        {"no window, headers for the agent",
         true,
         false,
         false,
         true,
         true,
         {4, 5},
         "notify Home new=2 entries=2",
         false},
        {"no window, no agent: no header is fetched for the notification",
         true,
         false,
         false,
         true,
         false,
         {},
         "notify Home new=2 entries=0",
         false},
        {"setting off: the window alone", false, true, true, true, false, {4, 5}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        m_shell.Clear();
        COptions options;
        options.m_downloadAgent = c.bAgent;
        SaveOptions(options);
        CNotifyMode notify;
        notify.m_desktopNotification = c.bDesktop;
        notify.m_popupWindow = c.bPopup;
        notify.m_showSubject = c.bShowSubject;
        notify.m_onlyNew = c.bOnlyNew;
        notify.m_playWav = true;
        notify.SetWavFile("/x.wav");
        SaveNotifyMode(notify);
        StoreListing("Home", kBefore);
        CScriptedLineServer::CScript steps = Join({Login(), StatList(kNow)});
        for (int n : c.fetched)
            steps = Join({steps, Top(n, "subject " + std::to_string(n))});
        // The check has to issue exactly the TOPs in `fetched`, one each and in order; a TOP
        // fetched only for the notification would break the script.
        CScriptedLineServer server(Join({steps, Quit()}));
        {
            CAccounts none;
            // Saving an empty account list starts every row from no accounts before "Home" is
            // added again.
            ASSERT_TRUE(none.Save());
        }
        AddAccount("Home", server.Port());
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ElementsAre());

        // The events are copied once, so the iterators that find returns point into the same
        // vector and can be compared by position.
        const std::vector<std::string> events = m_shell.Events();
        // Returns the first event that starts with prefix, or end() if there is none; end()
        // compares greater than any event that was found.
        const auto find = [&events](const std::string& prefix) {
            return std::find_if(events.begin(), events.end(), [&prefix](const std::string& e) {
                return e.rfind(prefix, 0) == 0;
            });
        };
        EXPECT_EQ(find("window") != events.end(), c.bWindow);
        // An empty notice marks the row with the setting off: no notify event at all, and the rest
        // of the checks are skipped.
        if (std::string(c.notice).empty()) {
            EXPECT_FALSE(m_shell.Has("notify"));
            continue;
        }
        // Exactly one notification per check, even when both the window and the agent wanted
        // headers.
        EXPECT_EQ(m_shell.Count("notify"), 1);
        const auto notice = find("notify");
        ASSERT_NE(notice, events.end());
        EXPECT_EQ(*notice, c.notice);
        EXPECT_LT(notice, find("sound")) << "the notification does not wait for the sound";
        if (c.bWindow) {
            EXPECT_LT(notice, find("window"));
        }
        // The notification carries the same entries the check fetched for its other uses, new
        // flags included.
        const auto entries = m_shell.NoticeEntries("Home");
        ASSERT_EQ(entries.size(), c.fetched.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].nNumber, c.fetched[i]);
            EXPECT_EQ(entries[i].bNew, c.fetched[i] >= 4);
            EXPECT_EQ(entries[i].strSubject, " subject " + std::to_string(c.fetched[i]));
        }
    }
}

TEST_F(AccountCheckTest, NoNewMailNoNotification)
{
    // The stored listing equals the current one, so nothing is new: the check succeeds and no
    // notification goes out.
    StoreListing("Home", kNow);
    CScriptedLineServer server(Join({Login(), StatList(kNow), Quit()}));
    AddAccount("Home", server.Port());
    CCheckCycle cycle(m_shell, m_shell);
    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_TRUE(m_shell.Has("checked Home ok"));
    EXPECT_FALSE(m_shell.Has("notify"));
}

TEST_F(AccountCheckTest, AgentActsOnlyOnNewMessagesWhenAllAreListed)
{
    CNotifyMode notify;
    notify.m_showSubject = true;
    notify.m_onlyNew = false;
    SaveNotifyMode(notify);
    StoreListing("Home", kBefore);
    // All five headers are fetched because all are listed, but message 2 is old; its command must
    // not be handed on.
    CScriptedLineServer server(Join(
        {Login(), StatList(kNow), Top(1, "x"), Top(2, "%grabbit% -dl http://old/"), Top(3, "x"),
         Top(4, "%grabbit% -dl http://new/"), Top(5, "%grabbit% -dl http://newer/"), Quit()}));
    AddAccount("Home", server.Port());
    CCheckCycle cycle(m_shell, m_shell);
    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    std::vector<std::string> handoffs;
    for (const std::string& event : m_shell.Events()) {
        if (event.rfind("handoff ", 0) == 0)
            handoffs.push_back(event);
    }
    EXPECT_THAT(handoffs, ElementsAre("handoff http://new/", "handoff http://newer/"));
}

TEST_F(AccountCheckTest, TopFailureEndsTheHeaderLoopWithAndWithoutIgnoreErrors)
{
    // The TOP for message 5 fails both with and without "Ignore errors"; only the error box
    // depends on the setting.
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "ignore errors" : "show errors");
        COptions options;
        options.m_ignoreErrors = ignore;
        SaveOptions(options);
        CNotifyMode notify;
        notify.m_showSubject = true;
        SaveNotifyMode(notify);
        StoreListing("Home", kBefore);
        // TOP 4 succeeds and TOP 5 gets -ERR; QUIT still has to follow, or the script reports a
        // problem.
        CScriptedLineServer server(Join({Login(),
                                         StatList(kNow),
                                         Top(4, "four"),
                                         {Client("TOP 5 0\r\n"), Server("-ERR gone\r\n")},
                                         Quit()}));
        CAccounts none;
        ASSERT_TRUE(none.Save());
        AddAccount("Home", server.Port());
        m_shell.Clear();
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ElementsAre()) << "QUIT still follows";
        EXPECT_EQ(m_shell.Has("error TOP failed! modal=1"), !ignore);
        EXPECT_EQ(m_shell.Count("error"), ignore ? 0 : 1);
        // The window still opens with the single entry fetched before the failure, while new=2
        // counts both new messages.
        EXPECT_TRUE(m_shell.Has("window Home new=2 entries=1"))
            << "the window shows what was fetched";
        EXPECT_TRUE(m_shell.Has("checked Home failed: TOP failed!"));
    }
}

TEST_F(AccountCheckTest, LoginFailureIsReportedAndEndsTheAccountCheck)
{
    COptions options;
    options.m_ignoreErrors = false;
    SaveOptions(options);
    // The server greets and rejects USER, so the check must send neither PASS nor QUIT.
    CScriptedLineServer server({Server("+OK\r\n"), Client("USER u\r\n"), Server("-ERR who?\r\n")});
    AddAccount("Home", server.Port());
    CCheckCycle cycle(m_shell, m_shell);
    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_THAT(server.CommandLog(), ElementsAre("USER u\r\n")) << "no PASS, no QUIT";
    EXPECT_TRUE(m_shell.Has("error Invalid user name! modal=1"));
    // The count of open modal boxes is back to zero once the check is over.
    EXPECT_EQ(g_modalCount.load(), 0);
}

TEST_F(AccountCheckTest, AServerThatHangsUpAtOnceIsAFailureNotAnEmptyMailbox)
{
    // The connection closes before any greeting; that has to be reported as a failure to connect,
    // not as zero messages.
    CScriptedLineServer server({CloseConnection()});
    AddAccount("Home", server.Port());
    CCheckCycle cycle(m_shell, m_shell);
    RunCheck(cycle);
    EXPECT_TRUE(m_shell.Has("checked Home failed: Server can not be connected!"));
}

TEST_F(AccountCheckTest, StopWhileTopIsPendingLeavesNoTrace)
{
    COptions options;
    options.m_ignoreErrors = false;
    // A timeout of 0 leaves the stalled TOP waiting for good, so only OnStop can end this check.
    options.m_timeout = 0;
    SaveOptions(options);
    CNotifyMode notify;
    notify.m_showSubject = true;
    SaveNotifyMode(notify);
    StoreListing("Home", kBefore);
    CScriptedLineServer server(Join({Login(), StatList(kNow), {Client("TOP 4 0\r\n"), Stall()}}));
    // The second check gets a session without TOP: the sizes stored by the stopped check already
    // include 4 and 5.
    server.AddConnection(Join({Login(), StatList(kNow), Quit()}));
    AddAccount("Home", server.Port());

    CCheckCycle cycle(m_shell, m_shell);
    // StartCheck returns while the check runs on; WaitForCommand blocks until TOP 4 has arrived,
    // so the stop lands while its reply is still pending.
    ASSERT_TRUE(cycle.StartCheck(-1));
    ASSERT_TRUE(server.WaitForCommand("TOP 4 0\r\n"));
    cycle.OnStop();
    EXPECT_EQ(cycle.GetState(), Stopped);
    EXPECT_FALSE(m_shell.Has("error")) << "a stopped check shows no error";
    EXPECT_FALSE(m_shell.Has("window"));
    EXPECT_FALSE(m_shell.Has("notify")) << "nor a desktop notification";
    // A stopped check just leaves: no QUIT is sent on that connection.
    EXPECT_THAT(server.CommandLog(), Not(Contains("QUIT \r\n")));

    // The record was saved before the headers: nothing is new next time.
    m_shell.Clear();
    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_FALSE(m_shell.Has("window"));
    EXPECT_TRUE(m_shell.Has("checked Home ok"));
}

TEST_F(AccountCheckTest, LaunchingTheMailerDuringACheckSuppressesTheBlink)
{
    CNotifyMode notify;
    notify.m_popupWindow = false;
    SaveNotifyMode(notify);
    StoreListing("Home", kBefore);
    CScriptedLineServer server(
        Join({Login(), StatList(kNow), Top(4, "x"), Top(5, "%grabbit% -dl http://h/"), Quit()}));
    AddAccount("Home", server.Port());
    CCheckCycle cycle(m_shell, m_shell);
    // Requests to the shell are held, so the account cannot add its new-mail count until
    // ReleaseHeld; that lets OnMailerLaunched come first.
    m_shell.HoldRequests(true);
    ASSERT_TRUE(cycle.StartCheck(-1));
    ASSERT_TRUE(m_shell.WaitFor("handoff"));
    cycle.OnMailerLaunched(); // before the account adds its count
    m_shell.ReleaseHeld();
    cycle.WaitForCheck();
    // Both new messages are still counted; launching the mailer only takes away the "newmail on"
    // signal.
    EXPECT_EQ(cycle.NewMailCount(), 2u);
    EXPECT_FALSE(m_shell.Has("newmail on"));
}

TEST_F(AccountCheckTest, TwoAccountsShowTheirWindowsAtOnce)
{
    COptions options;
    // With the agent off and no window listing, entries=0 and the script holds no TOP.
    options.m_downloadAgent = false; // no headers wanted: no TOP
    SaveOptions(options);
    CScriptedLineServer one(Join({Login("a"), StatList({10}), Quit()}));
    CScriptedLineServer two(Join({Login("b"), StatList({20}), Quit()}));
    AddAccount("One", one.Port(), "a");
    AddAccount("Two", two.Port(), "b");
    // GatherWindows(2) waits for two windows, so modal=2 on one of them means both were open at
    // the same time.
    m_shell.GatherWindows(2);
    CCheckCycle cycle(m_shell, m_shell);
    RunCheck(cycle);
    ASSERT_TRUE(one.WaitUntilFinished());
    ASSERT_TRUE(two.WaitUntilFinished());
    EXPECT_EQ(m_shell.Count("window"), 2);
    EXPECT_TRUE(m_shell.Has("window One new=1 entries=0 modal=2") ||
                m_shell.Has("window Two new=1 entries=0 modal=2"))
        << "both windows open, each counted";
    EXPECT_EQ(g_modalCount.load(), 0);
    EXPECT_EQ(m_shell.NewMailCount(), 2u);
}

TEST_F(AccountCheckTest, AStalledServerDoesNotDelayTheOthers)
{
    COptions options;
    // A timeout of 0 would leave the stalled account checking for good, so only OnStop ends it.
    options.m_timeout = 0; // the stalled server would hold its account for ever
    options.m_downloadAgent = false;
    SaveOptions(options);
    CScriptedLineServer stalled({Stall()});
    CScriptedLineServer quick(Join({Login(), StatList({10, 20}), Quit()}));
    AddAccount("Stalled", stalled.Port());
    AddAccount("Quick", quick.Port());
    CCheckCycle cycle(m_shell, m_shell);
    ASSERT_TRUE(cycle.StartCheck(-1));
    // Quick's window comes while Stalled has still not been reported and the cycle is still
    // Checking.
    ASSERT_TRUE(m_shell.WaitFor("window Quick new=2"));
    EXPECT_FALSE(m_shell.Has("checked Stalled"));
    EXPECT_EQ(cycle.GetState(), Checking);
    cycle.OnStop();
    // Stopping reports the stalled account as failed, but shows no error box.
    EXPECT_TRUE(m_shell.Has("checked Stalled failed"));
    EXPECT_FALSE(m_shell.Has("error")) << "a stopped check shows no error";
    EXPECT_EQ(cycle.GetState(), Stopped);
}

TEST_F(AccountCheckTest, TickedMessagesAreDeletedBeforeQuit)
{
    COptions options;
    options.m_downloadAgent = false;
    SaveOptions(options);
    // Messages 1 and 3 ticked in the window get DELE in ascending order, each reply read before
    // the next command, and then QUIT.
    CScriptedLineServer server(
        Join({Login(),
              StatList({10, 20, 30}),
              {Client("DELE 1\r\n"), Server("+OK\r\n"), Client("DELE 3\r\n"), Server("+OK\r\n")},
              Quit()}));
    AddAccount("Home", server.Port());
    m_shell.DeleteOnWindow({1, 3});
    CCheckCycle cycle(m_shell, m_shell);
    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_THAT(server.Problems(), ElementsAre());
    // No CAPA is in the log: two deletions go out one by one, and the window asked for no headers.
    EXPECT_THAT(server.CommandLog(),
                ElementsAre("USER u\r\n", "PASS p\r\n", "STAT \r\n", "LIST \r\n", "UIDL\r\n",
                            "DELE 1\r\n", "DELE 3\r\n", "QUIT \r\n"));
}

// Words of a table cell: "a b c" is {"a", "b", "c"}.
std::vector<std::string> Words(const std::string& text)
{
    // Splits on any whitespace; an empty or blank string gives an empty vector.
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// Each word is parsed with std::stoul, so the text must hold only decimal numbers; empty text
// gives no sizes.
std::vector<std::uint32_t> Sizes(const std::string& text)
{
    std::vector<std::uint32_t> sizes;
    for (const std::string& word : Words(text))
        sizes.push_back(static_cast<std::uint32_t>(std::stoul(word)));
    return sizes;
}

// What the previous check stored, what the server lists now, and what the
// check must make of it. With "show subject" and "only new" the headers of
// exactly the new messages are fetched, so the script states the count too.
TEST_F(AccountCheckTest, UidlDecidesWhatIsNewWhereTheServerGivesUsableIds)
{
    // A row gives the stored records as word lists, the server's sizes and UIDL ids, the expected
    // new count, and the id record expected afterwards.
    struct Case
    {
        std::string storedSizes; // nothing stored when empty
        std::string storedIds;   // nothing stored when empty
        std::string sizes;
        std::string uidl; // the ids the server gives, or "-ERR"
        int expectedNew;
        std::string expectedIds; // the id record afterwards; empty: none
        const char* why;
    };
    // One byte longer than the id record accepts, so a UIDL reply holding it cannot be used.
    const std::string overlong(CMailIdRecord::MAX_ID_LENGTH + 1, 'x');
    // In "one deleted, one arrived" the stored ids a b c against b c d give one new message (d),
    // although none of the three sizes matches. In "equal sizes" 100 100 stays the same, but id c
    // is unknown, so one message is new.
    const Case cases[] = {
        {"100 200 300", "a b c", "150 250 350", "a b c", 0, "a b c", "sizes changed, ids stable"},
        {"100 200 300", "a b c", "210 310 400", "b c d", 1, "b c d", "one deleted, one arrived"},
        {"100 100", "a b", "100 100", "b c", 1, "b c", "equal sizes hide what the ids show"},
        {"100 200 300", "a b c", "100 150 200 300 400", "a x b c y", 1, "a x b c y",
         "an unseen id before seen ones is not new; the trailing one is"},
        {"100 200 300", "", "100 200 300 400", "a b c d", 1, "a b c d",
         "first check with ids: the sizes decide, the ids are kept"},
        {"", "", "100 200", "a b", 2, "a b", "first check of all: everything is new"},
        {"100 200 300", "a b c", "100 200 300 400", "-ERR", 1, "",
         "no UIDL: sizes as before, stored ids forgotten"},
        {"100 200 300", "a b c", "100 200 300 400", "a b c", 1, "", "fewer ids than messages"},
        {"100 200 300", "a b c", "100 200 300 400", "a b c c", 1, "", "an id twice"},
        {"100 200 300", "a b c", "100 200 300 400", "a b c " + overlong, 1, "",
         "an id longer than RFC 1939 allows"},
    };
    // The failed UIDL row has to pass without an error box even with "Ignore errors" off.
    COptions options;
    options.m_ignoreErrors = false; // a box would show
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
        if (!c.storedSizes.empty())
            StoreListing(alias, Sizes(c.storedSizes));
        if (!c.storedIds.empty())
            StoreIds(alias, Words(c.storedIds));

        const std::vector<std::uint32_t> sizes = Sizes(c.sizes);
        const int total = static_cast<int>(sizes.size());
        CScript steps =
            Join({Login(), StatListOnly(sizes), c.uidl == "-ERR" ? NoUidl() : Uidl(Words(c.uidl))});
        // The new messages are the trailing ones, so their TOPs start at total - expectedNew + 1:
        // with 5 messages and 1 new, only TOP 5.
        for (int i = total - c.expectedNew + 1; i <= total; ++i)
            steps = Join({steps, Top(i, "s" + std::to_string(i))});
        CScriptedLineServer server(Join({steps, Quit()}));
        CAccounts none;
        ASSERT_TRUE(none.Save());
        AddAccount(alias, server.Port());
        m_shell.Clear();
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ElementsAre());

        EXPECT_FALSE(m_shell.Has("error"));
        EXPECT_TRUE(m_shell.Has("checked " + alias + " ok"));
        EXPECT_EQ(m_shell.NewMailCount(), static_cast<std::uint32_t>(c.expectedNew));
        if (c.expectedNew > 0) {
            EXPECT_TRUE(m_shell.Has("window " + alias + " new=" + std::to_string(c.expectedNew) +
                                    " entries=" + std::to_string(c.expectedNew)));
        } else {
            EXPECT_FALSE(m_shell.Has("window"));
        }
        // The sizes are stored in every row, even the ones where the id record is dropped.
        EXPECT_EQ(StoredListing(alias), sizes) << "the size record is written as always";
        // An empty expectedIds gives no words, which means the check must leave no id record.
        EXPECT_EQ(StoredIds(alias), Words(c.expectedIds));
    }
}

TEST_F(AccountCheckTest, OversizedUidlReplyCountsBySizesAndSendsNothingMore)
{
    COptions options;
    options.m_ignoreErrors = false;
    SaveOptions(options);
    CNotifyMode notify;
    notify.m_showSubject = true;
    SaveNotifyMode(notify);
    StoreListing("Home", kBefore);
    StoreIds("Home", {"a", "b", "c"});
    // Every line repeats the same id, and the reply never ends with a terminating line.
    const std::string line = "1 " + std::string(60, 'u') + "\r\n";
    CScriptedLineServer server(
        Join({Login(), StatListOnly(kNow), {Client("UIDL\r\n"), ServerEndless("+OK\r\n", line)}}));
    AddAccount("Home", server.Port());
    m_shell.DeleteOnWindow({1});
    CCheckCycle cycle(m_shell, m_shell);
    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    // DeleteOnWindow ticked message 1, yet no DELE appears: after an oversized UIDL reply the
    // check sends nothing more on that connection, QUIT included.
    EXPECT_THAT(server.CommandLog(),
                ElementsAre("USER u\r\n", "PASS p\r\n", "STAT \r\n", "LIST \r\n", "UIDL\r\n"))
        << "the rest of the reply is still on the way: no TOP, DELE or QUIT";
    EXPECT_FALSE(m_shell.Has("error"));
    // The two new messages come from the sizes; with no TOP allowed, the window has no entries.
    EXPECT_TRUE(m_shell.Has("window Home new=2 entries=0"));
    EXPECT_TRUE(m_shell.Has("checked Home ok"));
    EXPECT_EQ(StoredListing("Home"), kNow);
    // The stored ids are cleared, since this reply could not be used.
    EXPECT_TRUE(StoredIds("Home").empty());
}

TEST_F(AccountCheckTest, ConnectionLostOrStoppedDuringUidlLeavesTheRecordsAlone)
{
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped by the user" : "server hung up");
        COptions options;
        options.m_ignoreErrors = false;
        options.m_timeout = 0;
        SaveOptions(options);
        StoreListing("Home", kBefore);
        StoreIds("Home", {"a", "b", "c"});
        // When hung up, the server sends one UIDL line with no terminating line and then closes;
        // when stopped, it stalls after UIDL.
        CScriptedLineServer server(
            Join({Login(),
                  StatListOnly(kNow),
                  {Client("UIDL\r\n"), stop ? Stall() : Server("+OK\r\n1 a\r\n")},
                  stop ? CScript{} : CScript{CloseConnection()}}));
        CAccounts none;
        ASSERT_TRUE(none.Save());
        AddAccount("Home", server.Port());
        m_shell.Clear();
        CCheckCycle cycle(m_shell, m_shell);
        if (stop) {
            ASSERT_TRUE(cycle.StartCheck(-1));
            ASSERT_TRUE(server.WaitForCommand("UIDL\r\n"));
            cycle.OnStop();
        } else {
            RunCheck(cycle);
        }
        ASSERT_TRUE(server.WaitUntilFinished());
        // Only the hang-up shows "UIDL failed!"; the stopped check stays silent, though both end
        // as failed.
        EXPECT_EQ(m_shell.Has("error UIDL failed!"), !stop);
        EXPECT_FALSE(m_shell.Has("window"));
        EXPECT_TRUE(m_shell.Has("checked Home failed"));
        EXPECT_THAT(server.CommandLog(), Not(Contains("QUIT \r\n")));
        // The records keep the previous check's values: a UIDL that does not finish stores neither
        // sizes nor ids.
        EXPECT_EQ(StoredListing("Home"), kBefore);
        EXPECT_EQ(StoredIds("Home"), (std::vector<std::string>{"a", "b", "c"}));
    }
}

TEST_F(AccountCheckTest, EachEntryKeepsAtMostABoundedSenderAndSubject)
{
    // Words of ten bytes: a cut at the last blank within the bound.
    std::string words;
    // Each piece is a blank followed by nine letters, so the cut at the last blank within the
    // bound gives a length that is a multiple of ten: with a bound of 256 it would be 250.
    while (words.size() < 3 * kMaxHeaderTextBytes)
        words += " abcdefghi";
    // "你" is three bytes in UTF-8; without a blank the cut falls before a
    // character, never inside one.
    std::string chinese;
    // At three bytes a character, the kept length is the bound rounded down to a multiple of
    // three: with 256 it would be 255.
    while (chinese.size() < 3 * kMaxHeaderTextBytes)
        chinese += "\xE4\xBD\xA0";
    const std::string url = "http://example.org/" + std::string(2 * kMaxHeaderTextBytes, 'f');
    struct Case
    {
        std::string subject;
        std::string expected;
    };
    const Case cases[] = {
        {words, words.substr(0, kMaxHeaderTextBytes - kMaxHeaderTextBytes % 10)},
        {chinese, chinese.substr(0, kMaxHeaderTextBytes - kMaxHeaderTextBytes % 3)},
        {"%grabbit% -dl " + url, "%grabbit% -dl"},
        {"short", " short"},
    };
    COptions options;
    SaveOptions(options); // the download agent is on
    CNotifyMode notify;
    notify.m_showSubject = true;
    SaveNotifyMode(notify);
    CScript steps = Join({Login(), StatList({10, 20, 30, 40})});
    // A sender of one character repeated, with no blank, is cut to the bound: the entry holds a
    // leading blank plus bound - 1 bytes, exactly the bound in total.
    const std::string longSender(5 * kMaxHeaderTextBytes, 's');
    for (int i = 1; i <= 4; ++i) {
        const std::string subject = cases[i - 1].subject;
        steps = Join({steps,
                      {Client("TOP " + std::to_string(i) + " 0\r\n"),
                       Server("+OK\r\nSubject:" + (i == 4 ? " " + subject : subject) +
                              "\r\nFrom: " + longSender + "\r\n\r\n.\r\n")}});
    }
    CScriptedLineServer server(Join({steps, Quit()}));
    AddAccount("Home", server.Port());
    // An earlier check saw the mailbox empty: the agent looks at the subjects.
    StoreListing("Home", {});
    CCheckCycle cycle(m_shell, m_shell);
    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_THAT(server.Problems(), ElementsAre());

    const auto entries = m_shell.WindowEntries("Home");
    ASSERT_EQ(entries.size(), 4u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(entries[i].strSubject, cases[i].expected);
        EXPECT_EQ(entries[i].strSender, " " + std::string(kMaxHeaderTextBytes - 1, 's'));
    }
    EXPECT_FALSE(m_shell.Has("handoff")) << "no URL is handed on in part";
}

// What the check says about settings that cannot be used as stored.
const char* const kSecurityDamaged =
    "Connection security setting is damaged! Open Preferences and choose it again.";
const char* const kPasswordUnreadable =
    "The stored password could not be read! Open Preferences and enter it again.";

// The account list's "Security" value replaced by one that does not match it.
void DamageSecurity()
{
    CStoreKey key;
    // ASSERT in a void helper returns only from the helper; the test goes on and fails later if
    // the write did not happen.
    ASSERT_TRUE(key.Open(EStoreRoot::User, kPreferencesKey));
    ASSERT_TRUE(key.WriteBinary("Security", {0x00, 0x00}));
}

// The key that protects the stored passwords is lost.
void LoseTheKey()
{
    // unlink gives 0 only when the key file existed and was removed.
    ASSERT_EQ(::unlink(CStorePaths::KeyFile().c_str()), 0);
}

// Settings that cannot be used as stored end the check before it connects:
// the server never sees USER or PASS. The user is told why, also with
// "Ignore errors" on (the default), since no later check would go better.
TEST_F(AccountCheckTest, UnusableStoredSettingsEndTheCheckBeforeAnythingIsSent)
{
    struct Case
    {
        const char* why;
        std::function<void()> damage;
        std::string text;
    };
    const Case cases[] = {
        {"a damaged security setting", DamageSecurity, kSecurityDamaged},
        {"a password whose key was lost", LoseTheKey, kPasswordUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // What a check that went on would say.
        CScriptedLineServer server(Join({Login(), StatList({}), Quit()}));
        CAccounts none;
        ASSERT_TRUE(none.Save());
        AddAccount("Home", server.Port());
        // The damage comes after AddAccount, so the account is stored first and then made
        // unusable.
        c.damage();
        m_shell.Clear();
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        EXPECT_EQ(server.ConnectionCount(), 0) << "not even connected";
        EXPECT_THAT(server.CommandLog(), ElementsAre());
        // The error box is shown although the default options leave "Ignore errors" on.
        EXPECT_TRUE(m_shell.Has("error " + c.text + " modal=1"));
        EXPECT_TRUE(m_shell.Has("checked Home failed: " + c.text));
        EXPECT_EQ(g_modalCount.load(), 0);
    }
}

// Lines of Dovecot's log holding `text`, once at least `atLeast` of them are
// there (its log process writes a moment after the event); the count so far
// after a minute, which only a broken test reaches.
int LogLines(const CDovecotServer& dovecot, const std::string& text, int atLeast)
{
    // Polls up to 600 times, 100 ms apart, about a minute in all; with atLeast 0 it returns the
    // first count without waiting.
    int count = 0;
    for (int wait = 0; wait < 600; ++wait) {
        const std::string log = dovecot.LogTail();
        count = 0;
        // Searching again from at + 1 counts every occurrence, overlapping ones included.
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        if (count >= atLeast)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return count;
}

// Against a real server: with the security setting damaged, then with the
// password unreadable, Dovecot sees no login at all; once the user has set
// both again, the same account logs in and finds its mail.
TEST_F(AccountCheckTest, DovecotSeesNoLoginUntilTheDamagedSettingsAreSetAgain)
{
    CDovecotServer dovecot;
    std::string error;
    ASSERT_TRUE(dovecot.Start("bob", "s3cret", error)) << error;
    ASSERT_TRUE(dovecot.Deliver("From: a@example.org\r\nSubject: hi\r\n\r\nbody\r\n", error))
        << error;
    // The account uses Dovecot's real user and password, so only the damaged settings can stop the
    // login.
    AddAccount("Home", dovecot.Port(), "bob", "s3cret");

    DamageSecurity();
    CCheckCycle cycle(m_shell, m_shell);
    RunCheck(cycle);
    EXPECT_TRUE(m_shell.Has(std::string("checked Home failed: ") + kSecurityDamaged));

    // The user chooses the security again; meanwhile the key is lost.
    {
        CAccounts accounts;
        ASSERT_TRUE(accounts.Load());
        // Choosing the security again rewrites the setting that DamageSecurity spoiled.
        accounts.GetAt(0)->SetSecurity(CAccount::SecurityNone);
        ASSERT_TRUE(accounts.Save());
    }
    // The key goes only after the account is saved, so the second check fails on the password
    // alone.
    LoseTheKey();
    m_shell.Clear();
    RunCheck(cycle);
    EXPECT_TRUE(m_shell.Has(std::string("checked Home failed: ") + kPasswordUnreadable));

    // The user enters the password again.
    {
        CAccounts accounts;
        ASSERT_TRUE(accounts.Load());
        // The security chosen before survives loading the accounts again.
        EXPECT_EQ(accounts.GetAt(0)->GetSecurity(), CAccount::SecurityNone);
        accounts.GetAt(0)->SetPassword("s3cret");
        ASSERT_TRUE(accounts.Save());
    }
    m_shell.Clear();
    RunCheck(cycle);
    EXPECT_TRUE(m_shell.Has("checked Home ok")) << dovecot.LogTail();
    EXPECT_TRUE(m_shell.Has("window Home new=1"));

    // Waiting for one login line also gives the log time to catch up before the two counts below,
    // which do not wait.
    EXPECT_EQ(LogLines(dovecot, "Login: user=<bob>", 1), 1) << "only the last check logged in\n"
                                                            << dovecot.LogTail();
    // Only one line names the user, so neither of the failed checks reached USER.
    EXPECT_EQ(LogLines(dovecot, "user=<bob>", 0), 1) << "no other session named the user";
    EXPECT_EQ(LogLines(dovecot, "auth failed", 0), 0) << "no empty PASS was tried";
}

} // namespace
