#pragma once

#include "settings/SecretKeyring.h"

// What one run of MoveSecretsToKeyring did.
struct SKeyringMove
{
    int moved = 0;   // passwords the keyring took over from the store
    int removed = 0; // keyring items that no stored account names any more
    // Done, or why the run ended early (NotRunning: nothing was done).
    SKeyringOutcome outcome;
};

// While a keyring runs, it holds the account passwords: every password the
// stored list still holds in its record (entered while no keyring ran, by an
// older version, or again by the user) is stored in the keyring, and the
// record's field then names the item (CPasswordProtector::KeyringField). A
// field is only replaced while it still holds the password that was stored,
// so a list saved meanwhile by someone else loses nothing. Then every item of
// ours that no stored account names any more (a removed account, a password
// entered again) is removed from the keyring.
//
// Nothing moves while the default collection is locked (Locked, no prompt):
// the passwords stay in the store until a run finds it unlocked. A keyring
// that goes away keeps its items on disk; the accounts it holds the
// passwords of fail their checks until it runs again or the user enters the
// password again (which puts it back into the store, and the next run here
// into the keyring, removing the old item).
// Runs on the thread that checks (never the tray's), with `keyring`'s stop;
// one process at a time moves, another one skips its run meanwhile.
SKeyringMove MoveSecretsToKeyring(const CSecretKeyring& keyring);
