// postlark-check: Postlark's checker for the console, on the same engine and
// store as the tray program. See Usage() for what it does.
#include "base/AsciiText.h"
#include "console/ConsoleShell.h"
#include "console/ConsoleText.h"
#include "console/ExitStatus.h"
#include "console/PasswordPrompt.h"
#include "console/SignalStop.h"
#include "engine/CheckCycle.h"
#include "engine/CheckSettings.h"
#include "engine/IdleCheckQueue.h"
#include "engine/IdleWatchers.h"
#include "mail/transport/StopSignal.h"
#include "settings/AccountValidation.h"
#include "settings/SettingsTexts.h"
#include "settings/SignInTokens.h"
#include "settings/StorePaths.h"
#include "signin/BrowserSignIn.h"
#include "signin/OAuthProvider.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

// Writes the whole help to `out`. That is stdout for --help and -h, and stderr after an unexpected
// argument, where it follows the error line and goes with exit status 2.
void Usage(std::FILE* out)
{
    // The exit statuses given at the end of this text are the values of the kExit constants that
    // the commands below return.
    std::fputs("Usage: postlark-check [--account ALIAS] [--count]\n"
               "       postlark-check --watch\n"
               "       postlark-check --add-account ALIAS SERVER PORT USER [--security MODE]\n"
               "                      [--protocol PROTOCOL] [--auth oauth2 --token-command CMD]\n"
               "                      [--auth oauth2 --client-id ID [--provider NAME]\n"
               "                       [--authorization-endpoint URL --token-endpoint URL]\n"
               "                       [--scopes SCOPES]]\n"
               "       postlark-check --sign-in ALIAS\n"
               "       postlark-check --remove-account ALIAS\n"
               "       postlark-check --list-accounts\n"
               "       postlark-check -h | --help | --version\n"
               "\n"
               "Checks the POP3 and IMAP accounts set up in Postlark once and prints what\n"
               "is new.\n"
               "\n"
               "Without options every account is checked, all at the same time. For each\n"
               "account with new mail it prints a line \"ALIAS: N new\", then one line per\n"
               "message: a tab, the message number, \"new\" or \"old\" (old messages are\n"
               "listed when Postlark is set to list all messages), the sender and the\n"
               "subject, separated by tabs. A download command found in a new message's\n"
               "subject is printed as \"download: URL\" instead of being downloaded.\n"
               "Errors are printed on stderr as \"ALIAS: error (kind)\", the kind one of\n"
               "login refused, connection failed, timed out, TLS failed, protocol error,\n"
               "unusable setting and sign-in needed. Messages count as new exactly as in the tray\n"
               "program: a message is new at one check only, whichever of the two made\n"
               "that check.\n"
               "\n"
               "  --account ALIAS   check only the account named ALIAS\n"
               "  --count           print only the number of new messages, summed over\n"
               "                    the accounts checked (download lines go to stderr)\n"
               "  --add-account ALIAS SERVER PORT USER\n"
               "                    add an account; the password is read from standard\n"
               "                    input (one line), never from the command line;\n"
               "                    MODE is none (plain POP3), ssl (TLS from the first\n"
               "                    byte, usually port 995) or starttls (STLS after the\n"
               "                    greeting, STARTTLS for IMAP); without it, port 995\n"
               "                    (993 for IMAP) means ssl, others none; PROTOCOL is\n"
               "                    pop3 (the default) or imap (the mailbox INBOX)\n"
               "  --auth oauth2 --token-command CMD\n"
               "                    with --add-account: sign in with an OAuth 2.0 access\n"
               "                    token (SASL OAUTHBEARER, or XOAUTH2), never a password\n"
               "                    (none is read); the token is the first line CMD prints\n"
               "                    on standard output, CMD run before each login without\n"
               "                    a shell (double quotes group words) and again once\n"
               "                    when the server refuses its token; ssl or starttls only\n"
               "  --auth oauth2 --client-id ID\n"
               "                    with --add-account: sign in with an OAuth 2.0 access\n"
               "                    token got by a sign-in in the browser (--sign-in),\n"
               "                    then refreshed by Postlark; ID is the application's\n"
               "                    client id registered at the provider; --provider NAME\n"
               "                    is microsoft or google, or else the provider is\n"
               "                    described by --authorization-endpoint URL,\n"
               "                    --token-endpoint URL (both https) and --scopes SCOPES\n"
               "                    (separated by blanks; for a named provider they\n"
               "                    replace its own); ssl or starttls only\n"
               "  --sign-in ALIAS   sign the account ALIAS in in the browser: prints the\n"
               "                    address to open, waits (up to five minutes, or until\n"
               "                    SIGINT or SIGTERM) for the browser to come back to\n"
               "                    this computer and stores the tokens, protected like\n"
               "                    passwords\n"
               "  --remove-account ALIAS\n"
               "                    remove an account\n"
               "  --watch           check every account, then keep watching until\n"
               "                    interrupted (SIGINT or SIGTERM, which also stop a\n"
               "                    running check at once): IMAP accounts whose server\n"
               "                    offers IDLE are checked as soon as mail arrives\n"
               "                    (\"ALIAS: idling\" on stderr tells when an account\n"
               "                    begins to idle), the others at Postlark's check\n"
               "                    interval\n"
               "  --list-accounts   print alias, server, port, user and security of each\n"
               "                    account (never the password), and \"imap\" after an\n"
               "                    IMAP account (\"pop3\" or \"imap\", then \"oauth2\", for\n"
               "                    an account that signs in with a token); \"damaged\" (as "
               "security, or after the\n"
               "                    security) means the stored setting cannot be used: the\n"
               "                    account is not checked until it is chosen again (in\n"
               "                    Postlark's preferences, or by removing and adding the\n"
               "                    account)\n"
               "\n"
               "Exit status: 0 when every account was checked (or the change was made),\n"
               "75 when every account that failed could not reach its server (connection\n"
               "failed or timed out: the network, not the account, is at fault), 1 when\n"
               "an account failed otherwise (or the change was refused), 2 on a usage\n"
               "error, 77 when an account's server refused its access token and a new one\n"
               "too (sign-in needed: the user must sign in again) and no account failed\n"
               "otherwise than by its network. --sign-in ends with 0 when the tokens are\n"
               "stored, 75 when the provider could not be reached, 1 otherwise.\n",
               out);
}

