/*
 * Defines the process-wide counter of open modal windows, starting at zero.
 */
#include "engine/ModalCount.h"

std::atomic<std::int32_t> g_modalCount{0};
