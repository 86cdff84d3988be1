#pragma once

#include "settings/Accounts.h"
#include "ui/PreferencesPage.h"

class QPushButton;
class QTableWidget;

// The "Accounts" page: the account list in a table (alias, server, port),
// with Add, Remove, Modify, Up and Dn. Works on its own copy of the stored
// list and writes it back on the sheet's OK when it changed the list.
class CAccountsPage : public CPreferencesPage
{
    Q_OBJECT

public:
    explicit CAccountsPage(QWidget* parent = nullptr);

    void OnSheetOk() override;
    bool CanProtectPasswords() const override;

    // The selected row, or -1.
    int GetSelectedIndex() const;
    const CAccounts& Accounts() const { return m_accounts; }

protected:
    void ReadRecord() override;

private:
    void InitAccountList();
    void FillAccountList();
    void UpdateButtons();
    void InsertAccountRow(const CAccount& account);
    bool UpdateAccountRow(int index, const CAccount& account);
    void SelectRow(int index);

    void OnAdd();
    void OnRemove();
    void OnModify();
    void OnUp();
    void OnDown();
    void OnItemChanged();
    void OnDoubleClick();

    CAccounts m_accounts;

    QPushButton* m_addButton;
    QPushButton* m_removeButton;
    QPushButton* m_modifyButton;
    QPushButton* m_upButton;
    QPushButton* m_downButton;
    QTableWidget* m_list;
};
