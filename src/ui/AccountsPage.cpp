/*
 * Shows the page's own copy of the account list (m_accounts) in a read-only, three-column table
 * whose row i shows account i. Add, Modify and Remove change m_accounts first and touch the table
 * only when that change succeeds, so the two stay in step. ReadRecord reloads the list, rebuilds
 * the table and clears m_modified; each successful change sets m_modified, and OnSheetOk saves
 * only then. UpdateButtons runs after each change and on every selection change, so the buttons
 * follow the selected row. Accounts are entered in a modal CAccountDialog, which checks for
 * duplicates against m_accounts.
 */
#include "ui/AccountsPage.h"

#include "ui/AccountDialog.h"
#include "ui/UiTexts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QPushButton* MakeButton(QWidget* parent, EUiText text, const char* name)
{
    auto* button = new QPushButton(UiText(text), parent);
    button->setObjectName(QLatin1String(name));
    // Not auto-default: a button that takes focus does not become the default button of an
    // enclosing dialog, which Enter would press.
    button->setAutoDefault(false);
    return button;
}

QTableWidgetItem* MakeCell(const std::string& text)
{
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    // No ItemIsEditable flag, so a cell cannot be edited in place whatever the view's edit
    // triggers are.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

CAccountsPage::CAccountsPage(QWidget* parent)
    : CPreferencesPage(parent)
{
    m_addButton = MakeButton(this, EUiText::AccountsAdd, "addButton");
    m_removeButton = MakeButton(this, EUiText::AccountsRemove, "removeButton");
    m_modifyButton = MakeButton(this, EUiText::AccountsModify, "modifyButton");
    m_upButton = MakeButton(this, EUiText::AccountsUp, "upButton");
    m_downButton = MakeButton(this, EUiText::AccountsDown, "downButton");

    m_list = new QTableWidget(0, 3, this);
    m_list->setObjectName(QStringLiteral("accountList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->setWordWrap(false);
    m_list->setTabKeyNavigation(false);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed row height: one line of the table's font plus 6 pixels.
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
    m_list->horizontalHeader()->setHighlightSections(false);
    m_list->horizontalHeader()->setSectionsClickable(false);
    // 80 and 140 match the first two column widths set in InitAccountList; the frame counts on
    // both sides.
    m_list->setMinimumSize(80 + 140 + 60 + 2 * m_list->frameWidth(), 160);

    // Up and Dn side by side under the other buttons, as a pair.
    auto* upDown = new QHBoxLayout;
    upDown->addWidget(m_upButton);
    upDown->addWidget(m_downButton);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addWidget(m_modifyButton);
    buttons->addSpacing(12);
    buttons->addLayout(upDown);
    buttons->addStretch(1);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    setTabOrder(m_addButton, m_removeButton);
    setTabOrder(m_removeButton, m_modifyButton);
    setTabOrder(m_modifyButton, m_upButton);
    setTabOrder(m_upButton, m_downButton);
    setTabOrder(m_downButton, m_list);

    connect(m_addButton, &QPushButton::clicked, this, &CAccountsPage::OnAdd);
    connect(m_removeButton, &QPushButton::clicked, this, &CAccountsPage::OnRemove);
    connect(m_modifyButton, &QPushButton::clicked, this, &CAccountsPage::OnModify);
    connect(m_upButton, &QPushButton::clicked, this, &CAccountsPage::OnUp);
    connect(m_downButton, &QPushButton::clicked, this, &CAccountsPage::OnDown);
    // Any change of selection, by mouse, keys or SelectRow, re-decides which buttons are enabled.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CAccountsPage::OnItemChanged);
    connect(m_list, &QTableWidget::doubleClicked, this, &CAccountsPage::OnDoubleClick);

    // Until the page reads its list, nothing but Add makes sense.
    UpdateButtons();
}

void CAccountsPage::ReadRecord()
{
    // Cleared before loading: a freshly read list has nothing to save.
    m_modified = false;
    m_accounts.Load();
    InitAccountList();
}

void CAccountsPage::OnSheetOk()
{
    if (m_modified)
        m_accounts.Save();
}

bool CAccountsPage::CanProtectPasswords() const
{
    // An unchanged list is never written, so it needs no protection; only a changed one is asked.
    return !m_modified || m_accounts.CanProtectPasswords();
}

void CAccountsPage::InitAccountList()
{
    m_list->setHorizontalHeaderLabels({UiText(EUiText::AccountsColumnAlias),
                                       UiText(EUiText::AccountsColumnServer),
                                       UiText(EUiText::AccountsColumnPort)});
    m_list->setColumnWidth(0, 80);
    m_list->setColumnWidth(1, 140);
    m_list->setColumnWidth(2, 40);
    // The port column takes the rest of the view.
    m_list->horizontalHeader()->setStretchLastSection(true);
    FillAccountList();
    UpdateButtons();
}

void CAccountsPage::FillAccountList()
{
    // Rebuilt from empty; the loop stops at the first account that cannot be read, leaving the
    // table with the rows before it.
    m_list->setRowCount(0);
    for (int i = 0; i < m_accounts.GetCount(); ++i) {
        CAccount account;
        if (!m_accounts.GetAccount(i, account))
            break;
        InsertAccountRow(account);
    }
}

void CAccountsPage::InsertAccountRow(const CAccount& account)
{
    const int row = m_list->rowCount();
    m_list->insertRow(row);
    m_list->setItem(row, 0, MakeCell(account.GetAlias()));
    m_list->setItem(row, 1, MakeCell(account.GetServer()));
    m_list->setItem(row, 2, MakeCell(std::to_string(account.GetPort())));
}

bool CAccountsPage::UpdateAccountRow(int index, const CAccount& account)
{
    // Out of range gives false; in range, all three cells exist because InsertAccountRow made
    // them.
    if (index < 0 || index >= m_list->rowCount())
        return false;
    m_list->item(index, 0)->setText(QString::fromStdString(account.GetAlias()));
    m_list->item(index, 1)->setText(QString::fromStdString(account.GetServer()));
    m_list->item(index, 2)->setText(QString::number(account.GetPort()));
    return true;
}

int CAccountsPage::GetSelectedIndex() const
{
    int lowest = -1;
    // The lowest selected row, -1 when none; with single selection there is at most one.
    for (const QModelIndex& row : m_list->selectionModel()->selectedRows()) {
        if (lowest == -1 || row.row() < lowest)
            lowest = row.row();
    }
    return lowest;
}

void CAccountsPage::SelectRow(int index)
{
    QItemSelectionModel* selection = m_list->selectionModel();
    if (index < 0) {
        selection->clearSelection();
        return;
    }
    // Makes the row current and selects all of it, which raises selectionChanged and so
    // UpdateButtons.
    selection->setCurrentIndex(m_list->model()->index(index, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CAccountsPage::UpdateButtons()
{
    const int s = GetSelectedIndex();
    const int n = m_accounts.GetCount();
    m_removeButton->setEnabled(s != -1);
    m_modifyButton->setEnabled(s != -1);
    // Example with n = 3: row 0 enables Dn only, row 2 enables Up only, row 1 enables both.
    m_upButton->setEnabled(s != -1 && s != 0);
    m_downButton->setEnabled(s != -1 && s + 1 != n);
}

void CAccountsPage::OnItemChanged()
{
    UpdateButtons();
}

void CAccountsPage::OnAdd()
{
    // Index -1 tells the dialog that the account is new, so it has no own entry to skip in the
    // duplicate check.
    CAccountDialog dialog(&m_accounts, -1, this);
    // Modal to the sheet only: other windows of the program take input meanwhile.
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // When the list refuses the account, the table and m_modified stay as they were.
    if (!m_accounts.Add(dialog.GetAccount()))
        return;
    InsertAccountRow(dialog.GetAccount());
    UpdateButtons();
    m_modified = true;
}

void CAccountsPage::OnModify()
{
    const int s = GetSelectedIndex();
    if (s == -1)
        return;
    CAccount account;
    if (!m_accounts.GetAccount(s, account))
        return;
    // Passing s lets the dialog tell the entry being edited from a real duplicate.
    CAccountDialog dialog(&m_accounts, s, this);
    dialog.SetAccount(account);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const CAccount edited = dialog.GetAccount();
    // The table row is updated only after the list took the edited account.
    if (!m_accounts.SetAccount(s, edited))
        return;
    UpdateAccountRow(s, edited);
    m_list->setFocus();
    UpdateButtons();
    m_modified = true;
}

void CAccountsPage::OnRemove()
{
    const int s = GetSelectedIndex();
    // No selection or a failed removal leaves both list and table untouched.
    if (s == -1 || !m_accounts.RemoveAt(s))
        return;
    m_list->removeRow(s);
    const int n = m_accounts.GetCount();
    // Example with 3 accounts: removing row 0 gives n = 2 and selects row 0 (the old row 1);
    // removing row 2 selects the new last row 1.
    if (s < n)
        SelectRow(s); // the account that moved up into its place
    else if (n > 0)
        SelectRow(n - 1); // the new last row
    else
        SelectRow(-1);
    m_list->setFocus();
    UpdateButtons();
    m_modified = true;
}

void CAccountsPage::OnUp()
{
    const int s = GetSelectedIndex();
    // Covers both no selection (-1) and the top row, which cannot move up.
    if (s <= 0)
        return;
    CAccount moved;
    CAccount other;
    // Both accounts are read before either is written, so the pair is swapped without losing one.
    if (!m_accounts.GetAccount(s, moved) || !m_accounts.GetAccount(s - 1, other))
        return;
    m_accounts.SetAccount(s, other);
    m_accounts.SetAccount(s - 1, moved);
    m_modified = true;
    UpdateAccountRow(s, other);
    UpdateAccountRow(s - 1, moved);
    SelectRow(s - 1);
    m_list->setFocus();
    UpdateButtons();
}

void CAccountsPage::OnDown()
{
    const int s = GetSelectedIndex();
    // Example with 3 accounts: row 2 is the last and cannot move down, since 2 >= 3 - 1.
    if (s == -1 || s >= m_accounts.GetCount() - 1)
        return;
    CAccount moved;
    CAccount other;
    if (!m_accounts.GetAccount(s, moved) || !m_accounts.GetAccount(s + 1, other))
        return;
    m_accounts.SetAccount(s, other);
    m_accounts.SetAccount(s + 1, moved);
    m_modified = true;
    UpdateAccountRow(s, other);
    UpdateAccountRow(s + 1, moved);
    SelectRow(s + 1);
    m_list->setFocus();
    UpdateButtons();
}

void CAccountsPage::OnDoubleClick()
{
    // Double-clicking only opens the dialog when a row ends up selected.
    if (GetSelectedIndex() != -1)
        OnModify();
}
