#pragma once

#include "settings/Accounts.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CPreferencesSheet;
class QAbstractButton;
class QLineEdit;
class QTableWidget;

// One message box the dialogs asked for.
struct CShownMessage
{
    QString caption;
    QString text;
};

// An account as a row of a test table.
struct CAccountRow
{
    const char* alias;
    const char* server;
    int port;
    const char* user;
    const char* password;
};

// The base of the dialog tests: the one QApplication on the offscreen
// platform, a throw-away store and autostart folder, English texts, and the
// desktop hooks replaced by recorders (message boxes are recorded, not shown;
// the file chooser gives m_chosenFile; Help is counted).
class CUiTest : public ::testing::Test
{
public:
    // Sets the locale variables the string table reads.
    static void UseLanguage(const char* lang);

protected:
    CUiTest();
    ~CUiTest() override;

    // The store's records, read afresh.
    static void StoreAccounts(const std::vector<CAccountRow>& rows);
    static CAccounts StoredAccounts();
    static std::vector<std::string> StoredAliases();
    // Whether the store holds the value `name` under the preferences key.
    static bool StoreHasValue(const char* name);
    static bool AutostartExists();

    // Runs `trigger`, which is expected to open a modal dialog of type T; while
    // it is open, `drive` gets it. A dialog `drive` leaves open is cancelled.
    // False when no such dialog opened.
    template <class T>
    bool WithModal(const std::function<void()>& trigger, const std::function<void(T&)>& drive)
    {
        return WithModalWidget(trigger, [&drive](QWidget* widget) {
            T* dialog = qobject_cast<T*>(widget);
            EXPECT_NE(dialog, nullptr) << "the modal window has the wrong type";
            if (dialog != nullptr)
                drive(*dialog);
        });
    }

    std::vector<CShownMessage> m_messages;
    QString m_chosenFile;         // what the file chooser "chooses"; empty: cancel
    QString m_chooserInitialPath; // what it was opened with
    QString m_chooserFilter;
    int m_chooserOpened = 0;
    int m_helpOpened = 0;
    // The throw-away store and data folders (XDG_CONFIG_HOME, XDG_DATA_HOME).
    CTempHome m_home;

private:
    bool WithModalWidget(const std::function<void()>& trigger,
                         const std::function<void(QWidget*)>& drive);
};

// The preferences sheet, shown without a modal loop (it reads and writes
// the store just the same), with the user's ways of moving through it.
class CSheetTest : public CUiTest
{
protected:
    CSheetTest();
    ~CSheetTest() override;

    CPreferencesSheet& OpenSheet();
    // Clicks the tab of page `index` (0 Accounts, 1 Notify mode, 2 Options).
    void ShowPage(int index);
    void PressOk();
    void PressCancel();

    std::unique_ptr<CPreferencesSheet> m_sheet;
};

// A named child of `parent`; fails the test when there is none.
template <class T>
T* Child(const QWidget& parent, const char* name)
{
    T* child = parent.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << "no " << name;
    return child;
}

// User actions on real widgets.
void Click(QAbstractButton* button);
// A click on the middle of `widget` sent through its window, as a desktop
// delivers it: a window that a modal one blocks ignores it.
void ClickAsUser(QWidget* widget);
// Selects all text of `edit` and types `text` over it (an empty `text`
// deletes it).
void TypeOver(QLineEdit* edit, const QString& text);
// Types `text` into the focused `widget` the way an input method does,
// committing one character at a time (a Chinese input method in full-width
// mode commits "３", then "０").
void CommitText(QWidget* widget, const QString& text);
void ClickRow(QTableWidget* list, int row);
void DoubleClickRow(QTableWidget* list, int row);
// A double click below the last row, where there is no row.
void DoubleClickBelowRows(QTableWidget* list);
// The texts of column 0 of every row.
std::vector<std::string> ListAliases(const QTableWidget* list);
