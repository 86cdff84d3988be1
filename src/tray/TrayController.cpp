#include "tray/TrayController.h"

#include "download/DownloadNotice.h"
#include "engine/ModalCount.h"
#include "settings/AccountKeyPruning.h"
#include "settings/Accounts.h"
#include "settings/NotifyMode.h"
#include "settings/Options.h"
#include "tray/OpenWindows.h"
#include "tray/StatusWindow.h"
#include "tray/TrayCommand.h"
#include "tray/TrayMenuBuilder.h"
#include "tray/TrayPicture.h"
#include "tray/TrayTexts.h"
#include "ui/AboutBox.h"
#include "ui/DesktopActions.h"
#include "ui/PreferencesSheet.h"

#include <QMenu>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// '&' marks a mnemonic in a Qt menu caption; an alias shows it as written.
// A StatusNotifierItem host reads the caption Qt exports with '_' as the
// mark instead (Qt turns the first '&' into it), so there a '_' is doubled.
QString MenuCaption(const std::string& text, bool statusNotifier)
{
    QString caption = QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (statusNotifier)
        caption.replace(QLatin1Char('_'), QStringLiteral("__"));
    return caption;
}

// Every QMenu made for a sub-menu is a child of the top menu; clear() only
// drops their actions.
void ClearMenu(QMenu& menu)
{
    for (QAction* action : menu.actions()) {
        if (QMenu* sub = action->menu())
            delete sub;
    }
    menu.clear();
}

template <class OnAction>
void AddItems(QMenu& menu, const std::vector<CTrayMenuItem>& items, bool statusNotifier,
              const OnAction& onAction)
{
    for (const CTrayMenuItem& item : items) {
        switch (item.kind) {
        case CTrayMenuItem::Kind::Separator: menu.addSeparator(); break;
        case CTrayMenuItem::Kind::SubMenu: {
            QMenu* sub = menu.addMenu(MenuCaption(item.text, statusNotifier));
            sub->setEnabled(item.enabled);
            AddItems(*sub, item.subItems, statusNotifier, onAction);
            break;
        }
        case CTrayMenuItem::Kind::Command: {
            QAction* action = menu.addAction(MenuCaption(item.text, statusNotifier));
            action->setData(item.commandId);
            action->setEnabled(item.enabled);
            if (item.isDefault)
                menu.setDefaultAction(action);
            onAction(action, item.commandId);
            break;
        }
        }
    }
}

// The end-to-end tests cannot wait the shortest interval the options allow
// (a minute) several times over: POSTLARK_TEST_INTERVAL_MS, a number of
// milliseconds from 100 up, replaces the stored interval as the auto-check
// timer's period. For tests only; unset (or anything else), the options hold.
std::chrono::milliseconds TestIntervalPeriod()
{
    const char* value = std::getenv("POSTLARK_TEST_INTERVAL_MS");
    const std::string_view digits = value != nullptr ? value : "";
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::chrono::milliseconds(0);
    const long period = std::strtol(value, nullptr, 10);
    return std::chrono::milliseconds(period >= 100 ? period : 0);
}

} // namespace

