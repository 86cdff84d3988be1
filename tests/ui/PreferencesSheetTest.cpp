/*
 * Checks the preferences sheet as a whole: its caption, the three tabs in order, the OK, Cancel
 * and Help buttons, and pages that read the store only when first shown. The tests open the sheet
 * through the fixture and act on pages and on account dialogs reached with WithModal. They then
 * inspect the store for the Accounts, NotifyMode and Options values and for the autostart entry.
 * Other tests run the sheet through RunPreferencesSheet to watch the modal counter and to check
 * that a new-mail window still takes clicks. The rest compare every text built in two languages,
 * and block the key folder so that OK must refuse to store a password unprotected.
 */
#include "ui/PreferencesSheet.h"

#include "UiTest.h"
#include "engine/ModalCount.h"
#include "engine/NewMailList.h"
#include "settings/AutostartEntry.h"
#include "settings/StorePaths.h"
#include "ui/AccountDialog.h"
#include "ui/AccountsPage.h"
#include "ui/NewMailWindow.h"
#include "ui/NotifyModePage.h"
#include "ui/OptionsPage.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

class PreferencesSheetTest : public CSheetTest
{};

TEST_F(PreferencesSheetTest, HasTheCaptionThreePagesInOrderAndNoApply)
{
    OpenSheet();
    EXPECT_EQ(m_sheet->windowTitle(), QStringLiteral("Postlark preferences settings"));
    QTabWidget& tabs = m_sheet->Tabs();
    ASSERT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.tabText(0), QStringLiteral("Accounts"));
    EXPECT_EQ(tabs.tabText(1), QStringLiteral("Notify mode"));
    EXPECT_EQ(tabs.tabText(2), QStringLiteral("Options"));
    // The first tab is current on opening, which is why only the accounts page is initialized at
    // once.
    EXPECT_EQ(tabs.currentIndex(), 0);
    EXPECT_EQ(m_sheet->Buttons().standardButtons(),
              QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
}

TEST_F(PreferencesSheetTest, PagesReadTheStoreOnlyWhenFirstShown)
{
    OpenSheet();
    // The accounts page is initialized by opening because its tab is current; showing tab 2 then
    // initializes the options page alone.
    EXPECT_TRUE(m_sheet->AccountsPage().IsInitialized());
    EXPECT_FALSE(m_sheet->NotifyModePage().IsInitialized());
    EXPECT_FALSE(m_sheet->OptionsPage().IsInitialized());
    ShowPage(2);
    EXPECT_TRUE(m_sheet->OptionsPage().IsInitialized());
    EXPECT_FALSE(m_sheet->NotifyModePage().IsInitialized());
}

TEST_F(PreferencesSheetTest, HelpOpensTheHelpPageAndKeepsTheSheetOpen)
{
    OpenSheet();
    Click(m_sheet->Buttons().button(QDialogButtonBox::Help));
    EXPECT_EQ(m_helpOpened, 1);
    EXPECT_TRUE(m_sheet->isVisible());
}

TEST_F(PreferencesSheetTest, OkWithoutChangesWritesNothing)
{
    OpenSheet();
    // Showing every page initializes all three, so OK has each page in hand and still writes none
    // of them while unmodified.
    ShowPage(1);
    ShowPage(2);
    ShowPage(0);
    PressOk();
    for (const char* value : {"Accounts", "NotifyMode", "Options"})
        EXPECT_FALSE(StoreHasValue(value)) << value;
    EXPECT_FALSE(AutostartExists());
}

