#pragma once

#include "base/StringTable.h"

#include <string>

// The words of the tray: the icon's tool-tips, the menu's captions, the
// start-up texts, the summary of a new-mail notification, what it says of a
// failing account, and the notice of the first run.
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
    // A failing account in the tool-tip (%1 = alias, %2 = the reason), the
    // line for those beyond the few shown (%1 = how many), and the summary
    // of the notification when an account starts failing (%1 = alias).
    FailingLine = 440,
    FailingMore = 441,
    FailingSummary = 442,
    // Why an account failed, from the failure's kind and cause.
    ReasonLoginRefused = 450,
    ReasonNameNotFound = 451,
    ReasonConnectionRefused = 452,
    ReasonConnectionLost = 453,
    ReasonTimedOut = 454,
    ReasonNotTls = 455,
    ReasonNoStartTls = 456,
    ReasonTls = 457,
    ReasonProtocol = 458,
    ReasonSetting = 459,
    ReasonSignInNeeded = 449,
    // The second line of an error box where its text alone misleads.
    HintNameNotFound = 460,
    HintConnectionRefused = 461,
    HintNotTls = 462,
    HintNoStartTls = 463,
    // The notice when the first accounts were added at the first start
    // (%1 = their aliases, %2 = the check interval in minutes).
    FirstRunSummary = 470,
    FirstRunBody = 471,
    // The desktop notification of an account's new mail: its summary
    // (%1 = count of new messages, %2 = the account's alias).
    NewMailSummary = 630,
};

// The table of the tray's words in both languages.
const CStringTable& TrayTexts();
// One of the tray's words in the user's language, or in `language`.
std::string TrayText(ETrayText id);
std::string TrayText(ETrayText id, CStringTable::ELanguage language);