// Looks up the text for `message` through SettingsText and prints it on stderr after "Error: ".
// Account faults found by validation are worded this way.
void PrintError(ESettingsText message)
{
    std::fprintf(stderr, "Error: %s\n", SettingsText(message).c_str());
}

// Accepts only one to five ASCII digits, so no sign, blank or letter gets through to strtol and it
// cannot overflow. "995" gives 995, "00995" also gives 995, "+995" and "99999x" are refused, and
// "99999" parses but is refused by IsUsablePort.
bool ParsePort(const std::string& text, std::int64_t& port)
{
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (!CAccount::IsUsablePort(value))
        return false;
    port = value;
    return true;
}

// Gives the name that --list-accounts prints and that ParseSecurity compares against. Any stored
// value other than the three known modes prints as "damaged".
const char* SecurityName(std::int32_t security)
{
    switch (security) {
    case CAccount::SecurityNone: return "none";
    case CAccount::SecuritySslTls: return "ssl";
    case CAccount::SecurityStartTls: return "starttls";
    default: return "damaged"; // the account is not checked until it is set again
    }
}

// Takes each known mode's name from SecurityName and compares case-insensitively, so "SSL" and
// "StartTLS" match. "damaged" can never be parsed, because only the three known values are looked
// at.
bool ParseSecurity(const std::string& text, std::int32_t& security)
{
    for (std::int32_t value :
         {CAccount::SecurityNone, CAccount::SecuritySslTls, CAccount::SecurityStartTls}) {
        if (EqualsNoCase(text, SecurityName(value))) {
            security = value;
            return true;
        }
    }
    // Two spellings more for TLS from the first byte: "ssl/tls" and "tls" both give the same mode
    // as "ssl".
    if (EqualsNoCase(text, "ssl/tls") || EqualsNoCase(text, "tls")) {
        security = CAccount::SecuritySslTls;
        return true;
    }
    return false;
}

// The protocol's name for --list-accounts and for ParseProtocol; an unknown stored value prints as
// "damaged".
const char* ProtocolName(std::int32_t protocol)
{
    switch (protocol) {
    case CAccount::ProtocolPop3: return "pop3";
    case CAccount::ProtocolImap: return "imap";
    default: return "damaged"; // the account is not checked until it is set again
    }
}

// Case-insensitive, so "IMAP" matches. As in ParseSecurity, "damaged" is never accepted.
bool ParseProtocol(const std::string& text, std::int32_t& protocol)
{
    for (std::int32_t value : {CAccount::ProtocolPop3, CAccount::ProtocolImap}) {
        if (EqualsNoCase(text, ProtocolName(value))) {
            protocol = value;
            return true;
        }
    }
    return false;
}

