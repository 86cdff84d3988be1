#include "engine/AccountCheck.h"

#include "engine/AccountReporter.h"
#include "engine/CheckPlan.h"
#include "engine/CheckSettings.h"
#include "engine/CheckStopScope.h"
#include "engine/DownloadAgent.h"
#include "engine/EngineTexts.h"
#include "engine/FailureReporter.h"
#include "engine/KeyringPassword.h"
#include "engine/MailboxFactory.h"
#include "engine/MailboxSession.h"
#include "engine/ModalCount.h"
#include "engine/NewMailList.h"
#include "engine/NewestMailEntries.h"
#include "engine/ServerDeadline.h"
#include "mail/decode/MailHeader.h"
#include "settings/Account.h"
#include "signin/SignInTexts.h"
#include "signin/TokenSource.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

// What a step of the check hands to the next one, or the outcome the check
// ends with there.
template <typename TNext>
class CStep
{
public:
    CStep(TNext next)
        : m_result(std::in_place_index<0>, std::move(next))
    {}
    CStep(CAccountOutcome outcome)
        : m_result(std::in_place_index<1>, std::move(outcome))
    {}

    bool Ends() const { return m_result.index() == 1; }
    TNext& Next() { return std::get<0>(m_result); }
    const CAccountOutcome& Outcome() const { return std::get<1>(m_result); }

private:
    std::variant<TNext, CAccountOutcome> m_result;
};

// What the listing found: the messages in the mailbox, how many of the last
// ones are new, and whether there was no earlier listing to tell them by
// (CMailboxSession::IsFirstListing).
struct SListing
{
    int total = 0;
    int newCount = 0;
    bool firstListing = true;
};

// Settings that cannot be used as stored end the check before anything is
// sent: a guessed security could put the password on the wire in the clear,
// and an unreadable password would go out empty. Only the user can set them
// right again. The outcome when one of them ends the check.
std::optional<CAccountOutcome> ValidateSettings(const CAccount& account, CFailureReporter& failures)
{
    const auto unusable = [&failures](EEngineText text) {
        failures.ReportSetting(EngineText(text));
        return failures.Outcome(0);
    };
    if (!CAccount::IsKnownSecurity(account.GetSecurity()))
        return unusable(EEngineText::SecurityDamaged);
    if (!CAccount::IsKnownProtocol(account.GetProtocol()))
        return unusable(EEngineText::ProtocolDamaged);
    const SSignIn& signIn = account.GetSignIn();
    if (signIn.method == ESignInMethod::Unknown)
        return unusable(EEngineText::SignInDamaged);
    if (!signIn.UsesToken()) {
        if (account.IsPasswordUnreadable())
            return unusable(EEngineText::PasswordUnreadable);
        return std::nullopt;
    }
    // A token is as good as a password: never in plain text.
    if (account.GetSecurity() == CAccount::SecurityNone)
        return unusable(EEngineText::TokenNeedsTls);
    if (MakeTokenSource(account) == nullptr) {
        failures.ReportSetting(SignInText(ESignInText::MethodNotOffered));
        return failures.Outcome(0);
    }
    return std::nullopt;
}

// Logs in and opens the mailbox; lists its messages and decides which are
// new (storing the listing for the next check, an empty one too).
CStep<SListing> OpenAndList(CMailboxSession& session, const std::string& alias,
                            CFailureReporter& failures, const CStopSignal& stop)
{
    if (const CMailboxResult opened = session.Open(); !opened.Ok()) {
        failures.Report(opened.Failure());
        return failures.Outcome(0);
    }
    if (const CMailboxResult listed = session.ListNew(alias); !listed.Ok()) {
        failures.Report(listed.Failure());
        return failures.Outcome(0);
    }
    SListing listing;
    listing.total = std::max(session.GetMessageCount(), 0);
    listing.newCount = session.GetNewCount();
    listing.firstListing = session.IsFirstListing();
    // Stopped, perhaps while a save waited for the store: as after a stopped
    // header fetch, nothing more goes to the server or the user.
    if (stop.IsRaised())
        return failures.Outcome(0, true);
    return listing;
}

// The new mail as the announcement shows it: the headers the plan wants,
// fetched, decoded and bounded, in ascending message order whatever order
// the server sends them in (entry i is row i of the window), at most a bound
// of bytes of them (the newest; the count still says how many are new). A
// fetch that fails is reported and the check goes on with what came; one
// that was stopped ends the check: no agent, no notification, no logout.
using CSharedList = std::shared_ptr<const CNewMailList>;
CStep<CSharedList> FetchNewMail(CMailboxSession& session, const std::string& alias,
                                const SListing& listing, const CCheckPlan& plan,
                                CFailureReporter& failures, const CStopSignal& stop)
{
    auto list = std::make_shared<CNewMailList>();
    if (listing.newCount <= 0 || listing.newCount > listing.total)
        return CSharedList(std::move(list));
    list->SetAccountName(alias);
    list->SetNewCount(listing.newCount);

    std::vector<int> wanted;
    for (int i = 1; plan.headers != EHeaderFetch::None && session.IsInStep() && i <= listing.total;
         ++i) {
        if (plan.headers == EHeaderFetch::All || session.IsNew(i))
            wanted.push_back(i);
    }
    CNewestMailEntries newest;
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
                failures.Report(CCheckFailure{ECheckFailure::Protocol, kHeaderParseError});
            }
            newest.Add(std::move(entry));
        });
    if (!fetched.Ok()) {
        if (stop.IsRaised())
            return failures.Outcome(0, true);
        failures.Report(fetched.Failure());
    }
    for (CNewMailEntry& entry : newest.TakeAscending())
        list->Add(std::move(entry));
    return CSharedList(std::move(list));
}