CTrayController::CTrayController()
    : m_downloads(MakeDownloadSettings())
    , m_notifier(QDBusConnection::sessionBus())
    , m_shell(m_trayIcon, m_urlHandOff)
    , m_checkCycle(m_shell, m_shell)
{
    m_urlHandOff.SetDownloader(&m_downloads);
    m_shell.SetTimerHandler([this](ECycleTimer timer) { m_checkCycle.OnTimer(timer); });
    m_shell.SetMailerLauncher([this] { OnLaunchMailer(); });
    // Notifications beside the new-mail window; their "Launch mailer" is the
    // tray's, which also ends the blink and the count.
    m_notifier.SetMailerLauncher([this] { OnLaunchMailer(); });
    // The tray's own message is the fallback only in the X11 tray: for a
    // StatusNotifierItem Qt sends that message to the same notification
    // server that just failed, and shows its title as the item's tool-tip
    // meanwhile, hiding the checker's state.
    m_notifier.SetFallback([this](const std::string& title, const std::string& body) {
        if (!m_trayIcon.IsStatusNotifierItem())
            m_trayIcon.ShowMessage(title, body);
    });
    m_shell.SetNoticeHandler([this](const CNewMailNotice& notice, bool offerMailer) {
        m_notifier.Show(notice, offerMailer);
    });
    m_shell.SetFailureHandler(
        [this](const CTrayPresenter::CFailureNotice& notice) { OnFailureNotice(notice); });
    // Idle connections end before a suspend and begin anew after it.
    connect(&m_wakeWatcher, &CWakeWatcher::Suspending, this, [this] { m_checkCycle.OnSuspend(); });
    connect(&m_wakeWatcher, &CWakeWatcher::Woke, this, [this] {
        m_checkCycle.OnResume();
        m_checkCycle.OnWake();
    });
    connect(&m_wakeWatcher, &CWakeWatcher::NetworkDownChanged, this,
            [this](bool down) { m_checkCycle.SetNetworkDown(down); });
    // The status window follows the checker and each account's outcome.
    m_shell.SetChangeHandler([this] { RefreshStatus(); });
    m_shell.SetCheckedHandler([this](const std::string& alias, const CAccountOutcome& outcome) {
        m_board.OnAccountChecked(alias, outcome, CAccountStatusBoard::CClock::now());
        RefreshStatus();
    });
    m_trayWait.setSingleShot(true);
    connect(&m_trayWait, &QTimer::timeout, this, &CTrayController::OnNoTray);
    connect(&m_trayWatcher, &CTrayWatcher::TrayAppeared, this, &CTrayController::OnTrayAppeared);
}

CTrayController::~CTrayController()
{
    // What the check cycle reports while it stops no longer reaches the
    // status window, which goes first.
    m_shell.SetChangeHandler({});
    m_shell.SetCheckedHandler({});
    // No download may report to this window while it goes.
    m_downloads.CancelAll();
    delete m_about.data();
    delete m_firstRun.data();
}

CDownloadSettings CTrayController::MakeDownloadSettings()
{
    CDownloadSettings settings;
    // On a download's worker thread; the message is shown on the main thread.
    settings.onDone = [this](const CDownloadResult& result) {
        if (!CDownloadNotice::IsShown(result))
            return;
        const CDownloadNotice notice = CDownloadNotice::Make(result);
        QMetaObject::invokeMethod(
            this, [this, notice] { m_trayIcon.ShowMessage(notice.title, notice.body); },
            Qt::QueuedConnection);
    };
    return settings;
}

bool CTrayController::Create(bool trayAvailable)
{
    m_trayIcon.SetTooltipText(TrayText(ETrayText::FirstTip));
    m_trayIcon.SetIcon(PICTURE_STOPPED);
    if (trayAvailable && !AddIcon())
        return false;
    COptions options;
    options.Load();
    m_checkCycle.SetIntervalPeriod(TestIntervalPeriod());
    m_checkCycle.Start(options);
    m_wakeWatcher.Start();
    m_checkCycle.SetNetworkDown(m_wakeWatcher.IsNetworkDown());
    if (!trayAvailable) {
        std::fprintf(stderr,
                     "postlark: no notification area yet; waiting up to %d seconds for one\n",
                     kTrayWaitMs / 1000);
        m_trayWait.start(kTrayWaitMs);
        m_trayWatcher.Start();
    }
    return true;
}

bool CTrayController::AddIcon()
{
    if (!m_trayIcon.Create(
            m_trayIcon.RequestedTip(), m_trayIcon.GetIconId(),
            [this](QSystemTrayIcon::ActivationReason reason) { OnIconActivated(reason); }))
        return false;
    connect(m_trayIcon.Menu(), &QMenu::aboutToShow, this, &CTrayController::OnMenuAboutToShow);
    // Filled once now for a host that reads the menu before it first asks to
    // show it; every showing fills it afresh.
    m_menuFilled = false;
    OnMenuAboutToShow();
    return true;
}

