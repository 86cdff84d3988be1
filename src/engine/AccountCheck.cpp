#include "engine/AccountCheck.h"

#include "base/ResourceIds.h"
#include "base/StringTable.h"
#include "engine/CheckerGlobals.h"
#include "engine/CheckerShell.h"
#include "engine/DownloadAgent.h"
#include "engine/NewMailList.h"
#include "mail/decode/MailHeader.h"
#include "mail/pop3/Pop3Pipeline.h"
#include "mail/pop3/Pop3Session.h"
#include "mail/transport/StopFlag.h"
#include "settings/Account.h"
#include "settings/MailIdRecord.h"
#include "settings/MailRecord.h"
#include "settings/StoreDatabase.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace {

// With a time-out set, one account's whole conversation with its server may
// last this many time-outs: a server that sends a byte just inside each
// time-out would otherwise hold the check, and with it every later check,
// for ever. Ten leave an honest but slow server room for a login, a long
// listing and a header per new message at close to the time-out each.
constexpr std::uint64_t kDeadlineTimeouts = 10;

// CAPA is asked only when more TOP or DELE commands than this are about to
// go: it costs a round trip of its own, and a check of a few messages gains
// little from sending them ahead. Short checks, the usual ones, keep the
// plain dialogue.
constexpr std::size_t kPipelineAbove = 8;

// Whether a run of commands goes out pipelined: asks CAPA once per session,
// the first time a run longer than kPipelineAbove comes. A server that
// answers -ERR or lists no PIPELINING gets them one by one.
class CPipeliningChoice
{
public:
    explicit CPipeliningChoice(CPop3Session& session)
        : m_session(session)
    {}

    // The window for `count` commands: 1 for lock-step.
    std::size_t WindowFor(std::size_t count)
    {
        if (count <= kPipelineAbove)
            return 1;
        if (!m_bAsked) {
            m_bAsked = true;
            m_session.Capa();
        }
        return m_session.CanPipeline() ? CPop3Pipeline::WINDOW_COMMANDS : 1;
    }

private:
    CPop3Session& m_session;
    bool m_bAsked = false;
};

// The options hold the time-out in minutes; the session wants milliseconds.
// 0 (and a negative stored value) means no time-out.
std::uint32_t TimeoutMilliseconds(std::int32_t minutes)
{
    if (minutes <= 0)
        return 0;
    const std::uint64_t ms = static_cast<std::uint64_t>(minutes) * 60000u;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, UINT32_MAX));
}

// The session's deadline (kDeadlineTimeouts time-outs from the
// start of the account check; none without a time-out). The time the user
// spends on an error box or the new-mail window is the user's, not the
// server's: it moves the deadline on, so that reading new mail at leisure
// never makes the DELE and QUIT that follow fail.
class CServerDeadline
{
public:
    using Clock = std::chrono::steady_clock;

    CServerDeadline(CPop3Session& session, std::uint32_t timeoutMs)
        : m_session(session)
        , m_bActive(timeoutMs != 0)
    {
        if (!m_bActive)
            return;
        m_deadline = Clock::now() + std::chrono::milliseconds(timeoutMs * kDeadlineTimeouts);
        m_session.SetDeadline(m_deadline);
    }

    // Marks the span of a box or window that the user has in front of them.
    class CUserPause
    {
    public:
        explicit CUserPause(CServerDeadline& deadline)
            : m_deadline(deadline)
            , m_start(Clock::now())
        {}
        ~CUserPause() { m_deadline.MoveOn(Clock::now() - m_start); }
        CUserPause(const CUserPause&) = delete;
        CUserPause& operator=(const CUserPause&) = delete;

    private:
        CServerDeadline& m_deadline;
        Clock::time_point m_start;
    };

private:
    void MoveOn(Clock::duration pause)
    {
        if (!m_bActive)
            return;
        m_deadline += pause;
        m_session.SetDeadline(m_deadline);
    }

    CPop3Session& m_session;
    bool m_bActive;
    Clock::time_point m_deadline;
};

