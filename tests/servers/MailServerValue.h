#pragma once

#include "mail/transport/MailServer.h"

#include <string>

// The server value a test's session connects with: the test servers' user
// "bob" and password "secret" unless a test says otherwise.
inline SMailServer MailServerAt(const std::string& host, unsigned port,
                                EMailSecurity security = EMailSecurity::None,
                                const std::string& user = "bob",
                                const std::string& password = "secret")
{
    SMailServer server;
    server.host = host;
    server.port = static_cast<int>(port);
    server.security = security;
    server.user = user;
    server.secret = CSecret(password);
    return server;
}
