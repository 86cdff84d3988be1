#pragma once

#include "settings/Account.h"
#include "settings/SettingsTexts.h"

#include <cstdint>
#include <optional>
#include <string>

class CAccounts;

// The fields of an account as the user typed them, and the protocol chosen.
struct CAccountFields
{
    std::string alias;
    std::string server;
    std::int64_t port = 110; // as typed: a port out of range is refused, not wrapped
    std::string user;
    std::string password;
    std::int32_t protocol = CAccount::ProtocolPop3;
    // The account signs in with an access token: it has no password, and
    // none is asked for.
    bool usesToken = false;
    // The account being edited keeps its password in the desktop keyring:
    // an empty password leaves it there.
    bool passwordInKeyring = false;
};

// Checks an entered account against the rules every editor of accounts keeps:
// alias, server, user name and password are trimmed and none may be empty
// (the password may, for an account that signs in with a token or whose
// password the keyring keeps);
// the port is 1 to 65535 (CAccount::IsUsablePort); no other account of
// `accounts` (the one at `editedIndex` is the account being edited, -1 for a
// new one) may have the same alias, compared without regard to case, nor
// read the same mailbox: the same server and user (without regard to case)
// on the same port with the same protocol. Checked in that order: alias,
// server, port, user, password, then the two duplicates. Gives nothing and
// fills `account` (alias, server, port, user, password; not the protocol)
// when all is well, else the message to show, the first failed check
// deciding.
std::optional<ESettingsText> ValidateAccountFields(const CAccountFields& fields,
                                                   const CAccounts& accounts, int editedIndex,
                                                   CAccount& account);
