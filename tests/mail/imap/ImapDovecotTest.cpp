// CImapSession against a real Dovecot serving IMAP and POP3 from one
// maildir, on 127.0.0.1, plain, with STARTTLS and with TLS from the first
// byte (a test CA made with the openssl tool, trusted through SSL_CERT_FILE
// for this process only).

#include "mail/decode/MailHeader.h"
#include "mail/imap/ImapSession.h"
#include "mail/pop3/Pop3Session.h"
#include "mail/transport/MailConnection.h"
#include "servers/ConnectedSession.h"
#include "servers/DovecotServer.h"
#include "servers/InjectingProxy.h"
#include "servers/MailServerValue.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using EIdleEvent = CImapSession::EIdleEvent;

// The user that Dovecot is started with and that every session logs in as.
const std::string s_strUser = "bob";
// The password holds a blank and double quotes, so a login passes only if these reach the server
// intact. NewSession lets a test override it.
const std::string s_strPassword = "Tr0ub4dor&3 \"x\"";

std::string Message(const std::string& strFrom, const std::string& strSubject)
{
    return "From: " + strFrom + "\r\nTo: bob@example.org\r\nSubject: " + strSubject +
           "\r\nMessage-ID: <" + std::to_string(strSubject.size()) + strFrom.substr(0, 3) +
           "@example.org>\r\n\r\nHello,\r\nbody text.\r\n";
}

// Each test gets a fresh temporary home, test certificates under it, and a Dovecot with IMAP and
// TLS enabled. m_certificates is built from m_home.Root(), so their declaration order matters.
class ImapDovecotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string strError;
        ASSERT_TRUE(m_certificates.Make(strError)) << strError;
        // SSL_CERT_FILE is set before any connection, so TLS verification in this process trusts
        // the test CA. The argument 1 overwrites any value already present.
        setenv("SSL_CERT_FILE", m_certificates.Ca().c_str(), 1);
        m_dovecot.EnableImap();
        // The "good" certificate is the one sessions accept; the failure test restarts Dovecot
        // with "other" to force a verification error.
        m_dovecot.EnableTls(m_certificates.Cert("good"), m_certificates.Key("good"));
        ASSERT_TRUE(m_dovecot.Start(s_strUser, s_strPassword, strError)) << strError;
    }

    void Deliver(const std::string& strMessage)
    {
        std::string strError;
        ASSERT_TRUE(m_dovecot.Deliver(strMessage, strError)) << strError;
    }

    // One way to reach the server: a label for traces, the security mode, the host name and the
    // port.
    struct SWay
    {
        const char* pWhat;
        EMailSecurity eSecurity;
        const char* pHost;
        unsigned nPort;
    };
    // Tests index this list: 0 is plain, 1 is STARTTLS on the same IMAP port, and 2 is TLS from
    // the first byte on the separate TLS port.
    std::vector<SWay> Ways() const
    {
        return {{"plain", EMailSecurity::None, "127.0.0.1", m_dovecot.ImapPort()},
                {"STARTTLS", EMailSecurity::StartTls, "localhost", m_dovecot.ImapPort()},
                {"TLS from the first byte", EMailSecurity::Implicit, "127.0.0.1",
                 m_dovecot.ImapTlsPort()}};
    }

    // The connection gets a timeout of 20000, so a stalled server ends the call instead of hanging
    // the test. The password parameter lets the refusal test log in wrongly.
    std::unique_ptr<CConnectedSession<CImapSession>>
    NewSession(const SWay& way, const std::string& strPassword = s_strPassword)
    {
        auto pSession = std::make_unique<CConnectedSession<CImapSession>>(
            MailServerAt(way.pHost, way.nPort, way.eSecurity, s_strUser, strPassword));
        pSession->Connection().SetTimeout(20000);
        return pSession;
    }

    // Whether a message file carries the \Seen flag: maildir keeps flags in
    // the name after ":2,", S for \Seen.
    static bool AnySeen(const std::vector<std::string>& arrNames)
    {
        for (const std::string& strName : arrNames) {
            // Only an "S" found after the ":2," marker counts, because the search starts at nInfo.
            // So "x:2,FS" is seen, "x:2,F" is not, and an S earlier in the name is ignored.
            const std::size_t nInfo = strName.find(":2,");
            if (nInfo != std::string::npos && strName.find('S', nInfo) != std::string::npos)
                return true;
        }
        return false;
    }

    CTempHome m_home;
    CTestCertificates m_certificates{m_home.Root()};
    CDovecotServer m_dovecot;
};

