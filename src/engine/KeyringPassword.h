#pragma once

#include "engine/AccountOutcome.h"

#include <optional>

class CAccount;
class CFailureReporter;

// For an account whose password the desktop keyring holds
// (CAccount::IsPasswordInKeyring): looks the password up and puts it into
// `account`, the check's own copy. Runs on the check's thread (never the
// tray's): the wait for the keyring, a person at its unlock prompt among it,
// ends on the thread's stop. A locked keyring shows its prompt here, at the
// first check that needs it; dismissed, or with no prompter to show it, the
// check fails with a word saying so, and the next check asks again.
//
// Nothing when the account now holds its password (or never was in the
// keyring); else the outcome the check ends with, reported to `failures`.
std::optional<CAccountOutcome> FetchKeyringPassword(CAccount& account, CFailureReporter& failures);
