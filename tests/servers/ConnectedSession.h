#pragma once

#include "mail/transport/MailConnection.h"

#include <utility>

// The connection a test's session talks through, made before the session and
// ended after it (CConnectedSession's first base).
class CTestConnection
{
public:
    explicit CTestConnection(SMailServer server)
        : m_connection(std::move(server))
    {}

    CMailConnection& Connection() { return m_connection; }

protected:
    CMailConnection m_connection;
};

// A POP3 or IMAP session together with a connection of its own, for tests
// that make sessions one after another and use them as sessions:
//
//     auto pSession = std::make_unique<CConnectedSession<CPop3Session>>(MailServerAt(...));
//     pSession->Connection().SetTimeout(10000);
//     ASSERT_TRUE(pSession->Login());
template <typename TSession>
class CConnectedSession : public CTestConnection, public TSession
{
public:
    explicit CConnectedSession(SMailServer server)
        : CTestConnection(std::move(server))
        , TSession(m_connection)
    {}
};
