#pragma once

#include "engine/ModalCount.h"
#include "settings/Accounts.h"
#include "settings/NotifyMode.h"
#include "settings/Options.h"

#include <atomic>
#include <cstdint>

// Process-wide state of the checker, alive for the whole run.
//
// g_accounts, g_options and g_notifyMode are written by the check thread at
// the start of a check, before any account thread starts, and g_accounts again
// after they have all ended; account threads only read them. g_options is also
// read once by the main thread at start-up, before any check can run.
extern CAccounts g_accounts;
extern COptions g_options;
extern CNotifyMode g_notifyMode;

// New messages found since the mail client was last launched.
extern std::atomic<std::uint32_t> g_newMailCount;
// Set by launching the mail client; cleared when a check begins. Written by
// the main thread and the check thread.
extern std::atomic<bool> g_mailerLaunched;
// Phases of the two blinks; only the main thread's timer ticks touch them,
// and they are never reset, so a blink goes on where the last one stopped.
extern bool g_checkBlinkPhase;
extern bool g_newMailBlinkPhase;
