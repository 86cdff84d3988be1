#pragma once

#include <string>

class QObject;
class QWidget;

// What the program asks of the desktop, shared by the tray and the windows.
// Main thread only.

// Starts the mail client named by the text of the "Email Client" field: a
// file path, a desktop entry id or a command with arguments (the rules are
// CMailClientCommand's). False, with nothing started, when the text names
// nothing that can run or the start fails.
bool LaunchMailClient(const std::string& command);

// Tells the user that `command` could not be started, in a box that names
// it and says where to change it.
void ReportMailClientFailure(QWidget* parent, const std::string& command);

// Opens our HTML help page in the user's language with the desktop's browser:
// beside the program, else in the installed share folder; where no browser
// opens it, in the program's own help window (CHelpWindow). Nothing happens
// when there is no page. Gives the xdg-open process that was started, which
// deletes itself once it has ended and its outcome is handled; null when
// none was started.
QObject* OpenHelpPage();