TEST_F(ImapDovecotTest, EveryWayListsAllUidsDecodesHeadersAndLeavesMessagesUnread)
{
    const std::vector<std::string> arrMessages = {
        Message("Ann <ann@example.org>", "first"),
        Message("=?iso-8859-1?Q?Andr=E9?= <andre@example.org>", "=?utf-8?B?5L2g5aW9?="),
        Message("carl@example.org", "third, a longer subject line"),
    };
    for (const std::string& strMessage : arrMessages)
        Deliver(strMessage);
    // Every way reads the same three delivered messages, so each session must report identical
    // counts, UIDs and headers.
    for (const SWay& way : Ways()) {
        SCOPED_TRACE(way.pWhat);
        auto pSession = NewSession(way);
        ASSERT_TRUE(pSession->Login()) << pSession->GetErrorText() << "\n" << m_dovecot.LogTail();
        EXPECT_TRUE(pSession->CanIdle());
        ASSERT_TRUE(pSession->Examine()) << pSession->GetErrorText();
        // UIDVALIDITY must be nonzero and equal to the value the server reports directly. Three
        // deliveries give UIDs 1 to 3 and UIDNEXT 4.
        EXPECT_NE(pSession->GetUidValidity(), 0u);
        EXPECT_EQ(pSession->GetUidValidity(), m_dovecot.UidValidity());
        EXPECT_EQ(pSession->GetMessageCount(), 3u);
        EXPECT_EQ(pSession->GetUidNext(), 4u);
        ASSERT_TRUE(pSession->ListMessages()) << pSession->GetErrorText();
        const auto& arrListed = pSession->GetMessages();
        ASSERT_EQ(arrListed.size(), 3u);
        std::vector<std::uint32_t> arrUids;
        for (std::size_t i = 0; i < arrListed.size(); ++i) {
            arrUids.push_back(arrListed[i].nUid);
            // Each listed size is compared with the message at the same index, which also requires
            // the listing to follow delivery order.
            EXPECT_EQ(arrListed[i].nSize, arrMessages[i].size());
        }
        EXPECT_THAT(arrUids, ElementsAre(1u, 2u, 3u));

        std::map<std::uint32_t, std::pair<std::string, std::string>> mapShown;
        // Only From and Subject are requested, so the callback checks that To is absent. Values
        // keep the blank after the colon, and the ISO-8859-1 encoded word of message 2 must come
        // out as UTF-8 bytes.
        ASSERT_TRUE(pSession->FetchHeaders(arrUids, [&mapShown](std::uint32_t nUid,
                                                                std::string_view strHeader) {
            CMailHeader header;
            ASSERT_TRUE(header.Parse(std::string(strHeader)));
            header.DecodeFields();
            std::string strFrom;
            std::string strSubject;
            EXPECT_TRUE(header.GetField("from", strFrom));
            EXPECT_TRUE(header.GetField("subject", strSubject));
            EXPECT_FALSE(header.GetField("to", strFrom)) << "only From and Subject asked";
            mapShown[nUid] = {strFrom, strSubject};
        })) << pSession->GetErrorText();
        ASSERT_EQ(mapShown.size(), 3u);
        EXPECT_EQ(mapShown[1].second, " first");
        EXPECT_EQ(mapShown[2].first, " Andr\xC3\xA9 <andre@example.org>");
        EXPECT_EQ(mapShown[2].second, " \xE4\xBD\xA0\xE5\xA5\xBD");
        EXPECT_EQ(mapShown[3].second, " third, a longer subject line");
        // Read-write as well, where a fetch without PEEK would set \Seen.
        ASSERT_TRUE(pSession->Select()) << pSession->GetErrorText();
        std::size_t nHanded = 0;
        ASSERT_TRUE(pSession->FetchHeaders(
            arrUids, [&nHanded](std::uint32_t, std::string_view) { ++nHanded; }));
        EXPECT_EQ(nHanded, 3u);
        EXPECT_TRUE(pSession->Logout()) << pSession->GetErrorText();
        EXPECT_FALSE(AnySeen(m_dovecot.MessageFileNames()))
            << ::testing::PrintToString(m_dovecot.MessageFileNames());
    }
}

