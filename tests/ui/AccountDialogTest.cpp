#include "ui/AccountDialog.h"

#include "UiTest.h"
#include "discovery/LookupSettings.h"
#include "servers/ClosedPort.h"
#include "servers/SrvNameServer.h"
#include "settings/SettingsTexts.h"
#include "ui/UiTexts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace {

// The numbers of the messages the dialog shows: settings' account checks,
// and the dialog's own for a choice still to be made.
constexpr unsigned Id(ESettingsText text)
{
    return static_cast<unsigned>(text);
}

constexpr unsigned Id(EUiText text)
{
    return static_cast<unsigned>(text);
}

// The message numbered `id`, from settings' table or the dialog's own.
QString Text(unsigned id)
{
    const std::string text = SettingsTexts().Get(id);
    return text.empty() ? QString::fromStdString(UiTexts().Get(id)) : QString::fromStdString(text);
}

constexpr int kPop3 = CAccount::ProtocolPop3;
constexpr int kImap = CAccount::ProtocolImap;

// The account dialog on its own, shown without a modal loop, over a working
// list of three accounts.
class AccountDialogTest : public CUiTest
{
protected:
    AccountDialogTest()
    {
        for (const CAccountRow& row : {CAccountRow{"Home", "pop.home.org", 110, "alice", "s1"},
                                       CAccountRow{"Work", "pop.work.com", 995, "bob", "s2"},
                                       CAccountRow{"Club", "mail.club.net", 110, "carol", "s3"}}) {
            CAccount account;
            account.SetAlias(row.alias);
            account.SetServer(row.server);
            account.SetPort(row.port);
            account.SetUser(row.user);
            account.SetPassword(row.password);
            m_accounts.Add(account);
        }
    }

    // Opens the dialog for a new account (index -1) or for account `index`.
    CAccountDialog& Open(int index)
    {
        m_dialog = std::make_unique<CAccountDialog>(&m_accounts, index);
        if (index != -1) {
            CAccount account;
            EXPECT_TRUE(m_accounts.GetAccount(index, account));
            m_dialog->SetAccount(account);
        }
        m_dialog->show();
        return *m_dialog;
    }

    QLineEdit* Edit(const char* name) const { return Child<QLineEdit>(*m_dialog, name); }
    QPushButton* Ok() const { return Child<QPushButton>(*m_dialog, "okButton"); }

    void Fill(const char* alias, const char* server, const char* user, const char* password)
    {
        TypeOver(Edit("aliasEdit"), QString::fromUtf8(alias));
        TypeOver(Edit("serverEdit"), QString::fromUtf8(server));
        TypeOver(Edit("userEdit"), QString::fromUtf8(user));
        TypeOver(Edit("passwordEdit"), QString::fromUtf8(password));
    }

    // Presses OK; gives the message shown (0 when the dialog was accepted),
    // and checks that a refused OK leaves the dialog open with one box.
    unsigned PressOk()
    {
        const std::size_t before = m_messages.size();
        Click(Ok());
        if (m_dialog->result() == QDialog::Accepted && !m_dialog->isVisible()) {
            EXPECT_EQ(m_messages.size(), before);
            return 0;
        }
        EXPECT_TRUE(m_dialog->isVisible());
        EXPECT_EQ(m_messages.size(), before + 1) << "one box per refused OK";
        if (m_messages.size() != before + 1)
            return ~0u;
        const CShownMessage& shown = m_messages.back();
        EXPECT_EQ(shown.caption, QStringLiteral("Error"));
        for (unsigned id = Id(ESettingsText::AccountNoAlias);
             id <= Id(ESettingsText::AccountPortRange); ++id) {
            if (shown.text == Text(id))
                return id;
        }
        for (unsigned id : {Id(EUiText::AccountNoSecurity), Id(EUiText::AccountNoProtocol)}) {
            if (shown.text == Text(id))
                return id;
        }
        ADD_FAILURE() << "unknown message " << shown.text.toStdString();
        return ~0u;
    }

    CAccounts m_accounts;
    std::unique_ptr<CAccountDialog> m_dialog;
};

