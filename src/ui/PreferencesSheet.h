#pragma once

#include <QDialog>

class CAccountsPpg;
class CNotifyModePpg;
class COptionsPpg;
class CPropertyPage;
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

    CAccountsPpg& AccountsPage() const { return *m_pAccountsPage; }
    CNotifyModePpg& NotifyModePage() const { return *m_pNotifyModePage; }
    COptionsPpg& OptionsPage() const { return *m_pOptionsPage; }
    QTabWidget& Tabs() const { return *m_pTabs; }
    QDialogButtonBox& Buttons() const { return *m_pButtons; }

    void accept() override;

private:
    CAccountsPpg* m_pAccountsPage;
    CNotifyModePpg* m_pNotifyModePage;
    COptionsPpg* m_pOptionsPage;
    QTabWidget* m_pTabs;
    QDialogButtonBox* m_pButtons;
};

// The "Preferences..." command: runs the sheet in its own loop, modal to its
// parent only, with the count of open modal windows raised meanwhile. Gives
// QDialog::Accepted or Rejected.
int RunPreferencesSheet(QWidget* parent = nullptr);
