#include "ui/PreferencesSheet.h"

#include "engine/ModalCount.h"
#include "settings/StorePaths.h"
#include "ui/AccountsPage.h"
#include "ui/DialogHooks.h"
#include "ui/NotifyModePage.h"
#include "ui/OptionsPage.h"
#include "ui/UiTexts.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CPreferencesSheet::CPreferencesSheet(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(UiText(EUiText::PreferencesCaption));

    m_pTabs = new QTabWidget(this);
    m_pTabs->setObjectName(QStringLiteral("pages"));
    m_pAccountsPage = new CAccountsPage(m_pTabs);
    m_pNotifyModePage = new CNotifyModePage(m_pTabs);
    m_pOptionsPage = new COptionsPage(m_pTabs);
    m_pTabs->addTab(m_pAccountsPage, UiText(EUiText::PageAccounts));
    m_pTabs->addTab(m_pNotifyModePage, UiText(EUiText::PageNotifyMode));
    m_pTabs->addTab(m_pOptionsPage, UiText(EUiText::PageOptions));
    m_pTabs->setCurrentIndex(0);

    m_pButtons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    m_pButtons->button(QDialogButtonBox::Ok)->setText(UiText(EUiText::SheetOk));
    m_pButtons->button(QDialogButtonBox::Cancel)->setText(UiText(EUiText::SheetCancel));
    m_pButtons->button(QDialogButtonBox::Help)->setText(UiText(EUiText::SheetHelp));
    connect(m_pButtons, &QDialogButtonBox::accepted, this, &CPreferencesSheet::accept);
    connect(m_pButtons, &QDialogButtonBox::rejected, this, &CPreferencesSheet::reject);
    connect(m_pButtons, &QDialogButtonBox::helpRequested, this, [] { CDialogHooks::OpenHelp(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs);
    layout->addWidget(m_pButtons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CPreferencesSheet::accept()
{
    // Tab order; a page never shown has read nothing and stores nothing.
    CPreferencesPage* const pages[] = {m_pAccountsPage, m_pNotifyModePage, m_pOptionsPage};
    // A password that cannot be protected would not be stored, and the user
    // would not know: say so, store nothing, and keep the sheet open with
    // everything entered, for another OK once the key's folder can be written.
    for (const CPreferencesPage* page : pages) {
        if (page->IsInitialized() && !page->CanProtectPasswords()) {
            CDialogHooks::ShowMessage(this, UiText(EUiText::ErrorCaption),
                                      UiText(EUiText::PasswordNotProtected)
                                          .arg(QString::fromStdString(CStorePaths::KeyFolder())));
            return;
        }
    }
    for (CPreferencesPage* page : pages) {
        if (page->IsInitialized())
            page->OnSheetOk();
    }
    QDialog::accept();
}

int RunPreferencesSheet(QWidget* parent)
{
    CModalCountGuard modal;
    CPreferencesSheet sheet(parent);
    // Window-modal, not application-modal: it blocks its parent (the tray
    // has none to block; the count above keeps the tray's clicks out), while
    // the new-mail windows and error boxes of a check that runs meanwhile
    // take input as usual.
    sheet.setWindowModality(Qt::WindowModal);
    return sheet.exec();
}
