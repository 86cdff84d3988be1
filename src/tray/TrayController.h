#pragma once

#include "download/DownloadManager.h"
#include "engine/CheckCycle.h"
#include "tray/AccountStatusBoard.h"
#include "tray/DesktopNotifier.h"
#include "tray/QtShell.h"
#include "tray/TrayIcon.h"
#include "tray/TrayMenuItem.h"
#include "tray/TrayWatcher.h"
#include "tray/UrlHandOff.h"
#include "tray/WakeWatcher.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class CAboutBox;
class CAccounts;
class CModalCountGuard;
class QDialog;
class CStatusWindow;
class QMenu;

// The tray controller: it owns the tray icon, the engine's shell and the
// check cycle, and handles the tray's mouse events and every menu command.
// Where the desktop has no tray it shows the status window instead, with the
// same commands, until a tray appears and the icon takes over.
//
// Lives on the main thread; every handler runs there.
class CTrayController : public QObject
{
    Q_OBJECT

public:
    CTrayController();
    ~CTrayController() override;

    // How long start-up waits for a tray before the status window stands in
    // for it: at log-in the program may start before the panel does.
    static constexpr int kTrayWaitMs = 3000;

    // The first start, with no account stored: opens the preferences at the
    // Accounts page, as a window of its own (the modal count raised while it
    // is open). When accounts are added there and OK is pressed, they are
    // checked at once and automatic checking begins for this run, and a
    // notice says so; the stored options stay as they are. False, and nothing
    // opens, when there are accounts or the store cannot be read.
    bool OfferFirstRun();

    // Sets the first state from the stored options and adds the tray icon,
    // or, without a tray (`trayAvailable` false), waits kTrayWaitMs for one
    // and then shows the status window; a tray that appears at any time
    // later takes over from the window.
    bool Create(bool trayAvailable = true);

    // Mouse events of the tray icon. While a box or window of the program is
    // open they take no command: a click brings those windows forward. The
    // menu is not among them: Qt shows it (X11) or the host does
    // (StatusNotifierItem), after OnMenuAboutToShow has filled it.
    void OnIconActivated(QSystemTrayIcon::ActivationReason reason);
    // A later start of the program asked this one to show itself: the open
    // boxes and windows if any, else the status window where there is no
    // tray, else the preferences (the status window when the checker is not
    // stopped, since the preferences are offered only then).
    void OnShowRequested();
    // A tray appeared: the icon takes over from the status window.
    void OnTrayAppeared();
    // A command chosen in the status window; while a box or window of the
    // program is open it brings those forward instead.
    void OnStatusCommand(int commandId);
    // A menu command, by id.
    void OnCommand(int commandId);
    // The tray menu is about to show: fill it afresh from the state, the
    // stored accounts and the mail client; empty while a box or window of
    // the program is open or the settings cannot be read.
    void OnMenuAboutToShow();
    // A command chosen in the tray menu, run after the menu has closed;
    // ignored when a box or window of the program opened meanwhile.
    void OnMenuCommand(int commandId);

    void OnLaunchMailer();
    void OnCheckNow();
    void OnCheckAccount(int commandId);
    void OnAutoCheck();
    void OnStop();
    void OnPreferences();
    void OnAbout();
    void OnHelp();
    void OnExit();

    // The items of the tray menu for the current state and the stored
    // settings; false when the settings cannot be read.
    bool BuildMenuItems(std::vector<CTrayMenuItem>& items) const;

    CCheckCycle& CheckCycle() { return m_checkCycle; }
    CQtShell& Shell() { return m_shell; }
    CDesktopNotifier& Notifier() { return m_notifier; }
    CWakeWatcher& WakeWatcher() { return m_wakeWatcher; }
    CTrayIcon& TrayIcon() { return m_trayIcon; }
    // The status window; null until it was first shown.
    CStatusWindow* StatusWindow() { return m_statusWindow.get(); }
    bool IsWaitingForTray() const { return m_trayWait.isActive(); }

signals:
    // Exit has done its work; the application may end.
    void ExitRequested();

private:
    // Adds the icon with the picture and tool-tip the shell last asked for.
    bool AddIcon();
    // The wait for a tray is over and none came.
    void OnNoTray();
    void ShowStatusWindow();
    // Shows what is current in the status window, when there is one.
    void RefreshStatus();
    // Replaces what `menu` holds by `items`, with captions for a
    // StatusNotifierItem host or for Qt's own menu; each command, when
    // chosen, is queued to OnMenuCommand.
    void FillMenu(QMenu& menu, const std::vector<CTrayMenuItem>& items, bool statusNotifier);
    // The downloader's settings: its results become tray messages.
    CDownloadSettings MakeDownloadSettings();
    // The preferences closed, with OK (`accepted`) or not; `hadAccounts`:
    // whether accounts were stored when they opened. Accounts added to none
    // begin their checks (BeginChecking).
    void OnPreferencesClosed(bool accepted, bool hadAccounts);
    // The first accounts are stored: checks them now, then at the interval
    // for this run, and says so.
    void BeginChecking(const CAccounts& accounts);
    // A notice of an account that starts failing, or no longer does.
    void OnFailureNotice(const CTrayPresenter::CFailureNotice& notice);

    // Order matters: the check cycle stops its thread before the shell and
    // the icon it talks to go.
    CTrayIcon m_trayIcon;
    // Before the shell and the check cycle, which hand URLs to it.
    CDownloadManager m_downloads;
    CUrlHandOff m_urlHandOff;
    // Before the shell, which hands it the notices of new mail.
    CDesktopNotifier m_notifier;
    CQtShell m_shell;
    CCheckCycle m_checkCycle;
    // Resume and reconnect: tells the check cycle.
    CWakeWatcher m_wakeWatcher;
    // The open about box, if any, and the raised modal count that goes with it.
    QPointer<CAboutBox> m_about;
    std::unique_ptr<CModalCountGuard> m_aboutModal;
    // The preferences of the first start while they are open, and the raised
    // modal count that goes with them.
    QPointer<QDialog> m_firstRun;
    std::unique_ptr<CModalCountGuard> m_firstRunModal;
    // What the tray menu holds now. Left as it is while nothing changed, so a
    // host keeps the item ids it read (dbusmenu names items by id).
    std::vector<CTrayMenuItem> m_menuItems;
    bool m_menuFilled = false;
    bool m_menuForStatusNotifier = false; // its captions are written for a host
    // Where there is no tray: the wait for one, the watch for one that comes
    // later, and the window that stands in meanwhile, with each account's
    // last outcome.
    QTimer m_trayWait;
    CTrayWatcher m_trayWatcher;
    CAccountStatusBoard m_board;
    std::unique_ptr<CStatusWindow> m_statusWindow;
};