// The sign-in of an account added from the command line: its password, or an
// access token from the command `tokenCommand`.
struct SAddSignIn
{
    // Each pointer aims into main's argument vector and is null while its option is not given.
    // main relies on that null to refuse an option given twice.
    const std::string* auth = nullptr;
    const std::string* tokenCommand = nullptr;
    // A sign-in in the browser.
    const std::string* clientId = nullptr;
    const std::string* provider = nullptr;
    const std::string* authorizationEndpoint = nullptr;
    const std::string* tokenEndpoint = nullptr;
    const std::string* scopes = nullptr;

    // True as soon as any one of the five browser options is given. So `--auth oauth2 --scopes X`
    // alone is routed to MakeBrowserSignIn, which then asks for --client-id.
    bool NamesBrowser() const
    {
        return clientId != nullptr || provider != nullptr || authorizationEndpoint != nullptr ||
               tokenEndpoint != nullptr || scopes != nullptr;
    }
};

// The sign-in in the browser of an account added with --client-id; false
// (with the reason on stderr) when the options do not describe one.
bool MakeBrowserSignIn(const SAddSignIn& options, SSignIn& signIn, int& status)
{
    // Trims each option's value, and gives an empty string for an option that was not given.
    const auto take = [](const std::string* option) {
        return option != nullptr ? TrimWhiteSpace(*option) : std::string();
    };
    signIn.method = ESignInMethod::Browser;
    signIn.clientId = take(options.clientId);
    signIn.provider = take(options.provider);
    signIn.authorizationEndpoint = take(options.authorizationEndpoint);
    signIn.tokenEndpoint = take(options.tokenEndpoint);
    signIn.scopes = take(options.scopes);
    // Usage is the status for every refusal here except a fault in resolving the endpoints, which
    // gives kExitFailed.
    status = kExitUsage;
    if (options.clientId == nullptr) {
        std::fputs("postlark-check: a sign-in in the browser needs --client-id\n", stderr);
        return false;
    }
    // Checks the trimmed provider, so `--provider "  "` counts as no provider. The endpoints, by
    // contrast, are refused by presence alone, even when blank.
    if (!signIn.provider.empty() &&
        (options.authorizationEndpoint != nullptr || options.tokenEndpoint != nullptr)) {
        std::fputs("postlark-check: --provider and the endpoints do not go together\n", stderr);
        return false;
    }
    // The built-in providers' names are stored in lower case.
    for (char& c : signIn.provider)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Only the fault is used here; the resolved endpoints are thrown away. This checks that a
    // sign-in can be made from the setting before anything is stored.
    SOAuthEndpoints endpoints;
    const EOAuthSettingFault fault = ResolveOAuthEndpoints(signIn, endpoints);
    if (fault != EOAuthSettingFault::None) {
        std::fprintf(stderr, "Error: %s\n", OAuthSettingFaultText(fault).c_str());
        status = kExitFailed;
        return false;
    }
    return true;
}

