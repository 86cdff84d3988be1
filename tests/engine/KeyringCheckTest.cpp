// Account checks whose password the desktop keyring holds: the real
// gnome-keyring-daemon on a session bus of the test's own, and the scripted
// POP3 server.
#include "engine/CheckCycle.h"
#include "engine/EngineTexts.h"
#include "settings/KeyringMove.h"
#include "settings/SecretKeyring.h"
#include "support/EngineFixture.h"
#include "support/KeyringDaemon.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace script;

class KeyringCheckTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        m_dir = m_home.Root() + "/session";
        std::filesystem::create_directories(m_dir);
        std::string error;
        ASSERT_TRUE(m_keyring.Start(m_dir, error)) << error;
    }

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
    CScriptedLineServer server(Join({Login("u", "keyring secret"), StatList({}), Quit()}));
    server.AddConnection(Join({Login("u", "keyring secret"), StatList({}), Quit()}));
    AddAccount("Home", server.Port(), "u", "keyring secret");
    CCheckCycle cycle(m_shell, m_shell);

    RunCheck(cycle);
    EXPECT_EQ(m_shell.Count("checked Home ok"), 1);
    const CAccount moved = StoredAccount("Home");
    ASSERT_TRUE(moved.IsPasswordInKeyring()) << "the check moved it";
    EXPECT_EQ(moved.GetPassword(), "");

    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_EQ(m_shell.Count("checked Home ok"), 2);
    EXPECT_TRUE(server.Problems().empty()) << server.Problems().front();
}

TEST_F(KeyringCheckTest, LockedKeyringWithoutPrompterFailsTheCheckAndTheNextAsksAgain)
{
    CScriptedLineServer server(Join({Login("u", "locked away"), StatList({}), Quit()}));
    AddKeyringAccount("Home", server.Port(), "locked away");
    ASSERT_TRUE(m_keyring.LockLogin());
    CCheckCycle cycle(m_shell, m_shell);

    const std::string failed = "checked Home failed: " + EngineText(EEngineText::KeyringLocked);
    RunCheck(cycle);
    EXPECT_EQ(m_shell.Count(failed), 1);
    EXPECT_TRUE(m_shell.Has("error " + EngineText(EEngineText::KeyringLocked)));
    RunCheck(cycle);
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
    AddKeyringAccount("Home", 1, "gone");
    CCheckCycle cycle(m_shell, m_shell);

    ASSERT_TRUE(m_keyring.StopDaemon());
    RunCheck(cycle);
    EXPECT_TRUE(m_shell.Has("checked Home failed: " + EngineText(EEngineText::KeyringNotRunning)));

    std::string error;
    ASSERT_TRUE(m_keyring.Start(m_dir, error)) << error;
    ASSERT_TRUE(CSecretKeyring().Remove(StoredAccount("Home").GetKeyringId()).Ok());
    RunCheck(cycle);
    EXPECT_TRUE(m_shell.Has("checked Home failed: " + EngineText(EEngineText::KeyringNoPassword)));
}

} // namespace