// Announces the new mail as the plan says: the download agent, the count
// for the cycle (onNewMail), the desktop notification, the sound and the
// new-mail window. Gives the messages the user ticked in the window to be
// deleted, by their number in this session.
std::vector<int> Announce(const CSharedList& shared, const SListing& listing,
                          const CCheckPlan& plan, const std::string& alias,
                          const CMailboxSession& session, const COptions& options,
                          CAccountReporter& reporter, const FOnNewMail& onNewMail,
                          CServerDeadline& deadline)
{
    const CNewMailList& list = *shared;
    if (plan.downloadAgent)
        RunDownloadAgent(
            list, alias, [&session](int number) { return session.GetMessageKey(number); }, options,
            reporter);
    if (listing.newCount <= 0)
        return {};
    if (onNewMail)
        onNewMail(listing.newCount);
    // Beside the window, not instead of it: a notification can be missed or
    // closed by the desktop, the window holds the session for Delete.
    if (plan.notification)
        reporter.NotifyNewMail(alias, listing.newCount, list, plan.offerMailer);
    if (!plan.soundFile.empty())
        reporter.PlaySound(plan.soundFile);
    if (!plan.window)
        return {};
    CModalCountGuard modal;
    CServerDeadline::CUserPause pause(deadline);
    return reporter.ShowNewMailWindow(shared, plan.windowSettings);
}

// Adds to the record what the listing left out (IMAP: fingerprints), with
// what the header fetch brought. A fetch of its own that fails is no failure
// of the check, which has what it needs (the next check asks again); one that
// was stopped ends the check as a stopped header fetch does.
std::optional<CAccountOutcome>
CompleteRecord(CMailboxSession& session, const CFailureReporter& failures, const CStopSignal& stop)
{
    if (session.CompleteRecord().Ok() || !stop.IsRaised())
        return std::nullopt;
    return failures.Outcome(0, true);
}

// Deletes the ticked messages (the session turns their numbers into what its
// protocol deletes by) and logs out: the outcome of a check that announced
// `announced` messages. Messages that could only be marked are the user's
// to know of: a box, as an error's, though the check did not fail.
CAccountOutcome DeleteAndLogOut(CMailboxSession& session, const std::vector<int>& doomed,
                                int announced, const std::string& alias, CAccountReporter& reporter,
                                CFailureReporter& failures, CServerDeadline& deadline,
                                const CStopSignal& stop)
{
    if (!doomed.empty()) {
        const std::string notice = session.Delete(doomed);
        if (!notice.empty() && !stop.IsRaised()) {
            CModalCountGuard modal;
            CServerDeadline::CUserPause pause(deadline);
            // Not a failure of the check: its outcome stays as it is.
            reporter.ShowErrorBox(alias, CCheckFailure{ECheckFailure::Protocol, notice});
        }
    }
    if (const CMailboxResult loggedOut = session.Logout(); !loggedOut.Ok())
        failures.Report(loggedOut.Failure());
    return failures.Outcome(announced);
}

// The steps of one account check in turn, each of which may end it.
CAccountOutcome RunCheckSteps(CAccount& account, const CCheckSettings& settings,
                              CAccountReporter& reporter, const CStopSignal& stop,
                              const FOnNewMail& onNewMail, CFailureReporter& failures)
{
    if (std::optional<CAccountOutcome> unusable = ValidateSettings(account, failures))
        return *unusable;
    if (!account.GetSignIn().UsesToken()) {
        if (std::optional<CAccountOutcome> missing = FetchKeyringPassword(account, failures))
            return *missing;
    }

    const std::string alias = account.GetAlias();
    const std::unique_ptr<CMailboxSession> session = MakeMailboxSession(account);
    const std::uint32_t timeoutMs = TimeoutMilliseconds(settings.options.m_timeout);
    if (timeoutMs != 0)
        session->SetTimeout(timeoutMs);
    CServerDeadline deadline(*session, timeoutMs);
    failures.SetDeadline(deadline);

    CStep<SListing> listed = OpenAndList(*session, alias, failures, stop);
    if (listed.Ends())
        return listed.Outcome();
    const SListing& listing = listed.Next();
    // With no new mail, nothing to do.
    const CCheckPlan plan =
        PlanCheck(settings.options, settings.notifyMode, listing.newCount, listing.firstListing);
    CStep<CSharedList> fetched = FetchNewMail(*session, alias, listing, plan, failures, stop);
    if (fetched.Ends())
        return fetched.Outcome();
    if (std::optional<CAccountOutcome> stopped = CompleteRecord(*session, failures, stop))
        return *stopped;
    const std::vector<int> doomed = Announce(fetched.Next(), listing, plan, alias, *session,
                                             settings.options, reporter, onNewMail, deadline);
    return DeleteAndLogOut(*session, doomed, std::max(listing.newCount, 0), alias, reporter,
                           failures, deadline, stop);
}

} // namespace

CAccountOutcome CheckAccount(const CAccount& original, const CCheckSettings& settings,
                             CAccountReporter& reporter, const CStopSignal& stop,
                             const FOnNewMail& onNewMail)
{
    const CCheckStopScope stopScope(stop);
    CAccount account = original; // this thread's own copy; takes a password from the keyring
    CFailureReporter failures(reporter, account.GetAlias(), settings.options.m_ignoreErrors, stop);
    const CAccountOutcome outcome =
        RunCheckSteps(account, settings, reporter, stop, onNewMail, failures);
    reporter.OnAccountChecked(account.GetAlias(), outcome);
    return outcome;
}