int AddAccount(const std::vector<std::string>& args, const std::string* securityText,
               const std::string* protocolText, const SAddSignIn& signInText)
{
    // Without --auth, or with `--auth password`, the sign-in keeps its default method and a
    // password is read further down.
    SSignIn signIn;
    if (signInText.auth != nullptr) {
        if (EqualsNoCase(*signInText.auth, "oauth2")) {
            // This is provisional: MakeBrowserSignIn turns it into Browser when any browser option
            // is given, and it stays Command for --token-command.
            signIn.method = ESignInMethod::Command;
        } else if (!EqualsNoCase(*signInText.auth, "password")) {
            std::fprintf(stderr, "postlark-check: unknown sign-in %s (password or oauth2)\n",
                         PlainConsoleText(*signInText.auth).c_str());
            return kExitUsage;
        }
    }
    // Refused whatever --auth says, so this conflict is reported before the question of which
    // --auth was given.
    if (signInText.tokenCommand != nullptr && signInText.NamesBrowser()) {
        std::fputs("postlark-check: --token-command and --client-id do not go together\n", stderr);
        return kExitUsage;
    }
    if (signIn.method == ESignInMethod::Command) {
        int status = kExitUsage;
        // `status` starts as usage and is replaced by MakeBrowserSignIn; it is only read when that
        // call refuses.
        if (signInText.NamesBrowser() && !MakeBrowserSignIn(signInText, signIn, status))
            return status;
        if (!signInText.NamesBrowser() && signInText.tokenCommand == nullptr) {
            std::fputs("postlark-check: --auth oauth2 goes with --token-command or --client-id\n",
                       stderr);
            return kExitUsage;
        }
    } else if (signInText.tokenCommand != nullptr || signInText.NamesBrowser()) {
        std::fputs("postlark-check: --token-command and --client-id go with --auth oauth2\n",
                   stderr);
        return kExitUsage;
    }
    // The command is stored untrimmed, but it must hold something other than white space.
    if (signInText.tokenCommand != nullptr) {
        signIn.tokenCommand = *signInText.tokenCommand;
        if (TrimWhiteSpace(signIn.tokenCommand).empty()) {
            std::fputs("postlark-check: the token command is empty\n", stderr);
            return kExitUsage;
        }
    }
    // The four fields come in the order ALIAS SERVER PORT USER, so the port is args[2]. Alias,
    // server and user are passed as given, to be judged by ValidateAccountFields.
    CAccountFields fields;
    fields.alias = args[0];
    fields.server = args[1];
    fields.user = args[3];
    // Trimmed first, so " 995 " is accepted. A bad port is reported with the settings' own text
    // and exit status 1, not 2.
    if (!ParsePort(TrimWhiteSpace(args[2]), fields.port)) {
        PrintError(ESettingsText::AccountNoPort);
        return kExitFailed;
    }
    std::int32_t protocol = CAccount::ProtocolPop3;
    if (protocolText != nullptr && !ParseProtocol(*protocolText, protocol)) {
        std::fprintf(stderr, "postlark-check: unknown protocol %s (pop3 or imap)\n",
                     PlainConsoleText(*protocolText).c_str());
        return kExitUsage;
    }
    fields.protocol = protocol;
    // Filled before validation, so ValidateAccountFields sees whether this account will need a
    // password.
    fields.usesToken = signIn.UsesToken();
    // The ports of TLS from the first byte: 995 for POP3, 993 for IMAP.
    std::int32_t security =
        fields.port == CAccount::WellKnownPort(protocol, CAccount::SecuritySslTls)
            ? CAccount::SecuritySslTls
            : CAccount::SecurityNone;
    // An explicit --security replaces the default chosen from the port. With the default, IMAP on
    // 993 gets ssl, while POP3 on 993 gets none, because 993 is not POP3's TLS port.
    if (securityText != nullptr && !ParseSecurity(*securityText, security)) {
        std::fprintf(stderr, "postlark-check: unknown security mode %s (none, ssl or starttls)\n",
                     PlainConsoleText(*securityText).c_str());
        return kExitUsage;
    }
    // An access token goes only over TLS, as the check insists.
    if (signIn.UsesToken() && security == CAccount::SecurityNone) {
        // Refused before any password prompt or store access, with usage status.
        std::fputs("postlark-check: an account that signs in with a token needs --security "
                   "ssl or starttls\n",
                   stderr);
        return kExitUsage;
    }
    // The password is read only after every option has been checked, so a rejected command line
    // never prompts. An account that uses a token reads none.
    if (!signIn.UsesToken() && !ReadPassword(fields.password)) {
        std::fputs("postlark-check: no password on standard input\n", stderr);
        return kExitFailed;
    }
    // The store is read only now, after everything that can be checked without it.
    CAccounts accounts;
    if (!accounts.Load()) {
        std::fputs("postlark-check: the settings cannot be read\n", stderr);
        return kExitFailed;
    }
    CAccount account;
    // When the fields are refused, the message is printed and nothing is changed. Otherwise
    // `account` is filled from `fields`.
    if (const auto message = ValidateAccountFields(fields, accounts, -1, account)) {
        PrintError(*message);
        return kExitFailed;
    }
    // Security, protocol and sign-in are set on the account that validation produced, before it
    // joins the list.
    account.SetSecurity(security);
    account.SetProtocol(protocol);
    account.SetSignIn(signIn);
    accounts.Add(account);
    // Asked after the account is added but before Save, so when passwords cannot be protected the
    // store on disk is left untouched.
    if (!accounts.CanProtectPasswords()) {
        std::fprintf(stderr,
                     "postlark-check: the password cannot be protected: no key could be made in "
                     "%s; nothing was saved\n",
                     PlainConsoleText(CStorePaths::KeyFolder()).c_str());
        return kExitFailed;
    }
    if (!accounts.Save()) {
        std::fputs("postlark-check: the account could not be saved\n", stderr);
        return kExitFailed;
    }
    return kExitOk;
}

int RemoveAccount(const std::string& alias)
{
    CAccounts accounts;
    if (!accounts.Load()) {
        std::fputs("postlark-check: the settings cannot be read\n", stderr);
        return kExitFailed;
    }
    // Negative when no account has this alias; the store is then left as it was.
    const int index = accounts.FindAlias(alias);
    if (index < 0) {
        std::fprintf(stderr, "postlark-check: no account named %s\n",
                     PlainConsoleText(alias).c_str());
        return kExitFailed;
    }
    // The tokens are removed only after the shorter list has been saved. If the save fails, the
    // account and its tokens both stay.
    accounts.RemoveAt(index);
    if (!accounts.Save()) {
        std::fputs("postlark-check: the account list could not be saved\n", stderr);
        return kExitFailed;
    }
    // Its browser sign-in's tokens go with it (the tray prunes them at exit
    // too, for accounts removed in its preferences).
    CSignInTokens::Remove(alias);
    return kExitOk;
}

