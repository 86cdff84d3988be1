#include "settings/AccountValidation.h"

#include "settings/Accounts.h"
#include "settings/SecretKeyring.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

constexpr std::int32_t kPop3 = CAccount::ProtocolPop3;
constexpr std::int32_t kImap = CAccount::ProtocolImap;

CAccount MakeAccount(const std::string& alias, const std::string& server, std::int32_t port,
                     std::int32_t protocol, const std::string& user)
{
    CAccount account;
    account.SetAlias(alias);
    account.SetServer(server);
    account.SetPort(port);
    account.SetProtocol(protocol);
    account.SetUser(user);
    account.SetPassword("pw");
    return account;
}

// The list every case is checked against: a POP3 account over TLS, a plain
// one, and an IMAP account on the first one's server and user.
CAccounts StoredList()
{
    CAccounts accounts;
    accounts.Add(MakeAccount("Work", "pop.work.com", 995, kPop3, "bob"));
    accounts.Add(MakeAccount("Home", "pop.home.org", 110, kPop3, "alice"));
    accounts.Add(MakeAccount("WorkImap", "pop.work.com", 993, kImap, "bob"));
    return accounts;
}

// One row per rule, and per edge of the port's range: the fields as typed,
// the account being edited (-1: a new one) and the message the first failed
// check gives (none: accepted).
TEST(AccountValidation, RulesInTheirOrder)
{
    using T = ESettingsText;
    struct Case
    {
        const char* why;
        CAccountFields fields;
        int editedIndex;
        std::optional<ESettingsText> message;
    };
    const Case cases[] = {
        {"all well", {"New", "pop.new.org", 110, "dave", "pw", kPop3}, -1, std::nullopt},
        {"no alias", {" ", "pop.new.org", 110, "dave", "pw", kPop3}, -1, T::AccountNoAlias},
        {"no server", {"New", "\t", 110, "dave", "pw", kPop3}, -1, T::AccountNoServer},
        {"port 0", {"New", "pop.new.org", 0, "dave", "pw", kPop3}, -1, T::AccountNoPort},
        {"port 1", {"New", "pop.new.org", 1, "dave", "pw", kPop3}, -1, std::nullopt},
        {"port 32767", {"New", "pop.new.org", 32767, "dave", "pw", kPop3}, -1, std::nullopt},
        {"port 32768", {"New", "pop.new.org", 32768, "dave", "pw", kPop3}, -1, std::nullopt},
        {"port 65535", {"New", "pop.new.org", 65535, "dave", "pw", kPop3}, -1, std::nullopt},
        {"port 65536", {"New", "pop.new.org", 65536, "dave", "pw", kPop3}, -1, T::AccountNoPort},
        {"a port that would wrap to 110 in 32 bits",
         {"New", "pop.new.org", 4294967406LL, "dave", "pw", kPop3},
         -1,
         T::AccountNoPort},
        {"a negative port",
         {"New", "pop.new.org", -110, "dave", "pw", kPop3},
         -1,
         T::AccountNoPort},
        {"the port before the user",
         {"New", "pop.new.org", 0, "", "", kPop3},
         -1,
         T::AccountNoPort},
        {"no user", {"New", "pop.new.org", 110, "  ", "pw", kPop3}, -1, T::AccountNoUser},
        {"no password", {"New", "pop.new.org", 110, "dave", " ", kPop3}, -1, T::AccountNoPassword},
        {"an alias in another case",
         {"hOME", "pop.new.org", 110, "dave", "pw", kPop3},
         -1,
         T::AccountSameAlias},
        {"the same mailbox, server and user in another case",
         {"New", "POP.Work.COM", 995, "BOB", "pw", kPop3},
         -1,
         T::AccountSameAccount},
        {"the same server and user on another port",
         {"New", "pop.work.com", 110, "bob", "pw", kPop3},
         -1,
         std::nullopt},
        {"the same server, user and port with IMAP",
         {"New", "pop.work.com", 995, "bob", "pw", kImap},
         -1,
         std::nullopt},
        {"the IMAP account's mailbox again",
         {"New", "pop.work.com", 993, "bob", "pw", kImap},
         -1,
         T::AccountSameAccount},
        {"an edited account keeps its own mailbox",
         {"Work", "pop.work.com", 995, "bob", "pw", kPop3},
         0,
         std::nullopt},
        {"an edited account moved onto another's mailbox",
         {"Home", "pop.work.com", 993, "bob", "pw", kImap},
         1,
         T::AccountSameAccount},
        {"the alias before the mailbox",
         {"Home", "pop.work.com", 995, "bob", "pw", kPop3},
         -1,
         T::AccountSameAlias},
    };
    const CAccounts accounts = StoredList();
    for (const Case& c : cases) {
        CAccount account;
        EXPECT_EQ(ValidateAccountFields(c.fields, accounts, c.editedIndex, account), c.message)
            << c.why;
    }
}

