#pragma once

#include "base/StringTable.h"

#include <QString>

// The words of the windows: the preferences sheet and its pages, the account
// dialog, the new-mail window, the about box and its links, and the boxes
// they show.
enum class EUiText : unsigned {
    // The preferences sheet and its pages: the accounts list's columns, the
    // caption, the tab texts, the buttons of the sheet and of the message boxes.
    AccountsColumnAlias = 316,
    AccountsColumnServer = 317,
    AccountsColumnPort = 318,
    PreferencesCaption = 320,
    PageAccounts = 700,
    PageNotifyMode = 701,
    PageOptions = 702,
    SheetOk = 703,
    SheetCancel = 704,
    SheetHelp = 705,
    // Caption of the file choosers, and the mark of the button beside a path.
    OpenFileCaption = 706,
    Browse = 707,
    // The accounts page.
    AccountsAdd = 710,
    AccountsRemove = 711,
    AccountsModify = 712,
    AccountsUp = 713,
    AccountsDown = 714,
    // The account dialog.
    AccountCaption = 720,
    AccountGroup = 721,
    AccountAlias = 722,
    AccountServer = 723,
    AccountPort = 724,
    AccountUser = 725,
    AccountPassword = 726,
    AccountOk = 727,
    AccountCancel = 728,
    // Shown in the empty password field of an account whose password the
    // desktop keyring holds.
    AccountPasswordInKeyring = 719,
    // The caption of the dialogs' error boxes.
    ErrorCaption = 729,
    // The notify-mode page.
    NotifyPopup = 730,
    NotifyShowSubject = 731,
    NotifyOnlyNew = 732,
    NotifyAll = 733,
    NotifyAllowDelete = 734,
    NotifyPlayWav = 735,
    NotifyWavFilter = 736,
    NotifyDesktop = 737,
    // The options page.
    OptionsInterval = 740,
    OptionsMinutes = 741,
    OptionsTimeout = 742,
    OptionsTimeoutNote = 743,
    OptionsMailClient = 744,
    OptionsIgnoreErrors = 745,
    OptionsAutoRun = 746,
    OptionsAutoCheck = 747,
    OptionsAgentGroup = 748,
    OptionsAgent = 749,
    OptionsAuthority = 750,
    OptionsClientFilter = 751,
    // The account dialog's connection security and protocol choices, and its
    // server label for IMAP.
    AccountSecurity = 900,
    SecurityNone = 901,
    SecuritySslTls = 902,
    SecurityStartTls = 903,
    AccountProtocol = 904,
    ProtocolPop3 = 905,
    ProtocolImap = 906,
    AccountImapServer = 907,
    // The account dialog's e-mail address, from which it finds the server,
    // and what the search found (%1 = the address's domain).
    AccountAddress = 910,
    AccountFind = 911,
    LookupRunning = 912,
    LookupFoundProvider = 913,
    LookupFoundAutoconfig = 914,
    LookupFoundSrv = 915,
    LookupNotFound = 916,
    // Settings the account dialog wants chosen; the preferences sheet cannot
    // protect a password (%1 = the folder of the key file); Launch Mailer found
    // nothing to start (%1 = the text of "Email Client").
    AccountNoSecurity = 952,
    AccountNoProtocol = 956,
    PasswordNotProtected = 953,
    MailClientNotStarted = 954,
    // The about box's link targets (the same in both languages).
    AboutWebTarget = 310,  // web address, no scheme
    AboutMailTarget = 311, // "mailto:" address with a subject
    // The new-mail window.
    NewMailFrom = 314,
    NewMailSubject = 315,
    NewMailCountLine = 800, // %1 = new count
    NewMailCaption = 801,   // title when the list names no account
    NewMailLaunch = 802,
    NewMailDelete = 803,
    // The about box.
    AboutCaption = 810,
    AboutVersion = 811, // %1 = version
    AboutComments = 812,
    AboutOrVisit = 813,
    AboutOk = 814,
    AboutMailText = 815, // visible text of the mail link
    AboutWebText = 816,  // visible text of the web link
    // The failed-open box of a link (English in both languages): the head line,
    // then one reason per code of the opener, then the reason of any other code.
    LinkOpenFailed = 820,
    LinkError0 = 821,               // 0
    LinkErrorFileNotFound = 822,    // 2
    LinkErrorPathNotFound = 823,    // 3
    LinkErrorAccessDenied = 824,    // 5
    LinkErrorOutOfMemory = 825,     // 8
    LinkErrorBadFormat = 826,       // 11
    LinkErrorShare = 827,           // 26
    LinkErrorAssocIncomplete = 828, // 27
    LinkErrorDdeTimeout = 829,      // 28
    LinkErrorDdeFail = 830,         // 29
    LinkErrorDdeBusy = 831,         // 30
    LinkErrorNoAssoc = 832,         // 31
    LinkErrorDllNotFound = 833,     // 32
    LinkErrorUnknown = 834,         // %1 = code
    // The help window, where no browser opens the help pages.
    HelpCaption = 840,
    HelpBack = 841,
    HelpForward = 842,
    HelpClose = 843,
    // The program's name, the caption of the boxes that belong to no window.
    AppTitle = 57344,
};

// The table of the windows' words in both languages.
const CStringTable& UiTexts();
// One of the windows' words in the user's language, or in `language`.
QString UiText(EUiText id);
QString UiText(EUiText id, CStringTable::ELanguage language);
