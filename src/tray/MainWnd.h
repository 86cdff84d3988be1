#pragma once

#include "download/DownloadManager.h"
#include "engine/CheckCycle.h"
#include "tray/DesktopNotifier.h"
#include "tray/QtShell.h"
#include "tray/TrayIcon.h"
#include "tray/UrlHandOff.h"
#include "tray/WakeWatcher.h"

#include <QObject>
#include <QPointer>

#include <memory>

class CAboutDlg;
class CModalCountGuard;
class QMenu;

// The hidden main window: it owns the tray icon, the engine's shell and the
// check cycle, and handles the tray's mouse events and every menu command.
// Nothing of it is ever shown but the icon and its menu.
//
// Lives on the main thread; every handler runs there.
class CMainWnd : public QObject
{
    Q_OBJECT

public:
    CMainWnd();
    ~CMainWnd() override;

    // Adds the tray icon and sets the first state from the stored options.
    bool Create();

    // Mouse events of the tray icon. Ignored while a box or window of the
    // program is open.
    void OnTrayNotify(QSystemTrayIcon::ActivationReason reason);
    // A menu command, by id.
    void OnCommand(int commandId);

    void OnLaunchMailer();
    void OnCheckNow();
    void OnCheckAccount(int commandId);
    void OnAutoCheck();
    void OnStop();
    void OnPreferences();
    void OnAbout();
    void OnHelpCommand();
    void OnAppExit();

    // The tray menu for the current state and the stored settings, its
    // actions carrying their command ids as data; null when the settings
    // cannot be read.
    std::unique_ptr<QMenu> BuildMenu() const;

    CCheckCycle& CheckCycle() { return m_checkCycle; }
    CQtShell& Shell() { return m_shell; }
    CDesktopNotifier& Notifier() { return m_notifier; }
    CWakeWatcher& WakeWatcher() { return m_wakeWatcher; }
    CTrayIcon& TrayIcon() { return m_trayIcon; }

signals:
    // Exit has done its work; the application may end.
    void ExitRequested();

private:
    void ShowMenu();
    // The downloader's settings: its results become tray messages.
    CDownloadSettings MakeDownloadSettings();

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
    QPointer<CAboutDlg> m_pAbout;
    std::unique_ptr<CModalCountGuard> m_pAboutModal;
};
