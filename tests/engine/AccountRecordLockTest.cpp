// Two checks of one account at the same moment (the tray program and
// `postlark-check --watch`, or two threads with store connections of their
// own, which is how they meet in the store): the second loads the record
// the first saved, so new mail is announced once in all. And a check that
// waits for the other's record ends on its stop, and goes on when the
// holder dies.
#include "engine/AccountRecordLock.h"

#include "engine/AccountCheck.h"
#include "engine/CheckSettings.h"
#include "mail/transport/StopSignal.h"
#include "servers/DovecotServer.h"
#include "settings/StoreDatabase.h"
#include "support/EngineFixture.h"
#include "support/StoreLock.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::ElementsAre;
using namespace script;
using namespace std::chrono_literals;

namespace {

// Counts the checks that have started to wait, for the store's write lock
// or for another check's record, whichever each meets.
std::mutex s_mutex;
std::condition_variable s_changed;
int s_waits = 0;

void OnWait()
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        ++s_waits;
    }
    s_changed.notify_all();
}

bool WaitForWaits(int count)
{
    std::unique_lock<std::mutex> lock(s_mutex);
    return s_changed.wait_for(lock, 20s, [count] { return s_waits >= count; });
}

// A process of the test's own that holds the record of `alias` until it is
// killed, as a check of another program that dies would. Killed at the end
// at the latest, so that a failed test leaves no process behind.
class CLockHolder
{
public:
    explicit CLockHolder(const std::string& alias)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            const CAccountRecordLock lock(alias);
            const char held = lock.GetState() == CAccountRecordLock::EState::Held ? 'H' : 'U';
            (void)!write(ready[1], &held, 1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char held = 0;
        m_holds = m_pid > 0 && read(ready[0], &held, 1) == 1 && held == 'H';
        close(ready[0]);
    }
    ~CLockHolder() { Kill(); }
    CLockHolder(const CLockHolder&) = delete;
    CLockHolder& operator=(const CLockHolder&) = delete;

    bool Holds() const { return m_holds; }
    // SIGKILL: the process ends without a word, its descriptors closed by
    // the kernel.
    void Kill()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    bool m_holds = false;
};

class AccountRecordLockTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        s_waits = 0;
        CAccountRecordLock::SetWaitObserver(&OnWait);
        m_settings.options.m_downloadAgent = false;
        m_settings.options.m_timeout = 0;
    }
    void TearDown() override
    {
        CAccountRecordLock::SetWaitObserver(nullptr);
        CStoreDatabase::SetBusyWaitObserver(nullptr);
    }

    static CAccount MakeAccount(unsigned port, std::int32_t protocol)
    {
        CAccount account;
        account.SetAlias("Home");
        account.SetServer("127.0.0.1");
        account.SetPort(static_cast<std::int32_t>(port));
        account.SetUser("bob");
        account.SetPassword("s3cret");
        account.SetProtocol(protocol);
        return account;
    }

    // One check of `account` on a thread of its own, with its own reporter,
    // as another program's would be.
    std::future<CAccountOutcome> StartCheck(const CAccount& account, CRecordingShell& shell,
                                            const CStopSignal& stop)
    {
        return std::async(std::launch::async, [this, account, &shell, &stop] {
            return CheckAccount(account, m_settings, shell, stop);
        });
    }

    CCheckSettings m_settings;
};

class AccountRecordLockDovecotTest : public AccountRecordLockTest,
                                     public ::testing::WithParamInterface<std::int32_t>
{};