// Delete removes exactly the messages it is given, and the POP3 side of the
// same mailbox sees the same.
TEST_F(ImapDovecotTest, DeleteRemovesExactlyTheGivenUids)
{
    for (const char* pSubject : {"one", "two", "three", "four", "five"})
        Deliver(Message("ann@example.org", pSubject));
    // Two rounds, plain and TLS from the first byte, each delete two messages. The mailbox goes
    // from five to three to one, which the POP3 count at the end checks.
    for (const SWay& way : {Ways()[0], Ways()[2]}) {
        SCOPED_TRACE(way.pWhat);
        auto pSession = NewSession(way);
        ASSERT_TRUE(pSession->Login()) << pSession->GetErrorText();
        ASSERT_TRUE(pSession->Examine());
        ASSERT_TRUE(pSession->ListMessages());
        const std::vector<CImapSession::SMessage> arrBefore = pSession->GetMessages();
        ASSERT_GE(arrBefore.size(), 3u);
        // The second and the last message of what is there now.
        const std::vector<std::uint32_t> arrGone = {arrBefore[1].nUid, arrBefore.back().nUid};
        ASSERT_TRUE(pSession->Delete(arrGone)) << pSession->GetErrorText();
        // The drop by two must already show in the deleting session's count, before logout.
        EXPECT_EQ(pSession->GetMessageCount(), arrBefore.size() - 2);
        ASSERT_TRUE(pSession->Logout());

        // A new session must list exactly the first listing minus the two deleted UIDs, and the
        // maildir must hold that many files.
        auto pAfter = NewSession(way);
        ASSERT_TRUE(pAfter->Login());
        ASSERT_TRUE(pAfter->Examine());
        ASSERT_TRUE(pAfter->ListMessages());
        std::vector<std::uint32_t> arrLeft;
        for (const auto& message : pAfter->GetMessages())
            arrLeft.push_back(message.nUid);
        std::vector<std::uint32_t> arrExpected;
        for (const auto& message : arrBefore) {
            if (message.nUid != arrGone[0] && message.nUid != arrGone[1])
                arrExpected.push_back(message.nUid);
        }
        EXPECT_EQ(arrLeft, arrExpected);
        EXPECT_EQ(m_dovecot.MessageFileCount(), arrExpected.size());
        EXPECT_TRUE(pAfter->Logout());
    }
    // POP3 on the same Dovecot and maildir, reached through m_dovecot.Port(), must see the single
    // message left.
    CMailConnection pop3Connection(
        MailServerAt("127.0.0.1", m_dovecot.Port(), EMailSecurity::None, s_strUser, s_strPassword));
    pop3Connection.SetTimeout(20000);
    CPop3Session pop3(pop3Connection);
    ASSERT_TRUE(pop3.Login()) << pop3.GetErrorText();
    ASSERT_TRUE(pop3.Stat());
    EXPECT_EQ(pop3.GetMessageCount(), 1) << "five, less two, less two";
    EXPECT_TRUE(pop3.Quit());
}

