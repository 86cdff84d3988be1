#include "engine/AccountCheck.h"

#include "base/ResourceIds.h"
#include "base/StringTable.h"
#include "engine/AccountReporter.h"
#include "engine/CheckPlan.h"
#include "engine/CheckSettings.h"
#include "engine/CheckStopScope.h"
#include "engine/DownloadAgent.h"
#include "engine/MailboxFactory.h"
#include "engine/MailboxSession.h"
#include "engine/ModalCount.h"
#include "engine/NewMailList.h"
#include "mail/decode/MailHeader.h"
#include "settings/Account.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// With a time-out set, one account's whole conversation with its server may
// last this many time-outs: a server that sends a byte just inside each
// time-out would otherwise hold the check, and with it every later check,
// for ever. Ten leave an honest but slow server room for a login, a long
// listing and a header per new message at close to the time-out each.
constexpr std::uint64_t kDeadlineTimeouts = 10;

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

    CServerDeadline(CMailboxSession& session, std::uint32_t timeoutMs)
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

    CMailboxSession& m_session;
    bool m_bActive;
    Clock::time_point m_deadline;
};

// Reports the failures of one account check: a box unless the check was
// stopped or the user chose to ignore errors (see ReportSetting), and always
// the first error for the account's outcome.
class CErrorReporter
{
public:
    CErrorReporter(CAccountReporter& reporter, bool ignoreErrors, const CStopSignal& stop)
        : m_reporter(reporter)
        , m_ignoreErrors(ignoreErrors)
        , m_stop(stop)
    {}

    // Boxes shown from now on move this deadline on by their time.
    void SetDeadline(CServerDeadline& deadline) { m_deadline = &deadline; }

    void Report(const CCheckFailure& failure) { Record(failure, m_ignoreErrors); }

    // A setting that stops every check of the account until the user sets it
    // again: shown even with "Ignore errors" on, which is meant for the
    // passing failures of servers and networks; otherwise the account would
    // fall silent for good.
    void ReportSetting(const std::string& text)
    {
        Record(CCheckFailure{ECheckFailure::Setting, text}, false);
    }

    // The outcome of a check that announced `newCount` messages and ended
    // here: with the first failure, made a stopped one when the check ended
    // because it was stopped (`stopped`), or failed and was stopped by now.
    CAccountOutcome Outcome(int newCount, bool stopped) const
    {
        CAccountOutcome outcome;
        outcome.newCount = newCount;
        outcome.failure = m_first;
        if (stopped || (m_first && m_stop.IsRaised())) {
            outcome.failure =
                CCheckFailure{ECheckFailure::Stopped, m_first ? m_first->text : std::string()};
        }
        return outcome;
    }

private:
    void Record(const CCheckFailure& failure, bool quiet)
    {
        if (!m_first)
            m_first = failure;
        if (m_stop.IsRaised() || quiet)
            return;
        CModalCountGuard modal;
        std::optional<CServerDeadline::CUserPause> pause;
        if (m_deadline != nullptr)
            pause.emplace(*m_deadline);
        m_reporter.ShowErrorBox(failure.text);
    }

