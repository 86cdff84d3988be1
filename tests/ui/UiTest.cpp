/*
 * Supports the dialog tests. A gtest environment creates the process's single QApplication on the
 * offscreen platform before the first test and destroys it after the last. CUiTest's constructor
 * selects the C locale and routes message boxes, the file chooser and Help through CDialogHooks
 * into the fixture's recorder fields; its destructor removes those handlers. The store helpers
 * write and read accounts and values through CAccounts and CStoreKey. WithModalWidget arms a
 * zero-delay timer before running the trigger, so the driver runs inside the modal loop that the
 * trigger starts. The free functions send real mouse, key and input-method events to widgets.
 */
#include "UiTest.h"

#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"
#include "settings/StorePaths.h"
#include "ui/DialogHooks.h"
#include "ui/PreferencesSheet.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <filesystem>

namespace {

// The one QApplication of the process, on the offscreen platform. Made
// before the first test and deleted after the last, while Qt's own globals
// still exist (a static QApplication would outlive them and crash at exit).
class CQtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps references to argc and argv for its lifetime, so they are members
        // that outlive it rather than locals.
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    // 16 characters plus the terminator; a writable array because argv is char*.
    char m_name[17] = "postlark-ui-test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

// Initialising a namespace-scope variable registers the environment before the tests run, and
// gtest takes ownership of it.
[[maybe_unused]] ::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new CQtEnvironment);

QPoint RowCentre(QTableWidget* list, int row)
{
    return list->visualRect(list->model()->index(row, 0)).center();
}

} // namespace

CUiTest::CUiTest()
{
    UseLanguage("C");
    // The handlers capture this, so the destructor must remove them before the fixture is gone.
    CDialogHooks::SetMessageHandler([this](QWidget*, const QString& caption, const QString& text) {
        m_messages.push_back({caption, text});
    });
    CDialogHooks::SetOpenFileHandler(
        [this](QWidget*, const QString& initialPath, const QString& filter) {
            ++m_chooserOpened;
            m_chooserInitialPath = initialPath;
            m_chooserFilter = filter;
            // Read when the chooser is opened, so a test sets m_chosenFile before it triggers the
            // chooser.
            return m_chosenFile;
        });
    CDialogHooks::SetHelpHandler([this] { ++m_helpOpened; });
}

CUiTest::~CUiTest()
{
    CDialogHooks::SetMessageHandler({});
    CDialogHooks::SetOpenFileHandler({});
    CDialogHooks::SetHelpHandler({});
}

// LC_ALL and LC_MESSAGES take precedence over LANG, so both are cleared to leave LANG as the only
// deciding variable.
void CUiTest::UseLanguage(const char* lang)
{
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", lang, 1);
}

void CUiTest::StoreAccounts(const std::vector<CAccountRow>& rows)
{
    CAccounts accounts;
    for (const CAccountRow& row : rows) {
        CAccount account;
        account.SetAlias(row.alias);
        account.SetServer(row.server);
        account.SetPort(row.port);
        account.SetUser(row.user);
        account.SetPassword(row.password);
        // A failed ASSERT returns from this helper only: the remaining rows are skipped and
        // nothing is saved.
        ASSERT_TRUE(accounts.Add(account));
    }
    ASSERT_TRUE(accounts.Save());
}

CAccounts CUiTest::StoredAccounts()
{
    CAccounts accounts;
    // EXPECT rather than ASSERT because this function returns a value; a failed load still returns
    // the accounts object.
    EXPECT_TRUE(accounts.Load());
    return accounts;
}

std::vector<std::string> CUiTest::StoredAliases()
{
    const CAccounts accounts = StoredAccounts();
    std::vector<std::string> aliases;
    for (int i = 0; i < accounts.GetCount(); ++i)
        aliases.push_back(accounts.GetAt(i)->GetAlias());
    return aliases;
}

