#include "ui/PreferencesSheet.h"

#include "base/ResourceIds.h"
#include "engine/ModalCount.h"
#include "settings/StorePaths.h"
#include "ui/AccountsPpg.h"
#include "ui/DialogHooks.h"
#include "ui/DialogText.h"
#include "ui/NotifyModePpg.h"
#include "ui/OptionsPpg.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CPreferencesSheet::CPreferencesSheet(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(LoadText(IDS_PREFERENCES_CAPTION));

    m_pTabs = new QTabWidget(this);
    m_pTabs->setObjectName(QStringLiteral("pages"));
    m_pAccountsPage = new CAccountsPpg(m_pTabs);
    m_pNotifyModePage = new CNotifyModePpg(m_pTabs);
    m_pOptionsPage = new COptionsPpg(m_pTabs);
    m_pTabs->addTab(m_pAccountsPage, LoadText(IDS_PAGE_ACCOUNTS));
    m_pTabs->addTab(m_pNotifyModePage, LoadText(IDS_PAGE_NOTIFY_MODE));
    m_pTabs->addTab(m_pOptionsPage, LoadText(IDS_PAGE_OPTIONS));
    m_pTabs->setCurrentIndex(0);

    m_pButtons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    m_pButtons->button(QDialogButtonBox::Ok)->setText(LoadText(IDS_SHEET_OK));
    m_pButtons->button(QDialogButtonBox::Cancel)->setText(LoadText(IDS_SHEET_CANCEL));
    m_pButtons->button(QDialogButtonBox::Help)->setText(LoadText(IDS_SHEET_HELP));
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
    CPropertyPage* const pages[] = {m_pAccountsPage, m_pNotifyModePage, m_pOptionsPage};
    // A password that cannot be protected would not be stored, and the user
    // would not know: say so, store nothing, and keep the sheet open with
    // everything entered, for another OK once the key's folder can be written.
    for (const CPropertyPage* page : pages) {
        if (page->IsInitialized() && !page->CanProtectPasswords()) {
            CDialogHooks::ShowMessage(this, LoadText(IDS_ERROR_CAPTION),
                                      LoadText(IDS_PASSWORD_NOT_PROTECTED)
                                          .arg(QString::fromStdString(CStorePaths::KeyFolder())));
            return;
        }
    }
    for (CPropertyPage* page : pages) {
        if (page->IsInitialized())
            page->OnOK();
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
