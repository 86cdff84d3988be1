// A first check of a large mailbox across a slow link. A first check finds
// every message new and, with the window's list form ("Show subject"),
// fetches every header: one TOP per message. Across a link with a round trip of
// 40 ms, TOP after TOP costs a round trip each; pipelined (the server lists
// PIPELINING) it costs about one round trip per window of TOPs.
//
// One run checks the same 2000-message Dovecot mailbox three times, each as
// a first check (a fresh alias):
//   nodelay_s    straight to Dovecot on loopback
//   pipelined_s  through a relay that adds 20 ms each way (CLatencyProxy)
//   lockstep_s   through such a relay that also hides PIPELINING, so the
//                check sends its TOPs one by one
// and reports the ratios pipelined/nodelay and pipelined/lockstep, and what
// the link cost in round trips: (pipelined_s - nodelay_s) / round trip. The
// dialogue itself needs about nine (the greeting, USER, PASS, STAT, LIST,
// UIDL, CAPA, the TOP stream, QUIT); the goal is at most 12 (goal_met 1),
// whatever the number of messages. The same first check one command at a
// time costs a round trip per message. It takes about a minute and a half,
// most of it the lock-step check; it is not part of the test suite.
#include "engine/AccountCheck.h"
#include "engine/AccountReporter.h"
#include "engine/CheckSettings.h"
#include "engine/NewMailList.h"
#include "mail/transport/StopSignal.h"
#include "servers/DovecotServer.h"
#include "servers/LatencyProxy.h"
#include "settings/Account.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kMessages = 2000;
constexpr auto kOneWay = std::chrono::milliseconds(20);
// Round trips a pipelined first check may cost beyond the same check on
// loopback.
constexpr int kMostRoundTrips = 12;

// Counts what one account check produced.
class CCountingShell : public CAccountReporter
{
public:
    void ShowErrorBox(const std::string&, const CCheckFailure& failure) override
    {
        m_strError = failure.text;
    }
    std::vector<int> ShowNewMailWindow(const std::shared_ptr<const CNewMailList>& list,
                                       const CNewMailWindowSettings&) override
    {
        m_nEntries = list->GetCount();
        return {};
    }
    void OnAccountChecked(const std::string&, const CAccountOutcome& outcome) override
    {
        m_bOk = outcome.Ok();
        if (outcome.failure)
            m_strError = outcome.failure->text;
    }

    bool m_bOk = false;
    int m_nEntries = 0;
    std::string m_strError;
};

// A message as mail clients and relays leave it: about 700 bytes of header.
std::string Message(int i)
{
    const std::string n = std::to_string(i);
    return "Return-Path: <sender" + n + "@example.org>\r\n" +
           "Received: from mx.example.org (mx.example.org [192.0.2.1])\r\n"
           "\tby mail.example.net with ESMTPS id " +
           n +
           "\r\n"
           "\tfor <bob@example.net>; Tue, 15 Dec 2026 10:00:00 +0000\r\n"
           "Received: from client.example.org by mx.example.org with ESMTPSA; "
           "Tue, 15 Dec 2026 09:59:59 +0000\r\n"
           "DKIM-Signature: v=1; a=rsa-sha256; d=example.org; s=s1; h=from:to:subject:date; "
           "bh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=\r\n"
           "From: =?utf-8?Q?Sender_" +
           n + "?= <sender" + n +
           "@example.org>\r\n"
           "To: Bob <bob@example.net>\r\n"
           "Subject: =?utf-8?B?w6RwZmVs?= report number " +
           n +
           "\r\n"
           "Date: Tue, 15 Dec 2026 09:59:59 +0000\r\n"
           "Message-ID: <" +
           n +
           ".report@example.org>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "\r\n"
           "The body, which TOP n 0 never fetches.\r\n";
}

