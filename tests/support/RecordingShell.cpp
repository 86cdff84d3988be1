/*
 * A test double for the check engine's shell. Each callback becomes a text event, stored with the
 * calling thread under m_mutex, and m_changed wakes WaitFor. Blocking requests go through
 * RecordAndMaybeHold, which parks the calling thread on a CPendingRequest while holding is on,
 * until ReleaseHeld completes it. ShowNewMailWindow adds a meeting point: after GatherWindows(n),
 * each window waits until n are open at once. The readers used by the test copy under the same
 * lock, so they get a consistent snapshot.
 */
#include "support/RecordingShell.h"

#include "engine/ModalCount.h"
#include "engine/NewMailList.h"

#include <algorithm>

void CRecordingShell::Record(std::string text)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({std::move(text), std::this_thread::get_id()});
    }
    // Notified after the lock is released, so a woken WaitFor can take the mutex at once.
    m_changed.notify_all();
}

namespace {

std::string StateName(CheckerState state)
{
    switch (state) {
    case Stopped: return "stopped";
    case Sleeping: return "sleeping";
    case Checking: return "checking";
    }
    // A value outside the enumerators is named by number, such as "state 7".
    return "state " + std::to_string(static_cast<int>(state));
}

std::string TimerName(ECycleTimer timer)
{
    switch (timer) {
    case ECycleTimer::AutoCheck: return "auto-check";
    case ECycleTimer::WakeCheck: return "wake-check";
    case ECycleTimer::IdleCheck: return "idle-check";
    }
    return "timer " + std::to_string(static_cast<int>(timer));
}

} // namespace

void CRecordingShell::OnStateChanged(CheckerState state)
{
    Record("state " + StateName(state));
}

void CRecordingShell::OnNewMailWaiting(bool waiting)
{
    Record(waiting ? "newmail on" : "newmail off");
}

void CRecordingShell::StartTimer(ECycleTimer timer, std::chrono::milliseconds period)
{
    // The period is in milliseconds: five minutes records "start auto-check 300000".
    Record("start " + TimerName(timer) + " " + std::to_string(period.count()));
}

void CRecordingShell::StopTimer(ECycleTimer timer)
{
    Record("stop " + TimerName(timer));
}

void CRecordingShell::RecordAndMaybeHold(std::string text)
{
    // The event and the held request are registered under one lock, so a
    // test that saw the event and then releases the held requests always
    // releases this one.
    std::shared_ptr<CPendingRequest> request;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({std::move(text), std::this_thread::get_id()});
        if (m_hold) {
            request = std::make_shared<CPendingRequest>();
            m_held.push_back(request);
        }
    }
    m_changed.notify_all();
    // The wait happens outside the lock, so the test thread can still read events and call
    // ReleaseHeld.
    if (request)
        request->Wait();
}

void CRecordingShell::ShowErrorBox(const std::string&, const CCheckFailure& failure)
{
    RecordAndMaybeHold("error " + failure.text + " modal=" + std::to_string(g_modalCount.load()));
}

std::vector<int>
CRecordingShell::ShowNewMailWindow(const std::shared_ptr<const CNewMailList>& shared,
                                   const CNewMailWindowSettings& windowSettings)
{
    const CNewMailList& list = *shared;
    std::vector<CWindowEntry> entries;
    for (int i = 0; i < list.GetCount(); ++i) {
        const CNewMailEntry* entry = list.GetAt(i);
        entries.push_back(
            {entry->m_nMsgNumber, entry->m_bNew, entry->GetSender(), entry->GetSubject()});
    }
    // Two windows are open at once only if each waits for the other; the
    // wait is a pending request, so a stop ends it like any other.
    std::shared_ptr<CPendingRequest> gather;
    std::vector<std::shared_ptr<CPendingRequest>> others;
    // Taken on arrival: the last window to arrive sees every open window counted.
    const int modal = g_modalCount.load();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_openWindows;
        m_windows.emplace_back(list.GetAccountName(), entries);
        // The window that brings the count up to m_gather wakes every waiting window and does not
        // wait itself. With m_gather at 0, every window passes at once. Example: after
        // GatherWindows(2), the first window waits with the count at 1; the second makes it 2,
        // takes the first's request and completes it.
        if (m_openWindows >= m_gather) {
            others.swap(m_gathering);
        } else {
            gather = std::make_shared<CPendingRequest>();
            m_gathering.push_back(gather);
        }
    }
    for (const auto& other : others)
        other->Complete();
    if (gather)
        gather->Wait();

    std::vector<int> doomed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied, not cleared, so every later window hands back the same numbers until
        // DeleteOnWindow changes them.
        doomed = m_delete;
    }
    RecordAndMaybeHold(
        "window " + list.GetAccountName() + " new=" + std::to_string(list.GetNewCount()) +
        " entries=" + std::to_string(list.GetCount()) + " modal=" + std::to_string(modal) +
        (windowSettings.autoClose ? " autoclose" : ""));

    std::unique_lock<std::mutex> lock(m_mutex);
    // Decremented only after the record and any hold, so a held window still counts as open.
    --m_openWindows;
    return doomed;
}