int ListAccounts()
{
    CAccounts accounts;
    if (!accounts.Load()) {
        std::fputs("postlark-check: the settings cannot be read\n", stderr);
        return kExitFailed;
    }
    // One tab-separated line per account, in stored order. A POP3 password account gives five
    // fields; an IMAP account that uses a token gives
    // "ALIAS\tSERVER\tPORT\tUSER\tssl\timap\toauth2".
    for (int i = 0; i < accounts.GetCount(); ++i) {
        const CAccount* account = accounts.GetAt(i);
        // A POP3 account's line is what it always was; others name their
        // protocol in a sixth field.
        std::printf("%s\t%s\t%d\t%s\t%s", PlainConsoleText(account->GetAlias()).c_str(),
                    PlainConsoleText(account->GetServer()).c_str(), account->GetPort(),
                    PlainConsoleText(account->GetUser()).c_str(),
                    SecurityName(account->GetSecurity()));
        // A POP3 account that uses a token still names its protocol, so "oauth2" is always the
        // seventh field.
        const bool token = account->GetSignIn().UsesToken();
        if (account->GetProtocol() != CAccount::ProtocolPop3 || token)
            std::printf("\t%s", ProtocolName(account->GetProtocol()));
        if (token)
            std::printf("\toauth2");
        std::printf("\n");
    }
    return kExitOk;
}

// Hands the sign-in's address to the user: printed on stdout, for any
// browser on this computer (the redirection comes back to 127.0.0.1 here).
class CPrintingOpener : public CBrowserOpener
{
public:
    // Printing counts as success, so this always returns true. The flush makes the address visible
    // before the sign-in starts waiting.
    bool Open(const std::string& address) override
    {
        std::printf("Open this address in a browser on this computer to sign in:\n\n%s\n\n"
                    "Waiting for the browser to come back...\n",
                    address.c_str());
        std::fflush(stdout);
        return true;
    }
};

// Signs the account `alias` in in the browser and stores its tokens. SIGINT
// and SIGTERM end the wait (CSignalStop): nothing is stored then.
int SignIn(const std::string& alias)
{
    // The stop and its signal routing are set up before anything else, so SIGINT or SIGTERM during
    // the wait raises the stop instead of killing the program. On failure, errno is reported.
    CStopSignal interrupted;
    const CSignalStop signals(interrupted);
    if (!signals.IsUsable() || !interrupted.IsUsable()) {
        std::fprintf(stderr, "postlark-check: %s\n", std::strerror(errno));
        return kExitFailed;
    }
    CAccounts accounts;
    if (!accounts.Load()) {
        std::fputs("postlark-check: the settings cannot be read\n", stderr);
        return kExitFailed;
    }
    const int index = accounts.FindAlias(alias);
    if (index < 0) {
        std::fprintf(stderr, "postlark-check: no account named %s\n",
                     PlainConsoleText(alias).c_str());
        return kExitFailed;
    }
    const CAccount* account = accounts.GetAt(index);
    // Only accounts set up with --client-id have a browser sign-in. Password and token-command
    // accounts are refused with status 1.
    if (account->GetSignIn().method != ESignInMethod::Browser) {
        std::fprintf(stderr,
                     "postlark-check: %s does not sign in in the browser (see --add-account "
                     "--client-id)\n",
                     PlainConsoleText(alias).c_str());
        return kExitFailed;
    }
    CPrintingOpener opener;
    std::string error;
    ESignInOutcome outcome;
    {
        // The scope lasts only for the sign-in call, so `interrupted` governs that call and
        // nothing after it.
        const CThreadStopScope scope(interrupted);
        outcome = SignInInBrowser(account->GetAlias(), account->GetSignIn(), opener, {}, error);
    }
    // Done gives 0, and Stopped gives 1 with its own message. Unavailable gives 75, as for an
    // unreachable mail server. The other outcomes fall through to print the sign-in's error text
    // and give 1.
    switch (outcome) {
    case ESignInOutcome::Done:
        std::printf("%s: signed in\n", PlainConsoleText(alias).c_str());
        return kExitOk;
    case ESignInOutcome::Stopped:
        std::fprintf(stderr, "postlark-check: %s: the sign-in was interrupted\n",
                     PlainConsoleText(alias).c_str());
        return kExitFailed;
    case ESignInOutcome::Unavailable:
        std::fprintf(stderr, "%s: %s\n", PlainConsoleText(alias).c_str(),
                     PlainConsoleText(error).c_str());
        return kExitUnreachable;
    case ESignInOutcome::Setting:
    case ESignInOutcome::Refused:
    case ESignInOutcome::Failed:
    case ESignInOutcome::TimedOut: break;
    }
    std::fprintf(stderr, "%s: %s\n", PlainConsoleText(alias).c_str(),
                 PlainConsoleText(error).c_str());
    return kExitFailed;
}