TEST_F(ImapDovecotTest, WrongPasswordAndForeignCertificateFailWithTheirTexts)
{
    auto pSession = NewSession(Ways()[0], "wrong");
    EXPECT_FALSE(pSession->Login());
    // The exact error text and the failure kind are both pinned, not just the failed login.
    EXPECT_EQ(pSession->GetErrorText(), "Invalid username/password combination!");
    EXPECT_EQ(pSession->GetLastFailure(), EMailFailure::LoginRefused);

    // A certificate for another host.
    m_dovecot.Stop();
    m_dovecot.EnableTls(m_certificates.Cert("other"), m_certificates.Key("other"));
    std::string strError;
    ASSERT_TRUE(m_dovecot.Start(s_strUser, s_strPassword, strError)) << strError;
    // Only the two TLS ways are tried. Each must fail with EMailFailure::Tls and the verification
    // text rather than a login error.
    for (const SWay& way : {Ways()[1], Ways()[2]}) {
        SCOPED_TRACE(way.pWhat);
        auto pTls = NewSession(way);
        EXPECT_FALSE(pTls->Login());
        EXPECT_EQ(pTls->GetErrorText(), "Server certificate could not be verified!");
        EXPECT_EQ(pTls->GetLastFailure(), EMailFailure::Tls);
    }
}

// A response sneaked in behind the STARTTLS OK, in the same segment: it is
// read with the OK and must be gone once TLS is up, or the login would take
// it for the server's answer.
TEST_F(ImapDovecotTest, PlainBytesBehindTheStartTlsOkAreNeverTakenAsResponses)
{
    Deliver(Message("ann@example.org", "one"));
    // The second text holds lines that must never be taken as responses: a tagged NO that would
    // fail the login, and an EXISTS of 99 that would contradict the count of 1 checked below.
    CInjectingProxy proxy(m_dovecot.ImapPort(), "STARTTLS\r\n",
                          "a2 NO [AUTHENTICATIONFAILED] injected\r\n* 99 EXISTS\r\n");
    ASSERT_NE(proxy.Port(), 0u);
    CMailConnection connection(
        MailServerAt("localhost", proxy.Port(), EMailSecurity::StartTls, s_strUser, s_strPassword));
    connection.SetTimeout(20000);
    CImapSession session(connection);
    ASSERT_TRUE(session.Login()) << session.GetErrorText() << "\n" << m_dovecot.LogTail();
    // Injected() confirms that the bytes were actually sent, so the test cannot pass merely
    // because the proxy did nothing.
    EXPECT_TRUE(proxy.Injected());
    ASSERT_TRUE(session.Examine()) << session.GetErrorText();
    EXPECT_EQ(session.GetMessageCount(), 1u);
    EXPECT_TRUE(session.Logout());
}

TEST_F(ImapDovecotTest, IdleSeesADeliveryAndEndsOnDone)
{
    Deliver(Message("ann@example.org", "one"));
    auto pSession = NewSession(Ways()[0]);
    ASSERT_TRUE(pSession->Login()) << pSession->GetErrorText();
    ASSERT_TRUE(pSession->Examine());
    ASSERT_TRUE(pSession->StartIdle()) << pSession->GetErrorText();
    // With nothing new, a short wait must time out. After a delivery, NewMail must arrive with the
    // session's count already updated to 2.
    EXPECT_EQ(pSession->WaitIdle(300), EIdleEvent::TimedOut);
    Deliver(Message("ben@example.org", "two"));
    EXPECT_EQ(pSession->WaitIdle(20000), EIdleEvent::NewMail);
    EXPECT_EQ(pSession->GetMessageCount(), 2u);
    // IDLE is ended before ListMessages, which runs as an ordinary command afterwards.
    ASSERT_TRUE(pSession->StopIdle()) << pSession->GetErrorText();
    ASSERT_TRUE(pSession->ListMessages());
    EXPECT_EQ(pSession->GetMessages().size(), 2u);
    EXPECT_TRUE(pSession->Logout());
}

} // namespace
