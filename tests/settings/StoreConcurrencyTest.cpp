#include "settings/MailRecord.h"
#include "settings/PasswordProtector.h"
#include "settings/StoreDatabase.h"
#include "settings/StoreKey.h"
#include "support/StoreLock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

// Account threads save their mail records at the same moment. Each value must
// come out whole: the listing of one of its own saves, never a mix of two and
// never another thread's.
TEST(StoreConcurrency, ParallelMailRecordSavesLeaveEveryValueIntact)
{
    CTempHome home;
    constexpr int kThreads = 8;
    constexpr int kRounds = 60;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            const std::string alias = "account-" + std::to_string(t);
            for (int round = 0; round < kRounds; ++round) {
                // Listings of varying length that name their thread and round.
                std::vector<std::uint32_t> sizes(
                    static_cast<std::size_t>(1 + (round * 37 + t) % 300));
                for (std::size_t k = 0; k < sizes.size(); ++k)
                    sizes[k] = static_cast<std::uint32_t>(t * 1000000 + round * 1000 + k);
                CMailRecord record(alias);
                record.Load();
                const auto& previous = record.GetStoredSizes();
                if (round > 0) {
                    const bool own = !previous.empty() &&
                                     previous[0] / 1000000 == static_cast<std::uint32_t>(t) &&
                                     previous[0] % 1000 == 0;
                    if (!own)
                        ++failures;
                }
                record.SetCurrentListing(sizes);
                record.Save();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);

    for (int t = 0; t < kThreads; ++t) {
        CMailRecord record("account-" + std::to_string(t));
        ASSERT_TRUE(record.Load()) << t;
        const int last = kRounds - 1;
        const auto& sizes = record.GetStoredSizes();
        ASSERT_EQ(sizes.size(), static_cast<std::size_t>(1 + (last * 37 + t) % 300)) << t;
        for (std::size_t k = 0; k < sizes.size(); ++k)
            ASSERT_EQ(sizes[k], static_cast<std::uint32_t>(t * 1000000 + last * 1000 + k)) << t;
    }
}

// The first protections of a new user race to make the key; all must agree.
TEST(StoreConcurrency, ParallelFirstProtectionsAgreeOnOneKey)
{
    CTempHome home;
    constexpr int kThreads = 8;
    std::vector<std::string> stored(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &stored] {
            CPasswordProtector::Protect("pw-" + std::to_string(t),
                                        stored[static_cast<std::size_t>(t)]);
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        std::string plain;
        EXPECT_TRUE(CPasswordProtector::Unprotect(stored[static_cast<std::size_t>(t)], plain));
        EXPECT_EQ(plain, "pw-" + std::to_string(t));
    }
}

std::atomic<bool> s_bCalledOff{false};

bool IsCalledOff()
{
    return s_bCalledOff.load();
}

// A write that finds the store locked waits for it, and gives up early only
// when its own thread's work is called off (the check engine's Stop).
TEST(StoreConcurrency, AWaitForTheLockGivesUpOnlyWhenItsThreadIsCalledOff)
{
    using namespace std::chrono_literals;
    const std::string kPath = "Software\\Postlark\\Test";
    for (const bool calledOff : {false, true}) {
        SCOPED_TRACE(calledOff ? "called off while waiting" : "the lock is freed");
        CTempHome home;
        s_bCalledOff = false;
        {
            CStoreKey key;
            ASSERT_TRUE(key.Create(EStoreRoot::User, kPath));
        }
        CStoreLock lock;
        ASSERT_TRUE(lock.IsHeld());
        auto written = std::async(std::launch::async, [&] {
            const CStoreWaitScope scope(&IsCalledOff);
            CStoreKey key;
            return key.Open(EStoreRoot::User, kPath) && key.WriteString("Value", "written");
        });
        ASSERT_TRUE(lock.WaitForWaiter());
        if (calledOff) {
            s_bCalledOff = true;
            // The store's own busy wait ends after 15 s; a wait that did not
            // heed the call would still be going on when this gives up.
            const bool ended = written.wait_for(10s) == std::future_status::ready;
            EXPECT_TRUE(ended) << "the wait went on after its work was called off";
            EXPECT_TRUE(lock.IsHeld());
        }
        lock.Release();
        EXPECT_EQ(written.get(), !calledOff);

        CStoreKey key;
        ASSERT_TRUE(key.Open(EStoreRoot::User, kPath));
        std::string value;
        EXPECT_EQ(key.ReadString("Value", value), !calledOff);
    }
}

} // namespace
