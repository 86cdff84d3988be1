// postlark-check end to end: the real program against a real Dovecot and a
// real GNU Mailutils pop3d.
#include "console/CheckProgram.h"
#include "servers/DovecotServer.h"
#include "servers/MailutilsPop3Server.h"
#include "settings/MailIdRecord.h"
#include "settings/MailRecord.h"
#include "settings/StoreKey.h"
#include "settings/StorePaths.h"
#include "support/ProcessRun.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::string Message(const std::string& subject, const std::string& from)
{
    return "From: " + from + "\r\nTo: bob@example.org\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\nHello.\r\n";
}

class ConsoleCheckTest : public ::testing::Test
{
protected:
    // A server that fails to start ends the test before its body runs, with the server's error
    // text.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_dovecot.Start("bob", "s3cret pw", error)) << error;
    }

    // Adds an account on the local server with no --protocol or --security, so it is listed with
    // five fields. The password goes on standard input followed by a newline.
    CProcessResult AddAccount(const std::string& alias, const std::string& password)
    {
        return RunProcess(
            kProgram,
            {"--add-account", alias, "127.0.0.1", std::to_string(m_dovecot.Port()), "bob"},
            password + "\n");
    }

    CTempHome m_home;
    CDovecotServer m_dovecot;
};

TEST_F(ConsoleCheckTest, FirstCheckListsEverythingSecondNothingThenTheNewDelivery)
{
    std::string error;
    // Both messages are delivered before the account exists, so the first check must report them
    // as new.
    ASSERT_TRUE(m_dovecot.Deliver(Message("first", "Alice <alice@example.org>"), error)) << error;
    ASSERT_TRUE(m_dovecot.Deliver(Message("=?utf-8?B?5L2g5aW9?=", "carol@example.org"), error))
        << error;

    const CProcessResult added = AddAccount("Home", "s3cret pw");
    ASSERT_EQ(added.nExitCode, 0) << added.strErr;

    const CProcessResult listed = RunProcess(kProgram, {"--list-accounts"});
    EXPECT_EQ(listed.nExitCode, 0);
    // Tab-separated alias, server, port, user and security. The password never appears in the
    // listing.
    EXPECT_EQ(listed.strOut,
              "Home\t127.0.0.1\t" + std::to_string(m_dovecot.Port()) + "\tbob\tnone\n");
    EXPECT_EQ(listed.strOut.find("s3cret"), std::string::npos);

    // With no arguments, every account is checked. Each new message gives a line with a leading
    // tab, its number on the server, "new", the sender and the subject; the encoded subject comes
    // out as UTF-8 text.
    const CProcessResult first = RunProcess(kProgram, {});
    EXPECT_EQ(first.nExitCode, 0) << first.strErr;
    EXPECT_EQ(first.strOut, "Home: 2 new\n"
                            "\t1\tnew\t Alice <alice@example.org>\t first\n"
                            "\t2\tnew\t carol@example.org\t \xE4\xBD\xA0\xE5\xA5\xBD\n");

    // The first run stored what it saw, so nothing is new: no output, and the exit status is still
    // 0.
    const CProcessResult second = RunProcess(kProgram, {});
    EXPECT_EQ(second.nExitCode, 0) << second.strErr;
    EXPECT_EQ(second.strOut, "") << "nothing new";

    ASSERT_TRUE(m_dovecot.Deliver(Message("third", "dave@example.org"), error)) << error;
    // --count prints only the number of new messages, here the one delivered after the second
    // check.
    const CProcessResult count = RunProcess(kProgram, {"--count"});
    EXPECT_EQ(count.nExitCode, 0) << count.strErr;
    EXPECT_EQ(count.strOut, "1\n");
}

// Adding never logs in, so it succeeds with any password. The check then exits 1 with "alias: text
// (kind)" on standard error and prints nothing on standard output.
TEST_F(ConsoleCheckTest, WrongPasswordExitsOneWithTheErrorText)
{
    const CProcessResult added = AddAccount("Home", "not the password");
    ASSERT_EQ(added.nExitCode, 0) << added.strErr;
    // Lowercase "home" selects the account added as "Home".
    const CProcessResult result = RunProcess(kProgram, {"--account", "home"});
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strErr, "Home: Invalid username/password combination! (login refused)\n");
    EXPECT_EQ(result.strOut, "");
}

