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

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("pages"));
    m_accountsPage = new CAccountsPage(m_tabs);
    m_notifyModePage = new CNotifyModePage(m_tabs);
    m_optionsPage = new COptionsPage(m_tabs);
    m_tabs->addTab(m_accountsPage, UiText(EUiText::PageAccounts));
    m_tabs->addTab(m_notifyModePage, UiText(EUiText::PageNotifyMode));
    m_tabs->addTab(m_optionsPage, UiText(EUiText::PageOptions));
    m_tabs->setCurrentIndex(0);

    m_buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(UiText(EUiText::SheetOk));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(UiText(EUiText::SheetCancel));
    m_buttons->button(QDialogButtonBox::Help)->setText(UiText(EUiText::SheetHelp));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &CPreferencesSheet::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CPreferencesSheet::reject);
    connect(m_buttons, &QDialogButtonBox::helpRequested, this, [] { CDialogHooks::OpenHelp(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(m_buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CPreferencesSheet::accept()
{
    // Tab order; a page never shown has read nothing and stores nothing.
    CPreferencesPage* const pages[] = {m_accountsPage, m_notifyModePage, m_optionsPage};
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