// Reports the failures of one account check: a box unless the check was
// stopped or the user chose to ignore errors (see ReportSetting), and always
// the first error for the account's outcome.
class CErrorReporter
{
public:
    explicit CErrorReporter(CCheckerShell& shell)
        : m_shell(shell)
    {}

    // Boxes shown from now on move this deadline on by their time.
    void SetDeadline(CServerDeadline& deadline) { m_pDeadline = &deadline; }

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
        std::optional<CServerDeadline::CUserPause> pause;
        if (m_pDeadline != nullptr)
            pause.emplace(*m_pDeadline);
        m_shell.ShowErrorBox(text);
    }

    CCheckerShell& m_shell;
    CServerDeadline* m_pDeadline = nullptr;
    bool m_bFailed = false;
    std::string m_strFirstError;
};

// A failed command after which the connection is gone: the server closed it,
// it broke, it timed out or the user stopped the check.
bool IsConnectionLost(CPop3Session::EFailure failure)
{
    using EFailure = CPop3Session::EFailure;
    return failure == EFailure::Transport || failure == EFailure::PeerClosed ||
           failure == EFailure::Tls;
}

// Decides how many messages at the end of the listing are new, and saves what
// the next check compares with, before any header is fetched: whatever
// happens from here on, these messages are not new at the next check.
//
// The size record is written on every such check. The ids decide when the
// server gave one valid, distinct id per message and the previous check left
// ids to compare with; otherwise the sizes decide, as they do for a server
// without UIDL. Ids that could not be had are forgotten: the next check with
// ids would otherwise compare with ids older than the sizes it replaces, and
// announce again what the sizes announced in between.
int CountNewMessages(const std::string& alias, const CPop3Session& session, bool bHaveIds,
                     int total)
{
    CMailRecord sizes(alias);
    sizes.Load();
    sizes.SetCurrentListing(session.GetMessageSizes());
    std::uint32_t count = sizes.CountNew();

    CMailIdRecord ids(alias);
    if (bHaveIds &&
        CMailIdRecord::IsUsableListing(session.GetMessageIds(), static_cast<std::size_t>(total))) {
        ids.SetCurrentIds(session.GetMessageIds());
        if (ids.Load() && !ids.GetStoredIds().empty())
            count = ids.CountNew();
        ids.Save();
    } else {
        ids.Forget();
    }
    sizes.Save();
    return static_cast<int>(std::min<std::uint32_t>(count, INT32_MAX));
}

// Store waits of a check give up when the check is stopped: Stop and Exit
// wait for the check's threads, and must not wait for a store that another
// connection keeps locked.
bool IsCheckStopped()
{
    return g_bStopCheck.load();
}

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

std::string BoundedHeaderText(std::string text)
{
    if (text.size() <= kMaxHeaderTextBytes)
        return text;
    // At the last blank within the bound, so that no word (a URL of a
    // download command among them) is kept in part; a text without one is
    // cut before the UTF-8 sequence that the bound would split.
    std::size_t cut = text.rfind(' ', kMaxHeaderTextBytes);
    if (cut == std::string::npos || cut == 0) {
        cut = kMaxHeaderTextBytes;
        for (int back = 0;
             back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back)
            --cut;
    }
    text.resize(cut);
    return text;
}

