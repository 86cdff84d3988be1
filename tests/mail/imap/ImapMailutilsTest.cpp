// CImapSession against a real GNU Mailutils imap4d on 127.0.0.1, the second
// real IMAP server of the tests: the ways it differs from Dovecot that the
// check engine has to live with, pinned here so that a new imap4d that
// changes them is noticed.

#include "mail/imap/ImapSession.h"
#include "mail/transport/MailConnection.h"
#include "servers/ConnectedSession.h"
#include "servers/MailServerValue.h"
#include "servers/MailutilsImapServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::ElementsAre;

std::string Message(const std::string& subject)
{
    return "From: ann@example.org\r\nTo: bob@example.org\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\nHello,\r\nbody text.\r\n";
}

class ImapMailutilsTest : public ::testing::Test
{
protected:
    // imap4d is started with the password "secret", which NewSession sends again.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_imap4d.Start("bob", "secret", error)) << error;
    }

    void Deliver(const std::string& message)
    {
        std::string error;
        ASSERT_TRUE(m_imap4d.Deliver(message, error)) << error;
    }

    std::unique_ptr<CConnectedSession<CImapSession>> NewSession()
    {
        // Logs in as m_imap4d.LoginName() rather than the name passed to Start, over a plain
        // connection with a timeout of 20000.
        auto session = std::make_unique<CConnectedSession<CImapSession>>(MailServerAt(
            "127.0.0.1", m_imap4d.Port(), EMailSecurity::None, m_imap4d.LoginName(), "secret"));
        session->Connection().SetTimeout(20000);
        return session;
    }

    struct SListing
    {
        std::uint32_t uidValidity = 0;
        std::vector<std::uint32_t> uids;
        std::vector<std::uint32_t> sizes;
    };
    // One session that examines INBOX and lists it.
    SListing Examine()
    {
        // EXPECT is used here because ASSERT cannot return from a function that returns a value. A
        // failed step still returns whatever was gathered, with uidValidity 0 if none was read.
        SListing listing;
        auto session = NewSession();
        EXPECT_TRUE(session->Login()) << session->GetErrorText() << "\n" << m_imap4d.LogTail();
        EXPECT_TRUE(session->Examine()) << session->GetErrorText();
        EXPECT_TRUE(session->ListMessages()) << session->GetErrorText();
        listing.uidValidity = session->GetUidValidity();
        for (const auto& message : session->GetMessages()) {
            listing.uids.push_back(message.nUid);
            listing.sizes.push_back(message.nSize);
        }
        EXPECT_TRUE(session->Logout()) << session->GetErrorText();
        return listing;
    }

    // imap4d makes UIDVALIDITY from the time of day in seconds: a session
    // in the same second as the last one could not show a change.
    static void UntilNextSecond()
    {
        // from_time_t(time(nullptr)) is now truncated to the whole second, and sleeping to one
        // second after it wakes at the start of the next second: at 12.4 s it wakes at 13.0 s.
        const auto second = std::chrono::system_clock::from_time_t(std::time(nullptr));
        std::this_thread::sleep_until(second + std::chrono::seconds(1));
    }

    CMailutilsImapServer m_imap4d;
};

TEST_F(ImapMailutilsTest, ExaminingOnlyGivesANewUidValidityAfterEveryDeliveryWithTheSameUids)
{
    Deliver(Message("one"));
    Deliver(Message("two"));
    // Each Examine is a separate session with its own login and logout, as a new check run would
    // be.
    const SListing first = Examine();
    ASSERT_NE(first.uidValidity, 0u);
    EXPECT_THAT(first.uids, ElementsAre(1u, 2u));
    EXPECT_THAT(first.sizes, ElementsAre(Message("one").size(), Message("two").size()));

    // Waiting into a new second lets the UIDVALIDITY after the third delivery differ. The UIDs
    // still start at 1, so only UIDVALIDITY shows that the mailbox changed.
    UntilNextSecond();
    Deliver(Message("three"));
    const SListing second = Examine();
    EXPECT_NE(second.uidValidity, first.uidValidity);
    EXPECT_THAT(second.uids, ElementsAre(1u, 2u, 3u)) << "the UIDs start at 1 again";
}

TEST_F(ImapMailutilsTest, OpeningReadWriteWritesHeadersIntoTheMessagesAndChangesTheirSizes)
{
    Deliver(Message("one"));
    // The mailbox text is captured before a read-write Select and logout. Afterwards the text must
    // differ, and message 1's listed size must no longer equal the delivered bytes.
    const std::string before = m_imap4d.MailboxText();
    {
        auto session = NewSession();
        ASSERT_TRUE(session->Login()) << session->GetErrorText() << "\n" << m_imap4d.LogTail();
        ASSERT_TRUE(session->Select()) << session->GetErrorText();
        EXPECT_TRUE(session->Logout()) << session->GetErrorText();
    }
    EXPECT_NE(m_imap4d.MailboxText(), before);
    const SListing after = Examine();
    ASSERT_THAT(after.uids, ElementsAre(1u));
    EXPECT_NE(after.sizes[0], Message("one").size());
}

TEST_F(ImapMailutilsTest, OffersIdleButNoUidPlus)
{
    auto session = NewSession();
    ASSERT_TRUE(session->Login()) << session->GetErrorText() << "\n" << m_imap4d.LogTail();
    // Capabilities are checked right after login, with no mailbox opened.
    EXPECT_TRUE(session->CanIdle());
    EXPECT_FALSE(session->HasCapability("UIDPLUS"));
}

} // namespace
