#pragma once

// Numbers of the string table entries. English and Simplified Chinese hold the
// same numbers; code refers to user-visible text only through these.

// Store key paths: identical in both languages, so the store's location never
// depends on the locale.
constexpr unsigned IDS_REG_PREFERENCES = 305; // "...\Preferences\"
constexpr unsigned IDS_REG_MAILREC = 306;     // "...\MailRec\"
constexpr unsigned IDS_REG_MAILUID = 307;     // "...\MailUid\"
constexpr unsigned IDS_REG_DLGSIZE = 308;     // "...\DlgSize\"
constexpr unsigned IDS_REG_MAILIMAP = 309;    // "...\MailImap\"

// Tool-tips of the checker's states.
constexpr unsigned IDS_TIP_STOPPED = 301;
constexpr unsigned IDS_TIP_SLEEPING = 302;
constexpr unsigned IDS_TIP_CHECKING = 303;
constexpr unsigned IDS_TIP_NEWMAIL = 304;

// Download commands in mail subjects: the same in both languages, since they
// are what a sender types.
constexpr unsigned IDS_CMD_PREFIX = 312;   // "%grabbit%"
constexpr unsigned IDS_CMD_DOWNLOAD = 313; // "-dl"
constexpr unsigned IDS_CMD_PASSWORD = 330; // "-psw"

// Tray icons.
constexpr int IDI_CHECKING = 134;
constexpr int IDI_SLEEPING = 135;
constexpr int IDI_STOPPED = 136;
constexpr int IDI_NEWMAIL = 137;
constexpr int IDI_NEWMAIL_BLINK = 155;

// Messages of the account checks, in the order they are checked.
constexpr unsigned IDS_ACCOUNT_NO_ALIAS = 200;
constexpr unsigned IDS_ACCOUNT_NO_SERVER = 201;
constexpr unsigned IDS_ACCOUNT_NO_PORT = 202;
constexpr unsigned IDS_ACCOUNT_NO_USER = 203;
constexpr unsigned IDS_ACCOUNT_NO_PASSWORD = 204;
constexpr unsigned IDS_ACCOUNT_SAME_ALIAS = 205;
constexpr unsigned IDS_ACCOUNT_SAME_ACCOUNT = 206;

// The application's title.
constexpr unsigned AFX_IDS_APP_TITLE = 57344;

// Commands of the tray menu. Account i of the list is ID_ACCOUNT_FIRST + i.
constexpr int ID_PREFERENCES = 32774;
constexpr int ID_LAUNCH_MAILER = 32775;
constexpr int ID_CHECK_NOW = 32776;
constexpr int ID_AUTO_CHECK = 32777;
constexpr int ID_STOP = 32779;
constexpr int ID_ALL_ACCOUNTS = 32780;
constexpr int ID_ACCOUNT_FIRST = 32781;
constexpr int ID_ACCOUNT_LAST = 33781;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_HELP = 57670;

// Captions of the tray menu.
constexpr unsigned IDS_MENU_LAUNCH_MAILER = 400;
constexpr unsigned IDS_MENU_CHECK_NOW = 401;
constexpr unsigned IDS_MENU_ALL_ACCOUNTS = 402;
constexpr unsigned IDS_MENU_AUTO_CHECK = 403;
constexpr unsigned IDS_MENU_STOP = 404;
constexpr unsigned IDS_MENU_PREFERENCES = 405;
constexpr unsigned IDS_MENU_HELP = 406;
constexpr unsigned IDS_MENU_ABOUT = 407;
constexpr unsigned IDS_MENU_EXIT = 408;

// Texts of the tray program.
constexpr unsigned IDS_FIRST_TIP = 410; // tool-tip while the icon is being set up
constexpr unsigned IDS_NO_TRAY = 411;   // no notification area at start-up

// Download notifications (title, body) and the reasons a download failed.
constexpr unsigned IDS_DOWNLOAD_FINISHED = 600;  // title
constexpr unsigned IDS_DOWNLOAD_FAILED = 601;    // title
constexpr unsigned IDS_DOWNLOAD_SAVED = 602;     // %1 = file name, %2 = folder
constexpr unsigned IDS_DOWNLOAD_NOT_SAVED = 603; // %1 = file name, %2 = reason
constexpr unsigned IDS_DOWNLOAD_WHY_SCHEME = 610;
constexpr unsigned IDS_DOWNLOAD_WHY_TOO_MANY = 611;
constexpr unsigned IDS_DOWNLOAD_WHY_CONNECT = 612;
constexpr unsigned IDS_DOWNLOAD_WHY_SERVER = 613;
constexpr unsigned IDS_DOWNLOAD_WHY_BROKEN = 614;
constexpr unsigned IDS_DOWNLOAD_WHY_TOO_LARGE = 615;
constexpr unsigned IDS_DOWNLOAD_WHY_WRITE = 616;
constexpr unsigned IDS_DOWNLOAD_WHY_REDIRECTS = 617;
constexpr unsigned IDS_DOWNLOAD_WHY_REDIRECT_SCHEME = 618;
constexpr unsigned IDS_DOWNLOAD_WHY_TLS = 619;
constexpr unsigned IDS_DOWNLOAD_WHY_CANCELLED = 620;
constexpr unsigned IDS_DOWNLOAD_WHY_OTHER = 621;

