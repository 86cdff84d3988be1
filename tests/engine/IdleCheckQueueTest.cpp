// The queue of accounts that await the check an idle watcher asked for: one
// entry and one wake-up however many EXISTS come, and the spacing between
// the checks that IDLE starts for one account.
#include "engine/IdleCheckQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

namespace {

using Clock = CIdleCheckQueue::Clock;

TEST(IdleCheckQueueTest, AFloodOfNewsIsOneEntryAndOneWakeUp)
{
    CIdleCheckQueue queue(5s);
    // Four watcher threads report 10,000 times each, two accounts between them.
    int wakes = 0;
    std::mutex wakesMutex;
    std::vector<std::thread> watchers;
    for (int i = 0; i < 4; ++i) {
        watchers.emplace_back([&, i] {
            for (int n = 0; n < 10000; ++n) {
                if (queue.Add(i % 2 == 0 ? "Box" : "Work")) {
                    std::lock_guard<std::mutex> lock(wakesMutex);
                    ++wakes;
                }
            }
        });
    }
    for (std::thread& watcher : watchers)
        watcher.join();
    EXPECT_EQ(wakes, 1) << "one wake-up until the owner has looked";

    std::chrono::milliseconds wait{0};
    EXPECT_THAT(queue.TakeDue(Clock::now(), wait), ElementsAre("Box", "Work"));
    EXPECT_EQ(wait, 0ms);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_THAT(queue.TakeDue(Clock::now(), wait), IsEmpty()) << "nothing twice";
    EXPECT_TRUE(queue.Add("Box")) << "once the owner has taken them, news wake it again";
    EXPECT_FALSE(queue.Add("Box"));
}

TEST(IdleCheckQueueTest, ChecksThatIdleStartsForOneAccountKeepTheirSpacing)
{
    CIdleCheckQueue queue(5s);
    const Clock::time_point start = Clock::now();
    std::chrono::milliseconds wait{0};
    ASSERT_TRUE(queue.Add("Box"));
    ASSERT_THAT(queue.TakeDue(start, wait), ElementsAre("Box"));

    // News of Box a second later wait until five seconds after its check;
    // another account's are not held up by Box's spacing.
    EXPECT_TRUE(queue.Add("Box"));
    EXPECT_TRUE(queue.AskIfWaiting());
    EXPECT_THAT(queue.TakeDue(start + 1s, wait), IsEmpty());
    EXPECT_EQ(wait, 4s);
    EXPECT_FALSE(queue.Add("Box")) << "the owner wakes itself when Box is due";
    EXPECT_TRUE(queue.Add("Work")) << "Work is due sooner than that";
    EXPECT_FALSE(queue.Add("Work"));
    EXPECT_THAT(queue.TakeDue(start + 2s, wait), ElementsAre("Work"));
    EXPECT_EQ(wait, 3s);
    EXPECT_THAT(queue.TakeDue(start + 5s - 1ms, wait), IsEmpty());
    EXPECT_EQ(wait, 1ms);
    EXPECT_THAT(queue.TakeDue(start + 5s, wait), ElementsAre("Box"));
    EXPECT_EQ(wait, 0ms);
    EXPECT_FALSE(queue.AskIfWaiting());

    // Clear forgets what waits, not when the checks were made.
    queue.Add("Box");
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_TRUE(queue.Add("Box"));
    EXPECT_THAT(queue.TakeDue(start + 6s, wait), IsEmpty());
    EXPECT_EQ(wait, 4s);

    // A shorter spacing holds from the next look on.
    queue.SetSpacing(500ms);
    EXPECT_THAT(queue.TakeDue(start + 6s, wait), ElementsAre("Box"));
}

} // namespace