// Which accounts of the settings a check covers, by alias; all when empty.
using CAccountFilter = std::function<bool(const std::string& alias)>;

// One check, with `settings` read afresh from the store (on top of what an
// earlier check of the same run read, as the tray's checks do). `stop`, when
// given, is the check's own: raised, it ends the check as Stop does.
int Check(CCheckSettings& settings, const std::string* onlyAlias, bool countOnly,
          const CStopSignal* stop = nullptr, const CAccountFilter& filter = {},
          CIdleWatchers* watchers = nullptr)
{
    // Read on every call, so each --watch check sees accounts and options changed in the meantime.
    if (!settings.Load()) {
        std::fputs("postlark-check: the settings cannot be read\n", stderr);
        return kExitFailed;
    }
    const CAccounts& accounts = settings.accounts;
    // -1 stands for every account. An alias that is not found is a usage error (status 2), not a
    // failed check.
    int target = -1;
    if (onlyAlias != nullptr) {
        target = accounts.FindAlias(*onlyAlias);
        if (target < 0) {
            std::fprintf(stderr, "postlark-check: no account named %s\n",
                         PlainConsoleText(*onlyAlias).c_str());
            return kExitUsage;
        }
    }
    // Only a warning: the check still runs over no accounts, and the status comes from the shell
    // as usual.
    if (accounts.GetCount() == 0)
        std::fputs("postlark-check: no accounts are set up (see --add-account)\n", stderr);

    // The console always lists sender and subject (the "window" is the
    // printed report) and never plays a sound; which messages are listed
    // (only new or all) follows the settings.
    settings.notifyMode.m_popupWindow = !countOnly;
    // With --count nothing but the total is wanted, so subjects and the message list are turned
    // off.
    settings.notifyMode.m_showSubject = !countOnly;
    settings.notifyMode.m_playWav = false;

    // Indexes of the accounts to check. With accounts a, b, c and --account b, target is 1 and
    // this holds {1}. A filter, under --watch, can narrow any set further.
    std::vector<int> indexes;
    for (int i = 0; i < accounts.GetCount(); ++i) {
        if ((target == -1 || target == i) && (!filter || filter(accounts.GetAt(i)->GetAlias())))
            indexes.push_back(i);
    }
    // Under --count the shell's output goes to stderr, so stdout carries the single number alone.
    CConsoleShell shell(countOnly ? stderr : stdout);
    // The hooks stay empty outside --watch. Under it, they tell the watchers when each account's
    // check starts and ends.
    CCheckHooks hooks;
    if (watchers != nullptr) {
        hooks.onStart = [watchers](const CAccount& account) {
            watchers->NoteCheckStarted(account.GetAlias());
        };
        hooks.onEnd = [watchers](const CAccount& account, const CAccountOutcome& outcome) {
            watchers->NoteCheckEnded(account.GetAlias(), outcome);
        };
    }
    // A single check is never stopped: SIGINT and SIGTERM end the program
    // at once, as for any program. Under --watch they raise `stop`.
    const CStopSignal neverRaised;
    const std::vector<CAccountOutcome> outcomes =
        RunAccountChecks(settings, indexes, shell, stop != nullptr ? *stop : neverRaised, hooks);

    // The sum over the checked accounts. An account that failed contributes its newCount like any
    // other.
    if (countOnly) {
        std::uint32_t newCount = 0;
        for (const CAccountOutcome& outcome : outcomes)
            newCount += static_cast<std::uint32_t>(outcome.newCount);
        std::printf("%u\n", newCount);
    } else {
        // Every account's alias, in settings order, not only those checked, is handed to the
        // shell's report.
        std::vector<std::string> aliases;
        for (int i = 0; i < accounts.GetCount(); ++i)
            aliases.push_back(accounts.GetAt(i)->GetAlias());
        shell.Print(aliases, stdout);
    }
    // The accounts are dropped after each check; the rest of `settings` stays for the next check
    // of the run.
    settings.accounts.RemoveAll();
    // The status comes from the shell, which recorded each account's outcome during the check.
    return shell.ExitStatus();
}

