// New mail in an IMAP account that idles: the time from a delivery into the
// mailbox to the start of the check it causes, against the check interval
// that would otherwise have found it.
//
// One run starts Dovecot serving IMAP, sets up one IMAP account, starts the
// check cycle in Sleeping (its idle watcher logs in, EXAMINEs INBOX and
// idles), then delivers 20 messages one at a time into the maildir as a
// delivery agent does. For each it measures from the delivery to the moment
// the main thread's tick has started the account's check (the watcher saw
// EXISTS, asked the main thread for the check, and the check thread runs),
// lets that check end, and goes on. Reported: median_ms and worst_ms beside
// interval_ms (the shortest interval the preferences offer, one minute) and
// the ratio interval / median. The goal: worst_ms under 2000 (goal_met 1).
// It is not part of the test suite.
#include "engine/CheckCycle.h"
#include "engine/CheckerGlobals.h"
#include "engine/CheckerShell.h"
#include "servers/DovecotServer.h"
#include "settings/Accounts.h"
#include "settings/NotifyMode.h"
#include "settings/Options.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kDeliveries = 20;
constexpr int kIntervalMinutes = 1;

using Clock = std::chrono::steady_clock;

// Passes the idle watcher's request for a check to the bench's thread,
// which plays the main thread; everything else is dropped.
class CBenchShell : public CCheckerShell
{
public:
    void SetIcon(int) override {}
    void SetTooltipText(unsigned) override {}
    void StartTimer(int timerId, std::chrono::milliseconds) override
    {
        if (timerId != TIMER_IDLE_CHECK)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bIdleCheckAsked = true;
        m_changed.notify_all();
    }
    void StopTimer(int) override {}
    void ShowErrorBox(const std::string&) override {}
    std::vector<int> ShowNewMailWindow(const CNewMailList&, bool) override { return {}; }
    void PlaySound(const std::string&) override {}
    void HandOffUrl(const std::string&) override {}

    // Waits for the watcher's request; false after 30 s.
    bool WaitForIdleCheck()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool bAsked = m_changed.wait_for(lock, std::chrono::seconds(30),
                                               [this] { return m_bIdleCheckAsked; });
        m_bIdleCheckAsked = false;
        return bAsked;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bIdleCheckAsked = false;
};

void BM_DeliveryToCheckWhileIdling(benchmark::State& state)
{
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / "postlark-bench-idle";
    std::filesystem::remove_all(home);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    CDovecotServer dovecot;
    dovecot.EnableImap();
    std::string strError;
    if (!dovecot.Start("bob", "s3cret", strError)) {
        state.SkipWithError(("Dovecot: " + strError).c_str());
        return;
    }
    {
        CAccounts accounts;
        CAccount account;
        account.SetAlias("Box");
        account.SetServer("127.0.0.1");
        account.SetPort(static_cast<std::int32_t>(dovecot.ImapPort()));
        account.SetUser("bob");
        account.SetPassword("s3cret");
        account.SetProtocol(CAccount::ProtocolImap);
        accounts.Add(account);
        COptions options;
        options.m_bAutoCheck = true;
        options.m_nInterval = kIntervalMinutes;
        options.m_bDownloadAgent = false;
        CNotifyMode notify;
        notify.m_bPopupWindow = false;
        notify.m_bPlayWav = false;
        if (!accounts.Save() || !CNotifyMode(notify).Save()) {
            state.SkipWithError("the settings cannot be stored");
            return;
        }
        options.Save(); // false for the autostart entry it leaves alone
        g_options.Load();
    }

    for (auto _ : state) {
        std::mutex idleMutex;
        std::condition_variable idleChanged;
        bool bIdling = false;
        SIdleTiming timing;
        timing.longestDelay = std::chrono::minutes(kIntervalMinutes);
        timing.onIdling = [&](const std::string&, bool bNow) {
            std::lock_guard<std::mutex> lock(idleMutex);
            bIdling = bNow;
            idleChanged.notify_all();
        };
        CBenchShell shell;
        CCheckCycle cycle(shell);
        cycle.SetIdleTiming(timing);
        cycle.Start();
        {
            std::unique_lock<std::mutex> lock(idleMutex);
            if (!idleChanged.wait_for(lock, std::chrono::seconds(30), [&] { return bIdling; })) {
                state.SkipWithError("the account did not begin to idle");
                break;
            }
        }
        std::vector<double> arrMs;
        for (int i = 1; i <= kDeliveries; ++i) {
            const Clock::time_point delivered = Clock::now();
            if (!dovecot.Deliver("From: a@example.org\r\nSubject: " + std::to_string(i) +
                                     "\r\n\r\nbody\r\n",
                                 strError)) {
                state.SkipWithError(("delivery: " + strError).c_str());
                break;
            }
            if (!shell.WaitForIdleCheck()) {
                state.SkipWithError("a delivery was not noticed within 30 s");
                break;
            }
            cycle.OnTimer(TIMER_IDLE_CHECK); // the main thread's tick starts the check
            if (!cycle.IsCheckRunning()) {
                state.SkipWithError("the tick started no check");
                break;
            }
            arrMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - delivered).count());
            cycle.WaitForCheck();
        }
        cycle.OnExit();
        if (arrMs.size() != static_cast<std::size_t>(kDeliveries))
            break;
        std::sort(arrMs.begin(), arrMs.end());
        const double median = (arrMs[kDeliveries / 2 - 1] + arrMs[kDeliveries / 2]) / 2;
        const double worst = arrMs.back();
        const double interval = kIntervalMinutes * 60000.0;
        state.counters["median_ms"] = median;
        state.counters["worst_ms"] = worst;
        state.counters["interval_ms"] = interval;
        state.counters["interval_over_median"] = interval / median;
        state.counters["goal_met"] = worst < 2000 ? 1 : 0;
        std::printf("%d deliveries while idling, delivery to check start: median %.1f ms, worst "
                    "%.1f ms; the interval it replaces: %.0f ms (%.0f x the median); goal (worst "
                    "under 2 s) %s\n",
                    kDeliveries, median, worst, interval, interval / median,
                    worst < 2000 ? "met" : "NOT met");
    }
    std::filesystem::remove_all(home);
}

} // namespace

BENCHMARK(BM_DeliveryToCheckWhileIdling)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
