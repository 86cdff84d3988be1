#include "engine/CheckerGlobals.h"

std::atomic<std::int32_t> g_modalCount{0};
std::atomic<std::uint32_t> g_newMailCount{0};
std::atomic<bool> g_mailerLaunched{false};
bool g_checkBlinkPhase = false;
bool g_newMailBlinkPhase = false;
