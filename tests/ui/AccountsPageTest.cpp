/*
 * Tests the accounts page of the preferences sheet by working its widgets as a user would. Each
 * test seeds the store with StoreAccounts, then calls OpenSheet, then drives the list, the buttons
 * and the account dialog. It checks the page's working list, its selected index and which buttons
 * are enabled. PressOk writes that working list to the store and PressCancel leaves the store as
 * it was, so the stored checks come only after one of them.
 */
#include "ui/AccountsPage.h"

#include "UiTest.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"
#include "ui/AccountDialog.h"
#include "ui/PreferencesSheet.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

namespace {

// Three accounts with distinct aliases, servers, ports, users and passwords, in the field order
// alias, server, port, user, password that EnterAccount types. The parameterised tests store only
// the first count of them.
const std::vector<CAccountRow> kThree = {
    {"Home", "pop.home.org", 110, "alice", "s1"},
    {"Work", "pop.work.com", 995, "bob", "s2"},
    {"Club", "mail.club.net", 1110, "carol", "s3"},
};

// The sheet on its first page.
class AccountsPageTest : public CSheetTest
{
protected:
    QPushButton* Button(const char* name) const
    {
        // Looks the button up by object name among the children of the sheet's accounts page. All
        // the tests call OpenSheet before any lookup.
        return Child<QPushButton>(m_sheet->AccountsPage(), name);
    }
    QTableWidget* List() const
    {
        return Child<QTableWidget>(m_sheet->AccountsPage(), "accountList");
    }

    // Remove, Modify, Up, Dn enabled, as a string of 0 and 1; Add must always be enabled.
    std::string Enabled() const
    {
        // Checked on every call, so each comparison against Enabled() also asserts that Add is
        // enabled.
        EXPECT_TRUE(Button("addButton")->isEnabled());
        std::string bits;
        // The order of the bits follows this list. For example, "1101" means Remove, Modify and
        // Down are on and Up is off, which is the state with the first of several rows selected.
        for (const char* name : {"removeButton", "modifyButton", "upButton", "downButton"})
            bits += Button(name)->isEnabled() ? '1' : '0';
        return bits;
    }

    // Fills the account dialog that `trigger` opens and presses its OK.
    bool EnterAccount(const std::function<void()>& trigger, const CAccountRow& row)
    {
        // Returns whatever WithModal reports, which the tests assert is true when the dialog
        // appeared. A rejected entry still returns true, because the dialog did open.
        return WithModal<CAccountDialog>(trigger, [&row](CAccountDialog& dialog) {
            TypeOver(Child<QLineEdit>(dialog, "aliasEdit"), QString::fromUtf8(row.alias));
            TypeOver(Child<QLineEdit>(dialog, "serverEdit"), QString::fromUtf8(row.server));
            // The port is typed as its decimal text, so 995 becomes "995".
            TypeOver(Child<QLineEdit>(dialog, "portEdit"), QString::number(row.port));
            TypeOver(Child<QLineEdit>(dialog, "userEdit"), QString::fromUtf8(row.user));
            TypeOver(Child<QLineEdit>(dialog, "passwordEdit"), QString::fromUtf8(row.password));
            Click(Child<QPushButton>(dialog, "okButton"));
        });
    }
};

// Only alias, server and port appear as columns, and the middle row is spot-checked to confirm
// that cells follow stored order.
TEST_F(AccountsPageTest, ShowsTheStoredListWithoutUserNamesOrPasswords)
{
    StoreAccounts(kThree);
    OpenSheet();
    QTableWidget* list = List();
    ASSERT_EQ(list->columnCount(), 3);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), QStringLiteral("Alias"));
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), QStringLiteral("Server"));
    EXPECT_EQ(list->horizontalHeaderItem(2)->text(), QStringLiteral("Port"));
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->item(1, 0)->text(), QStringLiteral("Work"));
    EXPECT_EQ(list->item(1, 1)->text(), QStringLiteral("pop.work.com"));
    EXPECT_EQ(list->item(1, 2)->text(), QStringLiteral("995"));
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(list->showGrid());
}

struct EnablingCase
{
    // The number of rows from kThree to store, from 0 to 3.
    int count;
    int click;           // row clicked, -1 for none
    const char* enabled; // Remove, Modify, Up, Dn
};

class AccountsPageEnablingTest : public AccountsPageTest,
                                 public ::testing::WithParamInterface<EnablingCase>
{};