TEST_F(PreferencesSheetTest, PagesNeverShownWriteNothing)
{
    COptions options;
    options.m_autoRun = true; // stored as on, but the entry is missing
    options.Save();
    // With the entry removed, its reappearance would show that the options page had been saved.
    ASSERT_TRUE(CAutostartEntry::Remove());
    OpenSheet();
    // WithModal runs the first function to open the account dialog and the second on the dialog
    // while it is open; ASSERT on its result stops the test if that part failed.
    ASSERT_TRUE(WithModal<CAccountDialog>(
        [this] { Click(Child<QPushButton>(m_sheet->AccountsPage(), "addButton")); },
        [](CAccountDialog& dialog) {
            TypeOver(Child<QLineEdit>(dialog, "aliasEdit"), QStringLiteral("Home"));
            TypeOver(Child<QLineEdit>(dialog, "serverEdit"), QStringLiteral("pop.home.org"));
            TypeOver(Child<QLineEdit>(dialog, "userEdit"), QStringLiteral("alice"));
            TypeOver(Child<QLineEdit>(dialog, "passwordEdit"), QStringLiteral("pw"));
            Click(Child<QPushButton>(dialog, "okButton"));
        }));
    PressOk();
    EXPECT_EQ(StoredAliases(), std::vector<std::string>{"Home"});
    EXPECT_FALSE(StoreHasValue("NotifyMode"));
    EXPECT_FALSE(AutostartExists()) << "the options page was never shown";
}

TEST_F(PreferencesSheetTest, CancelAfterChangesOnEveryPageWritesNothing)
{
    OpenSheet();
    ASSERT_TRUE(WithModal<CAccountDialog>(
        [this] { Click(Child<QPushButton>(m_sheet->AccountsPage(), "addButton")); },
        [](CAccountDialog& dialog) {
            TypeOver(Child<QLineEdit>(dialog, "aliasEdit"), QStringLiteral("Home"));
            TypeOver(Child<QLineEdit>(dialog, "serverEdit"), QStringLiteral("pop.home.org"));
            TypeOver(Child<QLineEdit>(dialog, "userEdit"), QStringLiteral("alice"));
            TypeOver(Child<QLineEdit>(dialog, "passwordEdit"), QStringLiteral("pw"));
            Click(Child<QPushButton>(dialog, "okButton"));
        }));
    ShowPage(1);
    Click(Child<QCheckBox>(m_sheet->NotifyModePage(), "popupCheck"));
    ShowPage(2);
    Click(Child<QCheckBox>(m_sheet->OptionsPage(), "autoRunCheck"));
    ASSERT_TRUE(m_sheet->AccountsPage().IsModified());
    ASSERT_TRUE(m_sheet->NotifyModePage().IsModified());
    ASSERT_TRUE(m_sheet->OptionsPage().IsModified());
    PressCancel();
    for (const char* value : {"Accounts", "NotifyMode", "Options"})
        EXPECT_FALSE(StoreHasValue(value)) << value;
    EXPECT_FALSE(AutostartExists());
}

TEST_F(PreferencesSheetTest, RunningTheSheetRaisesTheModalCountUntilItCloses)
{
    // The counter is read before, during and after the run: the value during the run must be one
    // higher, and the value after must equal the value before.
    const std::int32_t before = g_modalCount;
    std::int32_t during = -1;
    int result = -1;
    // RunPreferencesSheet returns only when the sheet closes, so the checks run inside WithModal's
    // second function and the result is read afterwards.
    ASSERT_TRUE(WithModal<CPreferencesSheet>([&result] { result = RunPreferencesSheet(nullptr); },
                                             [&during](CPreferencesSheet& sheet) {
                                                 during = g_modalCount;
                                                 EXPECT_TRUE(sheet.isModal());
                                                 Click(
                                                     sheet.Buttons().button(QDialogButtonBox::Ok));
                                             }));
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(g_modalCount, before);
    EXPECT_EQ(result, QDialog::Accepted);
}

// While the sheet runs, a new-mail window that a check opens meanwhile takes
// the user's clicks: the sheet is modal to the tray, not to the program.
TEST_F(PreferencesSheetTest, TheRunningSheetLeavesNewMailWindowsTakingClicks)
{
    bool launched = false;
    ASSERT_TRUE(
        WithModal<CPreferencesSheet>([] { RunPreferencesSheet(nullptr); },
                                     [&launched](CPreferencesSheet& sheet) {
                                         CNewMailList list;
                                         list.SetAccountName("Home");
                                         list.SetNewCount(1);
                                         // The window lives only inside this function, while the
                                         // sheet is running.
                                         CNewMailWindow window(list, SNewMailWindowOptions());
                                         window.SetMailerLauncher([&launched] { launched = true; });
                                         window.show();
                                         ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
                                         // A user-level click is used because the point is whether
                                         // the sheet's modality lets input reach another window.
                                         ClickAsUser(Child<QPushButton>(window, "launchButton"));
                                         // Cancel closes the sheet so RunPreferencesSheet can
                                         // return.
                                         Click(sheet.Buttons().button(QDialogButtonBox::Cancel));
                                     }));
    EXPECT_TRUE(launched) << "the sheet kept the click from the new-mail window";
}

