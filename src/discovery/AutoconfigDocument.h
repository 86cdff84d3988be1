#pragma once

#include "discovery/EmailAddress.h"
#include "discovery/FoundServer.h"

#include <string_view>
#include <vector>

// The incoming servers an autoconfig document offers for `address` (the
// clientConfig format, version 1.1, that providers publish at
// autoconfig.DOMAIN/mail/config-v1.1.xml): IMAP and POP3 servers over
// SSL/TLS or STARTTLS that take a password, best first (IMAP before POP3,
// SSL/TLS before STARTTLS, else in the document's order). Servers offered in
// plain text only, with a host name or port that cannot be, or that take
// nothing but a sign-in Postlark cannot do (OAuth2 and the like) are left
// out. The document is untrusted input (ParseXmlDocument); one that does not
// parse offers nothing.
std::vector<SFoundServer> ReadAutoconfigDocument(std::string_view document,
                                                 const SEmailAddress& address);