// With no click the page must report -1 as its selection. Otherwise it must report exactly the
// clicked row.
TEST_P(AccountsPageEnablingTest, ButtonsFollowTheSelection)
{
    const EnablingCase& c = GetParam();
    StoreAccounts(std::vector<CAccountRow>(kThree.begin(), kThree.begin() + c.count));
    OpenSheet();
    if (c.click != -1)
        ClickRow(List(), c.click);
    EXPECT_EQ(m_sheet->AccountsPage().GetSelectedIndex(), c.click);
    EXPECT_EQ(Enabled(), c.enabled);
}

// Up is off on the first row and Down is off on the last. So one row clicked gives "1100", row 0
// of three gives "1101", row 2 gives "1110", and any case without a selection gives "0000".
INSTANTIATE_TEST_SUITE_P(Selections, AccountsPageEnablingTest,
                         ::testing::Values(EnablingCase{0, -1, "0000"}, EnablingCase{1, -1, "0000"},
                                           EnablingCase{1, 0, "1100"}, EnablingCase{3, -1, "0000"},
                                           EnablingCase{3, 0, "1101"}, EnablingCase{3, 1, "1111"},
                                           EnablingCase{3, 2, "1110"}));

// A new row is appended but not selected, so every button except Add stays off until the row is
// clicked.
TEST_F(AccountsPageTest, AddedAccountIsAppendedUnselectedAndStoredOnOk)
{
    OpenSheet();
    ASSERT_TRUE(EnterAccount([this] { Click(Button("addButton")); },
                             {"Home", "pop.home.org", 110, "alice", "pw"}));
    ASSERT_EQ(List()->rowCount(), 1);
    EXPECT_EQ(List()->item(0, 0)->text(), QStringLiteral("Home"));
    EXPECT_EQ(m_sheet->AccountsPage().GetSelectedIndex(), -1);
    EXPECT_EQ(Enabled(), "0000");
    ClickRow(List(), 0);
    EXPECT_EQ(Enabled(), "1100");

    // The store must stay untouched while the sheet is open; only PressOk writes the working list.
    EXPECT_FALSE(StoreHasValue("Accounts")) << "nothing is stored before OK";
    PressOk();
    const CAccounts stored = StoredAccounts();
    ASSERT_EQ(stored.GetCount(), 1);
    EXPECT_EQ(stored.GetAt(0)->GetServer(), "pop.home.org");
    EXPECT_EQ(stored.GetAt(0)->GetUser(), "alice");
    EXPECT_EQ(stored.GetAt(0)->GetPassword(), "pw");
}

// Cancel in the dialog must neither add a row nor mark the page modified, even after an alias was
// typed.
TEST_F(AccountsPageTest, CancelledAddChangesNothing)
{
    OpenSheet();
    ASSERT_TRUE(WithModal<CAccountDialog>([this] { Click(Button("addButton")); },
                                          [](CAccountDialog& dialog) {
                                              TypeOver(Child<QLineEdit>(dialog, "aliasEdit"),
                                                       QStringLiteral("Half"));
                                              Click(Child<QPushButton>(dialog, "cancelButton"));
                                          }));
    EXPECT_EQ(List()->rowCount(), 0);
    EXPECT_FALSE(m_sheet->AccountsPage().IsModified());
}

// The duplicate check ignores letter case and covers rows added in this session: "WORK" is refused
// because "Work" is in the working list. The refusal shows up as exactly one recorded message, and
// the list stays unchanged.
TEST_F(AccountsPageTest, AddingChecksDuplicatesAgainstUnsavedChanges)
{
    StoreAccounts({kThree[0]});
    OpenSheet();
    // "Work" only exists in the page's working list, not in the store yet.
    ASSERT_TRUE(EnterAccount([this] { Click(Button("addButton")); }, kThree[1]));
    ASSERT_TRUE(
        EnterAccount([this] { Click(Button("addButton")); }, {"WORK", "pop.x.org", 110, "x", "x"}));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text.toStdString(),
              "Same alias name exists, please give a different one.");
    EXPECT_EQ(ListAliases(List()), (std::vector<std::string>{"Home", "Work"}));
}

