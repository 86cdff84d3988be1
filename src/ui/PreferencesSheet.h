#pragma once

#include <QDialog>

class CAccountsPage;
class CNotifyModePage;
class COptionsPage;
class CPreferencesPage;
class QDialogButtonBox;
class QTabWidget;

// The preferences: one modal sheet with the pages Accounts, Notify mode and
// Options, OK, Cancel and Help. A page reads its record when it is first
// shown; OK lets every page that was shown store what it changed, in tab
// order, unless one of them would have to store a password that cannot be
// protected: then OK tells the user, stores nothing and keeps the sheet open.
// Cancel stores nothing.
class CPreferencesSheet : public QDialog
{
    Q_OBJECT

public:
    explicit CPreferencesSheet(QWidget* parent = nullptr);

    CAccountsPage& AccountsPage() const { return *m_pAccountsPage; }
    CNotifyModePage& NotifyModePage() const { return *m_pNotifyModePage; }
    COptionsPage& OptionsPage() const { return *m_pOptionsPage; }
    QTabWidget& Tabs() const { return *m_pTabs; }
    QDialogButtonBox& Buttons() const { return *m_pButtons; }

    void accept() override;

private:
    CAccountsPage* m_pAccountsPage;
    CNotifyModePage* m_pNotifyModePage;
    COptionsPage* m_pOptionsPage;
    QTabWidget* m_pTabs;
    QDialogButtonBox* m_pButtons;
};

// The "Preferences..." command: runs the sheet in its own loop, modal to its
// parent only, with the count of open modal windows raised meanwhile. Gives
// QDialog::Accepted or Rejected.
int RunPreferencesSheet(QWidget* parent = nullptr);
