#pragma once

#include "base/StringTable.h"

#include <string>

// The words of the tray: the icon's tool-tips, the menu's captions, the
// start-up texts and the summary of a new-mail notification.
enum class ETrayText : unsigned {
    // Tool-tips of the checker's states.
    TipStopped = 301,
    TipSleeping = 302,
    TipChecking = 303,
    TipNewMail = 304,
    // Captions of the tray menu.
    MenuLaunchMailer = 400,
    MenuCheckNow = 401,
    MenuAllAccounts = 402,
    MenuAutoCheck = 403,
    MenuStop = 404,
    MenuPreferences = 405,
    MenuHelp = 406,
    MenuAbout = 407,
    MenuExit = 408,
    FirstTip = 410, // tool-tip while the icon is being set up
    NoTray = 411,   // no notification area: the status window instead
    // The status window, where the desktop has no tray.
    StatusCaption = 420,
    StatusColumnAccount = 421,
    StatusColumnState = 422,
    StatusColumnLastCheck = 423,
    StatusColumnNew = 424,
    StatusNotChecked = 425,
    StatusOk = 426,
    StatusFailed = 427, // %1 = why, one of our own texts
    StatusStopped = 428,
    StatusSleeping = 429,
    StatusChecking = 430,
    StatusNewMail = 431, // %1 = count of new messages waiting for the mail client
    StatusNoAccounts = 432,
    // The desktop notification of an account's new mail: its summary
    // (%1 = count of new messages, %2 = the account's alias).
    NewMailSummary = 630,
};

// The table of the tray's words in both languages.
const CStringTable& TrayTexts();
// One of the tray's words in the user's language, or in `language`.
std::string TrayText(ETrayText id);
std::string TrayText(ETrayText id, CStringTable::ELanguage language);
