#pragma once

#include <string>

// What the program asks of the desktop, shared by the tray and the windows.
// Main thread only.

// Starts the mail client: an executable is started directly, without a shell
// or arguments; anything else goes to the desktop's handler for the file.
// Failures are not reported.
void LaunchMailClient(const std::string& path);

// Opens our HTML help page in the user's language with the desktop's browser:
// beside the program, else in the installed share folder. Nothing happens
// when there is no page.
void OpenHelpPage();
