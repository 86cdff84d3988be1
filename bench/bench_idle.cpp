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
// lets that check end, and goes on. It also takes apart the time from the
// watcher's request to the check's start (request_to_check_median_ms): the
// rest is the server's, from the delivery to its EXISTS in IDLE.
// Reported: median_ms and worst_ms beside
// interval_ms (the shortest interval the preferences offer, one minute) and
// the ratio interval / median. The goal: worst_ms under 2000 (goal_met 1).
// Before the deliveries it also takes the CPU time the whole process used
// in 5 s of quiet idling (idle_cpu_ms), which sleeping in poll() keeps at 0.
// It is not part of the test suite.
#include "engine/AccountReporter.h"
#include "engine/CheckCycle.h"
#include "engine/CycleHost.h"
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
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr int kDeliveries = 20;
constexpr int kIntervalMinutes = 1;

using Clock = std::chrono::steady_clock;

// CPU time (user and system) of the whole process so far, in milliseconds.
double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Passes the idle watcher's request for a check to the bench's thread,
// which plays the main thread; everything else is dropped.
class CBenchShell : public CCycleHost, public CAccountReporter
{
public:
    void OnStateChanged(CheckerState) override {}
    void OnNewMailWaiting(bool) override {}
    void StartTimer(ECycleTimer timer, std::chrono::milliseconds) override
    {
        if (timer != ECycleTimer::IdleCheck)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bIdleCheckAsked = true;
        m_asked = Clock::now();
        m_changed.notify_all();
    }
    void StopTimer(ECycleTimer) override {}

    // Waits for the watcher's request; false after 30 s. `asked` is when
    // the watcher made it.
    bool WaitForIdleCheck(Clock::time_point& asked)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool bAsked = m_changed.wait_for(lock, std::chrono::seconds(30),
                                               [this] { return m_bIdleCheckAsked; });
        m_bIdleCheckAsked = false;
        asked = m_asked;
        return bAsked;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bIdleCheckAsked = false;
    Clock::time_point m_asked;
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
        options.m_autoCheck = true;
        options.m_interval = kIntervalMinutes;
        options.m_downloadAgent = false;
        CNotifyMode notify;
        notify.m_popupWindow = false;
        notify.m_playWav = false;
        if (!accounts.Save() || !CNotifyMode(notify).Save()) {
            state.SkipWithError("the settings cannot be stored");
            return;
        }
        options.Save(); // false for the autostart entry it leaves alone
    }

    for (auto _ : state) {
        std::mutex idleMutex;
        std::condition_variable idleChanged;
        bool bIdling = false;
        SIdleTiming timing;
        timing.longestDelay = std::chrono::minutes(kIntervalMinutes);
        // The deliveries follow one another as fast as their checks end; the
        // program keeps checks that IDLE starts for one account 5 s apart,
        // which this measures the path around, not through.
        timing.checkSpacing = std::chrono::milliseconds(0);
        timing.onIdling = [&](const std::string&, bool bNow) {
            std::lock_guard<std::mutex> lock(idleMutex);
            bIdling = bNow;
            idleChanged.notify_all();
        };
        CBenchShell shell;
        CCheckCycle cycle(shell, shell);
        cycle.SetIdleTiming(timing);
        COptions stored;
        stored.Load();
        cycle.Start(stored);
        {
            std::unique_lock<std::mutex> lock(idleMutex);
            if (!idleChanged.wait_for(lock, std::chrono::seconds(30), [&] { return bIdling; })) {
                state.SkipWithError("the account did not begin to idle");
                break;
            }
        }
        const double cpuBefore = ProcessCpuMs();
        std::this_thread::sleep_for(std::chrono::seconds(5)); // the bench's own pause
        const double idleCpu = ProcessCpuMs() - cpuBefore;
        std::vector<double> arrMs;
        std::vector<double> arrOwnMs; // from the watcher's request to the check's start
        for (int i = 1; i <= kDeliveries; ++i) {
            const Clock::time_point delivered = Clock::now();
            if (!dovecot.Deliver("From: a@example.org\r\nSubject: " + std::to_string(i) +
                                     "\r\n\r\nbody\r\n",
                                 strError)) {
                state.SkipWithError(("delivery: " + strError).c_str());
                break;
            }
            Clock::time_point asked;
            if (!shell.WaitForIdleCheck(asked)) {
                state.SkipWithError("a delivery was not noticed within 30 s");
                break;
            }
            cycle.OnTimer(ECycleTimer::IdleCheck); // the main thread's tick starts the check
            if (!cycle.IsCheckRunning()) {
                state.SkipWithError("the tick started no check");
                break;
            }
            const Clock::time_point started = Clock::now();
            arrMs.push_back(std::chrono::duration<double, std::milli>(started - delivered).count());
            arrOwnMs.push_back(std::chrono::duration<double, std::milli>(started - asked).count());
            cycle.WaitForCheck();
        }
        cycle.OnExit();
        if (arrMs.size() != static_cast<std::size_t>(kDeliveries))
            break;
        std::sort(arrMs.begin(), arrMs.end());
        const double median = (arrMs[kDeliveries / 2 - 1] + arrMs[kDeliveries / 2]) / 2;
        const double worst = arrMs.back();
        std::sort(arrOwnMs.begin(), arrOwnMs.end());
        const double ownMedian = (arrOwnMs[kDeliveries / 2 - 1] + arrOwnMs[kDeliveries / 2]) / 2;
        const double interval = kIntervalMinutes * 60000.0;
        state.counters["median_ms"] = median;
        state.counters["worst_ms"] = worst;
        state.counters["interval_ms"] = interval;
        state.counters["interval_over_median"] = interval / median;
        state.counters["goal_met"] = worst < 2000 ? 1 : 0;
        state.counters["idle_cpu_ms"] = idleCpu;
        state.counters["request_to_check_median_ms"] = ownMedian;
        std::printf("%d deliveries while idling, delivery to check start: median %.1f ms, worst "
                    "%.1f ms (of it, from the watcher's request to the check: median %.2f ms); "
                    "the interval it replaces: %.0f ms (%.0f x the median); goal (worst under "
                    "2 s) %s; CPU time in 5 s of idling: %.1f ms\n",
                    kDeliveries, median, worst, ownMedian, interval, interval / median,
                    worst < 2000 ? "met" : "NOT met", idleCpu);
    }
    std::filesystem::remove_all(home);
}

} // namespace

BENCHMARK(BM_DeliveryToCheckWhileIdling)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
