#include "tray/TrayApplication.h"

#include "settings/AutostartEntry.h"
#include "tray/CommandLine.h"
#include "tray/SingleInstance.h"
#include "tray/TrayController.h"
#include "tray/TrayIcon.h"
#include "tray/TrayPicture.h"
#include "tray/TrayWatcher.h"
#include "ui/QtTranslations.h"
#include "ui/UiTexts.h"

#include <QApplication>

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
    // end in the display name (an account's error box: "Home — Postlark"),
    // and a box with an empty caption shows it alone. The desktop file name
    // ties the windows to postlark.desktop (its icon and name in docks and
    // task switchers).
    QApplication::setApplicationDisplayName(UiText(EUiText::AppTitle));
    QApplication::setDesktopFileName(QStringLiteral("postlark"));
    // Qt's own texts (standard buttons, file chooser, text field menus) in
    // the user's language.
    InstallQtTranslations();
    QApplication::setWindowIcon(CTrayIcon::LoadIcon(PICTURE_PROGRAM));
    // The boxes, the menu and the status window close; the program lives on.
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start (from the application grid, say) hands over to the
    // running program, which shows itself, and ends.
    CSingleInstance instance;
    if (instance.Claim() == CSingleInstance::EClaim::HandedOver)
        return 0;

    CTrayController controller;
    QObject::connect(&controller, &CTrayController::ExitRequested, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&instance, &CSingleInstance::ShowRequested, &controller,
                     &CTrayController::OnShowRequested);
    if (!controller.Create(CTrayWatcher::IsTrayAvailable()))
        return 1;
    // Without accounts (the first start) the preferences open at once.
    controller.OfferFirstRun();
    return QApplication::exec();
}
