// Account checks whose password the desktop keyring holds: the real
// gnome-keyring-daemon on a session bus of the test's own, and the scripted
// POP3 server.
#include "engine/CheckCycle.h"
#include "engine/EngineTexts.h"
#include "engine/IdleWatcher.h"
#include "mail/transport/StopSignal.h"
#include "servers/ImapScripts.h"
#include "settings/KeyringMove.h"
#include "settings/SecretKeyring.h"
#include "support/EngineFixture.h"
#include "support/KeyringDaemon.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace {

using namespace script;

// Each test gets its own keyring daemon, started in a session directory under the fixture's home,
// so keyring state never carries over from one test to the next.
class KeyringCheckTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        m_dir = m_home.Root() + "/session";
        std::filesystem::create_directories(m_dir);
        std::string error;
        // If the daemon fails to start, the test stops here with the daemon's own error text,
        // since every test below needs it.
        ASSERT_TRUE(m_keyring.Start(m_dir, error)) << error;
    }

    // Reads the account back from the saved store, so a test sees what a check wrote. It uses
    // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a value.
    static CAccount StoredAccount(const std::string& alias)
    {
        CAccounts accounts;
        EXPECT_TRUE(accounts.Load());
        CAccount account;
        EXPECT_TRUE(accounts.GetAccount(accounts.FindAlias(alias), account));
        return account;
    }

    // Adds the account and moves its password into the keyring, as a check
    // would, so that only the keyring has it.
    void AddKeyringAccount(const std::string& alias, unsigned port, const std::string& password)
    {
        AddAccount(alias, port, "u", password);
        // Only this one account holds a plain password, so exactly one secret must move.
        ASSERT_EQ(MoveSecretsToKeyring(CSecretKeyring()).moved, 1);
        const CAccount account = StoredAccount(alias);
        ASSERT_TRUE(account.IsPasswordInKeyring());
        ASSERT_EQ(account.GetPassword(), "");
    }

    std::string m_dir;
    CKeyringDaemon m_keyring;
};

TEST_F(KeyringCheckTest, CheckMovesThePasswordIntoTheKeyringAndTheNextReadsItFromThere)
{
    // There is one scripted connection per check, and both log in with the same password, so the
    // second login can only succeed if the check read the password from the keyring.
    CScriptedLineServer server(Join({Login("u", "keyring secret"), StatList({}), Quit()}));
    server.AddConnection(Join({Login("u", "keyring secret"), StatList({}), Quit()}));
    AddAccount("Home", server.Port(), "u", "keyring secret");
    CCheckCycle cycle(m_shell, m_shell);

    RunCheck(cycle);
    EXPECT_EQ(m_shell.Count("checked Home ok"), 1);
    const CAccount moved = StoredAccount("Home");
    ASSERT_TRUE(moved.IsPasswordInKeyring()) << "the check moved it";
    // Once the password has moved, the store keeps no plain copy of it.
    EXPECT_EQ(moved.GetPassword(), "");

    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_EQ(m_shell.Count("checked Home ok"), 2);
    // The streamed front() runs only when the expectation fails, so an empty list is never
    // indexed.
    EXPECT_TRUE(server.Problems().empty()) << server.Problems().front();
}

TEST_F(KeyringCheckTest, LockedKeyringWithoutPrompterFailsTheCheckAndTheNextAsksAgain)
{
    CScriptedLineServer server(Join({Login("u", "locked away"), StatList({}), Quit()}));
    AddKeyringAccount("Home", server.Port(), "locked away");
    // Locking after the move leaves the item in place but unreadable, and the test session has no
    // prompter to unlock it.
    ASSERT_TRUE(m_keyring.LockLogin());
    CCheckCycle cycle(m_shell, m_shell);

    const std::string failed = "checked Home failed: " + EngineText(EEngineText::KeyringLocked);
    RunCheck(cycle);
    EXPECT_EQ(m_shell.Count(failed), 1);
    EXPECT_TRUE(m_shell.Has("error " + EngineText(EEngineText::KeyringLocked)));
    RunCheck(cycle);
    // A failure is not remembered: each check goes back to the keyring and fails again.
    EXPECT_EQ(m_shell.Count(failed), 2) << "the second check asked again";
    EXPECT_EQ(server.ConnectionCount(), 0) << "nothing went to the server without the password";

    // Unlocked by the person (here: by the test), the next check reads it.
    ASSERT_TRUE(m_keyring.UnlockLogin());
    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_EQ(m_shell.Count("checked Home ok"), 1);
    EXPECT_TRUE(server.Problems().empty()) << server.Problems().front();
}

