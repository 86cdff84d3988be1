#pragma once

#include <atomic>

// The stop flag of a check. Only the main thread writes it: Stop and Exit
// raise it, and the check cycle clears it before a new check starts, at a
// moment when no socket wait is running. Every account thread reads it: each
// socket wait tests it, and the account check asks it why a command failed.
extern std::atomic<bool> g_bStopCheck;

// Raises g_bStopCheck and wakes every socket wait of the process at once:
// waits sleep in poll() on their socket and on one process-wide wake-up
// descriptor, which this makes readable. Safe to call from any thread and
// more than once.
void RaiseStopCheck();

// Lowers g_bStopCheck and makes the wake-up descriptor quiet again. Call it
// only while no socket wait runs (between checks); a wait that slept across
// it could miss a stop raised at the same moment.
void ClearStopCheck();

// The wake-up descriptor that socket waits poll for readability beside their
// socket, or -1 when the process could not create one (then no socket can be
// created either). Made on first use; lives until the process ends.
int GetStopWakeDescriptor();