// One first check of `port` under a fresh alias; its wall time in seconds,
// or a negative number when it did not list every message.
double TimedFirstCheck(benchmark::State& state, const std::string& alias, unsigned port)
{
    CAccount account;
    account.SetAlias(alias);
    account.SetServer("127.0.0.1");
    account.SetPort(static_cast<std::int32_t>(port));
    account.SetUser("bob");
    account.SetPassword("s3cret");
    CCountingShell shell;
    // The window lists the new messages, so every new header is fetched.
    // (The download agent, on by default, does not look at a first check.)
    CCheckSettings settings;
    settings.notifyMode.m_showSubject = true;
    const auto start = std::chrono::steady_clock::now();
    const CStopSignal neverRaised;
    CheckAccount(account, settings, shell, neverRaised);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (!shell.m_bOk || shell.m_nEntries != kMessages) {
        state.SkipWithError(
            (alias + ": " + std::to_string(shell.m_nEntries) + " entries, " + shell.m_strError)
                .c_str());
        return -1;
    }
    return wall.count();
}

void BM_FirstCheckAcrossALink(benchmark::State& state)
{
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / "postlark-bench-pipelining";
    std::filesystem::remove_all(home);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    CDovecotServer dovecot;
    std::string strError;
    if (!dovecot.Start("bob", "s3cret", strError)) {
        state.SkipWithError(("Dovecot: " + strError).c_str());
        return;
    }
    for (int i = 1; i <= kMessages; ++i) {
        if (!dovecot.Deliver(Message(i), strError)) {
            state.SkipWithError(("delivery: " + strError).c_str());
            return;
        }
    }
    // Dovecot builds its index of the mailbox at the first session: one
    // untimed check first, so that the timed ones all find it made.
    if (TimedFirstCheck(state, "warm-up", dovecot.Port()) < 0)
        return;
    CLatencyProxy link(dovecot.Port(), kOneWay);
    CLatencyProxy linkWithoutPipelining(dovecot.Port(), kOneWay, "PIPELINING");

    int nRun = 0;
    for (auto _ : state) {
        const std::string run = std::to_string(++nRun);
        const double noDelay = TimedFirstCheck(state, "nodelay" + run, dovecot.Port());
        const double pipelined = TimedFirstCheck(state, "pipelined" + run, link.Port());
        const double lockStep =
            TimedFirstCheck(state, "lockstep" + run, linkWithoutPipelining.Port());
        if (noDelay < 0 || pipelined < 0 || lockStep < 0)
            break;
        if (link.MostLinesInOneRead() <= 1 || linkWithoutPipelining.MostLinesInOneRead() != 1) {
            state.SkipWithError("the relays did not see the dialogues expected");
            break;
        }
        const double roundTrip = std::chrono::duration<double>(2 * kOneWay).count();
        const double pipelinedTrips = (pipelined - noDelay) / roundTrip;
        const double lockStepTrips = (lockStep - noDelay) / roundTrip;
        const bool goalMet = pipelinedTrips <= kMostRoundTrips;
        state.counters["nodelay_s"] = noDelay;
        state.counters["pipelined_s"] = pipelined;
        state.counters["lockstep_s"] = lockStep;
        state.counters["pipelined_over_nodelay"] = pipelined / noDelay;
        state.counters["pipelined_over_lockstep"] = pipelined / lockStep;
        state.counters["pipelined_round_trips"] = pipelinedTrips;
        state.counters["lockstep_round_trips"] = lockStepTrips;
        state.counters["goal_met"] = goalMet ? 1 : 0;
        std::printf("first check of %d messages, %lld ms round trip: no delay %.2f s, pipelined "
                    "%.2f s, lock-step %.2f s; pipelined/no delay %.2f, pipelined/lock-step "
                    "%.3f; round trips beyond no delay: pipelined %.1f, lock-step %.0f; goal "
                    "(at most %d) %s\n",
                    kMessages, static_cast<long long>(2 * kOneWay.count()), noDelay, pipelined,
                    lockStep, pipelined / noDelay, pipelined / lockStep, pipelinedTrips,
                    lockStepTrips, kMostRoundTrips, goalMet ? "met" : "NOT met");
    }
    std::filesystem::remove_all(home);
}

} // namespace

BENCHMARK(BM_FirstCheckAcrossALink)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
