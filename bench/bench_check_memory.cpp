// What a check's memory grows by with each new message. postlark-check
// checks one IMAP account on Dovecot whose INBOX holds N messages with long
// fields (a From of about 1 KB and a Subject of about 1 KB: the 2 KB of text
// a message keeps at most), once as a first check, where every message is
// new and its headers are fetched for the list, and once again, where none
// is. The difference of the two runs' peak resident memory (the child's
// ru_maxrss), divided by N, is what one new message cost the check.
//
// Below the bound of what a check keeps (16 MiB of entries) the cost per
// message shows how many copies of the entries a check makes on their way
// to the console; above it, that the peak stops growing (the newest entries
// are kept, and the count says how many came).
//
// POSTLARK_CHECK_BEFORE=/path/to/an/older/postlark-check measures that
// program too, on the same mailbox, and reports before/after as a ratio.
// It takes a minute or so, most of it delivering the messages; it is not
// part of the test suite.
#include "servers/DovecotServer.h"
#include "settings/Account.h"
#include "settings/Accounts.h"
#include "settings/NotifyMode.h"
#include "settings/Options.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A message whose From and Subject each carry about 1 KB of words.
std::string Message(int i)
{
    std::string words;
    while (words.size() < 980)
        words += " word" + std::to_string(words.size());
    const std::string n = std::to_string(i);
    return "From: \"Sender " + n + words + "\" <sender" + n +
           "@example.org>\r\nTo: bob@example.net\r\nSubject: Report " + n + words +
           "\r\nMessage-ID: <" + n + ".report@example.org>\r\n\r\nBody.\r\n";
}

// A fresh store under `home` with one IMAP account on `port`, listing the
// new messages' senders and subjects.
bool MakeStore(const fs::path& home, unsigned port)
{
    fs::remove_all(home);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    CAccount account;
    account.SetAlias("Home");
    account.SetServer("127.0.0.1");
    account.SetPort(static_cast<std::int32_t>(port));
    account.SetUser("bob");
    account.SetPassword("s3cret");
    account.SetSecurity(CAccount::SecurityNone);
    account.SetProtocol(CAccount::ProtocolImap);
    CAccounts accounts;
    accounts.Add(account);
    COptions options;
    options.m_downloadAgent = false;
    options.m_timeout = 5;
    CNotifyMode notify;
    notify.m_showSubject = true;
    notify.m_onlyNew = true;
    options.Save();
    return accounts.Save() && notify.Save();
}

// Runs `program` (no arguments) with its output thrown away; its peak
// resident memory in bytes, or -1 when it did not end with status 0.
double PeakOfRun(const std::string& program)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(usage.ru_maxrss) * 1024; // kilobytes on Linux
}

// The growth of the peak per new message of `program`: a first check of
// the mailbox, then a check that finds nothing new, from a fresh store.
double BytesPerNewMessage(const std::string& program, const fs::path& home, unsigned port,
                          int messages)
{
    if (!MakeStore(home, port))
        return -1;
    const double first = PeakOfRun(program);
    const double again = PeakOfRun(program);
    if (first < 0 || again < 0)
        return -1;
    return (first - again) / messages;
}

void BM_PeakMemoryPerNewMessage(benchmark::State& state)
{
    const int messages = static_cast<int>(state.range(0));
    const fs::path root = fs::temp_directory_path() / "postlark-bench-check-memory";
    CDovecotServer dovecot;
    dovecot.EnableImap();
    std::string error;
    if (!dovecot.Start("bob", "s3cret", error)) {
        state.SkipWithError(("Dovecot: " + error).c_str());
        return;
    }
    for (int i = 1; i <= messages; ++i) {
        if (!dovecot.Deliver(Message(i), error)) {
            state.SkipWithError(("delivery: " + error).c_str());
            return;
        }
    }
    const char* before = std::getenv("POSTLARK_CHECK_BEFORE");
    for (auto _ : state) {
        const double after =
            BytesPerNewMessage(POSTLARK_CHECK_PATH, root / "after", dovecot.ImapPort(), messages);
        if (after < 0) {
            state.SkipWithError("postlark-check failed");
            break;
        }
        state.counters["after_bytes_per_message"] = after;
        std::printf("%d new messages of about 2 KB of text: %.0f bytes a message", messages, after);
        if (before != nullptr && before[0] != '\0') {
            const double old =
                BytesPerNewMessage(before, root / "before", dovecot.ImapPort(), messages);
            if (old > 0) {
                state.counters["before_bytes_per_message"] = old;
                state.counters["before_over_after"] = old / after;
                std::printf(", %.0f before, %.2f times as much", old, old / after);
            }
        }
        std::printf("\n");
    }
    fs::remove_all(root);
}

} // namespace

// Below the bound of the entries a check keeps, and well above it.
BENCHMARK(BM_PeakMemoryPerNewMessage)
    ->Arg(5000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