bool CTrayController::OfferFirstRun()
{
    CAccounts accounts;
    if (!accounts.Load() || accounts.GetCount() != 0)
        return false;
    // A window of its own, not a modal loop, so that start-up goes on to the
    // event loop; the Accounts page is the first one shown. The modal count
    // keeps the tray's menu empty meanwhile, as for every preferences sheet.
    auto* sheet = new CPreferencesSheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setAttribute(Qt::WA_QuitOnClose, false);
    m_firstRun = sheet;
    m_firstRunModal = std::make_unique<CModalCountGuard>();
    connect(sheet, &QDialog::finished, this, [this](int result) {
        m_firstRunModal.reset();
        OnPreferencesClosed(result == QDialog::Accepted, false);
    });
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
    return true;
}

void CTrayController::OnPreferencesClosed(bool accepted, bool hadAccounts)
{
    // Idle connections of accounts that were changed or removed end now, and
    // new IMAP accounts begin to idle.
    m_checkCycle.OnAccountsChanged();
    CAccounts accounts;
    if (!accounts.Load())
        return;
    std::vector<std::string> aliases;
    for (int i = 0; i < accounts.GetCount(); ++i)
        aliases.push_back(accounts.GetAt(i)->GetAlias());
    m_shell.KeepAccounts(aliases);
    if (accepted && !hadAccounts && accounts.GetCount() != 0)
        BeginChecking(accounts);
    RefreshStatus();
}

void CTrayController::BeginChecking(const CAccounts& accounts)
{
    // Automatic checking for this run only: the options keep "Enter auto
    // check when start" as the user set it, and the interval is theirs.
    COptions options;
    if (!options.Load())
        return;
    if (m_checkCycle.GetState() == Stopped)
        m_checkCycle.OnAutoCheck();
    m_checkCycle.OnCheckNow();
    std::string aliases;
    for (int i = 0; i < accounts.GetCount(); ++i)
        aliases += (aliases.empty() ? "" : ", ") + accounts.GetAt(i)->GetAlias();
    m_notifier.ShowNotice("first run", TrayText(ETrayText::FirstRunSummary),
                          CStringTable::Format(TrayText(ETrayText::FirstRunBody), aliases,
                                               std::to_string(options.m_interval)));
}

void CTrayController::OnFailureNotice(const CTrayPresenter::CFailureNotice& notice)
{
    const std::string key = "failing " + notice.alias;
    if (notice.withdraw) {
        m_notifier.WithdrawNotice(key);
        return;
    }
    // "Desktop notification" off: the tool-tip and the icon's mark tell it.
    CNotifyMode notifyMode;
    if (notifyMode.Load() && !notifyMode.m_desktopNotification)
        return;
    m_notifier.ShowNotice(key, notice.summary, notice.body);
}

void CTrayController::OnNoTray()
{
    std::fputs("postlark: no notification area (system tray) on this desktop; showing the "
               "status window instead\n",
               stderr);
    ShowStatusWindow();
}

void CTrayController::OnTrayAppeared()
{
    m_trayWait.stop();
    if (m_trayIcon.IsEnabled() || !AddIcon())
        return;
    std::fputs("postlark: a notification area appeared; the icon takes over\n", stderr);
    if (m_statusWindow)
        m_statusWindow->hide();
}

void CTrayController::ShowStatusWindow()
{
    m_trayWait.stop();
    if (!m_statusWindow) {
        m_statusWindow = std::make_unique<CStatusWindow>();
        connect(m_statusWindow.get(), &CStatusWindow::CommandChosen, this,
                &CTrayController::OnStatusCommand);
    }
    RefreshStatus();
    m_statusWindow->Present();
}

