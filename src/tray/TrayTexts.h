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
    NoTray = 411,   // no notification area at start-up
    // A failing account in the tool-tip (%1 = alias, %2 = the reason), the
    // line for those beyond the few shown (%1 = how many), and the summary
    // of the notification when an account starts failing (%1 = alias).
    FailingLine = 420,
    FailingMore = 421,
    FailingSummary = 422,
    // Why an account failed, from the failure's kind and cause.
    ReasonLoginRefused = 430,
    ReasonNameNotFound = 431,
    ReasonConnectionRefused = 432,
    ReasonConnectionLost = 433,
    ReasonTimedOut = 434,
    ReasonNotTls = 435,
    ReasonNoStartTls = 436,
    ReasonTls = 437,
    ReasonProtocol = 438,
    ReasonSetting = 439,
    // The second line of an error box where its text alone misleads.
    HintNameNotFound = 440,
    HintConnectionRefused = 441,
    HintNotTls = 442,
    HintNoStartTls = 443,
    // The notice when the first accounts were added at the first start
    // (%1 = their aliases, %2 = the check interval in minutes).
    FirstRunSummary = 450,
    FirstRunBody = 451,
    // The desktop notification of an account's new mail: its summary
    // (%1 = count of new messages, %2 = the account's alias).
    NewMailSummary = 630,
};

// The table of the tray's words in both languages.
const CStringTable& TrayTexts();
// One of the tray's words in the user's language, or in `language`.
std::string TrayText(ETrayText id);
std::string TrayText(ETrayText id, CStringTable::ELanguage language);
