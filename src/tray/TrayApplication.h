#pragma once

#include <string>
#include <vector>

// The tray program's start-up: the command line, the one instance per user
// session, the tray controller and the event loop. Runs on the main thread.
class CTrayApplication
{
public:
    // The exit code: 0 for a normal end (Exit, /uninstall, --help,
    // --version, a start that handed over to the running instance), 1 when
    // the tray controller cannot start, 2 for a command line of two or more
    // arguments.
    int Run(int argc, char* argv[]);

private:
    int RunTray(int argc, char* argv[]);
};