// Both checks list the mailbox and come to their records at once; the
// store's write lock, held by the test, keeps whichever gets there first
// from saving until the other has got as far as it can.
TEST_P(AccountRecordLockDovecotTest, TwoChecksAtOnceAnnounceTheNewMessageOnceInAll)
{
    const std::int32_t protocol = GetParam();
    CDovecotServer dovecot;
    dovecot.EnableImap();
    std::string error;
    ASSERT_TRUE(dovecot.Start("bob", "s3cret", error)) << error;
    ASSERT_TRUE(dovecot.Deliver("Subject: old\r\n\r\nold\r\n", error)) << error;
    const CAccount account = MakeAccount(
        protocol == CAccount::ProtocolImap ? dovecot.ImapPort() : dovecot.Port(), protocol);
    const CStopSignal neverRaised;
    {
        CRecordingShell first;
        ASSERT_TRUE(StartCheck(account, first, neverRaised).get().Ok());
        ASSERT_EQ(first.NewMailCount(), 1u) << "the first check finds the old message";
    }
    ASSERT_TRUE(dovecot.Deliver("Subject: new\r\n\r\nnew\r\n", error)) << error;

    CRecordingShell one;
    CRecordingShell two;
    std::future<CAccountOutcome> checkOne;
    std::future<CAccountOutcome> checkTwo;
    {
        CStoreLock store;
        ASSERT_TRUE(store.IsHeld());
        CStoreDatabase::SetBusyWaitObserver(&OnWait); // after CStoreLock's own
        checkOne = StartCheck(account, one, neverRaised);
        checkTwo = StartCheck(account, two, neverRaised);
        ASSERT_TRUE(WaitForWaits(2)) << "both checks came to their records";
    }
    const CAccountOutcome outcomeOne = checkOne.get();
    const CAccountOutcome outcomeTwo = checkTwo.get();
    EXPECT_TRUE(outcomeOne.Ok()) << outcomeOne.failure->text;
    EXPECT_TRUE(outcomeTwo.Ok()) << outcomeTwo.failure->text;
    EXPECT_EQ(one.NewMailCount() + two.NewMailCount(), 1u)
        << "the new message is announced by one check only";
    EXPECT_EQ(outcomeOne.newCount + outcomeTwo.newCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Protocols, AccountRecordLockDovecotTest,
                         ::testing::Values(CAccount::ProtocolPop3, CAccount::ProtocolImap),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                             return std::string(info.param == CAccount::ProtocolImap ? "Imap"
                                                                                     : "Pop3");
                         });

// The record is held by another check that hangs (here the test's thread);
// Stop ends the wait at once, and the stopped check saves nothing and sends
// nothing more.
TEST_F(AccountRecordLockTest, StopEndsTheWaitForAnotherChecksRecord)
{
    StoreListing("Home", {5});
    CScriptedLineServer server(Join({Login("bob", "s3cret"), StatList({10})}));
    const CAccount account = MakeAccount(server.Port(), CAccount::ProtocolPop3);

    const CAccountRecordLock held("HOME"); // aliases compare without regard to case
    ASSERT_EQ(held.GetState(), CAccountRecordLock::EState::Held);
    CStopSignal stop;
    std::future<CAccountOutcome> check = StartCheck(account, m_shell, stop);
    ASSERT_TRUE(WaitForWaits(1)) << "the check waits for the record";
    stop.Raise();
    // Well inside the wait's own bound (twice the store's busy time-out).
    ASSERT_EQ(check.wait_for(10s), std::future_status::ready) << "Stop did not end the wait";
    EXPECT_TRUE(check.get().Stopped());
    EXPECT_FALSE(m_shell.Has("error")) << "a stopped check shows no box";
    EXPECT_EQ(StoredListing("Home"), std::vector<std::uint32_t>{5}) << "nothing was saved";
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_THAT(server.CommandLog(), ElementsAre("USER bob\r\n", "PASS s3cret\r\n", "STAT \r\n",
                                                 "LIST \r\n", "UIDL\r\n"))
        << "after the stop nothing more goes to the server";
}

// The holder is another process that dies while it holds the record: the
// kernel lets go of its lock, and the waiting check goes on at once.
TEST_F(AccountRecordLockTest, AHolderThatDiesLetsTheWaitingCheckGoOn)
{
    StoreListing("Home", {5});
    CLockHolder holder("Home"); // forked before any thread of this test runs
    ASSERT_TRUE(holder.Holds()) << "the other process holds the record";

    CScriptedLineServer server(Join({Login("bob", "s3cret"), StatList({5, 10}), Quit()}));
    const CAccount account = MakeAccount(server.Port(), CAccount::ProtocolPop3);
    const CStopSignal neverRaised;
    std::future<CAccountOutcome> check = StartCheck(account, m_shell, neverRaised);
    ASSERT_TRUE(WaitForWaits(1)) << "the check waits for the record";
    EXPECT_NE(check.wait_for(0s), std::future_status::ready);
    holder.Kill();
    // Far inside the wait's own bound: the death, not the bound, ended it.
    ASSERT_EQ(check.wait_for(10s), std::future_status::ready) << "the holder's death went unseen";
    const CAccountOutcome outcome = check.get();
    EXPECT_TRUE(outcome.Ok()) << outcome.failure->text;
    EXPECT_EQ(outcome.newCount, 1);
    EXPECT_EQ(StoredListing("Home"), (std::vector<std::uint32_t>{5, 10}));
}

} // namespace