// All cases run in order against one store, so later cases see the accounts added earlier. "HOME"
// clashes with "Home", and "BOB" on the same server and port clashes with "bob" in a user
// comparison that ignores case. The port must be 1 to 65535, blank fields are refused, and unknown
// options exit 2.
TEST_F(ConsoleCheckTest, AccountManagementAppliesTheDialogRules)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string password;
        int exitCode;
        std::string err;
    };
    const std::string port = std::to_string(m_dovecot.Port());
    const Case cases[] = {
        {{"--add-account", "Home", "127.0.0.1", port, "bob"}, "pw", 0, ""},
        {{"--add-account", "  ", "127.0.0.1", port, "bob"},
         "pw",
         1,
         "Error: Please give an alias to this account.\n"},
        {{"--add-account", "Other", " ", port, "bob"},
         "pw",
         1,
         "Error: Please give the server name to this account.\n"},
        {{"--add-account", "Other", "h", "0", "bob"},
         "pw",
         1,
         "Error: Please give a port number to this account.\n"},
        {{"--add-account", "Other", "h", "65536", "bob"},
         "pw",
         1,
         "Error: Please give a port number to this account.\n"},
        {{"--add-account", "High", "h", "65535", "bob"}, "pw", 0, ""},
        {{"--add-account", "Other", "h", port, ""},
         "pw",
         1,
         "Error: Please give the user name to this account.\n"},
        {{"--add-account", "Other", "h", port, "bob"},
         "  ",
         1,
         "Error: Please give the password to this account.\n"},
        {{"--add-account", "HOME", "h", port, "x"},
         "pw",
         1,
         "Error: Same alias name exists, please give a different one.\n"},
        {{"--add-account", "Other", "127.0.0.1", port, "BOB"},
         "pw",
         1,
         "Error: Same account exists!\n"},
        // The same server, port and user over IMAP is another mailbox.
        {{"--add-account", "Imap", "127.0.0.1", port, "BOB", "--protocol", "imap"}, "pw", 0, ""},
        {{"--add-account", "Other", "h", port, "bob", "--security", "smoke"}, "pw", 2, ""},
        {{"--add-account", " Other ", "h", port, "bob", "--security", "STARTTLS"}, "pw", 0, ""},
        {{"--remove-account", "nobody"}, "", 1, "postlark-check: no account named nobody\n"},
        {{"--remove-account", "home"}, "", 0, ""},
        {{"--bogus"}, "", 2, ""},
        {{"--account"}, "", 2, ""},
    };
    for (const Case& c : cases) {
        const CProcessResult result = RunProcess(kProgram, c.args, c.password + "\n");
        EXPECT_EQ(result.nExitCode, c.exitCode) << c.args[0] << " " << result.strErr;
        // An empty expected text skips the standard error check. The successes and the usage
        // errors (exit 2) leave it empty.
        if (!c.err.empty()) {
            EXPECT_EQ(result.strErr, c.err) << c.args[0];
        }
    }
    // " Other " was stored trimmed, since every earlier "Other" add failed. Only IMAP gets the
    // sixth field, and accounts are listed in the order they were added.
    const CProcessResult listed = RunProcess(kProgram, {"--list-accounts"});
    EXPECT_EQ(listed.strOut, "High\th\t65535\tbob\tnone\n"
                             "Imap\t127.0.0.1\t" +
                                 port +
                                 "\tBOB\tnone\timap\n"
                                 "Other\th\t" +
                                 port + "\tbob\tstarttls\n")
        << "trimmed, and Home removed";
}