// The whole row moves, port column included. The stored password follows it to index 1, so the
// swap carries the full account and not just the visible cells.
TEST_F(AccountsPageTest, DownOnTheFirstOfTwoSwapsThemAndKeepsTheMovedOneSelected)
{
    StoreAccounts({kThree[0], kThree[1]});
    OpenSheet();
    ClickRow(List(), 0);
    Click(Button("downButton"));
    EXPECT_EQ(ListAliases(List()), (std::vector<std::string>{"Work", "Home"}));
    EXPECT_EQ(List()->item(0, 2)->text(), QStringLiteral("995"));
    EXPECT_EQ(m_sheet->AccountsPage().GetSelectedIndex(), 1);
    EXPECT_EQ(Enabled(), "1110");
    PressOk();
    EXPECT_EQ(StoredAliases(), (std::vector<std::string>{"Work", "Home"}));
    EXPECT_EQ(StoredAccounts().GetAt(1)->GetPassword(), "s1");
}

// Two presses of Up take the last of three rows from index 2 to 0, and the selection follows each
// time. Ending on the first row gives "1101".
TEST_F(AccountsPageTest, UpOnTheLastMovesItAndKeepsItSelected)
{
    StoreAccounts(kThree);
    OpenSheet();
    ClickRow(List(), 2);
    Click(Button("upButton"));
    EXPECT_EQ(ListAliases(List()), (std::vector<std::string>{"Home", "Club", "Work"}));
    EXPECT_EQ(m_sheet->AccountsPage().GetSelectedIndex(), 1);
    Click(Button("upButton"));
    EXPECT_EQ(ListAliases(List()), (std::vector<std::string>{"Club", "Home", "Work"}));
    EXPECT_EQ(m_sheet->AccountsPage().GetSelectedIndex(), 0);
    EXPECT_EQ(Enabled(), "1101");
    PressOk();
    EXPECT_EQ(StoredAliases(), (std::vector<std::string>{"Club", "Home", "Work"}));
}

// count is the number of rows stored, removed is the row clicked and removed, selectedAfter is the
// expected selection afterwards, left is the expected aliases, and enabled is the expected button
// bits.
struct RemoveCase
{
    int count;
    int removed;
    int selectedAfter;
    std::vector<std::string> left;
    const char* enabled;
};

class AccountsPageRemoveTest : public AccountsPageTest,
                               public ::testing::WithParamInterface<RemoveCase>
{};

// The list after removal is checked twice: in the table, and in the store after OK.
TEST_P(AccountsPageRemoveTest, SelectsTheRowThatTookItsPlaceOrTheNewLast)
{
    const RemoveCase& c = GetParam();
    StoreAccounts(std::vector<CAccountRow>(kThree.begin(), kThree.begin() + c.count));
    OpenSheet();
    ClickRow(List(), c.removed);
    Click(Button("removeButton"));
    EXPECT_EQ(ListAliases(List()), c.left);
    EXPECT_EQ(m_sheet->AccountsPage().GetSelectedIndex(), c.selectedAfter);
    EXPECT_EQ(Enabled(), c.enabled);
    PressOk();
    EXPECT_EQ(StoredAliases(), c.left);
}

// For example, removing row 1 of three moves Club up to index 1. It gets selected, and since it is
// now last, Down is off, giving "1110".
INSTANTIATE_TEST_SUITE_P(
    Rows, AccountsPageRemoveTest,
    ::testing::Values(RemoveCase{3, 2, 1, {"Home", "Work"}, "1110"}, // the last: the new last
                      RemoveCase{3, 1, 1, {"Home", "Club"}, "1110"}, // the middle: the one moved up
                      RemoveCase{3, 0, 0, {"Work", "Club"}, "1101"}, // the first
                      RemoveCase{1, 0, -1, {}, "0000"}));            // the only one: nothing

// Double-clicking row 1 opens the dialog prefilled with that row's account, here Work.
TEST_F(AccountsPageTest, DoubleClickOpensTheAccountOfTheRow)
{
    StoreAccounts(kThree);
    OpenSheet();
    QString shownAlias;
    ASSERT_TRUE(WithModal<CAccountDialog>([this] { DoubleClickRow(List(), 1); },
                                          [&shownAlias](CAccountDialog& dialog) {
                                              shownAlias =
                                                  Child<QLineEdit>(dialog, "aliasEdit")->text();
                                              Click(Child<QPushButton>(dialog, "cancelButton"));
                                          }));
    EXPECT_EQ(shownAlias, QStringLiteral("Work"));
}