// An accepted account holds the trimmed texts and the port as typed, above
// 32767 too.
TEST(AccountValidation, AnAcceptedAccountHoldsTheTrimmedFieldsAndThePort)
{
    const CAccounts none;
    CAccount account;
    ASSERT_EQ(
        ValidateAccountFields({" Lark ", "\tpop.lark.org ", 65535, " eve", " pass word ", kImap},
                              none, -1, account),
        std::nullopt);
    EXPECT_EQ(account.GetAlias(), "Lark");
    EXPECT_EQ(account.GetServer(), "pop.lark.org");
    EXPECT_EQ(account.GetPort(), 65535);
    EXPECT_EQ(account.GetUser(), "eve");
    EXPECT_EQ(account.GetPassword(), "pass word");
}

// The same server and user once over POP3 on 995 and once over IMAP on 993
// are two accounts: both are added, one after the other.
TEST(AccountValidation, PopOverTlsAndImapOverTlsOfOneMailboxAreBothAccepted)
{
    CAccounts accounts;
    for (const CAccountFields& fields :
         {CAccountFields{"Pop", "mail.example.org", 995, "bob", "pw", kPop3},
          CAccountFields{"Imap", "mail.example.org", 993, "bob", "pw", kImap}}) {
        CAccount account;
        ASSERT_EQ(ValidateAccountFields(fields, accounts, -1, account), std::nullopt)
            << fields.alias;
        account.SetProtocol(fields.protocol);
        accounts.Add(account);
    }
    EXPECT_EQ(accounts.GetCount(), 2);
}

// An account whose password the keyring keeps opens with an empty password
// field: left empty it keeps the keyring's password, typed it replaces it.
TEST(AccountValidation, KeyringPasswordStaysUnlessAnotherIsTyped)
{
    const CAccounts accounts = StoredList();
    const std::string id = CSecretKeyring::NewId();
    CAccount edited = *accounts.GetAt(1);
    edited.SetPasswordInKeyring(id);
    CAccountFields fields{"Home", "pop.home.org", 110, "alice", "  ", kPop3};
    fields.passwordInKeyring = true;

    CAccount kept = edited;
    ASSERT_EQ(ValidateAccountFields(fields, accounts, 1, kept), std::nullopt);
    EXPECT_TRUE(kept.IsPasswordInKeyring());
    EXPECT_EQ(kept.GetKeyringId(), id);

    fields.password = " typed ";
    CAccount replaced = edited;
    ASSERT_EQ(ValidateAccountFields(fields, accounts, 1, replaced), std::nullopt);
    EXPECT_FALSE(replaced.IsPasswordInKeyring());
    EXPECT_EQ(replaced.GetPassword(), "typed");

    // Without the keyring the empty field is refused, as ever.
    fields.password = "";
    fields.passwordInKeyring = false;
    CAccount refused = edited;
    EXPECT_EQ(ValidateAccountFields(fields, accounts, 1, refused),
              ESettingsText::AccountNoPassword);
}

} // namespace