// IMAP accounts: --protocol in any place after the fields, TLS by default on
// 993, and a sixth field in the listing that POP3 accounts do not get.
TEST_F(ConsoleCheckTest, ImapAccountsAreAddedAndListedWithTheirProtocol)
{
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string listed; // the account's line, empty when none is added
    };
    // --protocol may come before or after --security, and its value ignores case. An unknown
    // protocol, a repeated --protocol, or one with no value exits 2 and adds nothing. With no
    // --security, 995 and IMAP on 993 list as ssl.
    const Case cases[] = {
        {{"--add-account", "Mail", "imap.example.org", "993", "bob", "--protocol", "imap"},
         0,
         "Mail\timap.example.org\t993\tbob\tssl\timap\n"},
        {{"--add-account", "Work", "mail.example.org", "143", "bob", "--protocol", "IMAP",
          "--security", "starttls"},
         0,
         "Work\tmail.example.org\t143\tbob\tstarttls\timap\n"},
        {{"--add-account", "Pop", "pop.example.org", "993", "bob", "--security", "none",
          "--protocol", "pop3"},
         0,
         "Pop\tpop.example.org\t993\tbob\tnone\n"},
        {{"--add-account", "Old", "pop.example.org", "995", "ann"},
         0,
         "Old\tpop.example.org\t995\tann\tssl\n"},
        {{"--add-account", "Bad", "h", "143", "bob", "--protocol", "smtp"}, 2, ""},
        {{"--add-account", "Twice", "h", "143", "bob", "--protocol", "imap", "--protocol", "imap"},
         2,
         ""},
        {{"--add-account", "Half", "h", "143", "bob", "--protocol"}, 2, ""},
    };
    // Collects the listing lines of the accepted cases in run order, so the final listing checks
    // both the accounts and their order.
    std::string expected;
    for (const Case& c : cases) {
        const CProcessResult result = RunProcess(kProgram, c.args, "pw\n");
        EXPECT_EQ(result.nExitCode, c.exitCode) << c.args[1] << " " << result.strErr;
        expected += c.listed;
    }
    const CProcessResult listed = RunProcess(kProgram, {"--list-accounts"});
    EXPECT_EQ(listed.nExitCode, 0);
    EXPECT_EQ(listed.strOut, expected);

    // A damaged protocol is shown as such.
    {
        // One 0xFF byte is written once under this key as Protocol. After that, all four accounts,
        // POP3 ones included, list "damaged" as a sixth field.
        CStoreKey key;
        ASSERT_TRUE(key.Open(EStoreRoot::User, "SOFTWARE\\Vantro\\Postlark\\Preferences\\"));
        // The braces end the key's life before the program runs again.
        ASSERT_TRUE(key.WriteBinary("Protocol", {0xFF}));
    }
    EXPECT_EQ(RunProcess(kProgram, {"--list-accounts"}).strOut,
              "Mail\timap.example.org\t993\tbob\tssl\tdamaged\n"
              "Work\tmail.example.org\t143\tbob\tstarttls\tdamaged\n"
              "Pop\tpop.example.org\t993\tbob\tnone\tdamaged\n"
              "Old\tpop.example.org\t995\tann\tssl\tdamaged\n");
}