TEST_F(AccountDialogTest, NewAccountShowsPort110AndKeepsOkDisabledUntilTheFirstEdit)
{
    Open(-1);
    EXPECT_EQ(Edit("aliasEdit")->text(), QString());
    EXPECT_EQ(Edit("serverEdit")->text(), QString());
    EXPECT_EQ(Edit("portEdit")->text(), QStringLiteral("110"));
    EXPECT_EQ(Edit("userEdit")->text(), QString());
    EXPECT_EQ(Edit("passwordEdit")->text(), QString());
    EXPECT_EQ(Edit("passwordEdit")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Ok()->isEnabled());

    QTest::keyClicks(Edit("aliasEdit"), QStringLiteral("x"));
    EXPECT_TRUE(Ok()->isEnabled());
    // Undoing the edit does not take the change back.
    QTest::keyClick(Edit("aliasEdit"), Qt::Key_Backspace);
    EXPECT_TRUE(Ok()->isEnabled());
}

TEST_F(AccountDialogTest, ModifyingShowsTheAccountAndOkWaitsForAnEdit)
{
    Open(1);
    EXPECT_EQ(Edit("aliasEdit")->text(), QStringLiteral("Work"));
    EXPECT_EQ(Edit("serverEdit")->text(), QStringLiteral("pop.work.com"));
    EXPECT_EQ(Edit("portEdit")->text(), QStringLiteral("995"));
    EXPECT_EQ(Edit("userEdit")->text(), QStringLiteral("bob"));
    EXPECT_EQ(Edit("passwordEdit")->text(), QStringLiteral("s2"));
    EXPECT_FALSE(Ok()->isEnabled());
    // Enter on the disabled default button does nothing; only Cancel ends it.
    QTest::keyClick(Edit("aliasEdit"), Qt::Key_Return);
    EXPECT_TRUE(m_dialog->isVisible());
    Click(Child<QPushButton>(*m_dialog, "cancelButton"));
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(AccountDialogTest, ChangingOnlyThePortEnablesOkAndStoresThePort)
{
    Open(0);
    TypeOver(Edit("portEdit"), QStringLiteral("2110"));
    ASSERT_TRUE(Ok()->isEnabled());
    EXPECT_EQ(PressOk(), 0u);
    const CAccount account = m_dialog->GetAccount();
    EXPECT_EQ(account.GetPort(), 2110);
    EXPECT_EQ(account.GetAlias(), "Home");
    EXPECT_EQ(account.GetPassword(), "s1");
}

// The port is an ordinary number field: what is typed stays as typed, also
// an emptied field or a number out of range, until OK reads it.
TEST_F(AccountDialogTest, PortFieldKeepsWhatIsTypedUntilOk)
{
    Open(-1);
    // Typing a port over the old one, key by key, after emptying the field.
    TypeOver(Edit("portEdit"), QString());
    EXPECT_EQ(Edit("portEdit")->text(), QString());
    QTest::keyClicks(Edit("portEdit"), QStringLiteral("995"));
    EXPECT_EQ(Edit("portEdit")->text(), QStringLiteral("995"));
    for (const char* typed : {"0", "40000", "70000", "1"}) {
        TypeOver(Edit("portEdit"), QString::fromLatin1(typed));
        EXPECT_EQ(Edit("portEdit")->text(), QString::fromLatin1(typed));
    }
    // Letters cannot be typed: what was there stays.
    TypeOver(Edit("portEdit"), QStringLiteral("pop"));
    EXPECT_EQ(Edit("portEdit")->text(), QStringLiteral("1"));
}

// OK reads the port where it stands among the fields (after alias and
// server, before user name and password): none given, or one that is no
// port, has its own message, and the dialog stays open as typed.
TEST_F(AccountDialogTest, OkChecksThePortWithAClearMessage)
{
    struct Case
    {
        const char* port;
        const char* alias; // empty: the alias check comes first
        const char* user;  // empty: the port check comes first
        unsigned message;
        int stored;
    };
    const Case cases[] = {
        {"", "Mine", "dave", Id(ESettingsText::AccountNoPort), 0},
        {"0", "Mine", "dave", Id(ESettingsText::AccountPortRange), 0},
        {"65536", "Mine", "dave", Id(ESettingsText::AccountPortRange), 0},
        // Beyond 32 bits: no wrapping round into the range.
        {"4294967406", "Mine", "dave", Id(ESettingsText::AccountPortRange), 0},
        {"99999999999999999999999", "Mine", "dave", Id(ESettingsText::AccountPortRange), 0},
        {"", "", "dave", Id(ESettingsText::AccountNoAlias), 0},
        {"70000", "Mine", "", Id(ESettingsText::AccountPortRange), 0},
        {"2110", "Mine", "dave", 0, 2110},
    };
    for (const Case& c : cases) {
        Open(-1);
        Fill(c.alias, "pop.other.org", c.user, "pw");
        TypeOver(Edit("portEdit"), QString::fromUtf8(c.port));
        EXPECT_EQ(PressOk(), c.message) << "port '" << c.port << "'";
        if (c.message != 0) {
            EXPECT_EQ(Edit("portEdit")->text(), QString::fromUtf8(c.port));
            continue;
        }
        EXPECT_EQ(m_dialog->GetAccount().GetPort(), c.stored) << c.port;
    }
}

TEST_F(AccountDialogTest, OkShowsOnlyTheFirstFailedCheckInCheckOrder)
{
    struct Case
    {
        const char* alias;
        const char* server;
        const char* user;
        const char* password;
        unsigned message;
    };
    const Case cases[] = {
        {"", "", "", "", Id(ESettingsText::AccountNoAlias)},
        {"   ", "pop.x.org", "u", "p", Id(ESettingsText::AccountNoAlias)},
        {"New", "", "", "", Id(ESettingsText::AccountNoServer)},
        {"New", " \t", "u", "p", Id(ESettingsText::AccountNoServer)},
        {"New", "pop.x.org", "", "", Id(ESettingsText::AccountNoUser)},
        {"New", "pop.x.org", "  ", "p", Id(ESettingsText::AccountNoUser)},
        {"New", "pop.x.org", "u", "", Id(ESettingsText::AccountNoPassword)},
        {"New", "pop.x.org", "u", "   ", Id(ESettingsText::AccountNoPassword)},
        // Emptiness comes before duplicates.
        {"Home", "pop.home.org", "alice", "", Id(ESettingsText::AccountNoPassword)},
        {"Home", "pop.home.org", "alice", "p", Id(ESettingsText::AccountSameAlias)},
    };
    Open(-1);
    // OK needs a first edit.
    QTest::keyClick(Edit("aliasEdit"), Qt::Key_A);
    QTest::keyClick(Edit("aliasEdit"), Qt::Key_Backspace);
    for (const Case& c : cases) {
        Fill(c.alias, c.server, c.user, c.password);
        EXPECT_EQ(PressOk(), c.message) << c.alias << "|" << c.server << "|" << c.user;
        // The texts stay as typed.
        EXPECT_EQ(Edit("aliasEdit")->text().toStdString(), c.alias);
        EXPECT_EQ(Edit("passwordEdit")->text().toStdString(), c.password);
    }
}

struct DuplicateCase
{
    const char* name;
    int index; // -1: adding
    const char* alias;
    const char* server;
    const char* user;
    const char* port;
    int protocol;
    unsigned message; // 0: accepted
};

class AccountDialogDuplicateTest : public AccountDialogTest,
                                   public ::testing::WithParamInterface<DuplicateCase>
{};

TEST_P(AccountDialogDuplicateTest, ComparesWithTheOtherAccountsOfTheWorkingList)
{
    const DuplicateCase& c = GetParam();
    Open(c.index);
    Fill(c.alias, c.server, c.user, "secret");
    // The protocol first: choosing it may move a well-known port.
    Child<QComboBox>(*m_dialog, "protocolCombo")->setCurrentIndex(c.protocol);
    TypeOver(Edit("portEdit"), QString::fromLatin1(c.port));
    EXPECT_EQ(PressOk(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, AccountDialogDuplicateTest,
    ::testing::Values(DuplicateCase{"AddAliasDifferingOnlyInCase", -1, "hOME", "pop.new.org", "zed",
                                    "110", kPop3, Id(ESettingsText::AccountSameAlias)},
                      DuplicateCase{"AddSameServerAndUserAnyCase", -1, "Fresh", "POP.Work.COM",
                                    "BOB", "995", kPop3, Id(ESettingsText::AccountSameAccount)},
                      DuplicateCase{"AddSameServerOtherUser", -1, "Fresh", "pop.work.com", "bobby",
                                    "995", kPop3, 0},
                      DuplicateCase{"AddSameUserOtherServer", -1, "Fresh", "pop.home.org", "bob",
                                    "995", kPop3, 0},
                      DuplicateCase{"AddSameServerAndUserOtherPort", -1, "Fresh", "pop.work.com",
                                    "bob", "110", kPop3, 0},
                      DuplicateCase{"AddSameServerAndUserOverImapOnItsTlsPort", -1, "Fresh",
                                    "pop.work.com", "bob", "993", kImap, 0},
                      DuplicateCase{"AddSameServerUserAndPortOverImap", -1, "Fresh", "pop.work.com",
                                    "bob", "995", kImap, 0},
                      DuplicateCase{"AddPaddedAliasOfAnother", -1, "  Club  ", "pop.new.org", "zed",
                                    "110", kPop3, Id(ESettingsText::AccountSameAlias)},
                      DuplicateCase{"ModifyTakingAnothersAlias", 2, "Home", "mail.club.net",
                                    "carol", "110", kPop3, Id(ESettingsText::AccountSameAlias)},
                      DuplicateCase{"ModifyKeepingItsOwnAlias", 2, "Club", "mail.club.net", "carol",
                                    "110", kPop3, 0},
                      DuplicateCase{"ModifyKeepingItsOwnAliasInOtherCase", 2, "CLUB",
                                    "mail.club.net", "carol", "110", kPop3, 0},
                      DuplicateCase{"ModifyTakingAnothersAccount", 2, "Club", "pop.work.com", "Bob",
                                    "995", kPop3, Id(ESettingsText::AccountSameAccount)},
                      DuplicateCase{"ModifyAliasCheckedBeforeAccount", 2, "Work", "pop.work.com",
                                    "bob", "995", kPop3, Id(ESettingsText::AccountSameAlias)}),
    [](const ::testing::TestParamInfo<DuplicateCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(AccountDialogTest, StoresEveryTextTrimmed)
{
    Open(-1);
    Fill("  Lark \t", "\tpop.lark.org  ", " eve ", "  pass word  ");
    TypeOver(Edit("portEdit"), QStringLiteral("8110"));
    ASSERT_EQ(PressOk(), 0u);
    const CAccount account = m_dialog->GetAccount();
    EXPECT_EQ(account.GetAlias(), "Lark");
    EXPECT_EQ(account.GetServer(), "pop.lark.org");
    EXPECT_EQ(account.GetPort(), 8110);
    EXPECT_EQ(account.GetUser(), "eve");
    EXPECT_EQ(account.GetPassword(), "pass word");
}

} // namespace

namespace {

// Full-width digits, as an input method in full-width mode types them, are
// read by their value: the security choice and the check on OK see the port
// the field shows, and OK stores it.
TEST_F(AccountDialogTest, FullWidthDigitsInThePortCountByTheirValue)
{
    // Over the field's text, from an input method in full-width mode.
    const auto TypeWide = [](QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        CommitText(edit, text);
    };
    Open(-1);
    Fill("Wide", "pop.wide.org", "dave", "pw");
    TypeWide(Edit("portEdit"), QString::fromUtf8("４００００"));
    EXPECT_EQ(Edit("portEdit")->text(), QString::fromUtf8("４００００")) << "a port above 32767";
    TypeWide(Edit("portEdit"), QString::fromUtf8("７００００"));
    EXPECT_EQ(Edit("portEdit")->text(), QString::fromUtf8("７００００")) << "kept until OK";
    TypeWide(Edit("portEdit"), QString::fromUtf8("１１０"));
    EXPECT_EQ(Edit("portEdit")->text(), QString::fromUtf8("１１０"));
    Child<QComboBox>(*m_dialog, "securityCombo")->setCurrentIndex(CAccount::SecuritySslTls);
    EXPECT_EQ(Edit("portEdit")->text(), QStringLiteral("995"));
    TypeWide(Edit("portEdit"), QString::fromUtf8("２１１０"));
    ASSERT_EQ(PressOk(), 0u);
    EXPECT_EQ(m_dialog->GetAccount().GetPort(), 2110);
}

TEST_F(AccountDialogTest, SecurityChoiceMovesTheWellKnownPortAndIsKept)
{
    struct Case
    {
        const char* typedPort;
        int security;
        const char* shownPort;
        const char* why;
    };
    const Case cases[] = {
        {"110", CAccount::SecuritySslTls, "995", "TLS from the first byte: its own port"},
        {"995", CAccount::SecurityStartTls, "110", "STARTTLS upgrades the plain port"},
        {"995", CAccount::SecurityNone, "110", "plain again"},
        {"2110", CAccount::SecuritySslTls, "2110", "a port of the user's own choosing stays"},
    };
    for (const Case& c : cases) {
        Open(-1);
        auto* combo = Child<QComboBox>(*m_dialog, "securityCombo");
        ASSERT_EQ(combo->count(), 3);
        Fill("New", "pop.new.org", "dave", "pw");
        TypeOver(Edit("portEdit"), QString::fromLatin1(c.typedPort));
        combo->setCurrentIndex(c.security == CAccount::SecurityNone ? CAccount::SecuritySslTls
                                                                    : CAccount::SecurityNone);
        TypeOver(Edit("portEdit"), QString::fromLatin1(c.typedPort));
        combo->setCurrentIndex(c.security);
        EXPECT_EQ(Edit("portEdit")->text().toStdString(), c.shownPort) << c.why;
        EXPECT_EQ(PressOk(), 0u) << c.why;
        EXPECT_EQ(m_dialog->GetAccount().GetSecurity(), c.security) << c.why;
    }
}

TEST_F(AccountDialogTest, ModifyingShowsTheStoredSecurity)
{
    CAccount account;
    ASSERT_TRUE(m_accounts.GetAccount(1, account));
    account.SetSecurity(CAccount::SecurityStartTls);
    ASSERT_TRUE(m_accounts.SetAccount(1, account));
    Open(1);
    EXPECT_EQ(Child<QComboBox>(*m_dialog, "securityCombo")->currentIndex(),
              CAccount::SecurityStartTls);
    EXPECT_EQ(Edit("portEdit")->text(), QStringLiteral("995"))
        << "showing the account moves no port";
    EXPECT_FALSE(Ok()->isEnabled());
}

// An account whose stored security setting was damaged opens with no choice
// made, and OK takes none but the user's own.
TEST_F(AccountDialogTest, ADamagedSecurityShowsNoChoiceAndOkWantsOne)
{
    CAccount account;
    ASSERT_TRUE(m_accounts.GetAccount(0, account));
    account.SetSecurity(CAccount::SecurityUnknown);
    ASSERT_TRUE(m_accounts.SetAccount(0, account));
    Open(0);
    auto* combo = Child<QComboBox>(*m_dialog, "securityCombo");
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->currentText(), QString());
    TypeOver(Edit("passwordEdit"), QStringLiteral("s1 again"));
    EXPECT_EQ(PressOk(), Id(EUiText::AccountNoSecurity));
    EXPECT_EQ(m_messages.back().text,
              QStringLiteral("Please choose the connection security of this account."));

    combo->setCurrentIndex(CAccount::SecurityStartTls);
    EXPECT_EQ(PressOk(), 0u);
    EXPECT_EQ(m_dialog->GetAccount().GetSecurity(), CAccount::SecurityStartTls);
    EXPECT_EQ(m_dialog->GetAccount().GetPort(), 110);
}

// Switching the protocol moves a well-known port to the other protocol's
// (110 and 143 plain or with STARTTLS, 995 and 993 over TLS); the security
// choice then moves between the chosen protocol's two ports; the server's
// label names the protocol; OK keeps the choice.
TEST_F(AccountDialogTest, ProtocolChoiceMovesTheWellKnownPortAndIsKept)
{
    struct Case
    {
        const char* typedPort;
        int security; // chosen before the protocol
        int protocol;
        const char* shownPort;
        const char* why;
    };
    const Case cases[] = {
        {"110", CAccount::SecurityNone, CAccount::ProtocolImap, "143", "plain IMAP"},
        {"995", CAccount::SecuritySslTls, CAccount::ProtocolImap, "993", "IMAP over TLS"},
        {"110", CAccount::SecurityStartTls, CAccount::ProtocolImap, "143", "STARTTLS: plain port"},
        {"143", CAccount::SecurityNone, CAccount::ProtocolPop3, "110", "back to POP3"},
        {"993", CAccount::SecuritySslTls, CAccount::ProtocolPop3, "995", "back to POP3 over TLS"},
        {"2110", CAccount::SecurityNone, CAccount::ProtocolImap, "2110", "the user's own port"},
        {"993", CAccount::SecurityNone, CAccount::ProtocolImap, "993",
         "already IMAP's: switching to IMAP moves nothing"},
    };
    for (const Case& c : cases) {
        Open(-1);
        auto* protocol = Child<QComboBox>(*m_dialog, "protocolCombo");
        ASSERT_EQ(protocol->count(), 2);
        EXPECT_EQ(protocol->currentIndex(), CAccount::ProtocolPop3) << "POP3 for a new account";
        Fill("New", "mail.new.org", "dave", "pw");
        // From the other protocol, so that choosing c.protocol is a change.
        protocol->setCurrentIndex(c.protocol == CAccount::ProtocolImap ? CAccount::ProtocolPop3
                                                                       : CAccount::ProtocolImap);
        Child<QComboBox>(*m_dialog, "securityCombo")->setCurrentIndex(c.security);
        TypeOver(Edit("portEdit"), QString::fromLatin1(c.typedPort));
        protocol->setCurrentIndex(c.protocol);
        EXPECT_EQ(Edit("portEdit")->text().toStdString(), c.shownPort) << c.why;
        EXPECT_EQ(Child<QLabel>(*m_dialog, "serverLabel")->text(),
                  c.protocol == CAccount::ProtocolImap ? QStringLiteral("IMAP Server:")
                                                       : QStringLiteral("POP3 Server:"))
            << c.why;
        EXPECT_EQ(PressOk(), 0u) << c.why;
        EXPECT_EQ(m_dialog->GetAccount().GetProtocol(), c.protocol) << c.why;
        EXPECT_EQ(m_dialog->GetAccount().GetSecurity(), c.security) << c.why;
    }
}

// With IMAP chosen, the security choice moves 143 and 993; an emptied port
// field stays empty for the user to fill.
TEST_F(AccountDialogTest, ImapSecurityChoiceAndEmptiedPortUseImapPorts)
{
    struct Case
    {
        const char* typedPort;
        int security;
        const char* shownPort;
    };
    const Case cases[] = {
        {"143", CAccount::SecuritySslTls, "993"},
        {"993", CAccount::SecurityStartTls, "143"},
        {"110", CAccount::SecuritySslTls, "110"}, // POP3's port is no IMAP port
        {"", CAccount::SecurityNone, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typedPort);
        Open(-1);
        Child<QComboBox>(*m_dialog, "protocolCombo")->setCurrentIndex(CAccount::ProtocolImap);
        auto* security = Child<QComboBox>(*m_dialog, "securityCombo");
        security->setCurrentIndex(c.security == CAccount::SecurityNone ? CAccount::SecuritySslTls
                                                                       : CAccount::SecurityNone);
        TypeOver(Edit("portEdit"), QString::fromLatin1(c.typedPort));
        security->setCurrentIndex(c.security);
        EXPECT_EQ(Edit("portEdit")->text().toStdString(), c.shownPort);
    }
}

TEST_F(AccountDialogTest, ModifyingShowsTheStoredProtocolAndMovesNoPort)
{
    CAccount account;
    ASSERT_TRUE(m_accounts.GetAccount(2, account));
    account.SetProtocol(CAccount::ProtocolImap);
    ASSERT_TRUE(m_accounts.SetAccount(2, account));
    Open(2);
    EXPECT_EQ(Child<QComboBox>(*m_dialog, "protocolCombo")->currentIndex(), CAccount::ProtocolImap);
    EXPECT_EQ(Child<QLabel>(*m_dialog, "serverLabel")->text(), QStringLiteral("IMAP Server:"));
    EXPECT_EQ(Edit("portEdit")->text(), QStringLiteral("110"));
    EXPECT_FALSE(Ok()->isEnabled());
}

TEST_F(AccountDialogTest, ADamagedProtocolShowsNoChoiceAndOkWantsOne)
{
    CAccount account;
    ASSERT_TRUE(m_accounts.GetAccount(0, account));
    account.SetProtocol(CAccount::ProtocolUnknown);
    ASSERT_TRUE(m_accounts.SetAccount(0, account));
    Open(0);
    auto* combo = Child<QComboBox>(*m_dialog, "protocolCombo");
    EXPECT_EQ(combo->currentIndex(), -1);
    TypeOver(Edit("passwordEdit"), QStringLiteral("s1 again"));
    EXPECT_EQ(PressOk(), Id(EUiText::AccountNoProtocol));
    EXPECT_EQ(m_messages.back().text,
              QStringLiteral("Please choose the mail protocol of this account."));
    combo->setCurrentIndex(CAccount::ProtocolImap);
    EXPECT_EQ(Edit("portEdit")->text(), QStringLiteral("143"));
    EXPECT_EQ(PressOk(), 0u);
    EXPECT_EQ(m_dialog->GetAccount().GetProtocol(), CAccount::ProtocolImap);
}

} // namespace

namespace {

// The account dialog whose address lookups go to servers of the test's own:
// a name server that answers SRV questions, and a closed port where the
// provider's autoconfig documents would be.
class AccountDialogLookupTest : public AccountDialogTest
{
protected:
    AccountDialogLookupTest()
    {
        const std::string closed = ":443:127.0.0.1:" + std::to_string(m_closed.Port());
        m_settings.connectTo = {"autoconfig.srv.example" + closed, "srv.example" + closed,
                                "autoconfig.none.example" + closed, "none.example" + closed};
        m_settings.nameServer = m_dns.Address();
        m_settings.dnsTimeoutSeconds = 1;
        m_settings.dnsAttempts = 1;
    }

    CAccountDialog& OpenForLookup(int index)
    {
        m_dialog = std::make_unique<CAccountDialog>(&m_accounts, index);
        m_dialog->SetLookupSettings(m_settings);
        if (index != -1) {
            CAccount account;
            EXPECT_TRUE(m_accounts.GetAccount(index, account));
            m_dialog->SetAccount(account);
        }
        m_dialog->show();
        return *m_dialog;
    }

    // Types `address` into the address field as a user does and waits until
    // the lookup has said what it found.
    bool TypeAddress(const char* address)
    {
        QLineEdit* field = Edit("addressEdit");
        field->setFocus();
        QTest::keyClicks(field, QString::fromUtf8(address));
        return QTest::qWaitFor(
            [this] {
                const QString text = m_dialog->LookupText();
                return !text.isEmpty() && !text.startsWith(Running());
            },
            30000);
    }

    static QString Running()
    {
        const QString running = UiText(EUiText::LookupRunning);
        return running.left(running.indexOf(QLatin1String("%1")));
    }

    QComboBox* Combo(const char* name) const { return Child<QComboBox>(*m_dialog, name); }

    CClosedPort m_closed;
    CSrvNameServer m_dns;
    SLookupSettings m_settings;
};

// A large provider's address fills in its settings at once, without asking
// anyone: IMAP over TLS, the address as the user name and as the alias. The
// password is the user's to give, and everything stays editable.
TEST_F(AccountDialogLookupTest, AnAddressOfALargeProviderFillsTheSettings)
{
    OpenForLookup(-1);
    EXPECT_EQ(m_dialog->focusWidget(), Edit("addressEdit"))
        << "a new account starts at its address";
    ASSERT_TRUE(TypeAddress("new.user@gmail.com"));
    EXPECT_EQ(m_dialog->LookupText(),
              UiText(EUiText::LookupFoundProvider).arg(QStringLiteral("gmail.com")));
    EXPECT_EQ(Edit("serverEdit")->text(), QStringLiteral("imap.gmail.com"));
    EXPECT_EQ(Edit("portEdit")->text(), QStringLiteral("993"));
    EXPECT_EQ(Edit("userEdit")->text(), QStringLiteral("new.user@gmail.com"));
    EXPECT_EQ(Edit("aliasEdit")->text(), QStringLiteral("new.user@gmail.com"));
    EXPECT_EQ(Combo("protocolCombo")->currentIndex(), kImap);
    EXPECT_EQ(Combo("securityCombo")->currentIndex(), CAccount::SecuritySslTls);
    EXPECT_TRUE(Edit("passwordEdit")->text().isEmpty());
    EXPECT_TRUE(m_dns.Questions().empty());

    TypeOver(Edit("aliasEdit"), QStringLiteral("Mine"));
    TypeOver(Edit("passwordEdit"), QStringLiteral("pw"));
    ASSERT_EQ(PressOk(), 0u);
    const CAccount account = m_dialog->GetAccount();
    EXPECT_EQ(account.GetAlias(), "Mine");
    EXPECT_EQ(account.GetServer(), "imap.gmail.com");
    EXPECT_EQ(account.GetPort(), 993);
    EXPECT_EQ(account.GetProtocol(), kImap);
    EXPECT_EQ(account.GetSecurity(), CAccount::SecuritySslTls);
    EXPECT_EQ(account.GetUser(), "new.user@gmail.com");
}

// Another domain: its autoconfig document cannot be had (nothing listens
// where it would be), so its SRV records decide, IMAP before POP3 and TLS
// before STARTTLS. An alias already typed stays. A domain with nothing to
// find says so and leaves the fields as they are.
TEST_F(AccountDialogLookupTest, AnyOtherAddressIsLookedUpAndFillsWhatIsFound)
{
    m_dns.Serve("_imap._tcp.srv.example", {{0, 0, 143, "imap.srv.example"}});
    m_dns.Serve("_pop3s._tcp.srv.example", {{0, 0, 995, "pop.srv.example"}});
    OpenForLookup(-1);
    TypeOver(Edit("aliasEdit"), QStringLiteral("Work"));
    ASSERT_TRUE(TypeAddress("ann@srv.example"));
    EXPECT_EQ(m_dialog->LookupText(),
              UiText(EUiText::LookupFoundSrv).arg(QStringLiteral("srv.example")));
    EXPECT_EQ(Edit("serverEdit")->text(), QStringLiteral("imap.srv.example"));
    EXPECT_EQ(Edit("portEdit")->text(), QStringLiteral("143"));
    EXPECT_EQ(Combo("protocolCombo")->currentIndex(), kImap);
    EXPECT_EQ(Combo("securityCombo")->currentIndex(), CAccount::SecurityStartTls);
    EXPECT_EQ(Edit("userEdit")->text(), QStringLiteral("ann@srv.example"));
    EXPECT_EQ(Edit("aliasEdit")->text(), QStringLiteral("Work"));

    OpenForLookup(-1);
    TypeOver(Edit("serverEdit"), QStringLiteral("typed.example"));
    ASSERT_TRUE(TypeAddress("bob@none.example"));
    EXPECT_EQ(m_dialog->LookupText(),
              UiText(EUiText::LookupNotFound).arg(QStringLiteral("none.example")));
    EXPECT_EQ(Edit("serverEdit")->text(), QStringLiteral("typed.example"));
    EXPECT_TRUE(Edit("aliasEdit")->text().isEmpty());
}

// What the user changes while a lookup runs stays as the user made it; the
// rest is filled in.
TEST_F(AccountDialogLookupTest, FieldsChangedWhileTheLookupRunsAreKept)
{
    OpenForLookup(-1);
    Edit("addressEdit")->setFocus();
    QTest::keyClicks(Edit("addressEdit"), QStringLiteral("ann@gmail.com"));
    // The answer comes through the event loop, which the typing below does
    // not run: it finds these fields changed.
    Click(Child<QPushButton>(*m_dialog, "findButton"));
    ASSERT_TRUE(m_dialog->LookupText().startsWith(Running()));
    TypeOver(Edit("serverEdit"), QStringLiteral("imap.mine.example"));
    TypeOver(Edit("portEdit"), QStringLiteral("1993"));
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return !m_dialog->LookupText().startsWith(Running()); }, 30000));
    EXPECT_EQ(Edit("serverEdit")->text(), QStringLiteral("imap.mine.example"));
    EXPECT_EQ(Edit("portEdit")->text(), QStringLiteral("1993"));
    EXPECT_EQ(Edit("userEdit")->text(), QStringLiteral("ann@gmail.com"));
    EXPECT_EQ(Combo("protocolCombo")->currentIndex(), kImap);
    EXPECT_EQ(Combo("securityCombo")->currentIndex(), CAccount::SecuritySslTls);
}

// Something that is no address is not looked up; an account being edited
// starts at its alias with the address empty.
TEST_F(AccountDialogLookupTest, NoLookupWithoutAnAddress)
{
    OpenForLookup(0);
    EXPECT_EQ(m_dialog->focusWidget(), Edit("aliasEdit"));
    EXPECT_TRUE(Edit("addressEdit")->text().isEmpty());
    Edit("addressEdit")->setFocus();
    QTest::keyClicks(Edit("addressEdit"), QStringLiteral("not an address"));
    Click(Child<QPushButton>(*m_dialog, "findButton"));
    EXPECT_TRUE(m_dialog->LookupText().isEmpty());
    EXPECT_EQ(Edit("serverEdit")->text(), QStringLiteral("pop.home.org"));
    EXPECT_TRUE(m_dns.Questions().empty());
}

} // namespace