// Every caption, label and button of the sheet and the account dialog, in
// widget order, with the dialogs built in `lang`.
std::vector<QString> AllTexts(const char* lang)
{
    // The language is set before any widget is built, so every text comes in that language.
    CUiTest::UseLanguage(lang);
    CPreferencesSheet sheet;
    sheet.show();
    // Each tab is made current so every page is first shown, and so initialized, before its texts
    // are gathered.
    for (int i = 0; i < sheet.Tabs().count(); ++i)
        sheet.Tabs().setCurrentIndex(i);
    CAccountDialog dialog(nullptr, -1);
    std::vector<QString> texts = {sheet.windowTitle(), dialog.windowTitle()};
    for (int i = 0; i < sheet.Tabs().count(); ++i)
        texts.push_back(sheet.Tabs().tabText(i));
    for (const QWidget* root : std::initializer_list<const QWidget*>{&sheet, &dialog}) {
        // Only push buttons, check boxes and radio buttons count; other button kinds in the
        // widgets are skipped.
        for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
            if (qobject_cast<const QPushButton*>(button) ||
                qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button))
                texts.push_back(button->text());
        }
        // The address lookup's line says nothing until a lookup runs.
        for (const QLabel* label : root->findChildren<QLabel*>()) {
            if (label->objectName() != QLatin1String("lookupLabel"))
                texts.push_back(label->text());
        }
        for (const QGroupBox* group : root->findChildren<QGroupBox*>()) {
            // A group box counts unless it has no title and holds a radio button; the nonempty
            // checks in the test then require every other frame to have a title.
            if (!group->title().isEmpty() || group->findChild<QRadioButton*>() == nullptr)
                texts.push_back(group->title()); // only the radio buttons' frame has no title
        }
    }
    const QTableWidget* list = sheet.findChild<QTableWidget*>(QStringLiteral("accountList"));
    // The account list's column headers are added when that table exists.
    for (int i = 0; list != nullptr && i < list->columnCount(); ++i)
        texts.push_back(list->horizontalHeaderItem(i)->text());
    return texts;
}

TEST_F(PreferencesSheetTest, EveryTextExistsInBothLanguages)
{
    const std::vector<QString> english = AllTexts("en_GB.UTF-8");
    const std::vector<QString> chinese = AllTexts("zh_CN.UTF-8");
    // Both calls gather in the same widget order, so equal sizes let the texts be compared
    // pairwise by index.
    ASSERT_EQ(english.size(), chinese.size());
    ASSERT_GT(english.size(), 40u);
    int differing = 0;
    for (std::size_t i = 0; i < english.size(); ++i) {
        EXPECT_FALSE(english[i].isEmpty()) << "English text " << i;
        EXPECT_FALSE(chinese[i].isEmpty())
            << "Chinese text " << i << " (English '" << english[i].toStdString() << "')";
        // The comparison adds 1 for each pair that differs.
        differing += english[i] != chinese[i];
    }
    // Only "....", the mark of the browse buttons, is the same in both.
    EXPECT_EQ(english.size() - differing, 2u);
    // Index 0 is the sheet caption, 1 the account dialog caption and 2 the first tab's text.
    EXPECT_EQ(chinese[0], QStringLiteral("Postlark个人喜好设置"));
    EXPECT_EQ(chinese[1], QStringLiteral("账号"));
    EXPECT_EQ(chinese[2], QStringLiteral("账号设置"));
}