// An IMAP account end to end, on Dovecot serving IMAP from the maildir: the
// first check prints every message, the next nothing, then the delivery;
// the messages stay unread.
TEST(ConsoleImapTest, FirstCheckListsEverythingSecondNothingThenTheNewDelivery)
{
    // This test has no fixture: it starts its own server with IMAP enabled and uses that server's
    // IMAP port.
    CTempHome home;
    CDovecotServer dovecot;
    dovecot.EnableImap();
    std::string error;
    ASSERT_TRUE(dovecot.Start("bob", "s3cret pw", error)) << error;
    ASSERT_TRUE(dovecot.Deliver(Message("first", "Alice <alice@example.org>"), error)) << error;
    ASSERT_TRUE(dovecot.Deliver(Message("=?utf-8?B?5L2g5aW9?=", "carol@example.org"), error))
        << error;

    const std::string port = std::to_string(dovecot.ImapPort());
    const CProcessResult added = RunProcess(
        kProgram, {"--add-account", "Mail", "127.0.0.1", port, "bob", "--protocol", "imap"},
        "s3cret pw\n");
    ASSERT_EQ(added.nExitCode, 0) << added.strErr;
    EXPECT_EQ(RunProcess(kProgram, {"--list-accounts"}).strOut,
              "Mail\t127.0.0.1\t" + port + "\tbob\tnone\timap\n");

    const CProcessResult first = RunProcess(kProgram, {});
    EXPECT_EQ(first.nExitCode, 0) << first.strErr;
    EXPECT_EQ(first.strOut, "Mail: 2 new\n"
                            "\t1\tnew\t Alice <alice@example.org>\t first\n"
                            "\t2\tnew\t carol@example.org\t \xE4\xBD\xA0\xE5\xA5\xBD\n");

    const CProcessResult second = RunProcess(kProgram, {});
    EXPECT_EQ(second.nExitCode, 0) << second.strErr;
    EXPECT_EQ(second.strOut, "") << "nothing new";

    ASSERT_TRUE(dovecot.Deliver(Message("third", "dave@example.org"), error)) << error;
    const CProcessResult count = RunProcess(kProgram, {"--count"});
    EXPECT_EQ(count.nExitCode, 0) << count.strErr;
    EXPECT_EQ(count.strOut, "1\n");

    // In maildir names, the flags follow ":2,", and "S" there marks a message as seen. The search
    // starts at the marker, so a name passes with no flags or with no S after them.
    for (const std::string& name : dovecot.MessageFileNames()) {
        const std::size_t flags = name.find(":2,");
        EXPECT_TRUE(flags == std::string::npos || name.find('S', flags) == std::string::npos)
            << name << " was marked seen";
    }

    // A wrong password: the IMAP session's text and the kind, exit status 1.
    ASSERT_EQ(RunProcess(kProgram, {"--remove-account", "Mail"}).nExitCode, 0);
    ASSERT_EQ(RunProcess(kProgram,
                         {"--add-account", "Mail", "127.0.0.1", port, "bob", "--protocol", "imap"},
                         "wrong\n")
                  .nExitCode,
              0);
    const CProcessResult refused = RunProcess(kProgram, {});
    EXPECT_EQ(refused.nExitCode, 1);
    EXPECT_EQ(refused.strErr, "Mail: Invalid username/password combination! (login refused)\n");
}

// A security setting that cannot be used is shown as such and ends the
// account's check with its own text before anything reaches the server.
TEST_F(ConsoleCheckTest, ADamagedSecuritySettingIsListedAndNeverChecked)
{
    ASSERT_EQ(AddAccount("Home", "s3cret pw").nExitCode, 0);
    {
        CStoreKey key;
        ASSERT_TRUE(key.Open(EStoreRoot::User, "SOFTWARE\\Vantro\\Postlark\\Preferences\\"));
        // An unusable byte is stored as the Security value. The listing then shows "damaged" in
        // the security field.
        ASSERT_TRUE(key.WriteBinary("Security", {0xFF}));
    }
    const CProcessResult listed = RunProcess(kProgram, {"--list-accounts"});
    EXPECT_EQ(listed.strOut,
              "Home\t127.0.0.1\t" + std::to_string(m_dovecot.Port()) + "\tbob\tdamaged\n");

    const CProcessResult result = RunProcess(kProgram, {});
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strErr,
              "Home: Connection security setting is damaged! Open Preferences and choose it "
              "again. (unusable setting)\n");
    // No "user=<bob>" in the server's log shows that the check stopped before any login reached
    // the server.
    EXPECT_EQ(m_dovecot.LogTail().find("user=<bob>"), std::string::npos) << m_dovecot.LogTail();
}

