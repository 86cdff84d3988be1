// A check of many accounts runs them side by side: with every server slow by
// the same latency, checking 50 accounts should cost about one latency, not
// fifty. Compare BM_CheckAccounts/50 with BM_CheckAccounts/1 (the ratio is
// reported as the counter "per_latency": wall time divided by the latency).
#include "engine/AccountReporter.h"
#include "engine/CheckCycle.h"
#include "engine/CheckSettings.h"
#include "mail/transport/StopSignal.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr auto kLatency = std::chrono::milliseconds(200);

// A POP3 server that takes kLatency before its greeting, then answers an
// empty mailbox, one connection at a time, until its socket is shut down.
class CSlowServer
{
public:
    CSlowServer()
    {
        m_hListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Below the ports the kernel picks for outgoing connections (32768 up).
        for (unsigned port = 20000 + static_cast<unsigned>(getpid() % 5000); port < 32768; ++port) {
            address.sin_port = htons(static_cast<uint16_t>(port));
            if (bind(m_hListen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                m_nPort = port;
                break;
            }
        }
        listen(m_hListen, 8);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CSlowServer()
    {
        shutdown(m_hListen, SHUT_RDWR);
        m_thread.join();
        close(m_hListen);
    }
    unsigned Port() const { return m_nPort; }

private:
    void Serve()
    {
        for (;;) {
            const int connection = accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            std::this_thread::sleep_for(kLatency); // the latency being measured
            Send(connection, "+OK ready\r\n");
            std::string pending;
            char buffer[512];
            for (ssize_t n; (n = read(connection, buffer, sizeof buffer)) > 0;) {
                pending.append(buffer, static_cast<std::size_t>(n));
                for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
                    const std::string line = pending.substr(0, end);
                    pending.erase(0, end + 2);
                    Send(connection, line.rfind("STAT", 0) == 0 ? "+OK 0 0\r\n" : "+OK\r\n");
                }
            }
            close(connection);
        }
    }
    static void Send(int connection, const std::string& text)
    {
        (void)!write(connection, text.data(), text.size());
    }

    int m_hListen = -1;
    unsigned m_nPort = 0;
    std::thread m_thread;
};

// Reports nothing: the bench times the checks alone.
class CNullShell : public CAccountReporter
{};

void BM_CheckAccounts(benchmark::State& state)
{
    const std::string home =
        (std::filesystem::temp_directory_path() / "postlark-bench-check").string();
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);

    const int count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<CSlowServer>> servers;
    CCheckSettings settings;
    std::vector<int> indexes;
    for (int i = 0; i < count; ++i) {
        servers.push_back(std::make_unique<CSlowServer>());
        CAccount account;
        account.SetAlias("account" + std::to_string(i));
        account.SetServer("127.0.0.1");
        account.SetPort(static_cast<std::int32_t>(servers.back()->Port()));
        account.SetUser("u");
        account.SetPassword("p");
        settings.accounts.Add(account);
        indexes.push_back(i);
    }
    CNullShell shell;
    const CStopSignal neverRaised;
    for (auto _ : state)
        RunAccountChecks(settings, indexes, shell, neverRaised, CCheckHooks());
    state.counters["per_latency"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * std::chrono::duration<double>(kLatency).count(),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    std::filesystem::remove_all(home);
}

} // namespace

BENCHMARK(BM_CheckAccounts)
    ->Arg(1)
    ->Arg(50)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