// The desktop notification of an account's new mail: its summary
// (%1 = count of new messages, %2 = the account's alias).
constexpr unsigned IDS_NEWMAIL_NOTIFY_SUMMARY = 630;

// The program's own icon (the stopped picture).
constexpr int IDR_MAINFRAME = 136;

// The preferences sheet and its pages.
constexpr unsigned IDS_ACCOUNTS_COLUMN_ALIAS = 316;
constexpr unsigned IDS_ACCOUNTS_COLUMN_SERVER = 317;
constexpr unsigned IDS_ACCOUNTS_COLUMN_PORT = 318;
constexpr unsigned IDS_PREFERENCES_CAPTION = 320;
constexpr unsigned IDS_PAGE_ACCOUNTS = 700; // tab texts
constexpr unsigned IDS_PAGE_NOTIFY_MODE = 701;
constexpr unsigned IDS_PAGE_OPTIONS = 702;
constexpr unsigned IDS_SHEET_OK = 703; // the sheet's and the message boxes' buttons
constexpr unsigned IDS_SHEET_CANCEL = 704;
constexpr unsigned IDS_SHEET_HELP = 705;
constexpr unsigned IDS_OPEN_FILE_CAPTION = 706; // caption of the file choosers
constexpr unsigned IDS_BROWSE = 707;            // "...." beside a path
constexpr unsigned IDS_ACCOUNTS_ADD = 710;      // accounts page
constexpr unsigned IDS_ACCOUNTS_REMOVE = 711;
constexpr unsigned IDS_ACCOUNTS_MODIFY = 712;
constexpr unsigned IDS_ACCOUNTS_UP = 713;
constexpr unsigned IDS_ACCOUNTS_DOWN = 714;
constexpr unsigned IDS_ACCOUNT_CAPTION = 720; // account dialog
constexpr unsigned IDS_ACCOUNT_GROUP = 721;
constexpr unsigned IDS_ACCOUNT_ALIAS = 722;
constexpr unsigned IDS_ACCOUNT_SERVER = 723;
constexpr unsigned IDS_ACCOUNT_PORT = 724;
constexpr unsigned IDS_ACCOUNT_USER = 725;
constexpr unsigned IDS_ACCOUNT_PASSWORD = 726;
constexpr unsigned IDS_ACCOUNT_OK = 727;
constexpr unsigned IDS_ACCOUNT_CANCEL = 728;
constexpr unsigned IDS_ERROR_CAPTION = 729; // "Error", the same in both languages
constexpr unsigned IDS_NOTIFY_POPUP = 730;  // notify-mode page
constexpr unsigned IDS_NOTIFY_SHOW_SUBJECT = 731;
constexpr unsigned IDS_NOTIFY_ONLY_NEW = 732;
constexpr unsigned IDS_NOTIFY_ALL = 733;
constexpr unsigned IDS_NOTIFY_ALLOW_DELETE = 734;
constexpr unsigned IDS_NOTIFY_PLAY_WAV = 735;
constexpr unsigned IDS_NOTIFY_WAV_FILTER = 736;
constexpr unsigned IDS_NOTIFY_DESKTOP = 737;
constexpr unsigned IDS_OPTIONS_INTERVAL = 740; // options page
constexpr unsigned IDS_OPTIONS_MINUTES = 741;
constexpr unsigned IDS_OPTIONS_TIMEOUT = 742;
constexpr unsigned IDS_OPTIONS_TIMEOUT_NOTE = 743;
constexpr unsigned IDS_OPTIONS_MAIL_CLIENT = 744;
constexpr unsigned IDS_OPTIONS_IGNORE_ERRORS = 745;
constexpr unsigned IDS_OPTIONS_AUTO_RUN = 746;
constexpr unsigned IDS_OPTIONS_AUTO_CHECK = 747;
constexpr unsigned IDS_OPTIONS_AGENT_GROUP = 748;
constexpr unsigned IDS_OPTIONS_AGENT = 749;
constexpr unsigned IDS_OPTIONS_AUTHORITY = 750;
constexpr unsigned IDS_OPTIONS_CLIENT_FILTER = 751;

// The account dialog's connection security choice.
constexpr unsigned IDS_ACCOUNT_SECURITY = 900;
constexpr unsigned IDS_SECURITY_NONE = 901;
constexpr unsigned IDS_SECURITY_SSL_TLS = 902;
constexpr unsigned IDS_SECURITY_STARTTLS = 903;

// The account dialog's protocol choice, and its server label for IMAP.
constexpr unsigned IDS_ACCOUNT_PROTOCOL = 904;
constexpr unsigned IDS_PROTOCOL_POP3 = 905;
constexpr unsigned IDS_PROTOCOL_IMAP = 906;
constexpr unsigned IDS_ACCOUNT_IMAP_SERVER = 907;