void CRecordingShell::PlaySound(const std::string& wavFile)
{
    RecordAndMaybeHold("sound " + wavFile);
}

void CRecordingShell::NotifyNewMail(const std::string& alias, int newCount,
                                    const CNewMailList& list, bool)
{
    std::vector<CWindowEntry> entries;
    for (int i = 0; i < list.GetCount(); ++i) {
        const CNewMailEntry* entry = list.GetAt(i);
        entries.push_back(
            {entry->m_nMsgNumber, entry->m_bNew, entry->GetSender(), entry->GetSubject()});
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notices.emplace_back(alias, entries);
    }
    // Never held: a notification does not wait for the user.
    Record("notify " + alias + " new=" + std::to_string(newCount) +
           " entries=" + std::to_string(entries.size()));
}

void CRecordingShell::HandOffUrl(const std::string& url)
{
    RecordAndMaybeHold("handoff " + url);
}

void CRecordingShell::OnAccountChecked(const std::string& alias, const CAccountOutcome& outcome)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Summed over every outcome, while m_outcomes keeps only the last one per alias.
        m_newMailCount += static_cast<std::uint32_t>(outcome.newCount);
        m_outcomes[alias] = outcome;
    }
    const std::string errorText = outcome.failure ? outcome.failure->text : std::string();
    // With no failure set, the text after "failed: " is empty.
    Record("checked " + alias + (outcome.Ok() ? " ok" : " failed: " + errorText));
}

std::uint32_t CRecordingShell::NewMailCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_newMailCount;
}

std::optional<CAccountOutcome> CRecordingShell::Outcome(const std::string& alias) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_outcomes.find(alias);
    if (found == m_outcomes.end())
        return std::nullopt;
    return found->second;
}

void CRecordingShell::HoldRequests(bool hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // This affects later requests only; requests already held keep waiting until ReleaseHeld.
    m_hold = hold;
}

void CRecordingShell::ReleaseHeld()
{
    std::vector<std::shared_ptr<CPendingRequest>> held;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapped under the lock and completed outside it, so a woken thread that records again
        // does not block on m_mutex held here.
        held.swap(m_held);
    }
    for (const auto& request : held)
        request->Complete();
}

void CRecordingShell::DeleteOnWindow(std::vector<int> numbers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delete = std::move(numbers);
}

void CRecordingShell::GatherWindows(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gather = count;
}

std::vector<std::string> CRecordingShell::Events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> texts;
    for (const CEvent& event : m_events)
        texts.push_back(event.strText);
    return texts;
}

std::vector<CRecordingShell::CEvent> CRecordingShell::EventsWithThreads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

std::vector<CRecordingShell::CWindowEntry>
CRecordingShell::WindowEntries(const std::string& alias) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Searched from the back, so the latest window for the alias wins; an empty list when there is
    // none.
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        if (it->first == alias)
            return it->second;
    }
    return {};
}

std::vector<CRecordingShell::CWindowEntry>
CRecordingShell::NoticeEntries(const std::string& alias) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_notices.rbegin(); it != m_notices.rend(); ++it) {
        if (it->first == alias)
            return it->second;
    }
    return {};
}

void CRecordingShell::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
    m_newMailCount = 0;
    m_outcomes.clear();
    m_windows.clear();
    m_notices.clear();
}

bool CRecordingShell::Has(const std::string& prefix) const
{
    return Count(prefix) > 0;
}

int CRecordingShell::Count(const std::string& prefix) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(
        std::count_if(m_events.begin(), m_events.end(), [&](const CEvent& event) {
            // A prefix test: "checked Home" matches "checked Home ok" and also "checked Homes ok".
            // An empty prefix matches every event.
            return event.strText.compare(0, prefix.size(), prefix) == 0;
        }));
}

bool CRecordingShell::WaitFor(const std::string& prefix, std::chrono::seconds limit) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is checked first, so an event recorded before the call ends the wait at once.
    return m_changed.wait_for(lock, limit, [&] {
        return std::any_of(m_events.begin(), m_events.end(), [&](const CEvent& event) {
            return event.strText.compare(0, prefix.size(), prefix) == 0;
        });
    });
}
