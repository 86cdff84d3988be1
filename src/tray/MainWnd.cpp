#include "tray/MainWnd.h"

#include "base/ResourceIds.h"
#include "base/StringTable.h"
#include "download/DownloadNotice.h"
#include "engine/CheckerGlobals.h"
#include "settings/Accounts.h"
#include "settings/Options.h"
#include "tray/CheckerApp.h"
#include "tray/TrayMenuBuilder.h"
#include "ui/AboutDlg.h"
#include "ui/DesktopActions.h"
#include "ui/PreferencesSheet.h"

#include <QCursor>
#include <QMenu>

namespace {

// '&' marks a mnemonic in a menu caption; an alias shows it as written.
QString MenuCaption(const std::string& text)
{
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void AddItems(QMenu& menu, const std::vector<CTrayMenuItem>& items)
{
    for (const CTrayMenuItem& item : items) {
        switch (item.kind) {
        case CTrayMenuItem::Kind::Separator: menu.addSeparator(); break;
        case CTrayMenuItem::Kind::SubMenu: {
            QMenu* sub = menu.addMenu(MenuCaption(item.strText));
            sub->setEnabled(item.bEnabled);
            AddItems(*sub, item.aSubItems);
            break;
        }
        case CTrayMenuItem::Kind::Command: {
            QAction* action = menu.addAction(MenuCaption(item.strText));
            action->setData(item.nCommandId);
            action->setEnabled(item.bEnabled);
            if (item.bDefault)
                menu.setDefaultAction(action);
            break;
        }
        }
    }
}

} // namespace

CMainWnd::CMainWnd()
    : m_downloads(MakeDownloadSettings())
    , m_shell(m_trayIcon, m_urlHandOff)
    , m_checkCycle(m_shell)
{
    m_urlHandOff.SetDownloader(&m_downloads);
    m_shell.SetTimerHandler([this](int timerId) { m_checkCycle.OnTimer(timerId); });
    m_shell.SetMailerLauncher([this] { OnLaunchMailer(); });
}

CMainWnd::~CMainWnd()
{
    // No download may report to this window while it goes.
    m_downloads.CancelAll();
    delete m_pAbout.data();
}

CDownloadSettings CMainWnd::MakeDownloadSettings()
{
    CDownloadSettings settings;
    // On a download's worker thread; the message is shown on the main thread.
    settings.onDone = [this](const CDownloadResult& result) {
        if (!CDownloadNotice::IsShown(result))
            return;
        const CDownloadNotice notice = CDownloadNotice::Make(result);
        QMetaObject::invokeMethod(
            this, [this, notice] { m_trayIcon.ShowMessage(notice.strTitle, notice.strBody); },
            Qt::QueuedConnection);
    };
    return settings;
}

bool CMainWnd::Create()
{
    if (!m_trayIcon.Create(
            CStringTable::Get(IDS_FIRST_TIP), IDI_STOPPED,
            [this](QSystemTrayIcon::ActivationReason reason) { OnTrayNotify(reason); }))
        return false;
    g_options.Load();
    m_checkCycle.Start();
    return true;
}

void CMainWnd::OnTrayNotify(QSystemTrayIcon::ActivationReason reason)
{
    if (g_modalCount != 0)
        return;
    if (reason != QSystemTrayIcon::Context && reason != QSystemTrayIcon::DoubleClick)
        return;
    CAccounts accounts;
    COptions options;
    if (!accounts.Load() || !options.Load())
        return;
    if (reason == QSystemTrayIcon::Context)
        ShowMenu();
    else if (!options.GetMailClient().empty())
        OnCommand(ID_LAUNCH_MAILER);
}

std::unique_ptr<QMenu> CMainWnd::BuildMenu() const
{
    CAccounts accounts;
    COptions options;
    if (!accounts.Load() || !options.Load())
        return nullptr;
    std::vector<std::string> aliases;
    for (int i = 0; i < accounts.GetCount(); ++i)
        aliases.push_back(accounts.GetAt(i)->GetAlias());

    auto menu = std::make_unique<QMenu>();
    AddItems(*menu,
             CTrayMenuBuilder::Build(m_checkCycle.GetState(), aliases, options.GetMailClient()));
    return menu;
}

void CMainWnd::ShowMenu()
{
    const std::unique_ptr<QMenu> menu = BuildMenu();
    if (!menu)
        return;
    // The chosen command runs after the menu has closed, as a separate step.
    const QAction* chosen = menu->exec(QCursor::pos());
    if (chosen != nullptr && chosen->data().isValid())
        OnCommand(chosen->data().toInt());
}

void CMainWnd::OnCommand(int commandId)
{
    switch (commandId) {
    case ID_LAUNCH_MAILER: OnLaunchMailer(); break;
    case ID_CHECK_NOW:
    case ID_ALL_ACCOUNTS: OnCheckNow(); break;
    case ID_AUTO_CHECK: OnAutoCheck(); break;
    case ID_STOP: OnStop(); break;
    case ID_PREFERENCES: OnPreferences(); break;
    case ID_APP_ABOUT: OnAbout(); break;
    case ID_HELP: OnHelpCommand(); break;
    case ID_APP_EXIT: OnAppExit(); break;
    default:
        if (commandId >= ID_ACCOUNT_FIRST && commandId <= ID_ACCOUNT_LAST)
            OnCheckAccount(commandId);
        break;
    }
}

void CMainWnd::OnLaunchMailer()
{
    COptions options;
    if (!options.Load())
        return;
    const std::string mailClient = options.GetMailClient();
    // Stops the new-mail blink, shows the state's own picture again and
    // clears the new-mail count, whether or not a client is set.
    m_checkCycle.OnMailerLaunched();
    if (!mailClient.empty())
        LaunchMailClient(mailClient);
}

void CMainWnd::OnCheckNow()
{
    m_checkCycle.OnCheckNow();
}

void CMainWnd::OnCheckAccount(int commandId)
{
    m_checkCycle.OnCheckAccount(commandId - ID_ACCOUNT_FIRST);
}

void CMainWnd::OnAutoCheck()
{
    m_checkCycle.OnAutoCheck();
}

void CMainWnd::OnStop()
{
    m_checkCycle.OnStop();
}

void CMainWnd::OnPreferences()
{
    RunPreferencesSheet(nullptr); // raises g_modalCount while the sheet is open
    // Idle connections of accounts that were changed or removed end now, and
    // new IMAP accounts begin to idle.
    m_checkCycle.OnAccountsChanged();
}

void CMainWnd::OnAbout()
{
    // One about box at a time: the command brings the open one forward.
    if (m_pAbout) {
        m_pAbout->raise();
        m_pAbout->activateWindow();
        return;
    }
    // An ordinary window, not a modal loop: while it is open the new-mail
    // windows and error boxes of the account threads take input as usual.
    // The modal count stays raised until it closes, so the tray still
    // ignores clicks meanwhile.
    auto* about = new CAboutDlg;
    about->setAttribute(Qt::WA_DeleteOnClose);
    m_pAbout = about;
    m_pAboutModal = std::make_unique<CModalCountGuard>();
    connect(about, &QDialog::finished, this, [this] { m_pAboutModal.reset(); });
    about->show();
    about->raise();
    about->activateWindow();
}

void CMainWnd::OnHelpCommand()
{
    CCheckerApp::WinHelp();
}

void CMainWnd::OnAppExit()
{
    // Stops a running check (its pending boxes give up) and the auto-check
    // timer; what the check thread queued before it ended is carried out
    // first, so nothing of it comes back after the icon has gone.
    m_checkCycle.OnExit();
    // Running downloads end now and leave no partial file.
    m_downloads.CancelAll();
    m_shell.RunQueued();
    m_trayIcon.RemoveIcon();
    PruneAccountKeys();
    emit ExitRequested();
}
