#pragma once

#include "engine/ModalCount.h"

#include <atomic>
#include <cstdint>

// Process-wide state of the checker, alive for the whole run.

// Phases of the two blinks; only the main thread's timer ticks touch them,
// and they are never reset, so a blink goes on where the last one stopped.
extern bool g_checkBlinkPhase;
extern bool g_newMailBlinkPhase;
