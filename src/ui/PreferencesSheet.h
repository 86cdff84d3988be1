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

    CAccountsPage& AccountsPage() const { return *m_accountsPage; }
    CNotifyModePage& NotifyModePage() const { return *m_notifyModePage; }
    COptionsPage& OptionsPage() const { return *m_optionsPage; }
    QTabWidget& Tabs() const { return *m_tabs; }
    QDialogButtonBox& Buttons() const { return *m_buttons; }

    void accept() override;

private:
    CAccountsPage* m_accountsPage;
    CNotifyModePage* m_notifyModePage;
    COptionsPage* m_optionsPage;
    QTabWidget* m_tabs;
    QDialogButtonBox* m_buttons;
};

// The "Preferences..." command: runs the sheet in its own loop, modal to its
// parent only, with the count of open modal windows raised meanwhile. Gives
// QDialog::Accepted or Rejected.
int RunPreferencesSheet(QWidget* parent = nullptr);
