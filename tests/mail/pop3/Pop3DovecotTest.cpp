// CPop3Session against a real Dovecot POP3 server that each test starts on
// 127.0.0.1 with a throw-away configuration and mailbox.

#include "mail/pop3/Pop3Session.h"
#include "mail/transport/StopFlag.h"
#include "servers/DovecotServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

const std::string s_strUser = "bob";
const std::string s_strPassword = "Tr0ub4dor&3";

const std::string s_strFirst = "From: Ann <ann@example.org>\r\nSubject: first\r\n\r\nHello.\r\n";
const std::string s_strSecondHeader =
    "From: Ben <ben@example.org>\r\nTo: bob@example.org\r\nSubject: second\r\nMessage-ID: "
    "<2@example.org>\r\n\r\n";
const std::string s_strSecond = s_strSecondHeader + "A longer body,\r\nover two lines.\r\n";

class Pop3DovecotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearStopCheck();
        std::string strError;
        ASSERT_TRUE(m_dovecot.Start(s_strUser, s_strPassword, strError)) << strError;
    }

    void Deliver(const std::string& strMessage)
    {
        std::string strError;
        ASSERT_TRUE(m_dovecot.Deliver(strMessage, strError)) << strError;
    }

    // Dovecot answers a wrong password after a delay of its own; 10 s covers
    // it with room to spare.
    std::unique_ptr<CPop3Session> NewSession(const std::string& strPassword = s_strPassword)
    {
        auto pSession = std::make_unique<CPop3Session>(
            "127.0.0.1", static_cast<int>(m_dovecot.Port()), s_strUser, strPassword);
        pSession->SetTimeout(10000);
        return pSession;
    }

    CDovecotServer m_dovecot;
};

TEST_F(Pop3DovecotTest, LogsInAndReadsCountSizesAndHeaders)
{
    Deliver(s_strFirst);
    Deliver(s_strSecond);
    auto pSession = NewSession();
    ASSERT_TRUE(pSession->Login()) << pSession->GetErrorText() << "\n" << m_dovecot.LogTail();
    ASSERT_TRUE(pSession->Stat()) << pSession->GetErrorText();
    EXPECT_EQ(pSession->GetMessageCount(), 2);
    ASSERT_TRUE(pSession->List()) << pSession->GetErrorText();
    // The messages are stored with CR LF line ends, so their sizes on the
    // wire are their sizes on disk.
    EXPECT_THAT(pSession->GetMessageSizes(), ElementsAre(s_strFirst.size(), s_strSecond.size()));
    ASSERT_TRUE(pSession->Top(2, 0)) << pSession->GetErrorText();
    EXPECT_EQ(pSession->GetReplyText(), s_strSecondHeader);
    EXPECT_TRUE(pSession->Quit()) << pSession->GetErrorText();
}

TEST_F(Pop3DovecotTest, EmptyMailboxListsNothing)
{
    auto pSession = NewSession();
    ASSERT_TRUE(pSession->Login()) << pSession->GetErrorText() << "\n" << m_dovecot.LogTail();
    ASSERT_TRUE(pSession->Stat());
    EXPECT_EQ(pSession->GetMessageCount(), 0);
    ASSERT_TRUE(pSession->List());
    EXPECT_THAT(pSession->GetMessageSizes(), IsEmpty());
}

TEST_F(Pop3DovecotTest, DeleThenQuitRemovesTheMessage)
{
    Deliver(s_strFirst);
    Deliver(s_strSecond);
    {
        auto pSession = NewSession();
        ASSERT_TRUE(pSession->Login()) << pSession->GetErrorText() << "\n" << m_dovecot.LogTail();
        ASSERT_TRUE(pSession->Dele(1)) << pSession->GetErrorText();
        ASSERT_TRUE(pSession->Quit()) << pSession->GetErrorText();
    }
    EXPECT_EQ(m_dovecot.MessageFileCount(), 1u);

    auto pSession = NewSession();
    ASSERT_TRUE(pSession->Login()) << pSession->GetErrorText();
    ASSERT_TRUE(pSession->Stat());
    EXPECT_EQ(pSession->GetMessageCount(), 1);
    ASSERT_TRUE(pSession->List());
    EXPECT_THAT(pSession->GetMessageSizes(), ElementsAre(s_strSecond.size()));
}

