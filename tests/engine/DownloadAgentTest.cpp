#include "engine/DownloadAgent.h"

#include "engine/NewMailList.h"
#include "mail/transport/StopSignal.h"
#include "settings/HandedOnRecord.h"
#include "settings/Options.h"
#include "settings/StorePaths.h"
#include "support/RecordingShell.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

using ::testing::ElementsAreArray;

namespace {

std::vector<std::string> HandOffs(const CRecordingShell& shell)
{
    std::vector<std::string> urls;
    for (const std::string& event : shell.Events()) {
        if (event.rfind("handoff ", 0) == 0)
            urls.push_back(event.substr(8));
    }
    return urls;
}

// The URLs of the commands the agent finds in `list`, in order.
std::vector<std::string> FoundUrls(const CNewMailList& list, const COptions& options)
{
    std::vector<std::string> urls;
    for (const SDownloadCommand& command : FindDownloadCommands(list, options))
        urls.push_back(command.url);
    return urls;
}

void FillList(CNewMailList& list, const std::vector<std::pair<std::string, bool>>& subjects)
{
    list.SetAccountName("Home");
    int number = 1;
    for (const auto& [subject, isNew] : subjects) {
        CNewMailEntry entry;
        entry.m_nMsgNumber = number++;
        entry.m_bNew = isNew;
        entry.SetSubject(subject);
        list.Add(entry);
    }
}

// Each subject with "Authority" on or off, and the URL handed on (empty:
// none). Prefix, option names and the password compare without regard to
// case; the URL is handed on with its letters as the subject writes them.
TEST(DownloadAgent, AuthorityTable)
{
    struct Case
    {
        bool authority;
        const char* storedPassword;
        const char* subject;
        const char* url;
        const char* why;
    };
    const Case cases[] = {
        {false, "", " %grabbit% -dl http://h/a", "http://h/a", "no authority: no password needed"},
        {false, "", "%GRABBIT% -DL https://Example.org/Files/Report.PDF",
         "https://Example.org/Files/Report.PDF", "capitals in the URL stay"},
        {false, "", "%Grabbit% -Dl ftp://h/Pub/Release-1.2.TAR.gz?X=Y",
         "ftp://h/Pub/Release-1.2.TAR.gz?X=Y", "mixed-case prefix and option"},
        {true, "Secret", " %grabbit% -dl http://h/a", "", "authority on, no -psw"},
        {true, "Secret", " %grabbit% -dl http://h/a -psw wrong", "", "wrong password"},
        {true, "Secret", " %grabbit% -dl http://h/Share/AbC -psw SECRET", "http://h/Share/AbC",
         "password case does not matter, URL case does"},
        {true, "Secret", " %grabbit% -PSW secret -DL http://h/A", "http://h/A",
         "options in any order and any case"},
        {true, "", " %grabbit% -dl http://h/a -psw", "http://h/a",
         "empty stored password, -psw without value"},
        {true, "", " %grabbit% -dl http://h/a -psw x", "", "empty stored password, some value"},
    };
    for (const Case& c : cases) {
        COptions options;
        options.m_authority = c.authority;
        options.SetAuthorityPassword(c.storedPassword);
        CNewMailList list;
        FillList(list, {{c.subject, true}});
        const std::vector<std::string> expected =
            *c.url ? std::vector<std::string>{c.url} : std::vector<std::string>{};
        EXPECT_EQ(FoundUrls(list, options), expected) << c.why;
    }
}

TEST(DownloadAgent, OnlyNewEntriesInListOrder)
{
    COptions options;
    options.m_authority = false;
    CNewMailList list;
    FillList(list, {{"%grabbit% -dl http://old/", false},
                    {"%grabbit% -dl http://first/", true},
                    {"no command", true},
                    {"%grabbit% -dl http://second/", true}});
    const std::vector<SDownloadCommand> expected = {{1, "http://first/"}, {3, "http://second/"}};
    EXPECT_THAT(FindDownloadCommands(list, options), ElementsAreArray(expected))
        << "each with its entry in the list";
}

// A stored authority password that can no longer be decrypted reads as
// empty; with "Authority" on, no command may pass for it, least of all one
// with an empty "-psw".
TEST(DownloadAgent, AnUnreadableAuthorityPasswordRefusesEveryCommand)
{
    CTempHome home;
    COptions stored;
    stored.m_authority = true;
    stored.SetAuthorityPassword("secret");
    stored.Save(); // false for the missing autostart entry; the options are stored
    ASSERT_EQ(::unlink(CStorePaths::KeyFile().c_str()), 0) << "the key is lost";
    COptions options;
    ASSERT_TRUE(options.Load());
    ASSERT_TRUE(options.IsAuthorityPasswordUnreadable());

    const char* const subjects[] = {
        "%grabbit% -dl http://h/a -psw",
        "%grabbit% -dl http://h/a -psw secret",
        "%grabbit% -dl http://h/a",
    };
    for (bool authority : {true, false}) {
        options.m_authority = authority;
        CNewMailList list;
        std::vector<std::pair<std::string, bool>> entries;
        for (const char* subject : subjects)
            entries.emplace_back(subject, true);
        FillList(list, entries);
        EXPECT_EQ(FindDownloadCommands(list, options).size(), authority ? 0u : std::size(subjects))
            << (authority ? "authority on" : "authority off: no password is asked for");
    }
}

// Each message is handed on once, whichever check counts it as new: by its
// key where the session gives one, else by its sender and subject.
TEST(DownloadAgent, EachMessageIsHandedOnOnce)
{
    CTempHome home;
    COptions options;
    // Message n of these lists has the key u:id<n>, but message 3 has none.
    const FMessageKey keyOf = [](int number) {
        return number == 3 ? std::string() : "u:id" + std::to_string(number);
    };
    struct Check
    {
        std::vector<std::pair<std::string, bool>> subjects;
        std::vector<std::string> handedOn;
        const char* why;
    };
    const Check checks[] = {
        {{{"%grabbit% -dl http://one/", true}, {"%grabbit% -dl http://two/", true}},
         {"http://one/", "http://two/"},
         "two new commands"},
        {{{"%grabbit% -dl http://one/", true},
          {"%grabbit% -dl http://two/", true},
          {"%grabbit% -dl http://three/", true}},
         {"http://three/"},
         "counted new again: only the one never handed on"},
        {{{"%grabbit% -dl http://one/", true},
          {"%grabbit% -dl http://two/", true},
          {"%grabbit% -dl http://three/", true}},
         {},
         "a message without a key is known by its sender and subject"},
    };
    for (const Check& check : checks) {
        CRecordingShell shell;
        CNewMailList list;
        FillList(list, check.subjects);
        RunDownloadAgent(list, "Home", keyOf, options, shell);
        EXPECT_EQ(HandOffs(shell), check.handedOn) << check.why;
    }
    CHandedOnRecord handedOn("Home");
    ASSERT_TRUE(handedOn.Load());
    ASSERT_EQ(handedOn.GetKeys().size(), 3u);
    EXPECT_EQ(handedOn.GetKeys()[0], "u:id1");
    EXPECT_EQ(handedOn.GetKeys()[1], "u:id2");
    EXPECT_EQ(handedOn.GetKeys()[2].substr(0, 2), "h:");
    EXPECT_FALSE(CHandedOnRecord("Work").Load()) << "kept per account";
}

// A check stopped before the agent comes to the account's record hands
// nothing on and marks nothing as handed on.
TEST(DownloadAgent, AStoppedCheckHandsNothingOn)
{
    CTempHome home;
    CStopSignal stop;
    stop.Raise();
    const CThreadStopScope stopScope(stop);
    CRecordingShell shell;
    CNewMailList list;
    FillList(list, {{"%grabbit% -dl http://one/", true}});
    RunDownloadAgent(
        list, "Home", [](int) { return std::string("u:a"); }, COptions(), shell);
    EXPECT_EQ(HandOffs(shell), std::vector<std::string>{});
    EXPECT_FALSE(CHandedOnRecord("Home").Load());
}

} // namespace
