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
    button->setAutoDefault(false);
    return button;
}

QTableWidgetItem* MakeCell(const std::string& text)
{
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

CAccountsPage::CAccountsPage(QWidget* parent)
    : CPreferencesPage(parent)
{
    m_pAddButton = MakeButton(this, EUiText::AccountsAdd, "addButton");
    m_pRemoveButton = MakeButton(this, EUiText::AccountsRemove, "removeButton");
    m_pModifyButton = MakeButton(this, EUiText::AccountsModify, "modifyButton");
    m_pUpButton = MakeButton(this, EUiText::AccountsUp, "upButton");
    m_pDownButton = MakeButton(this, EUiText::AccountsDown, "downButton");

    m_pList = new QTableWidget(0, 3, this);
    m_pList->setObjectName(QStringLiteral("accountList"));
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setShowGrid(true);
    m_pList->setWordWrap(false);
    m_pList->setTabKeyNavigation(false);
    m_pList->verticalHeader()->hide();
    m_pList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_pList->verticalHeader()->setDefaultSectionSize(m_pList->fontMetrics().height() + 6);
    m_pList->horizontalHeader()->setHighlightSections(false);
    m_pList->horizontalHeader()->setSectionsClickable(false);
    m_pList->setMinimumSize(80 + 140 + 60 + 2 * m_pList->frameWidth(), 160);

    // Up and Dn side by side under the other buttons, as a pair.
    auto* upDown = new QHBoxLayout;
    upDown->addWidget(m_pUpButton);
    upDown->addWidget(m_pDownButton);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_pAddButton);
    buttons->addWidget(m_pRemoveButton);
    buttons->addWidget(m_pModifyButton);
    buttons->addSpacing(12);
    buttons->addLayout(upDown);
    buttons->addStretch(1);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_pList, 1);
    layout->addLayout(buttons);

    setTabOrder(m_pAddButton, m_pRemoveButton);
    setTabOrder(m_pRemoveButton, m_pModifyButton);
    setTabOrder(m_pModifyButton, m_pUpButton);
    setTabOrder(m_pUpButton, m_pDownButton);
    setTabOrder(m_pDownButton, m_pList);

    connect(m_pAddButton, &QPushButton::clicked, this, &CAccountsPage::OnAdd);
    connect(m_pRemoveButton, &QPushButton::clicked, this, &CAccountsPage::OnRemove);
    connect(m_pModifyButton, &QPushButton::clicked, this, &CAccountsPage::OnModify);
    connect(m_pUpButton, &QPushButton::clicked, this, &CAccountsPage::OnUp);
    connect(m_pDownButton, &QPushButton::clicked, this, &CAccountsPage::OnDown);
    connect(m_pList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CAccountsPage::OnItemChanged);
    connect(m_pList, &QTableWidget::doubleClicked, this, &CAccountsPage::OnDoubleClick);

    // Until the page reads its list, nothing but Add makes sense.
    UpdateButtons();
}

void CAccountsPage::ReadRecord()
{
    m_bModified = false;
    m_accounts.Load();
    InitAccountList();
}

void CAccountsPage::OnSheetOk()
{
    if (m_bModified)
        m_accounts.Save();
}

bool CAccountsPage::CanProtectPasswords() const
{
    return !m_bModified || m_accounts.CanProtectPasswords();
}

void CAccountsPage::InitAccountList()
{
    m_pList->setHorizontalHeaderLabels({UiText(EUiText::AccountsColumnAlias),
                                        UiText(EUiText::AccountsColumnServer),
                                        UiText(EUiText::AccountsColumnPort)});
    m_pList->setColumnWidth(0, 80);
    m_pList->setColumnWidth(1, 140);
    m_pList->setColumnWidth(2, 40);
    // The port column takes the rest of the view.
    m_pList->horizontalHeader()->setStretchLastSection(true);
    FillAccountList();
    UpdateButtons();
}

void CAccountsPage::FillAccountList()
{
    m_pList->setRowCount(0);
    for (int i = 0; i < m_accounts.GetCount(); ++i) {
        CAccount account;
        if (!m_accounts.GetAccount(i, account))
            break;
        InsertAccountRow(account);
    }
}