void CheckAccount(const CAccount& original, CCheckerShell& shell)
{
    const CStoreWaitScope storeWaits(&IsCheckStopped);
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
    const std::uint32_t timeoutMs = TimeoutMilliseconds(g_options.m_nTimeOut);
    if (timeoutMs != 0)
        session.SetTimeout(timeoutMs);
    CServerDeadline deadline(session, timeoutMs);
    errors.SetDeadline(deadline);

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
    CPipeliningChoice pipelining(session);
    int newCount = 0;
    // False once a reply was left half-read: the next reply read on this
    // connection would be the rest of it, so no further command is sent.
    bool bInStep = true;
    if (total > 0) {
        if (!session.List()) {
            outcome.bStopped = g_bStopCheck;
            errors.Report(session.GetErrorText());
            return;
        }
        // UIDL is optional (RFC 1939, section 7): a server that refuses it,
        // or answers it with something that is no usable listing, is counted
        // by sizes, silently. Only a lost connection fails the check.
        const bool bHaveIds = session.Uidl();
        if (!bHaveIds) {
            if (IsConnectionLost(session.GetLastFailure())) {
                outcome.bStopped = g_bStopCheck;
                errors.Report(session.GetErrorText());
                return;
            }
            bInStep = session.GetLastFailure() != CPop3Session::EFailure::ReplyTooLong;
        }
        newCount = CountNewMessages(alias, session, bHaveIds, total);
        if (g_bStopCheck) {
            // Stopped, perhaps while a save waited for the store: as after a
            // stopped TOP, nothing more goes to the server or the user.
            outcome.bStopped = true;
            return;
        }

        if (newCount > 0 && newCount <= total) {
            list.SetAccountName(alias);
            list.SetNewCount(newCount);
            const int first = total - newCount + 1;

            int fetchFrom = 0; // 0: fetch nothing
            if (g_notifyMode.m_bPopupWindow && g_notifyMode.m_bShowSubject)
                fetchFrom = g_notifyMode.m_bOnlyNew ? first : 1;
            else if (g_options.m_bDownloadAgent)
                fetchFrom = first;
            if (!bInStep)
                fetchFrom = 0; // the count stands, but no header can be had

            CPop3Pipeline tops(
                session, fetchFrom > 0
                             ? pipelining.WindowFor(static_cast<std::size_t>(total - fetchFrom + 1))
                             : 1);
            int nextToAsk = fetchFrom;
            for (int i = fetchFrom; fetchFrom > 0 && i <= total; ++i) {
                while (nextToAsk <= total && tops.HasRoom())
                    tops.QueueTop(nextToAsk++, 0);
                if (!tops.ReadReply()) {
                    if (g_bStopCheck) {
                        // Stopped by the user: no agent, no notification, no QUIT.
                        outcome.bStopped = true;
                        return;
                    }
                    // The replies to TOPs sent ahead are read and dropped, so
                    // that QUIT reads its own.
                    const std::string error = session.GetErrorText();
                    tops.DiscardReplies();
                    if (g_bStopCheck) {
                        outcome.bStopped = true;
                        return;
                    }
                    errors.Report(error);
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
                    entry.SetSubject(BoundedHeaderText(std::move(subject)));
                    entry.SetSender(BoundedHeaderText(std::move(sender)));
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
        // Beside the window, not instead of it: a notification can be missed
        // or closed by the desktop, the window holds the session for Delete.
        if (g_notifyMode.m_bDesktopNotification)
            shell.NotifyNewMail(alias, newCount, list);
        if (g_notifyMode.m_bPlayWav && !g_notifyMode.GetWavFile().empty())
            shell.PlaySound(g_notifyMode.GetWavFile());
        if (g_notifyMode.m_bPopupWindow) {
            std::vector<int> doomed;
            {
                CModalCountGuard modal;
                CServerDeadline::CUserPause pause(deadline);
                doomed = shell.ShowNewMailWindow(list, g_options.m_bDownloadAgent);
            }
            // DELE only marks; the server removes the messages at QUIT. Their
            // results are not looked at: a message that could not be
            // deleted is still there at the next check.
            if (bInStep) {
                CPop3Pipeline deletes(session, pipelining.WindowFor(doomed.size()));
                std::size_t nextToAsk = 0;
                for (std::size_t k = 0; k < doomed.size(); ++k) {
                    while (nextToAsk < doomed.size() && deletes.HasRoom())
                        deletes.QueueDele(doomed[nextToAsk++]);
                    deletes.ReadReply();
                }
            }
        }
    }

    // Out of step, QUIT would read the rest of an earlier reply as its own:
    // the session's destructor closes the connection instead, and the server
    // deletes nothing.
    if (bInStep && !session.Quit()) {
        outcome.bStopped = g_bStopCheck;
        errors.Report(session.GetErrorText());
    }
}