// Settings that cannot be used as stored: the check refuses the account (the
// error texts), the account dialog wants a choice, the preferences sheet
// cannot protect a password (%1 = the folder of the key file).
constexpr unsigned IDS_CHECK_SECURITY_DAMAGED = 950;
constexpr unsigned IDS_CHECK_PASSWORD_UNREADABLE = 951;
constexpr unsigned IDS_ACCOUNT_NO_SECURITY = 952;
constexpr unsigned IDS_PASSWORD_NOT_PROTECTED = 953;
constexpr unsigned IDS_CHECK_PROTOCOL_DAMAGED = 955;
constexpr unsigned IDS_ACCOUNT_NO_PROTOCOL = 956;

// Launch Mailer found nothing to start (%1 = the text of "Email Client").
constexpr unsigned IDS_MAIL_CLIENT_NOT_STARTED = 954;
// The IMAP session's texts, one per step of CImapSession (EStep order), then
// its two TLS failures.
constexpr unsigned IDS_IMAP_ERR_CONNECT = 960;
constexpr unsigned IDS_IMAP_ERR_CAPABILITY = 961;
constexpr unsigned IDS_IMAP_ERR_STARTTLS = 962;
constexpr unsigned IDS_IMAP_ERR_LOGIN = 963;
constexpr unsigned IDS_IMAP_ERR_OPEN = 964;
constexpr unsigned IDS_IMAP_ERR_LIST = 965;
constexpr unsigned IDS_IMAP_ERR_HEADERS = 966;
constexpr unsigned IDS_IMAP_ERR_DELETE = 967;
constexpr unsigned IDS_IMAP_ERR_LOGOUT = 968;
constexpr unsigned IDS_IMAP_ERR_IDLE = 969;
constexpr unsigned IDS_IMAP_ERR_CERTIFICATE = 970;
constexpr unsigned IDS_IMAP_ERR_HANDSHAKE = 971;

// The new-mail window, the about box and its links.
constexpr int IDI_NEWMAIL_WND = 144;            // 32 x 32, letter with the red mark
constexpr int IDI_NEWMAIL_WND_BLINK = 145;      // the same letter without it
constexpr int IDB_ABOUT_PICTURE = 142;          // about box picture, 60 x 165
constexpr int IDB_NEW_MARK = 152;               // 16 x 16 mark of a new row
constexpr unsigned IDS_ABOUT_WEB_TARGET = 310;  // web address, no scheme (same in both languages)
constexpr unsigned IDS_ABOUT_MAIL_TARGET = 311; // "mailto:" address with a subject (same in both)
constexpr unsigned IDS_NEWMAIL_FROM = 314;      // list column headings
constexpr unsigned IDS_NEWMAIL_SUBJECT = 315;
constexpr unsigned IDS_NEWMAIL_COUNT_LINE = 800; // %1 = new count (English in both languages)
constexpr unsigned IDS_NEWMAIL_CAPTION = 801;    // title when the list names no account
constexpr unsigned IDS_NEWMAIL_LAUNCH = 802;
constexpr unsigned IDS_NEWMAIL_DELETE = 803;
constexpr unsigned IDS_ABOUT_CAPTION = 810;
constexpr unsigned IDS_ABOUT_VERSION = 811; // %1 = version
constexpr unsigned IDS_ABOUT_COMMENTS = 812;
constexpr unsigned IDS_ABOUT_OR_VISIT = 813;
constexpr unsigned IDS_ABOUT_OK = 814;
constexpr unsigned IDS_ABOUT_MAIL_TEXT = 815; // visible text of the mail link
constexpr unsigned IDS_ABOUT_WEB_TEXT = 816;  // visible text of the web link
// The failed-open box of a link (English in both languages): the head line,
// then one reason per code of the opener, then the reason of any other code.
constexpr unsigned IDS_LINK_OPEN_FAILED = 820;
constexpr unsigned IDS_LINK_ERR_0 = 821;
constexpr unsigned IDS_LINK_ERR_FILE_NOT_FOUND = 822;   // 2
constexpr unsigned IDS_LINK_ERR_PATH_NOT_FOUND = 823;   // 3
constexpr unsigned IDS_LINK_ERR_ACCESS_DENIED = 824;    // 5
constexpr unsigned IDS_LINK_ERR_OUT_OF_MEMORY = 825;    // 8
constexpr unsigned IDS_LINK_ERR_BAD_FORMAT = 826;       // 11
constexpr unsigned IDS_LINK_ERR_SHARE = 827;            // 26
constexpr unsigned IDS_LINK_ERR_ASSOC_INCOMPLETE = 828; // 27
constexpr unsigned IDS_LINK_ERR_DDE_TIMEOUT = 829;      // 28
constexpr unsigned IDS_LINK_ERR_DDE_FAIL = 830;         // 29
constexpr unsigned IDS_LINK_ERR_DDE_BUSY = 831;         // 30
constexpr unsigned IDS_LINK_ERR_NO_ASSOC = 832;         // 31
constexpr unsigned IDS_LINK_ERR_DLL_NOT_FOUND = 833;    // 32
constexpr unsigned IDS_LINK_ERR_UNKNOWN = 834;          // %1 = code
