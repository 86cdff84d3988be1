#include "tray/TrayApplication.h"

#include "settings/AutostartEntry.h"
#include "tray/CommandLine.h"
#include "tray/StatusNotifierHost.h"
#include "tray/TrayController.h"
#include "tray/TrayIcon.h"
#include "tray/TrayPicture.h"
#include "tray/TrayTexts.h"
#include "ui/QtTranslations.h"
#include "ui/UiTexts.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

int CTrayApplication::Run(int argc, char* argv[])
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    switch (CCommandLine::Parse(args)) {
    case CCommandLine::Action::Quit:
        std::fputs("postlark: too many arguments; see postlark --help\n", stderr);
        return 2;
    case CCommandLine::Action::Uninstall:
        // Whether or not there was an entry, nothing is reported.
        CAutostartEntry::Remove();
        return 0;
    case CCommandLine::Action::Help: std::fputs(CCommandLine::Usage().c_str(), stdout); return 0;
    case CCommandLine::Action::Version: std::printf("postlark %s\n", POSTLARK_VERSION); return 0;
    case CCommandLine::Action::Run: break;
    }
    return RunTray(argc, argv);
}

int CTrayApplication::RunTray(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("postlark"));
    QApplication::setApplicationVersion(QStringLiteral(POSTLARK_VERSION));
    // What the desktop shows of the program: X11 and Wayland window titles
    // end in the display name, and a box with an empty caption (an account's
    // error box) shows it alone. The desktop file name ties the windows to
    // postlark.desktop (its icon and name in docks and task switchers).
    QApplication::setApplicationDisplayName(UiText(EUiText::AppTitle));
    QApplication::setDesktopFileName(QStringLiteral("postlark"));
    // Qt's own texts (standard buttons, file chooser, text field menus) in
    // the user's language.
    InstallQtTranslations();
    QApplication::setWindowIcon(CTrayIcon::LoadIcon(PICTURE_PROGRAM));
    // The boxes and the menu close; the program lives on in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    if (!WaitForTray()) {
        const std::string message = TrayText(ETrayText::NoTray);
        std::fprintf(stderr, "postlark: %s\n", message.c_str());
        QMessageBox box(QMessageBox::Critical, UiText(EUiText::AppTitle),
                        QString::fromStdString(message), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 1;
    }

    CTrayController controller;
    QObject::connect(&controller, &CTrayController::ExitRequested, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    if (!controller.Create())
        return 1;
    // Without accounts (the first start) the preferences open at once.
    controller.OfferFirstRun();
    return QApplication::exec();
}

bool CTrayApplication::IsTrayAvailable()
{
    // Qt decides once per run, at its first look, whether its tray icon is a
    // StatusNotifierItem: only when a host is registered at that moment. So
    // it is asked only once a host is there, or on X11, where the X11 tray
    // (XEmbed) is the other way. A host that comes after that first look on
    // X11 is then reached only through the X11 tray, which hosts usually
    // offer too.
    if (CStatusNotifierHost::IsRegistered())
        return QSystemTrayIcon::isSystemTrayAvailable();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return QSystemTrayIcon::isSystemTrayAvailable();
    // Wayland and the rest: a StatusNotifierItem host is the only tray.
    return false;
}

bool CTrayApplication::WaitForTray()
{
    if (IsTrayAvailable())
        return true;
    std::fprintf(stderr, "postlark: no notification area yet; waiting up to %d seconds for one\n",
                 kTrayWaitMs / 1000);
    // Neither Qt nor the X11 tray announce that a tray has come, so look
    // again a few times a second until one appears or the time is up.
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&loop] {
        if (IsTrayAvailable())
            loop.quit();
    });
    look.start(250);
    QTimer::singleShot(kTrayWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return IsTrayAvailable();
}
