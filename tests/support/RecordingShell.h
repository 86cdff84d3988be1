#pragma once

#include "base/PendingRequest.h"
#include "engine/AccountReporter.h"
#include "engine/CycleHost.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The check engine's reporter and cycle host in one, recording every request
// and report as a line of text
// ("state checking", "newmail on", "start auto-check 300000",
// "stop wake-check", "error TOP failed!",
// "window Home new=2 entries=2 modal=1", "notify Home new=2 entries=2",
// "sound /x.wav", "handoff http://…",
// "checked Home ok" / "checked Home failed: …") with the thread that made it,
// and each account's last outcome whole (Outcome).
//
// Blocking requests (error box, window, sound, hand-off) complete at once
// unless the test holds them: held requests wait on a CPendingRequest, as a
// real shell's do, until ReleaseHeld() or a stop. Called from the check and
// account threads; the test thread reads it. One mutex guards the record.
class CRecordingShell : public CAccountReporter, public CCycleHost
{
public:
    struct CEvent
    {
        std::string strText;
        std::thread::id thread;
    };

    struct CWindowEntry
    {
        int nNumber;
        bool bNew;
        std::string strSender;
        std::string strSubject;
    };

    void OnStateChanged(CheckerState state) override;
    void OnNewMailWaiting(bool waiting) override;
    void StartTimer(ECycleTimer timer, std::chrono::milliseconds period) override;
    void StopTimer(ECycleTimer timer) override;
    void ShowErrorBox(const std::string& alias, const CCheckFailure& failure) override;
    std::vector<int> ShowNewMailWindow(const std::shared_ptr<const CNewMailList>& list,
                                       const CNewMailWindowSettings& windowSettings) override;
    void PlaySound(const std::string& wavFile) override;
    void NotifyNewMail(const std::string& alias, int newCount, const CNewMailList& list,
                       bool offerMailer) override;
    void HandOffUrl(const std::string& url) override;
    void OnAccountChecked(const std::string& alias, const CAccountOutcome& outcome) override;

    // What the test wants the shell to do.
    void HoldRequests(bool hold); // blocking requests wait until released or stopped
    void ReleaseHeld();
    void DeleteOnWindow(std::vector<int> numbers); // the "ticked" messages a window hands back
    void GatherWindows(int count); // each window waits until `count` are open at once

    std::vector<std::string> Events() const;
    std::vector<CEvent> EventsWithThreads() const;
    // The new messages of the outcomes recorded, summed.
    std::uint32_t NewMailCount() const;
    // The last outcome OnAccountChecked brought for `alias`, if any.
    std::optional<CAccountOutcome> Outcome(const std::string& alias) const;
    // Entries of the last window shown for `alias`.
    std::vector<CWindowEntry> WindowEntries(const std::string& alias) const;
    // Entries of the last desktop notification asked for `alias`.
    std::vector<CWindowEntry> NoticeEntries(const std::string& alias) const;
    void Clear();

    // Waits until an event starting with `prefix` has been recorded; false
    // after `limit`, which only a broken engine reaches.
    bool WaitFor(const std::string& prefix,
                 std::chrono::seconds limit = std::chrono::seconds(30)) const;
    bool Has(const std::string& prefix) const;
    int Count(const std::string& prefix) const;

private:
    void Record(std::string text);
    // Records `text`; blocks the calling account thread when requests are held.
    void RecordAndMaybeHold(std::string text);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<CEvent> m_events;
    std::uint32_t m_newMailCount = 0;
    std::map<std::string, CAccountOutcome> m_outcomes;
    std::vector<std::pair<std::string, std::vector<CWindowEntry>>> m_windows;
    std::vector<std::pair<std::string, std::vector<CWindowEntry>>> m_notices;
    bool m_hold = false;
    std::vector<std::shared_ptr<CPendingRequest>> m_held;
    std::vector<int> m_delete;
    int m_gather = 0;
    std::vector<std::shared_ptr<CPendingRequest>> m_gathering;
    int m_openWindows = 0;
};