// A password that cannot be protected (no key can be made) is not stored in
// the clear, and not dropped without a word either: OK says so, stores
// nothing of any page and keeps the sheet open; once the key's folder can be
// made, OK stores everything.
TEST_F(PreferencesSheetTest, APasswordThatCannotBeProtectedIsToldAndNothingIsStored)
{
    // Each case enters a password by a different route and names the store value that must hold it
    // once saving succeeds.
    struct Case
    {
        const char* why;
        std::function<void(CPreferencesSheet&)> enter;
        const char* value; // the record that holds the password
    };
    const Case cases[] = {
        {"an account's password",
         [this](CPreferencesSheet& sheet) {
             ASSERT_TRUE(WithModal<CAccountDialog>(
                 [&sheet] { Click(Child<QPushButton>(sheet.AccountsPage(), "addButton")); },
                 [](CAccountDialog& dialog) {
                     TypeOver(Child<QLineEdit>(dialog, "aliasEdit"), QStringLiteral("Home"));
                     TypeOver(Child<QLineEdit>(dialog, "serverEdit"),
                              QStringLiteral("pop.home.org"));
                     TypeOver(Child<QLineEdit>(dialog, "userEdit"), QStringLiteral("alice"));
                     TypeOver(Child<QLineEdit>(dialog, "passwordEdit"),
                              QStringLiteral("Clear-Text-Pw-1"));
                     Click(Child<QPushButton>(dialog, "okButton"));
                 }));
         },
         "Accounts"},
        {"the authority password",
         [this](CPreferencesSheet& sheet) {
             ShowPage(2);
             Click(Child<QCheckBox>(sheet.OptionsPage(), "authorityCheck"));
             TypeOver(Child<QLineEdit>(sheet.OptionsPage(), "authorityPasswordEdit"),
                      QStringLiteral("Clear-Text-Pw-1"));
         },
         "Options"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The data folder is made first so that a plain file can take the key folder's name, which
        // makes the key's folder impossible to create.
        ASSERT_TRUE(CStorePaths::MakeFolders(CStorePaths::DataHome(), 0700));
        {
            std::ofstream blocker(CStorePaths::KeyFolder()); // a file where the folder goes
        }
        m_messages.clear();
        OpenSheet();
        c.enter(*m_sheet);
        ShowPage(1);
        // A notify-mode change as well, to show that OK refuses every page and not only the one
        // holding the password.
        Click(Child<QCheckBox>(m_sheet->NotifyModePage(), "popupCheck"));

        Click(m_sheet->Buttons().button(QDialogButtonBox::Ok));
        // Exactly one message, while the sheet stays open and not accepted.
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(m_messages[0].text.toStdString(),
                  "The password could not be saved: the key that protects it could not be "
                  "created in " +
                      CStorePaths::KeyFolder() +
                      ". Nothing was saved; make that folder writable, then press OK again.");
        EXPECT_TRUE(m_sheet->isVisible()) << "everything entered is still there";
        EXPECT_NE(m_sheet->result(), QDialog::Accepted);
        for (const char* value : {"Accounts", "NotifyMode", "Options"})
            EXPECT_FALSE(StoreHasValue(value)) << value;
        std::string raw;
        // The store file and its -wal, -shm and -journal side files are all scanned for the clear
        // text.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            raw += ReadWholeFile(CStorePaths::StoreFile() + suffix);
        EXPECT_EQ(raw.find("Clear-Text-Pw-1"), std::string::npos);

        // Removing the blocking file lets the key folder be created on the next OK.
        ASSERT_TRUE(std::filesystem::remove(CStorePaths::KeyFolder()));
        PressOk();
        // Still one message: the second OK succeeds without showing another.
        EXPECT_EQ(m_messages.size(), 1u);
        EXPECT_TRUE(StoreHasValue(c.value));
        EXPECT_TRUE(StoreHasValue("NotifyMode"));
        raw.clear();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            raw += ReadWholeFile(CStorePaths::StoreFile() + suffix);
        EXPECT_EQ(raw.find("Clear-Text-Pw-1"), std::string::npos) << "stored protected";

        // A fresh store for the next case.
        m_sheet.reset();
        // Both the config folder and the key folder are removed, so the next case starts with no
        // key and no records.
        std::filesystem::remove_all(CStorePaths::ConfigHome() + "/postlark");
        std::filesystem::remove_all(CStorePaths::KeyFolder());
    }
}

} // namespace
