// An idle watcher whose server, once IDLE has begun, sends untagged
// responses without end and faster than they are read: no read of the
// watcher ever waits, and a stop still ends it at once.
#include "engine/IdleWatcher.h"
#include "mail/transport/StopSignal.h"
#include "servers/ImapScripts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace {

using namespace std::chrono_literals;

CAccount ImapAccount(unsigned port)
{
    CAccount account;
    account.SetAlias("Box");
    account.SetServer("127.0.0.1");
    account.SetPort(static_cast<std::int32_t>(port));
    account.SetUser("bob");
    account.SetPassword("secret");
    account.SetProtocol(CAccount::ProtocolImap);
    account.SetSecurity(CAccount::SecurityNone);
    return account;
}

TEST(IdleWatcherFlood, AStopEndsAWatcherWhoseServerFloodsItInIdle)
{
    std::string flood;
    for (int i = 0; i < 4096; ++i)
        flood += "* OK still here\r\n";
    CScriptedLineServer server(
        ImapExamined({Client("a3 IDLE\r\n"), ServerEndless("+ idling\r\n", flood)}));

    std::mutex mutex;
    std::condition_variable changed;
    bool idling = false;
    SIdleTiming timing;
    timing.renew = 1h;
    timing.firstDelay = 1h; // a dropped connection would not come back within the test
    timing.commandTimeoutMs = 10000;
    timing.onIdling = [&](const std::string&, bool now) {
        std::lock_guard<std::mutex> lock(mutex);
        idling = now;
        changed.notify_all();
    };
    CStopSignal stop;
    CIdleWatcher watcher(ImapAccount(server.Port()), timing, stop, [](const std::string&) {});
    watcher.Start();
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return idling; }));
    }
    // Well into the flood: the server has written far more than one read takes.
    ASSERT_TRUE(server.WaitUntilSent(std::uint64_t{8} << 20))
        << server.BytesSent() << " bytes sent";

    stop.Raise();
    auto joined = std::async(std::launch::async, [&] { watcher.Join(); });
    EXPECT_EQ(joined.wait_for(30s), std::future_status::ready)
        << "the watcher kept reading the flood after the stop";
    EXPECT_FALSE(watcher.IsIdling());
}

} // namespace