TEST_F(KeyringCheckTest, KeyringGoneOrItemRemovedFailsTheCheckWithWordsSayingSo)
{
    // No server is scripted for port 1, because both checks here must fail on the keyring with
    // their own words.
    AddKeyringAccount("Home", 1, "gone");
    CCheckCycle cycle(m_shell, m_shell);

    ASSERT_TRUE(m_keyring.StopDaemon());
    RunCheck(cycle);
    EXPECT_TRUE(m_shell.Has("checked Home failed: " + EngineText(EEngineText::KeyringNotRunning)));

    std::string error;
    // Restarting in the same directory brings the keyring back, and removing the account's item
    // then leaves a running daemon without the password.
    ASSERT_TRUE(m_keyring.Start(m_dir, error)) << error;
    ASSERT_TRUE(CSecretKeyring().Remove(StoredAccount("Home").GetKeyringId()).Ok());
    RunCheck(cycle);
    EXPECT_TRUE(m_shell.Has("checked Home failed: " + EngineText(EEngineText::KeyringNoPassword)));
}

// Whether an idle watcher gave up logging in until the next check.
class CRefusals
{
public:
    // Counts one refused login and wakes every waiter.
    void Note()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    bool WaitForOne()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate also catches a Note that came before the wait, and the call gives false
        // after 30 seconds without one.
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_count > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

TEST_F(KeyringCheckTest, IdleWatcherLogsInWithTheKeyringPasswordButNeverAsksToUnlock)
{
    // The secret is stored directly under a new id, so the account below never held a plain
    // password at all.
    const std::string id = CSecretKeyring::NewId();
    ASSERT_TRUE(CSecretKeyring().Store({id, kKeyringPassword, "Box"}, "secret").Ok());
    CAccount account;
    account.SetAlias("Box");
    account.SetServer("127.0.0.1");
    account.SetUser("bob");
    account.SetProtocol(CAccount::ProtocolImap);
    account.SetSecurity(CAccount::SecurityNone);
    account.SetPasswordInKeyring(id);
    CRefusals refusals;
    SIdleTiming timing;
    // An hour-long renewal keeps the watcher from renewing its IDLE while the test runs.
    timing.renew = std::chrono::hours(1);
    timing.commandTimeoutMs = 10000;
    timing.onLoginRefused = [&refusals](const std::string&) { refusals.Note(); };

    {
        // ImapExamined logs in as "bob" with "secret": only the keyring has it.
        CScriptedLineServer server(
            ImapExamined({Client("a3 IDLE\r\n"), Server("+ idling\r\n"), Stall()}));
        account.SetPort(static_cast<std::int32_t>(server.Port()));
        CStopSignal stop;
        CIdleWatcher watcher(account, timing, stop, [](const std::string&) {});
        watcher.Start();
        // Reaching IDLE shows that the login with the keyring password succeeded.
        ASSERT_TRUE(server.WaitForCommand("a3 IDLE\r\n"));
        stop.Raise();
        watcher.Join();
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_TRUE(server.Problems().empty()) << server.Problems().front();
    }

    // Locked: the watcher does not show the prompt (it started with the
    // program) and connects to nobody; it waits for a check, as after a
    // refused login.
    ASSERT_TRUE(m_keyring.LockLogin());
    // No connection is expected, so this script only gives the watcher a port to aim at.
    CScriptedLineServer server(ImapExamined({Client("a3 IDLE\r\n"), Server("+ idling\r\n")}));
    account.SetPort(static_cast<std::int32_t>(server.Port()));
    CStopSignal stop;
    CIdleWatcher watcher(account, timing, stop, [](const std::string&) {});
    watcher.Start();
    // The locked keyring is reported through onLoginRefused, the same path a refused login takes.
    EXPECT_TRUE(refusals.WaitForOne());
    EXPECT_EQ(server.ConnectionCount(), 0);
    stop.Raise();
    watcher.Join();
}

} // namespace