void CTrayController::RefreshStatus()
{
    if (!m_statusWindow)
        return;
    CStatusWindow::CView view;
    view.state = m_checkCycle.GetState();
    view.newMailWaiting = m_checkCycle.NewMailCount();
    view.noTray = !m_trayIcon.IsEnabled();
    CAccounts accounts;
    COptions options;
    if (accounts.Load() && options.Load()) {
        std::vector<std::string> aliases;
        for (int i = 0; i < accounts.GetCount(); ++i)
            aliases.push_back(accounts.GetAt(i)->GetAlias());
        view.rows = m_board.Rows(aliases);
        view.items = CTrayMenuBuilder::Build(view.state, aliases, options.GetMailClient());
    }
    m_statusWindow->SetView(view);
}

void CTrayController::OnStatusCommand(int commandId)
{
    // The same rule as the tray's: no command while a box or window of the
    // program is open; the click finds that window instead.
    if (g_modalCount != 0) {
        RaiseOpenWindows();
        return;
    }
    OnCommand(commandId);
    RefreshStatus();
}

void CTrayController::OnShowRequested()
{
    const bool noTray = !m_trayIcon.IsEnabled();
    if (noTray || (g_modalCount == 0 && m_checkCycle.GetState() != Stopped))
        ShowStatusWindow();
    if (g_modalCount != 0) {
        RaiseOpenWindows();
        return;
    }
    if (!noTray && m_checkCycle.GetState() == Stopped)
        OnPreferences();
}

void CTrayController::OnIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Any click, also the right one whose menu stays empty meanwhile.
    if (g_modalCount != 0) {
        RaiseOpenWindows();
        return;
    }
    // A double click in the X11 tray launches the mail client. A
    // StatusNotifierItem host turns a primary click into one activation
    // (Trigger) and never sends a double click, so there that click does it;
    // in the X11 tray a single click (also Trigger) does nothing. The right
    // click (Context) is the menu's, which Qt or the host shows.
    const bool launch = reason == QSystemTrayIcon::DoubleClick ||
                        (reason == QSystemTrayIcon::Trigger && m_trayIcon.IsStatusNotifierItem());
    if (!launch)
        return;
    CAccounts accounts;
    COptions options;
    if (!accounts.Load() || !options.Load())
        return;
    if (!options.GetMailClient().empty())
        OnCommand(COMMAND_LAUNCH_MAILER);
}

bool CTrayController::BuildMenuItems(std::vector<CTrayMenuItem>& items) const
{
    CAccounts accounts;
    COptions options;
    if (!accounts.Load() || !options.Load())
        return false;
    std::vector<std::string> aliases;
    for (int i = 0; i < accounts.GetCount(); ++i)
        aliases.push_back(accounts.GetAt(i)->GetAlias());
    items = CTrayMenuBuilder::Build(m_checkCycle.GetState(), aliases, options.GetMailClient());
    return true;
}

void CTrayController::OnMenuAboutToShow()
{
    QMenu* menu = m_trayIcon.Menu();
    if (menu == nullptr)
        return;
    // While a box or window of the program is open the tray takes no
    // command: the menu stays empty, which X11 does not show at all.
    std::vector<CTrayMenuItem> items;
    if (g_modalCount != 0 || !BuildMenuItems(items))
        items.clear();
    const bool statusNotifier = m_trayIcon.IsStatusNotifierItem();
    if (m_menuFilled && items == m_menuItems && statusNotifier == m_menuForStatusNotifier)
        return;
    FillMenu(*menu, items, statusNotifier);
    m_menuItems = std::move(items);
    m_menuFilled = true;
    m_menuForStatusNotifier = statusNotifier;
}

void CTrayController::FillMenu(QMenu& menu, const std::vector<CTrayMenuItem>& items,
                               bool statusNotifier)
{
    ClearMenu(menu);
    AddItems(menu, items, statusNotifier, [this](QAction* action, int id) {
        // Qt triggers the action while the menu is still closing (X11) or
        // inside the host's D-Bus call (StatusNotifierItem); the command
        // runs after that, from the event loop, as a step of its own.
        connect(action, &QAction::triggered, this, [this, id] {
            QMetaObject::invokeMethod(
                this, [this, id] { OnMenuCommand(id); }, Qt::QueuedConnection);
        });
    });
}

