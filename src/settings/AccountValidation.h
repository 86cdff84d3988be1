#pragma once

#include "settings/SettingsTexts.h"

#include <cstdint>
#include <optional>
#include <string>

class CAccount;
class CAccounts;

// The fields of an account as the user typed them.
struct CAccountFields
{
    std::string alias;
    std::string server;
    std::int32_t port = 110;
    std::string user;
    std::string password;
};

// Checks an entered account against the rules every editor of accounts keeps:
// alias, server, user name and password are trimmed and none may be empty; no
// other account of `accounts` (the one at `editedIndex` is the account being
// edited, -1 for a new one) may have the same alias, or the same server and
// user name, compared without regard to case. Gives nothing and fills
// `account` (port through SetPort) when all is well, else the message to
// show, the first failed check deciding.
std::optional<ESettingsText> ValidateAccountFields(const CAccountFields& fields,
                                                   const CAccounts& accounts, int editedIndex,
                                                   CAccount& account);
