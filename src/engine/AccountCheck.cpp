#include "engine/AccountCheck.h"

#include "base/ResourceIds.h"
#include "base/StringTable.h"
#include "engine/CheckerGlobals.h"
#include "engine/CheckerShell.h"
#include "engine/DownloadAgent.h"
#include "engine/NewMailList.h"
#include "mail/decode/MailHeader.h"
#include "mail/pop3/Pop3Session.h"
#include "mail/transport/StopFlag.h"
#include "settings/Account.h"
#include "settings/MailRecord.h"

#include <algorithm>
#include <cstdint>

namespace {

// The options hold the time-out in minutes; the session wants milliseconds.
// 0 (and a negative stored value) means no time-out.
std::uint32_t TimeoutMilliseconds(std::int32_t minutes)
{
    if (minutes <= 0)
        return 0;
    const std::uint64_t ms = static_cast<std::uint64_t>(minutes) * 60000u;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, UINT32_MAX));
}

// Reports the failures of one account check: a box unless the check was
// stopped or the user chose to ignore errors (see ReportSetting), and always
// the first error for the account's outcome.
class CErrorReporter
{
public:
    explicit CErrorReporter(CCheckerShell& shell)
        : m_shell(shell)
    {}

    void Report(const std::string& text) { Record(text, g_options.m_bIgnoreErrors); }

    // A setting that stops every check of the account until the user sets it
    // again: shown even with "Ignore errors" on, which is meant for the
    // passing failures of servers and networks; otherwise the account would
    // fall silent for good.
    void ReportSetting(const std::string& text) { Record(text, false); }

    bool Failed() const { return m_bFailed; }
    const std::string& FirstError() const { return m_strFirstError; }

private:
    void Record(const std::string& text, bool quiet)
    {
        if (m_strFirstError.empty() && !m_bFailed)
            m_strFirstError = text;
        m_bFailed = true;
        if (g_bStopCheck || quiet)
            return;
        CModalCountGuard modal;
        m_shell.ShowErrorBox(text);
    }

    CCheckerShell& m_shell;
    bool m_bFailed = false;
    std::string m_strFirstError;
};

// Reads the account's outcome to the shell however the check ends.
struct COutcome
{
    CCheckerShell& shell;
    const std::string& alias;
    const CErrorReporter& errors;
    bool bStopped = false;
    ~COutcome()
    {
        const bool ok = !errors.Failed() && !bStopped;
        shell.OnAccountChecked(alias, ok, errors.FirstError());
    }
};

} // namespace

void CheckAccount(const CAccount& original, CCheckerShell& shell)
{
    const CAccount account = original; // this thread's own copy
    const std::string alias = account.GetAlias();
    CErrorReporter errors(shell);
    COutcome outcome{shell, alias, errors};

    // Settings that cannot be used as stored end the check before anything
    // is sent: a guessed security could put the password on the wire in the
    // clear, and an unreadable password would go out empty. Only the user can
    // set them right again.
    if (!CAccount::IsKnownSecurity(account.GetSecurity())) {
        errors.ReportSetting(CStringTable::Get(IDS_CHECK_SECURITY_DAMAGED));
        return;
    }
    if (account.IsPasswordUnreadable()) {
        errors.ReportSetting(CStringTable::Get(IDS_CHECK_PASSWORD_UNREADABLE));
        return;
    }

    CPop3Session session(account.GetServer(), account.GetPort(), account.GetUser(),
                         account.GetPassword());
    session.SetSecurity(static_cast<CPop3Session::ESecurity>(account.GetSecurity()));
    if (g_options.m_nTimeOut != 0)
        session.SetTimeout(TimeoutMilliseconds(g_options.m_nTimeOut));

    if (!session.Login()) {
        outcome.bStopped = g_bStopCheck;
        errors.Report(session.GetErrorText());
        return;
    }
    CNewMailList list;
    if (!session.Stat()) {
        outcome.bStopped = g_bStopCheck;
        errors.Report(session.GetErrorText());
        return;
    }

    const int total = session.GetMessageCount();
    int newCount = 0;
    if (total > 0) {
        if (!session.List()) {
            outcome.bStopped = g_bStopCheck;
            errors.Report(session.GetErrorText());
            return;
        }
        // Saved before any header is fetched: whatever happens from here on,
        // these messages are not new at the next check.
        CMailRecord record(alias);
        record.Load();
        record.SetCurrentListing(session.GetMessageSizes());
        newCount = static_cast<int>(std::min<std::uint32_t>(record.CountNew(), INT32_MAX));
        record.Save();

        if (newCount > 0 && newCount <= total) {
            list.SetAccountName(alias);
            list.SetNewCount(newCount);
            const int first = total - newCount + 1;

            int fetchFrom = 0; // 0: fetch nothing
            if (g_notifyMode.m_bPopupWindow && g_notifyMode.m_bShowSubject)
                fetchFrom = g_notifyMode.m_bOnlyNew ? first : 1;
            else if (g_options.m_bDownloadAgent)
                fetchFrom = first;

            for (int i = fetchFrom; fetchFrom > 0 && i <= total; ++i) {
                if (!session.Top(i, 0)) {
                    if (g_bStopCheck) {
                        // Stopped by the user: no agent, no notification, no QUIT.
                        outcome.bStopped = true;
                        return;
                    }
                    errors.Report(session.GetErrorText());
                    break;
                }
                CNewMailEntry entry;
                entry.m_nMsgNumber = i;
                entry.m_bNew = i >= first;
                CMailHeader header;
                if (session.ParseHeaders(header)) {
                    header.DecodeFields();
                    std::string subject;
                    std::string sender;
                    header.GetField("subject", subject);
                    header.GetField("from", sender);
                    entry.SetSubject(subject);
                    entry.SetSender(sender);
                } else {
                    errors.Report(kHeaderParseError);
                }
                list.Add(entry);
            }
        }
    }

    if (g_options.m_bDownloadAgent)
        RunDownloadAgent(list, shell);

    if (newCount > 0) {
        g_newMailCount += static_cast<std::uint32_t>(newCount);
        if (g_notifyMode.m_bPlayWav && !g_notifyMode.GetWavFile().empty())
            shell.PlaySound(g_notifyMode.GetWavFile());
        if (g_notifyMode.m_bPopupWindow) {
            std::vector<int> doomed;
            {
                CModalCountGuard modal;
                doomed = shell.ShowNewMailWindow(list, g_options.m_bDownloadAgent);
            }
            // DELE only marks; the server removes the messages at QUIT.
            for (int number : doomed)
                session.Dele(number);
        }
    }

    if (!session.Quit()) {
        outcome.bStopped = g_bStopCheck;
        errors.Report(session.GetErrorText());
    }
}
