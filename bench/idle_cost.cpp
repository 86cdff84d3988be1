// Idle cost of the tray program: resident memory after start-up and CPU time
// and wake-ups while it sleeps between automatic checks, beside a minimal Qt
// tray program (bench/minimal_tray.cpp) measured the same way on the same
// display, so that what Qt itself costs is visible apart from postlark.
//
//     build/bench/idle_cost [seconds to watch, default 60]
//
// Starts its own Xvfb and trayer; postlark runs from a throw-away store with
// one account and "Enter auto check when start" on (interval 15 minutes), so
// it sleeps through the whole measurement.
#include "settings/Accounts.h"
#include "settings/Options.h"
#include "support/BackgroundProcess.h"
#include "support/XDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

struct CSample
{
    long nRssKb = 0;
    long nPssKb = 0;
    long nCpuTicks = 0; // utime + stime of all threads
    long nSwitches = 0; // voluntary + involuntary, all threads
    int nThreads = 0;
};

long StatusField(const std::string& path, const std::string& field)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    }
    return 0;
}

CSample Sample(pid_t pid)
{
    CSample sample;
    const std::string proc = "/proc/" + std::to_string(pid);
    sample.nRssKb = StatusField(proc + "/status", "VmRSS");
    sample.nPssKb = StatusField(proc + "/smaps_rollup", "Pss");
    {
        std::ifstream stat(proc + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields after the command's closing parenthesis; utime and stime are 14 and 15.
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                utime = std::atol(field.c_str());
            if (i == 15)
                stime = std::atol(field.c_str());
        }
        sample.nCpuTicks = utime + stime;
    }
    if (DIR* tasks = ::opendir((proc + "/task").c_str())) {
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string status = proc + "/task/" + entry->d_name + "/status";
            sample.nSwitches += StatusField(status, "voluntary_ctxt_switches") +
                                StatusField(status, "nonvoluntary_ctxt_switches");
            ++sample.nThreads;
        }
        ::closedir(tasks);
    }
    return sample;
}

void Pause(int ms)
{
    ::poll(nullptr, 0, ms);
}

} // namespace

int main(int argc, char* argv[])
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    char pattern[] = "/tmp/postlark-idle-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("LANG", "C.UTF-8", 1);

    CAccounts accounts;
    CAccount account;
    account.SetAlias("Home");
    account.SetServer("127.0.0.1");
    account.SetPort(1);
    account.SetUser("u");
    account.SetPassword("p");
    accounts.Add(account);
    accounts.Save();
    COptions options;
    options.m_autoCheck = true;
    options.m_interval = 15;
    options.Save();

    CXDisplay display;
    std::string error;
    if (!display.Start(root, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    ::setenv("DISPLAY", display.Name().c_str(), 1);
    CBackgroundProcess trayer, postlark, minimal;
    trayer.Start(FindProgram("trayer"),
                 {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                  "--height", "24", "--SetDockType", "true"},
                 root + "/trayer.log");
    Pause(1000);
    postlark.Start(POSTLARK_PATH, {}, root + "/postlark.log");
    minimal.Start(MINIMAL_TRAY_PATH, {}, root + "/minimal.log");
    Pause(3000); // start-up done, icons embedded

    const CSample p0 = Sample(postlark.Pid()), m0 = Sample(minimal.Pid());
    Pause(seconds * 1000);
    const CSample p1 = Sample(postlark.Pid()), m1 = Sample(minimal.Pid());
    const long hz = ::sysconf(_SC_CLK_TCK);

    std::printf("idle cost over %d s (Xvfb + trayer, postlark sleeping between checks)\n", seconds);
    std::printf("%-14s %10s %10s %8s %12s %14s\n", "program", "RSS kB", "PSS kB", "threads",
                "CPU ms", "wake-ups/min");
    for (const auto& [name, a, b] :
         {std::tuple{"postlark", p0, p1}, std::tuple{"minimal_tray", m0, m1}}) {
        std::printf("%-14s %10ld %10ld %8d %12ld %14.1f\n", name, b.nRssKb, b.nPssKb, b.nThreads,
                    (b.nCpuTicks - a.nCpuTicks) * 1000 / hz,
                    static_cast<double>(b.nSwitches - a.nSwitches) * 60.0 / seconds);
    }
    postlark.Stop();
    minimal.Stop();
    trayer.Stop();
    std::filesystem::remove_all(root);
    return 0;
}