bool CUiTest::StoreHasValue(const char* name)
{
    CStoreKey key;
    // A key that cannot be opened counts as holding no value.
    if (!key.Open(EStoreRoot::User, kPreferencesKey))
        return false;
    std::vector<std::uint8_t> bytes;
    return key.ReadBinary(name, bytes);
}

bool CUiTest::AutostartExists()
{
    return std::filesystem::exists(CStorePaths::AutostartFile());
}

bool CUiTest::WithModalWidget(const std::function<void()>& trigger,
                              const std::function<void(QWidget*)>& drive)
{
    bool opened = false;
    QTimer timer;
    timer.setSingleShot(true);
    // Single shot: if no modal widget is active when it fires, opened stays false and drive is
    // never called.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            return;
        opened = true;
        drive(modal);
        // A dialog the driver did not end (a failed check) must not hang the test.
        if (QApplication::activeModalWidget() == modal)
            modal->close();
    });
    timer.start(0);
    trigger();
    // Stops a timer that has not yet fired, so it cannot fire after the trigger returns.
    timer.stop();
    return opened;
}

CSheetTest::CSheetTest() = default;
CSheetTest::~CSheetTest() = default;

CPreferencesSheet& CSheetTest::OpenSheet()
{
    m_sheet = std::make_unique<CPreferencesSheet>();
    m_sheet->show();
    return *m_sheet;
}

void CSheetTest::ShowPage(int index)
{
    QTabBar* tabs = m_sheet->Tabs().tabBar();
    // Clicks the tab rather than setting the index, so the same path a user takes is exercised.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    EXPECT_EQ(m_sheet->Tabs().currentIndex(), index);
}

void CSheetTest::PressOk()
{
    Click(m_sheet->Buttons().button(QDialogButtonBox::Ok));
    EXPECT_EQ(m_sheet->result(), QDialog::Accepted);
}

void CSheetTest::PressCancel()
{
    Click(m_sheet->Buttons().button(QDialogButtonBox::Cancel));
    EXPECT_EQ(m_sheet->result(), QDialog::Rejected);
}

void Click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    // A check box or radio button takes clicks only on its mark and its
    // text, which start at its left edge.
    const bool marked = qobject_cast<QCheckBox*>(button) != nullptr ||
                        qobject_cast<QRadioButton*>(button) != nullptr;
    // For example, a check box 20 px high is clicked at (6, 10), on its mark.
    const QPoint at = marked ? QPoint(6, button->height() / 2) : button->rect().center();
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
}

void ClickAsUser(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    QWidget* window = widget->window();
    // Delivered to the QWindow, so Qt's window-level handling applies, including blocking by a
    // modal window.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(window, widget->rect().center()));
}

void TypeOver(QLineEdit* edit, const QString& text)
{
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    // With all text selected, Delete clears it; typing an empty string would leave the old text in
    // place.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

void CommitText(QWidget* widget, const QString& text)
{
    ASSERT_NE(widget, nullptr);
    for (const QChar c : text) {
        QInputMethodEvent event;
        // One event per character, so each character is committed separately.
        event.setCommitString(QString(c));
        QApplication::sendEvent(widget, &event);
    }
}

void ClickRow(QTableWidget* list, int row)
{
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, row));
}

void DoubleClickRow(QTableWidget* list, int row)
{
    ASSERT_NE(list, nullptr);
    // What a mouse sends: press, release, then a second press that comes as
    // a double click, and its release.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, row));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, row));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, RowCentre(list, row));
}

void DoubleClickBelowRows(QTableWidget* list)
{
    ASSERT_NE(list, nullptr);
    // Ten pixels from the left and four above the bottom of the viewport; the assertion checks
    // that no row covers that point.
    const QPoint below(10, list->viewport()->height() - 4);
    ASSERT_EQ(list->indexAt(below).isValid(), false) << "the list is too full for this test";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, below);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, below);
}

std::vector<std::string> ListAliases(const QTableWidget* list)
{
    std::vector<std::string> aliases;
    for (int row = 0; row < list->rowCount(); ++row)
        aliases.push_back(list->item(row, 0)->text().toStdString());
    return aliases;
}
