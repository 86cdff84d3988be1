// The download agent across a run of checks of one account, against the
// scripted server: it acts only on mail that arrived after the account's
// first check (a first check announces, but hands nothing on, and neither
// does a check whose record was lost), and never twice on one message.
#include "servers/ImapScripts.h"
#include "settings/HandedOnRecord.h"
#include "settings/ImapMailRecord.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"
#include "support/EngineFixture.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace script;

namespace {

class DownloadAgentCheckTest : public EngineTest
{
protected:
    // The URLs handed on since the last Clear.
    std::vector<std::string> HandOffs() const
    {
        std::vector<std::string> urls;
        for (const std::string& event : m_shell.Events()) {
            if (event.rfind("handoff ", 0) == 0)
                urls.push_back(event.substr(8));
        }
        return urls;
    }

    // One check against `server`, which has just been given its dialogue;
    // gives the URLs it handed on.
    std::vector<std::string> Check(CScriptedLineServer& server, CCheckCycle& cycle)
    {
        m_shell.Clear();
        RunCheck(cycle);
        EXPECT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ElementsAre());
        EXPECT_TRUE(m_shell.Has("checked Home ok")) << ::testing::PrintToString(m_shell.Events());
        return HandOffs();
    }

    // What the account's last check stored is lost, as after a damaged or
    // restored store.
    static void LoseTheRecords()
    {
        for (const char* keyPath : {kMailRecKey, kMailUidKey}) {
            CStoreKey key;
            if (key.Open(EStoreRoot::User, keyPath))
                key.DeleteValue("Home");
        }
        ASSERT_TRUE(StoredListing("Home").empty());
    }
};

// The default settings: the small window, the agent on (no "Authority").
// Each row is one check, in order, of one POP3 account whose server answers
// UIDL (or, in the second run, does not).
TEST_F(DownloadAgentCheckTest, Pop3OnlyMailThatArrivedSinceTheFirstCheckAndNeverTwice)
{
    struct Row
    {
        const char* why;
        std::vector<std::uint32_t> sizes;              // the mailbox
        std::vector<std::pair<int, std::string>> tops; // the headers the check fetches
        std::vector<std::string> handedOn;
        void (*before)(); // what happens to the store before the check; may be null
    };
    const Row rows[] = {
        {"the first check, of an empty mailbox: nothing to hand on", {}, {}, {}, nullptr},
        {"a command that arrived since: handed on",
         {10},
         {{1, "%grabbit% -dl http://first/"}},
         {"http://first/"},
         nullptr},
        {"one more: only the new one",
         {10, 20},
         {{2, "%grabbit% -dl http://second/"}},
         {"http://second/"},
         nullptr},
        {"the record was lost: every message counts as new, and none is handed on",
         {10, 20, 30},
         {{1, "%grabbit% -dl http://first/"},
          {2, "%grabbit% -dl http://second/"},
          {3, "%grabbit% -dl http://third/"}},
         {},
         [] { LoseTheRecords(); }},
        {"a record that counts a handed-on message as new again: not handed on twice",
         {10, 20, 30},
         {{2, "%grabbit% -dl http://second/"}, {3, "%grabbit% -dl http://third/"}},
         {"http://third/"},
         [] { StoreListing("Home", {10}); }},
    };
    for (bool uidl : {true, false}) {
        SCOPED_TRACE(uidl ? "UIDL" : "no UIDL");
        std::vector<CScriptedLineServer::CScript> scripts;
        for (const Row& row : rows) {
            CScriptedLineServer::CScript steps = Join(
                {Login(), uidl || row.sizes.empty() ? StatList(row.sizes)
                                                    : Join({StatListOnly(row.sizes), NoUidl()})});
            for (const auto& [number, subject] : row.tops)
                steps = Join({steps, Top(number, subject)});
            scripts.push_back(Join({steps, Quit()}));
        }
        CScriptedLineServer server(scripts[0]);
        {
            CAccounts none;
            ASSERT_TRUE(none.Save());
        }
        AddAccount("Home", server.Port());
        CCheckCycle cycle(m_shell, m_shell);
        for (std::size_t k = 0; k < std::size(rows); ++k) {
            const Row& row = rows[k];
            SCOPED_TRACE(row.why);
            if (row.before != nullptr)
                row.before();
            if (k > 0)
                server.AddConnection(scripts[k]);
            EXPECT_THAT(Check(server, cycle), ElementsAreArray(row.handedOn));
        }
        // Stored beside the records, named as the server named the messages.
        CHandedOnRecord handedOn("Home");
        ASSERT_TRUE(handedOn.Load());
        ASSERT_EQ(handedOn.GetKeys().size(), 3u);
        if (uidl)
            EXPECT_EQ(handedOn.GetKeys()[0], "u:uid10");
        else
            EXPECT_EQ(handedOn.GetKeys()[0].substr(0, 2), "h:") << "a digest without ids";
        // The next run starts afresh.
        CStoreKey key;
        ASSERT_TRUE(key.Open(EStoreRoot::User, kHandedOnKey));
        ASSERT_TRUE(key.DeleteValue("Home"));
        LoseTheRecords();
    }
}

