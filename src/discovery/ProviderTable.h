#pragma once

#include "discovery/EmailAddress.h"
#include "discovery/FoundServer.h"

#include <optional>

// The incoming servers of the large providers, built in: IMAP over TLS on
// port 993, the whole address as the user name. Found by the address's
// domain exactly (a provider's other domains are listed one by one); nothing
// for a domain the table does not know.
std::optional<SFoundServer> FindProvider(const SEmailAddress& address);