// Checks every account, then watches until SIGINT or SIGTERM: accounts an
// idle watcher covers are checked when it sees new mail, the others at the
// interval; as in the tray program, checks that IDLE starts for one account
// keep their spacing. The signals raise `interrupted` (CSignalStop), the
// stop of every check of the run, so that one ends a check that is running
// (a server that hangs would otherwise keep it for up to ten time-outs) as
// well as the watch. The main thread sleeps in poll() on that stop and on
// the watchers' news; the watchers have threads of their own. Ends with
// kExitOk.
int Watch()
{
    // Before any thread starts, so that every thread inherits the blocked
    // signals and they come only to the stop.
    CStopSignal interrupted;
    const CSignalStop signals(interrupted);
    // A non-blocking counter that watcher threads bump to wake the poll below; it is closed on
    // every return path.
    const int hNews = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Whichever call failed, errno holds its reason, and the descriptor is closed if it was
    // opened.
    if (!signals.IsUsable() || !interrupted.IsUsable() || hNews < 0) {
        std::fprintf(stderr, "postlark-check: %s\n", std::strerror(errno));
        if (hNews >= 0)
            close(hNews);
        return kExitFailed;
    }

    // Accounts with news; one write to hNews however many EXISTS come.
    CIdleCheckQueue news;
    // Called from watcher threads. Add returns false for an alias already queued, so repeated news
    // for one account costs no extra wake-up.
    CIdleWatchers watchers([&](const std::string& alias) {
        if (!news.Add(alias))
            return;
        // An eventfd write adds this 8-byte value to the counter, which makes the descriptor
        // readable for poll.
        const std::uint64_t one = 1;
        (void)!write(hNews, &one, sizeof one);
    });

    CCheckSettings settings;
    // The first check covers every account. Its status is not used: Watch ends with kExitOk
    // whatever the checks found.
    Check(settings, nullptr, false, &interrupted);
    if (interrupted.IsRaised()) {
        close(hNews);
        return kExitOk;
    }
    // Loaded separately from the check's settings, to give the watchers their account list and
    // timing.
    CAccounts accounts;
    COptions options;
    if (!accounts.Load() || !options.Load()) {
        std::fputs("postlark-check: the settings cannot be read\n", stderr);
        close(hNews);
        return kExitFailed;
    }
    // At least one minute: a stored interval of 0 or less gives 1 minute, and 5 gives 300000 ms.
    const std::chrono::milliseconds interval =
        std::chrono::minutes(std::max(options.m_interval, 1));
    SIdleTiming timing = IdleTimingFor(options, interval);
    news.SetSpacing(timing.checkSpacing);
    timing.onIdling = [](const std::string& alias, bool idling) {
        std::fprintf(stderr, "postlark-check: %s: %s\n", PlainConsoleText(alias).c_str(),
                     idling ? "idling" : "no longer idling");
    };
    timing.onLoginRefused = [](const std::string& alias) {
        std::fprintf(stderr,
                     "postlark-check: %s: login refused; idling waits for a check that "
                     "succeeds\n",
                     PlainConsoleText(alias).c_str());
    };
    // The watchers start only after the first full check, and after the callbacks and spacing are
    // set.
    watchers.Start(accounts, timing);

    using Clock = std::chrono::steady_clock;
    // The interval check is due one interval after the first check.
    Clock::time_point next = Clock::now() + interval;
    // When news kept back by their spacing are due; none while max.
    Clock::time_point newsDue = Clock::time_point::max();
    for (;;) {
        std::fflush(stdout);
        // Rounded up, so poll never wakes just short of the deadline and spins; a deadline already
        // past becomes a timeout of 0. While no news is kept back, newsDue is max and `next`
        // decides.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(std::min(next, newsDue) - Clock::now());
        pollfd fds[2] = {{interrupted.GetDescriptor(), POLLIN, 0}, {hNews, POLLIN, 0}};
        // EINTR is tolerated and the loop goes on; any other poll failure ends the watch.
        if (poll(fds, 2, static_cast<int>(std::max<long long>(left.count(), 0))) < 0 &&
            errno != EINTR)
            break;
        if (interrupted.IsRaised())
            break;
        // Reading the eventfd empties its counter, so the next poll blocks until new news arrives.
        // The descriptor is non-blocking, so an empty counter cannot hang the read.
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!read(hNews, &count, sizeof count);
        }
        // Runs when news arrived or when news held back by the spacing has come due.
        if ((fds[1].revents & POLLIN) || Clock::now() >= newsDue) {
            const Clock::time_point now = Clock::now();
            std::chrono::milliseconds wait{0};
            // TakeDue returns the aliases that may be checked now and sets `wait` to the time
            // until the next held-back one. A zero wait means none are held back, so newsDue goes
            // back to max.
            const std::vector<std::string> due = news.TakeDue(now, wait);
            newsDue = wait.count() > 0 ? now + wait : Clock::time_point::max();
            const std::set<std::string> aliases(due.begin(), due.end());
            if (!aliases.empty())
                Check(
                    settings, nullptr, false, &interrupted,
                    [&](const std::string& alias) { return aliases.count(alias) != 0; }, &watchers);
        }
        // The interval check covers only accounts that no idle watcher covers. It is skipped once
        // a stop was raised, even if the news check just ran.
        if (!interrupted.IsRaised() && Clock::now() >= next) {
            Check(
                settings, nullptr, false, &interrupted,
                [&](const std::string& alias) { return !watchers.Covers(alias); }, &watchers);
            // Counted from the end of the check, so a long check is never followed at once by the
            // next one.
            next = Clock::now() + interval;
        }
    }
    // The watchers are stopped before hNews is closed, because their callback writes to it.
    watchers.Stop();
    close(hNews);
    return kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    // A server that closes on us must not end the program through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    // Every argument but the program name. An empty list means a plain check of every account.
    std::vector<std::string> args(argv + 1, argv + argc);
    CCheckSettings settings;
    if (args.empty())
        return Check(settings, nullptr, false);
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());

    if (command == "--help" || command == "-h") {
        Usage(stdout);
        return kExitOk;
    }
    if (command == "--version") {
        std::printf("postlark-check %s\n", POSTLARK_VERSION);
        return kExitOk;
    }
    // Needs the four fields plus whole name/value pairs. With seven words after --add-account, the
    // command falls through to the check's parser below, which reports --add-account as
    // unexpected.
    if (command == "--add-account" && rest.size() >= 4 && rest.size() % 2 == 0) {
        // After the four fields: --security MODE, --protocol PROTOCOL, --auth
        // MODE, --token-command CMD and the browser sign-in's options, in
        // any order, each at most once.
        const std::string* security = nullptr;
        const std::string* protocol = nullptr;
        SAddSignIn signIn;
        bool usable = true;
        // Options start after the four fields and go in pairs; the loop stops at the first refused
        // name.
        for (std::size_t i = 4; usable && i < rest.size(); i += 2) {
            const std::string& name = rest[i];
            const std::string** slot = name == "--security"        ? &security
                                       : name == "--protocol"      ? &protocol
                                       : name == "--auth"          ? &signIn.auth
                                       : name == "--token-command" ? &signIn.tokenCommand
                                       : name == "--client-id"     ? &signIn.clientId
                                       : name == "--provider"      ? &signIn.provider
                                       : name == "--authorization-endpoint"
                                           ? &signIn.authorizationEndpoint
                                       : name == "--token-endpoint" ? &signIn.tokenEndpoint
                                       : name == "--scopes"         ? &signIn.scopes
                                                                    : nullptr;
            // An unknown name, or a name already given, makes the options unusable. The command
            // then falls through and ends as a usage error below.
            usable = slot != nullptr && *slot == nullptr;
            if (usable)
                *slot = &rest[i + 1];
        }
        if (usable)
            return AddAccount(rest, security, protocol, signIn);
    }
    // The single-purpose commands take an exact number of arguments. A wrong count falls through
    // to the check's parser, which reports the command word as unexpected.
    if (command == "--sign-in" && rest.size() == 1)
        return SignIn(rest[0]);
    if (command == "--remove-account" && rest.size() == 1)
        return RemoveAccount(rest[0]);
    if (command == "--list-accounts" && rest.empty())
        return ListAccounts();
    if (command == "--watch" && rest.empty())
        return Watch();

    // Checking: --account ALIAS and --count, in any order, each at most once.
    const std::string* alias = nullptr;
    bool countOnly = false;
    // Parses from the first argument, so any command word not handled above, such as "--sign-in"
    // with two aliases, is reported here.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--count" && !countOnly) {
            countOnly = true;
        } else if (args[i] == "--account" && alias == nullptr && i + 1 < args.size()) {
            alias = &args[++i];
        } else {
            std::fprintf(stderr, "postlark-check: unexpected argument %s\n",
                         PlainConsoleText(args[i]).c_str());
            Usage(stderr);
            return kExitUsage;
        }
    }
    // A one-off check with no stop: SIGINT and SIGTERM end the program in the usual way.
    return Check(settings, alias, countOnly);
}