// The first check announces as always: the count, the window, the
// notification, with the headers it fetched; only the agent stays quiet,
// though the subjects carry its commands.
TEST_F(DownloadAgentCheckTest, AFirstCheckAnnouncesButHandsNothingOn)
{
    CScriptedLineServer server(
        Join({Login(), StatList({10, 20}), Top(1, "%grabbit% -dl http://first/"),
              Top(2, "%grabbit% -dl http://second/"), Quit()}));
    AddAccount("Home", server.Port());
    CCheckCycle cycle(m_shell, m_shell);
    EXPECT_THAT(Check(server, cycle), ElementsAre());
    EXPECT_EQ(m_shell.NewMailCount(), 2u);
    EXPECT_TRUE(m_shell.Has("window Home new=2 entries=2"))
        << ::testing::PrintToString(m_shell.Events());
    EXPECT_TRUE(m_shell.Has("notify Home new=2 entries=2"));
}

// Message `uid` as these scripts have it: 100 octets, the Message-ID
// <UID@example.org> (with INTERNALDATE and the size, its fingerprint), and
// a download command for http://UID/ in its subject.
CImapScriptMessage Message(unsigned uid, unsigned number)
{
    return {number, uid, 100, "<" + std::to_string(uid) + "@example.org>",
            "Subject: %grabbit% -dl http://" + std::to_string(uid) + "/\r\n"};
}

// One UID FETCH of the headers of `uids` (all new), each with a download
// command for http://UID/; with their fingerprints too where `withPrints`.
CImapScript ImapCommands(const std::string& tag, const std::vector<unsigned>& uids,
                         const std::vector<unsigned>& numbers, bool withPrints = false)
{
    std::vector<CImapScriptMessage> messages;
    for (std::size_t i = 0; i < uids.size(); ++i)
        messages.push_back(Message(uids[i], numbers[i]));
    return ImapUidFetch(tag, ImapUidSet(uids),
                        withPrints ? EImapFetch::PrintedHeaders : EImapFetch::Headers, messages,
                        "done");
}

// UID FETCH 1:* answered with these UIDs; with every fingerprint where
// `withPrints` (a first check, or one after a change of UIDVALIDITY).
CImapScript ImapListing(const std::string& tag, const std::vector<unsigned>& uids,
                        bool withPrints = false)
{
    std::vector<CImapScriptMessage> messages;
    for (std::size_t i = 0; i < uids.size(); ++i)
        messages.push_back(Message(uids[i], static_cast<unsigned>(i + 1)));
    return ImapUidFetch(tag, "1:*", withPrints ? EImapFetch::Prints : EImapFetch::Sizes, messages,
                        "done");
}

// IMAP: a message is named by UIDVALIDITY and UID; after a new UIDVALIDITY
// the messages the last check saw are told by their fingerprints, so only
// the one that arrived since is handed on.
TEST_F(DownloadAgentCheckTest, ImapOnlyMailThatArrivedSinceTheFirstCheck)
{
    CScriptedLineServer server(ImapExamined(
        Join({ImapListing("a3", {1}, true), ImapCommands("a4", {1}, {1}), ImapLogout("a5")}), 1,
        7));
    {
        CAccounts accounts;
        ASSERT_TRUE(accounts.Load());
        CAccount account;
        account.SetAlias("Home");
        account.SetServer("127.0.0.1");
        account.SetPort(static_cast<std::int32_t>(server.Port()));
        account.SetUser("bob");
        account.SetPassword("secret");
        account.SetProtocol(CAccount::ProtocolImap);
        accounts.Add(account);
        ASSERT_TRUE(accounts.Save());
    }
    CCheckCycle cycle(m_shell, m_shell);
    EXPECT_THAT(Check(server, cycle), ElementsAre()) << "the first check";
    server.AddConnection(ImapExamined(
        Join({ImapListing("a3", {1, 2}), ImapCommands("a4", {2}, {2}, true), ImapLogout("a5")}), 2,
        7));
    EXPECT_THAT(Check(server, cycle), ElementsAre("http://2/")) << "the one that arrived since";
    server.AddConnection(ImapExamined(
        Join({ImapListing("a3", {1, 2, 3}, true), ImapCommands("a4", {3}, {3}), ImapLogout("a5")}),
        3, 8));
    EXPECT_THAT(Check(server, cycle), ElementsAre("http://3/"))
        << "another UIDVALIDITY: the old messages are known by their fingerprints";
    CHandedOnRecord handedOn("Home");
    ASSERT_TRUE(handedOn.Load());
    EXPECT_THAT(handedOn.GetKeys(), ElementsAre("i:7:2", "i:8:3"));
}

} // namespace