// A double-click below the last row must open no dialog, so WithModal returns false, and it must
// not select anything.
TEST_F(AccountsPageTest, DoubleClickWithoutARowOpensNothing)
{
    StoreAccounts({kThree[0]});
    OpenSheet();
    EXPECT_FALSE(WithModal<CAccountDialog>([this] { DoubleClickBelowRows(List()); },
                                           [](CAccountDialog&) {}));
    EXPECT_EQ(m_sheet->AccountsPage().GetSelectedIndex(), -1);
}

// Modifying keeps the row at its index and keeps it selected, and focus returns to the list.
// Fields not retyped, such as the user "bob", are stored unchanged.
TEST_F(AccountsPageTest, ModifiedAliasKeepsItsPlaceAndIsStoredOnOk)
{
    StoreAccounts(kThree);
    OpenSheet();
    ClickRow(List(), 1);
    ASSERT_TRUE(WithModal<CAccountDialog>([this] { Click(Button("modifyButton")); },
                                          [](CAccountDialog& dialog) {
                                              TypeOver(Child<QLineEdit>(dialog, "aliasEdit"),
                                                       QStringLiteral("Office"));
                                              Click(Child<QPushButton>(dialog, "okButton"));
                                          }));
    EXPECT_EQ(ListAliases(List()), (std::vector<std::string>{"Home", "Office", "Club"}));
    EXPECT_EQ(m_sheet->AccountsPage().GetSelectedIndex(), 1);
    EXPECT_EQ(m_sheet->focusWidget(), List());
    PressOk();
    EXPECT_EQ(StoredAliases(), (std::vector<std::string>{"Home", "Office", "Club"}));
    EXPECT_EQ(StoredAccounts().GetAt(1)->GetUser(), "bob");
}

// Both the removal and the move mark the page modified, yet Cancel must leave all three stored
// accounts in their original order.
TEST_F(AccountsPageTest, CancelAfterChangesKeepsTheStoredList)
{
    StoreAccounts(kThree);
    OpenSheet();
    ClickRow(List(), 0);
    Click(Button("removeButton"));
    Click(Button("downButton"));
    ASSERT_TRUE(m_sheet->AccountsPage().IsModified());
    PressCancel();
    EXPECT_EQ(StoredAliases(), (std::vector<std::string>{"Home", "Work", "Club"}));
}

// A damaged security setting keeps the accounts on the page, so that the
// user can choose again; the choice is stored, the other accounts stay
// unusable until they are chosen too.
TEST_F(AccountsPageTest, ADamagedSecuritySettingStillShowsTheAccountsAndAChoiceIsStored)
{
    StoreAccounts(kThree);
    {
        // The key is scoped so that it is closed before the sheet reads the store.
        CStoreKey key;
        ASSERT_TRUE(key.Open(EStoreRoot::User, kPreferencesKey));
        // Writes a two-byte Security value that the page cannot interpret as a valid setting.
        ASSERT_TRUE(key.WriteBinary("Security", {0x00, 0x00}));
    }
    OpenSheet();
    EXPECT_EQ(ListAliases(List()), (std::vector<std::string>{"Home", "Work", "Club"}));

    ClickRow(List(), 0);
    ASSERT_TRUE(WithModal<CAccountDialog>([this] { Click(Button("modifyButton")); },
                                          [](CAccountDialog& dialog) {
                                              auto* combo =
                                                  Child<QComboBox>(dialog, "securityCombo");
                                              // With an unreadable setting, the combo box shows no
                                              // choice at all rather than a default.
                                              EXPECT_EQ(combo->currentIndex(), -1);
                                              combo->setCurrentIndex(CAccount::SecurityStartTls);
                                              Click(Child<QPushButton>(dialog, "okButton"));
                                          }));
    PressOk();
    const CAccounts stored = StoredAccounts();
    ASSERT_EQ(stored.GetCount(), 3);
    // The chosen security is stored for the modified account and its password survives. The two
    // untouched accounts are stored as SecurityUnknown.
    EXPECT_EQ(stored.GetAt(0)->GetSecurity(), CAccount::SecurityStartTls);
    EXPECT_EQ(stored.GetAt(0)->GetPassword(), "s1");
    EXPECT_EQ(stored.GetAt(1)->GetSecurity(), CAccount::SecurityUnknown);
    EXPECT_EQ(stored.GetAt(2)->GetSecurity(), CAccount::SecurityUnknown);
}

} // namespace
