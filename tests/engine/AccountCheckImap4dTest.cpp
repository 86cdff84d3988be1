// The account check of an IMAP account on GNU Mailutils imap4d, the second
// real IMAP server of the tests: while no client has opened its mbox
// read-write it gives INBOX a new UIDVALIDITY at every session, and once
// one has, the sizes of the messages change. Checks still announce each
// message once, and the download agent acts on a message's command once.
#include "engine/AccountCheck.h"
#include "mail/imap/ImapSession.h"
#include "mail/transport/MailConnection.h"
#include "servers/MailServerValue.h"
#include "servers/MailutilsImapServer.h"
#include "settings/ImapMailRecord.h"
#include "support/EngineFixture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A message with this subject and Message-ID (none when empty).
std::string MessageWithId(const std::string& subject, const std::string& id)
{
    return "From: sender@example.org\r\nTo: bob@example.org\r\nSubject: " + subject + "\r\n" +
           (id.empty() ? "" : "Message-ID: <" + id + "@example.org>\r\n") +
           "\r\nHello,\r\nbody text.\r\n";
}

class AccountCheckImap4dTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        std::string error;
        ASSERT_TRUE(m_imap4d.Start("bob", "secret", error)) << error;
        COptions options;
        options.m_ignoreErrors = false;
        options.m_timeout = 1;
        options.m_downloadAgent = true;
        SaveOptions(options);
        CNotifyMode notify;
        notify.m_showSubject = true;
        notify.m_onlyNew = true;
        SaveNotifyMode(notify);
        CAccounts accounts;
        CAccount account;
        account.SetAlias("Home");
        account.SetServer("127.0.0.1");
        account.SetPort(static_cast<std::int32_t>(m_imap4d.Port()));
        account.SetUser(m_imap4d.LoginName());
        account.SetPassword("secret");
        account.SetSecurity(CAccount::SecurityNone);
        account.SetProtocol(CAccount::ProtocolImap);
        accounts.Add(account);
        ASSERT_TRUE(accounts.Save());
    }

    void Deliver(const std::string& message)
    {
        std::string error;
        ASSERT_TRUE(m_imap4d.Deliver(message, error)) << error;
    }

    // One check of the account: the subjects of the window it opened (none
    // when it opened none). Each check after the first sees another
    // UIDVALIDITY than the one before it: imap4d takes the time of day in
    // seconds, so the check waits for the second to turn, and makes sure.
    std::vector<std::string> Check()
    {
        const std::uint32_t before = StoredUidValidity();
        if (before != 0) {
            const auto second = std::chrono::system_clock::from_time_t(std::time(nullptr));
            std::this_thread::sleep_until(second + std::chrono::seconds(1));
        }
        m_shell.Clear();
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        EXPECT_TRUE(m_shell.Has("checked Home ok")) << m_imap4d.LogTail();
        std::vector<std::string> subjects;
        for (const auto& entry : m_shell.WindowEntries("Home"))
            subjects.push_back(entry.strSubject);
        EXPECT_NE(StoredUidValidity(), before) << "imap4d gave INBOX another UIDVALIDITY";
        return subjects;
    }

    std::vector<std::string> HandOffs() const
    {
        std::vector<std::string> urls;
        for (const std::string& event : m_shell.Events()) {
            if (event.starts_with("handoff "))
                urls.push_back(event.substr(8));
        }
        return urls;
    }

    static std::uint32_t StoredUidValidity()
    {
        CImapMailRecord record("Home");
        record.Load();
        return record.GetStoredUidValidity();
    }

    // Another mail program opens INBOX read-write and leaves: imap4d writes
    // its X-UID and Status headers into every message then.
    void OpenReadWrite()
    {
        CMailConnection connection(MailServerAt("127.0.0.1", m_imap4d.Port(), EMailSecurity::None,
                                                m_imap4d.LoginName(), "secret"));
        connection.SetTimeout(10000);
        CImapSession other(connection);
        ASSERT_TRUE(other.Login()) << other.GetErrorText();
        ASSERT_TRUE(other.Select()) << other.GetErrorText();
        EXPECT_TRUE(other.Logout());
    }

    CMailutilsImapServer m_imap4d;
};

TEST_F(AccountCheckImap4dTest, EveryCheckSeesANewUidValidityAndOnlyNewMessagesAreAnnounced)
{
    Deliver(MessageWithId("%grabbit% -dl http://example.org/one.zip", "one"));
    Deliver(MessageWithId("two", "two"));
    EXPECT_EQ(Check().size(), 2u) << "a first check finds every message new";

    EXPECT_THAT(Check(), IsEmpty()) << "no delivery, nothing new";
    EXPECT_THAT(HandOffs(), IsEmpty());
    EXPECT_EQ(m_shell.NewMailCount(), 0u);

    Deliver(MessageWithId("%grabbit% -dl http://example.org/three.zip", "three"));
    EXPECT_THAT(Check(), ElementsAre(" %grabbit% -dl http://example.org/three.zip"));
    EXPECT_THAT(HandOffs(), ElementsAre("http://example.org/three.zip"))
        << "the agent acts on the new message only";
    EXPECT_EQ(m_shell.NewMailCount(), 1u);

    // imap4d writes its headers into the messages: their sizes change. The
    // Message-IDs still tell.
    const std::string before = m_imap4d.MailboxText();
    OpenReadWrite();
    ASSERT_NE(m_imap4d.MailboxText(), before) << "imap4d wrote its headers";
    Deliver(MessageWithId("four", "four")); // and UIDVALIDITY changes again
    EXPECT_THAT(Check(), ElementsAre(" four"));
    EXPECT_THAT(HandOffs(), IsEmpty());

    // A message without a Message-ID goes by its size and date.
    Deliver(MessageWithId("no id", ""));
    EXPECT_THAT(Check(), ElementsAre(" no id"));
    EXPECT_THAT(Check(), IsEmpty());
    EXPECT_EQ(m_shell.NewMailCount(), 0u);
}

} // namespace
