#pragma once

#include <string>
#include <vector>

// The tray program's start-up: the command line, waiting for a notification
// area, the tray controller and the event loop. Runs on the main thread.
class CTrayApplication
{
public:
    // How long start-up waits for a notification area to appear: at log-in
    // the program may start before the panel does.
    static constexpr int kTrayWaitMs = 10000;

    // The exit code: 0 for a normal end (Exit, /uninstall, --help,
    // --version), 1 without a notification area, 2 for a command line of
    // two or more arguments.
    int Run(int argc, char* argv[]);

private:
    int RunTray(int argc, char* argv[]);
    static bool WaitForTray();
    static bool IsTrayAvailable();
};
