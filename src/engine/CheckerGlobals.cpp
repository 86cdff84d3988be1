/*
 * Defines the process-wide modal count and both blink phases, all starting at zero or false.
 */
#include "engine/CheckerGlobals.h"

std::atomic<std::int32_t> g_modalCount{0};
bool g_checkBlinkPhase = false;
bool g_newMailBlinkPhase = false;