void CAccountsPage::InsertAccountRow(const CAccount& account)
{
    const int row = m_pList->rowCount();
    m_pList->insertRow(row);
    m_pList->setItem(row, 0, MakeCell(account.GetAlias()));
    m_pList->setItem(row, 1, MakeCell(account.GetServer()));
    m_pList->setItem(row, 2, MakeCell(std::to_string(account.GetPort())));
}

bool CAccountsPage::UpdateAccountRow(int index, const CAccount& account)
{
    if (index < 0 || index >= m_pList->rowCount())
        return false;
    m_pList->item(index, 0)->setText(QString::fromStdString(account.GetAlias()));
    m_pList->item(index, 1)->setText(QString::fromStdString(account.GetServer()));
    m_pList->item(index, 2)->setText(QString::number(account.GetPort()));
    return true;
}

int CAccountsPage::GetSelectedIndex() const
{
    int lowest = -1;
    for (const QModelIndex& row : m_pList->selectionModel()->selectedRows()) {
        if (lowest == -1 || row.row() < lowest)
            lowest = row.row();
    }
    return lowest;
}

void CAccountsPage::SelectRow(int index)
{
    QItemSelectionModel* selection = m_pList->selectionModel();
    if (index < 0) {
        selection->clearSelection();
        return;
    }
    selection->setCurrentIndex(m_pList->model()->index(index, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CAccountsPage::UpdateButtons()
{
    const int s = GetSelectedIndex();
    const int n = m_accounts.GetCount();
    m_pRemoveButton->setEnabled(s != -1);
    m_pModifyButton->setEnabled(s != -1);
    m_pUpButton->setEnabled(s != -1 && s != 0);
    m_pDownButton->setEnabled(s != -1 && s + 1 != n);
}

void CAccountsPage::OnItemChanged()
{
    UpdateButtons();
}

void CAccountsPage::OnAdd()
{
    CAccountDialog dialog(&m_accounts, -1, this);
    // Modal to the sheet only: other windows of the program take input meanwhile.
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!m_accounts.Add(dialog.GetAccount()))
        return;
    InsertAccountRow(dialog.GetAccount());
    UpdateButtons();
    m_bModified = true;
}

void CAccountsPage::OnModify()
{
    const int s = GetSelectedIndex();
    if (s == -1)
        return;
    CAccount account;
    if (!m_accounts.GetAccount(s, account))
        return;
    CAccountDialog dialog(&m_accounts, s, this);
    dialog.SetAccount(account);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const CAccount edited = dialog.GetAccount();
    if (!m_accounts.SetAccount(s, edited))
        return;
    UpdateAccountRow(s, edited);
    m_pList->setFocus();
    UpdateButtons();
    m_bModified = true;
}

void CAccountsPage::OnRemove()
{
    const int s = GetSelectedIndex();
    if (s == -1 || !m_accounts.RemoveAt(s))
        return;
    m_pList->removeRow(s);
    const int n = m_accounts.GetCount();
    if (s < n)
        SelectRow(s); // the account that moved up into its place
    else if (n > 0)
        SelectRow(n - 1); // the new last row
    else
        SelectRow(-1);
    m_pList->setFocus();
    UpdateButtons();
    m_bModified = true;
}

void CAccountsPage::OnUp()
{
    const int s = GetSelectedIndex();
    if (s <= 0)
        return;
    CAccount moved;
    CAccount other;
    if (!m_accounts.GetAccount(s, moved) || !m_accounts.GetAccount(s - 1, other))
        return;
    m_accounts.SetAccount(s, other);
    m_accounts.SetAccount(s - 1, moved);
    m_bModified = true;
    UpdateAccountRow(s, other);
    UpdateAccountRow(s - 1, moved);
    SelectRow(s - 1);
    m_pList->setFocus();
    UpdateButtons();
}

void CAccountsPage::OnDown()
{
    const int s = GetSelectedIndex();
    if (s == -1 || s >= m_accounts.GetCount() - 1)
        return;
    CAccount moved;
    CAccount other;
    if (!m_accounts.GetAccount(s, moved) || !m_accounts.GetAccount(s + 1, other))
        return;
    m_accounts.SetAccount(s, other);
    m_accounts.SetAccount(s + 1, moved);
    m_bModified = true;
    UpdateAccountRow(s, other);
    UpdateAccountRow(s + 1, moved);
    SelectRow(s + 1);
    m_pList->setFocus();
    UpdateButtons();
}

void CAccountsPage::OnDoubleClick()
{
    if (GetSelectedIndex() != -1)
        OnModify();
}