// Without a key for the password, --add-account says so and stores nothing.
TEST_F(ConsoleCheckTest, AddingAnAccountWhosePasswordCannotBeProtectedStoresNothing)
{
    // A plain file is created where the key folder belongs, so no key can be made there. The add
    // then exits 1, names the folder, and leaves the listing empty.
    ASSERT_TRUE(CStorePaths::MakeFolders(m_home.DataHome(), 0700));
    std::FILE* blocker = std::fopen(CStorePaths::KeyFolder().c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);

    const CProcessResult added = AddAccount("Home", "s3cret pw");
    EXPECT_EQ(added.nExitCode, 1);
    EXPECT_EQ(added.strErr, "postlark-check: the password cannot be protected: no key could be "
                            "made in " +
                                CStorePaths::KeyFolder() + "; nothing was saved\n");
    EXPECT_EQ(RunProcess(kProgram, {"--list-accounts"}).strOut, "");
}

// GNU Mailutils pop3d rewrites every message of its mbox when a session ends
// (X-UIDL, X-UID, Status; X-IMAPbase in the first), so the sizes LIST reports
// change between checks of an unchanged mailbox while the UIDL ids stay.
class ConsoleMailutilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_pop3d.Start("bob", "s3cret pw", error)) << error;
    }

    // Reads what the program stored for account Home in the temporary home, the same store the
    // runs use.
    static std::vector<std::uint32_t> StoredSizes()
    {
        CMailRecord record("Home");
        record.Load();
        return record.GetStoredSizes();
    }

    static std::vector<std::string> StoredIds()
    {
        CMailIdRecord record("Home");
        record.Load();
        return record.GetStoredIds();
    }

    CTempHome m_home;
    CMailutilsPop3Server m_pop3d;
};

TEST_F(ConsoleMailutilsTest, SizesChangeBetweenChecksYetOnlyTheDeliveryIsNew)
{
    std::string error;
    ASSERT_TRUE(m_pop3d.Deliver(Message("first", "Alice <alice@example.org>"), error)) << error;
    ASSERT_TRUE(m_pop3d.Deliver(Message("=?utf-8?B?5L2g5aW9?=", "carol@example.org"), error))
        << error;
    // pop3d wants the virtual user's domain in the login name.
    const CProcessResult added = RunProcess(
        kProgram,
        {"--add-account", "Home", "127.0.0.1", std::to_string(m_pop3d.Port()), m_pop3d.LoginName()},
        "s3cret pw\n");
    ASSERT_EQ(added.nExitCode, 0) << added.strErr;

    const CProcessResult first = RunProcess(kProgram, {});
    EXPECT_EQ(first.nExitCode, 0) << first.strErr << m_pop3d.LogTail();
    EXPECT_EQ(first.strOut, "Home: 2 new\n"
                            "\t1\tnew\t Alice <alice@example.org>\t first\n"
                            "\t2\tnew\t carol@example.org\t \xE4\xBD\xA0\xE5\xA5\xBD\n");
    // Read after the first check: two messages give two sizes and two ids.
    const std::vector<std::uint32_t> sizesBefore = StoredSizes();
    const std::vector<std::string> idsBefore = StoredIds();
    ASSERT_EQ(sizesBefore.size(), 2u);
    ASSERT_EQ(idsBefore.size(), 2u);

    const CProcessResult second = RunProcess(kProgram, {});
    EXPECT_EQ(second.nExitCode, 0) << second.strErr << m_pop3d.LogTail();
    EXPECT_EQ(second.strOut, "") << "nothing new";
    // Every size changed, the ids stayed the same, and the second check printed nothing. So what
    // is new is decided here by id, not by size.
    EXPECT_NE(StoredSizes(), sizesBefore) << "pop3d rewrote the messages: other sizes";
    EXPECT_EQ(StoredIds(), idsBefore) << "under the same ids";

    ASSERT_TRUE(m_pop3d.Deliver(Message("third", "dave@example.org"), error)) << error;
    const CProcessResult third = RunProcess(kProgram, {});
    EXPECT_EQ(third.nExitCode, 0) << third.strErr << m_pop3d.LogTail();
    // The delivery is numbered 3, its place on the server, and it is the only message reported.
    EXPECT_EQ(third.strOut, "Home: 1 new\n"
                            "\t3\tnew\t dave@example.org\t third\n");
}

} // namespace
