#pragma once

#include "settings/Accounts.h"
#include "settings/NotifyMode.h"
#include "settings/Options.h"

// The settings one check works from: read from the store once, as the check
// begins, and handed down by const reference to every account check, so that
// what a check depends on is in its parameters and a change made in the
// preferences meanwhile reaches only the next check.
//
// Owned by the thread that runs the check (the check cycle's check thread,
// the console's main thread); account threads only read it, and it outlives
// them.
struct CCheckSettings
{
    CAccounts accounts;
    COptions options;
    CNotifyMode notifyMode;

    // Reads the accounts afresh, then the options and the notify mode on top
    // of what they hold (a record the store holds but cannot decode keeps the
    // fields read before). False when the store cannot be reached.
    bool Load();
};
