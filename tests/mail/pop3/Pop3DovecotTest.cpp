// CPop3Session against a real Dovecot POP3 server that each test starts on
// 127.0.0.1 with a throw-away configuration and mailbox.

#include "mail/pop3/Pop3Pipeline.h"
#include "mail/pop3/Pop3Session.h"
#include "servers/ConnectedSession.h"
#include "servers/DovecotServer.h"
#include "servers/MailServerValue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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
    std::unique_ptr<CConnectedSession<CPop3Session>>
    NewSession(const std::string& strPassword = s_strPassword)
    {
        auto pSession = std::make_unique<CConnectedSession<CPop3Session>>(MailServerAt(
            "127.0.0.1", m_dovecot.Port(), EMailSecurity::None, s_strUser, strPassword));
        pSession->Connection().SetTimeout(10000);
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
    EXPECT_EQ(pSession->GetLastFailure(), EMailFailure::LoginRefused);
}

TEST_F(Pop3DovecotTest, StoppedServersPortFailsLogin)
{
    const unsigned nPort = m_dovecot.Port();
    m_dovecot.Stop();
    CMailConnection connection(
        MailServerAt("127.0.0.1", nPort, EMailSecurity::None, s_strUser, s_strPassword));
    connection.SetTimeout(10000);
    CPop3Session session(connection);
    EXPECT_FALSE(session.Login());
    EXPECT_EQ(session.GetErrorText(), "Server can not be connected!");
}

// TOP n 0 for every message of a mailbox, through a pipeline of nWindow:
// the header blocks in order, and the most bytes the session held meanwhile.
std::vector<std::string> FetchAllHeaders(CPop3Session& session, int nCount, std::size_t nWindow,
                                         std::size_t& nMostHeld)
{
    std::vector<std::string> arrBlocks;
    CPop3Pipeline pipeline(session, nWindow);
    nMostHeld = 0;
    int nNext = 1;
    for (int i = 1; i <= nCount; ++i) {
        while (nNext <= nCount && pipeline.HasRoom())
            pipeline.QueueTop(nNext++, 0);
        if (!pipeline.ReadReply()) {
            ADD_FAILURE() << "TOP " << i << ": " << session.GetErrorText();
            break;
        }
        arrBlocks.push_back(session.GetReplyText());
        nMostHeld = std::max(nMostHeld, session.GetHeldBytes());
    }
    return arrBlocks;
}

// Dovecot lists PIPELINING. A pipelined run gives the same header blocks,
// byte for byte, as TOP after TOP, dot-stuffed and folded lines included;
// and the session holds one block and one read at a time, however many
// replies the server has sent ahead. The run is longer than the window, so
// commands go out again while the replies to the first window come in.
TEST_F(Pop3DovecotTest, PipelinedTopsGiveTheSameHeaderBlocksAsTopAfterTop)
{
    constexpr int nCount = static_cast<int>(CPop3Pipeline::WINDOW_COMMANDS) + 100;
    for (int i = 1; i <= nCount; ++i) {
        std::string strHeader = "From: Sender " + std::to_string(i) + " <s" + std::to_string(i) +
                                "@example.org>\r\nSubject: message " + std::to_string(i) + "\r\n";
        if (i % 7 == 0)
            strHeader += ".X-Dot: a line that the server dot-stuffs\r\n";
        if (i % 5 == 0)
            strHeader += "Received: from a\r\n by b\r\n with c\r\n";
        // Four KiB of header each: the whole mailbox is far more than the
        // session may hold.
        strHeader += "X-Padding: " + std::string(4000, 'p') + "\r\n";
        Deliver(strHeader + "\r\nbody " + std::to_string(i) + "\r\n");
    }
    std::vector<std::vector<std::string>> arrRuns;
    for (const std::size_t nWindow : {std::size_t{1}, CPop3Pipeline::WINDOW_COMMANDS}) {
        SCOPED_TRACE(nWindow);
        auto pSession = NewSession();
        ASSERT_TRUE(pSession->Login()) << pSession->GetErrorText() << "\n" << m_dovecot.LogTail();
        ASSERT_TRUE(pSession->Capa()) << pSession->GetErrorText();
        EXPECT_TRUE(pSession->CanPipeline());
        std::size_t nMostHeld = 0;
        arrRuns.push_back(FetchAllHeaders(*pSession, nCount, nWindow, nMostHeld));
        EXPECT_LT(nMostHeld, std::size_t{32} << 10);
        EXPECT_TRUE(pSession->Quit()) << pSession->GetErrorText();
    }
    ASSERT_EQ(arrRuns[0].size(), static_cast<std::size_t>(nCount));
    EXPECT_EQ(arrRuns[1], arrRuns[0]);
    EXPECT_NE(arrRuns[0][6].find("\r\n..X-Dot:"), std::string::npos) << "kept as sent";
}

TEST_F(Pop3DovecotTest, PipelinedDelesThenQuitRemoveTheMessages)
{
    constexpr int nCount = 20;
    for (int i = 1; i <= nCount; ++i)
        Deliver("Subject: " + std::to_string(i) + "\r\n\r\nbody\r\n");
    {
        auto pSession = NewSession();
        ASSERT_TRUE(pSession->Login()) << pSession->GetErrorText() << "\n" << m_dovecot.LogTail();
        CPop3Pipeline pipeline(*pSession, CPop3Pipeline::WINDOW_COMMANDS);
        // Every odd message, and message 3 twice: Dovecot refuses the second.
        std::vector<int> arrNumbers;
        for (int i = 1; i <= nCount; i += 2)
            arrNumbers.push_back(i);
        arrNumbers.push_back(3);
        std::vector<bool> arrResults;
        std::size_t nNext = 0;
        for (std::size_t k = 0; k < arrNumbers.size(); ++k) {
            while (nNext < arrNumbers.size() && pipeline.HasRoom())
                pipeline.QueueDele(arrNumbers[nNext++]);
            arrResults.push_back(pipeline.ReadReply());
        }
        EXPECT_EQ(std::count(arrResults.begin(), arrResults.end(), true), nCount / 2);
        EXPECT_FALSE(arrResults.back());
        ASSERT_TRUE(pSession->Quit()) << pSession->GetErrorText();
    }
    EXPECT_EQ(m_dovecot.MessageFileCount(), static_cast<std::size_t>(nCount / 2));
}

} // namespace
