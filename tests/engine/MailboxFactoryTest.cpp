// The one place an account becomes a server value: every field goes across,
// and each stored security setting becomes the connection's own, a damaged
// one the value the connection refuses.

#include "engine/MailboxFactory.h"

#include "settings/Account.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(MailboxFactoryTest, TheServerValueCarriesTheAccountsSettings)
{
    struct SCase
    {
        std::int32_t stored;
        EMailSecurity expected;
    };
    const SCase cases[] = {
        {CAccount::SecurityNone, EMailSecurity::None},
        {CAccount::SecuritySslTls, EMailSecurity::Implicit},
        {CAccount::SecurityStartTls, EMailSecurity::StartTls},
        {CAccount::SecurityUnknown, EMailSecurity::Unknown},
        {42, EMailSecurity::Unknown}, // a value from a damaged store
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.stored);
        CAccount account;
        account.SetServer("mail.example.org");
        account.SetPort(995);
        account.SetUser("ann@example.org");
        account.SetPassword("pa ss\"word");
        account.SetSecurity(test.stored);
        const SMailServer server = MakeMailServer(account);
        EXPECT_EQ(server.host, "mail.example.org");
        EXPECT_EQ(server.port, 995);
        EXPECT_EQ(server.user, "ann@example.org");
        EXPECT_EQ(server.secret.View(), "pa ss\"word");
        EXPECT_EQ(server.security, test.expected);
    }
}

} // namespace