void CTrayController::OnMenuCommand(int commandId)
{
    if (g_modalCount != 0)
        return;
    OnCommand(commandId);
}

void CTrayController::OnCommand(int commandId)
{
    switch (commandId) {
    case COMMAND_LAUNCH_MAILER: OnLaunchMailer(); break;
    case COMMAND_CHECK_NOW:
    case COMMAND_ALL_ACCOUNTS: OnCheckNow(); break;
    case COMMAND_AUTO_CHECK: OnAutoCheck(); break;
    case COMMAND_STOP: OnStop(); break;
    case COMMAND_PREFERENCES: OnPreferences(); break;
    case COMMAND_ABOUT: OnAbout(); break;
    case COMMAND_HELP: OnHelp(); break;
    case COMMAND_EXIT: OnExit(); break;
    default:
        if (commandId >= COMMAND_ACCOUNT_FIRST && commandId <= COMMAND_ACCOUNT_LAST)
            OnCheckAccount(commandId);
        break;
    }
}

void CTrayController::OnLaunchMailer()
{
    COptions options;
    if (!options.Load())
        return;
    const std::string mailClient = options.GetMailClient();
    // A mail client that cannot be started leaves the new-mail blink and the
    // count as they are: the mail has not been read, and the box says why.
    if (!mailClient.empty() && !LaunchMailClient(mailClient)) {
        ReportMailClientFailure(nullptr, mailClient);
        return;
    }
    // Stops the new-mail blink, shows the state's own picture again and
    // clears the new-mail count; also when no client is set.
    m_checkCycle.OnMailerLaunched();
}

void CTrayController::OnCheckNow()
{
    m_checkCycle.OnCheckNow();
}

void CTrayController::OnCheckAccount(int commandId)
{
    m_checkCycle.OnCheckAccount(commandId - COMMAND_ACCOUNT_FIRST);
}

void CTrayController::OnAutoCheck()
{
    m_checkCycle.OnAutoCheck();
}

void CTrayController::OnStop()
{
    m_checkCycle.OnStop();
}

void CTrayController::OnPreferences()
{
    CAccounts before;
    const bool hadAccounts = !before.Load() || before.GetCount() != 0;
    // Raises g_modalCount while the sheet is open.
    const int result = RunPreferencesSheet(nullptr);
    OnPreferencesClosed(result == QDialog::Accepted, hadAccounts);
}

void CTrayController::OnAbout()
{
    // One about box at a time: the command brings the open one forward.
    if (m_about) {
        m_about->raise();
        m_about->activateWindow();
        return;
    }
    // An ordinary window, not a modal loop: while it is open the new-mail
    // windows and error boxes of the account threads take input as usual.
    // The modal count stays raised until it closes, so the tray still
    // ignores clicks meanwhile.
    auto* about = new CAboutBox;
    about->setAttribute(Qt::WA_DeleteOnClose);
    m_about = about;
    m_aboutModal = std::make_unique<CModalCountGuard>();
    connect(about, &QDialog::finished, this, [this] { m_aboutModal.reset(); });
    about->show();
    about->raise();
    about->activateWindow();
}

void CTrayController::OnHelp()
{
    // The help page in the user's language, with the desktop's browser;
    // nothing when none is installed.
    OpenHelpPage();
}

void CTrayController::OnExit()
{
    // Stops a running check (its pending boxes give up) and the auto-check
    // timer; what the check thread queued before it ended is carried out
    // first, so nothing of it comes back after the icon has gone.
    m_checkCycle.OnExit();
    // Running downloads end now and leave no partial file.
    m_downloads.CancelAll();
    m_shell.RunQueued();
    m_trayWait.stop();
    if (m_statusWindow)
        m_statusWindow->hide();
    m_trayIcon.RemoveIcon();
    PruneAccountKeys();
    emit ExitRequested();
}
