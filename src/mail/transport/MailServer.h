#pragma once

#include "mail/transport/Secret.h"

#include <string>

// How a mail connection is protected, for POP3 and IMAP alike. The values
// are the ones accounts store.
enum class EMailSecurity {
    Unknown = -1, // a damaged setting: the connection refuses it without connecting
    None = 0,     // plain text, for servers on one's own network
    Implicit = 1, // TLS from the first byte (POP3 on port 995, IMAP on 993)
    StartTls = 2, // STLS or STARTTLS after the greeting; never goes on in plain text
};

// What the secret of a server value is, and so how the session logs in.
enum class EMailSignIn {
    Password,    // USER and PASS, LOGIN, AUTHENTICATE PLAIN
    AccessToken, // an OAuth 2.0 bearer token: SASL OAUTHBEARER or XOAUTH2, over TLS only
};

// The server of one account and the sign-in to it: what a mail connection is
// made from. Built from the account in one place (engine/MailboxFactory).
// Moved, never copied, so that the secret exists once.
struct SMailServer
{
    std::string host; // a name, or a numeric IPv4 or IPv6 address
    int port = 0;
    EMailSecurity security = EMailSecurity::None;
    std::string user;
    CSecret secret; // the password, or the access token
    EMailSignIn signIn = EMailSignIn::Password;
};