    CAccountReporter& m_reporter;
    const bool m_ignoreErrors; // "Ignore errors": no box for a failed server or network
    const CStopSignal& m_stop;
    CServerDeadline* m_deadline = nullptr;
    std::optional<CCheckFailure> m_first;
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

namespace {

// The steps of one account check, each of which may end it: how much new
// mail it announced goes into `announced`, whether it ended because it was
// stopped into `stopped`, its failures to `errors`.
void RunCheckSteps(const CAccount& account, const CCheckSettings& settings,
                   CAccountReporter& reporter, const CStopSignal& stop, const FOnNewMail& onNewMail,
                   CErrorReporter& errors, int& announced, bool& stopped)
{
    const std::string alias = account.GetAlias();

    // Settings that cannot be used as stored end the check before anything
    // is sent: a guessed security could put the password on the wire in the
    // clear, and an unreadable password would go out empty. Only the user can
    // set them right again.
    if (!CAccount::IsKnownSecurity(account.GetSecurity())) {
        errors.ReportSetting(CStringTable::Get(IDS_CHECK_SECURITY_DAMAGED));
        return;
    }
    if (!CAccount::IsKnownProtocol(account.GetProtocol())) {
        errors.ReportSetting(CStringTable::Get(IDS_CHECK_PROTOCOL_DAMAGED));
        return;
    }
    if (account.IsPasswordUnreadable()) {
        errors.ReportSetting(CStringTable::Get(IDS_CHECK_PASSWORD_UNREADABLE));
        return;
    }

    const std::unique_ptr<CMailboxSession> pSession = MakeMailboxSession(account);
    CMailboxSession& session = *pSession;
    const std::uint32_t timeoutMs = TimeoutMilliseconds(settings.options.m_nTimeOut);
    if (timeoutMs != 0)
        session.SetTimeout(timeoutMs);
    CServerDeadline deadline(session, timeoutMs);
    errors.SetDeadline(deadline);

    if (const CMailboxResult opened = session.Open(); !opened.Ok()) {
        errors.Report(opened.Failure());
        return;
    }
    CNewMailList list;

    int total = session.GetMessageCount();
    int newCount = 0;
    CCheckPlan plan; // with no new mail, nothing to do
    if (total > 0) {
        if (const CMailboxResult listed = session.ListNew(alias); !listed.Ok()) {
            errors.Report(listed.Failure());
            return;
        }
        total = session.GetMessageCount();
        newCount = session.GetNewCount();
        if (stop.IsRaised()) {
            // Stopped, perhaps while a save waited for the store: as after a
            // stopped header fetch, nothing more goes to the server or the user.
            stopped = true;
            return;
        }
        plan = PlanCheck(settings.options, settings.notifyMode, newCount);

        if (newCount > 0 && newCount <= total) {
            list.SetAccountName(alias);
            list.SetNewCount(newCount);

            std::vector<int> wanted;
            for (int i = 1; plan.headers != EHeaderFetch::None && session.IsInStep() && i <= total;
                 ++i) {
                if (plan.headers == EHeaderFetch::All || session.IsNew(i))
                    wanted.push_back(i);
            }

            // The entries in ascending message order, whatever order the
            // server sends the headers in: entry i is row i of the window.
            std::vector<CNewMailEntry> entries;
            const CMailboxResult fetched =
                session.FetchHeaders(wanted, [&](int number, CMailHeader* header) {
                    CNewMailEntry entry;
                    entry.m_nMsgNumber = number;
                    entry.m_bNew = session.IsNew(number);
                    if (header != nullptr) {
                        header->DecodeFields();
                        std::string subject;
                        std::string sender;
                        header->GetField("subject", subject);
                        header->GetField("from", sender);
                        entry.SetSubject(BoundedHeaderText(std::move(subject)));
                        entry.SetSender(BoundedHeaderText(std::move(sender)));
                    } else {
                        errors.Report(CCheckFailure{ECheckFailure::Protocol, kHeaderParseError});
                    }
                    entries.push_back(std::move(entry));
                });
            if (!fetched.Ok()) {
                if (stop.IsRaised()) {
                    // Stopped by the user: no agent, no notification, no logout.
                    stopped = true;
                    return;
                }
                errors.Report(fetched.Failure());
            }
            std::stable_sort(entries.begin(), entries.end(),
                             [](const CNewMailEntry& a, const CNewMailEntry& b) {
                                 return a.m_nMsgNumber < b.m_nMsgNumber;
                             });
            for (const CNewMailEntry& entry : entries)
                list.Add(entry);
        }
    }

    if (plan.downloadAgent)
        RunDownloadAgent(list, settings.options, reporter);

    if (newCount > 0) {
        announced = newCount;
        if (onNewMail)
            onNewMail(newCount);
        // Beside the window, not instead of it: a notification can be missed
        // or closed by the desktop, the window holds the session for Delete.
        if (plan.notification)
            reporter.NotifyNewMail(alias, newCount, list, plan.offerMailer);
        if (!plan.soundFile.empty())
            reporter.PlaySound(plan.soundFile);
        if (plan.window) {
            std::vector<int> doomed;
            {
                CModalCountGuard modal;
                CServerDeadline::CUserPause pause(deadline);
                doomed = reporter.ShowNewMailWindow(list, plan.windowSpec);
            }
            // The ticked messages, by their number in this session (the
            // session turns them into what its protocol deletes by).
            session.Delete(doomed);
        }
    }

    if (const CMailboxResult loggedOut = session.Logout(); !loggedOut.Ok())
        errors.Report(loggedOut.Failure());
}

} // namespace

CAccountOutcome CheckAccount(const CAccount& original, const CCheckSettings& settings,
                             CAccountReporter& reporter, const CStopSignal& stop,
                             const FOnNewMail& onNewMail)
{
    const CCheckStopScope stopScope(stop);
    const CAccount account = original; // this thread's own copy
    CErrorReporter errors(reporter, settings.options.m_bIgnoreErrors, stop);
    int announced = 0;
    bool stopped = false;
    RunCheckSteps(account, settings, reporter, stop, onNewMail, errors, announced, stopped);
    const CAccountOutcome outcome = errors.Outcome(announced, stopped);
    reporter.OnAccountChecked(account.GetAlias(), outcome);
    return outcome;
}
