#pragma once

#include "engine/ModalCount.h"

#include <atomic>
#include <cstdint>

// Process-wide state of the checker, alive for the whole run.

// New messages found since the mail client was last launched.
extern std::atomic<std::uint32_t> g_newMailCount;
// Set by launching the mail client; cleared when a check begins. Written by
// the main thread and the check thread.
extern std::atomic<bool> g_mailerLaunched;
// Phases of the two blinks; only the main thread's timer ticks touch them,
// and they are never reset, so a blink goes on where the last one stopped.
extern bool g_checkBlinkPhase;
extern bool g_newMailBlinkPhase;