TEST_F(Pop3DovecotTest, DeleWithoutQuitKeepsTheMessage)
{
    Deliver(s_strFirst);
    {
        auto pSession = NewSession();
        ASSERT_TRUE(pSession->Login()) << pSession->GetErrorText() << "\n" << m_dovecot.LogTail();
        ASSERT_TRUE(pSession->Dele(1)) << pSession->GetErrorText();
        // Destroyed without QUIT: RFC 1939 leaves the message in place.
    }
    auto pSession = NewSession();
    ASSERT_TRUE(pSession->Login()) << pSession->GetErrorText();
    ASSERT_TRUE(pSession->Stat());
    EXPECT_EQ(pSession->GetMessageCount(), 1);
    EXPECT_EQ(m_dovecot.MessageFileCount(), 1u);
}

// The ids Dovecot gives are those of its maildir (pop3_uidl_format
// %08Xu%08Xv: the message's IMAP uid, then the folder's uid validity): one
// per message, distinct, the same in every session, and a message keeps its
// id when one before it goes.
TEST_F(Pop3DovecotTest, UidlIdsStayTheSameAcrossSessions)
{
    Deliver(s_strFirst);
    Deliver(s_strSecond);
    std::vector<std::string> arrFirstIds;
    {
        auto pSession = NewSession();
        ASSERT_TRUE(pSession->Login()) << pSession->GetErrorText() << "\n" << m_dovecot.LogTail();
        ASSERT_TRUE(pSession->Stat());
        ASSERT_TRUE(pSession->Uidl()) << pSession->GetErrorText();
        arrFirstIds = pSession->GetMessageIds();
        ASSERT_EQ(arrFirstIds.size(), 2u);
        EXPECT_NE(arrFirstIds[0], arrFirstIds[1]);
        for (const std::string& strId : arrFirstIds)
            EXPECT_THAT(strId, MatchesRegex("[0-9A-Fa-f]{16}"));
        // LIST and TOP go on as before after UIDL.
        ASSERT_TRUE(pSession->List());
        EXPECT_THAT(pSession->GetMessageSizes(),
                    ElementsAre(s_strFirst.size(), s_strSecond.size()));
        EXPECT_TRUE(pSession->Quit());
    }
    {
        auto pSession = NewSession();
        ASSERT_TRUE(pSession->Login()) << pSession->GetErrorText();
        ASSERT_TRUE(pSession->Stat());
        ASSERT_TRUE(pSession->Uidl()) << pSession->GetErrorText();
        EXPECT_EQ(pSession->GetMessageIds(), arrFirstIds);
        ASSERT_TRUE(pSession->Dele(1));
        ASSERT_TRUE(pSession->Quit());
    }
    Deliver(s_strFirst);
    auto pSession = NewSession();
    ASSERT_TRUE(pSession->Login()) << pSession->GetErrorText();
    ASSERT_TRUE(pSession->Stat());
    ASSERT_TRUE(pSession->Uidl()) << pSession->GetErrorText();
    const std::vector<std::string>& arrIds = pSession->GetMessageIds();
    ASSERT_EQ(arrIds.size(), 2u);
    EXPECT_EQ(arrIds[0], arrFirstIds[1]);
    // The same text delivered again is another message with an id of its own.
    EXPECT_NE(arrIds[1], arrFirstIds[0]);
    EXPECT_NE(arrIds[1], arrFirstIds[1]);
}

TEST_F(Pop3DovecotTest, WrongPasswordFailsLogin)
{
    auto pSession = NewSession("not-the-password");
    EXPECT_FALSE(pSession->Login());
    EXPECT_EQ(pSession->GetErrorText(), "Invalid username/password combination!");
    EXPECT_EQ(pSession->GetLastFailure(), CPop3Session::EFailure::ServerError);
}

TEST_F(Pop3DovecotTest, StoppedServersPortFailsLogin)
{
    const unsigned nPort = m_dovecot.Port();
    m_dovecot.Stop();
    CPop3Session session("127.0.0.1", static_cast<int>(nPort), s_strUser, s_strPassword);
    session.SetTimeout(10000);
    EXPECT_FALSE(session.Login());
    EXPECT_EQ(session.GetErrorText(), "Server can not be connected!");
}

} // namespace
