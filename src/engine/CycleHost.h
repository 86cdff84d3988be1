#pragma once

#include "engine/CheckState.h"

#include <chrono>

// What the check cycle needs of the program around it: to run the cycle's
// timers, and to hear of the checker's state. What the program shows for a
// state (the tray's pictures, tool-tips and blinks) is its own business.
//
// Called from the main thread and the check thread (StartTimer also from an
// idle watcher's thread). An implementation whose timers belong to one thread
// forwards these there, keeping their order.
class CCycleHost
{
public:
    virtual ~CCycleHost() = default;

    // The checker is now in `state`.
    virtual void OnStateChanged(CheckerState state) = 0;
    // After a check: new mail waits for the mail client (no new-mail window
    // showed it). False when the mail client was launched.
    virtual void OnNewMailWaiting(bool waiting) = 0;

    // Starting a running timer restarts it with the new period. Its ticks go
    // to CCheckCycle::OnTimer, on the main thread.
    virtual void StartTimer(ECycleTimer timer, std::chrono::milliseconds period) = 0;
    virtual void StopTimer(ECycleTimer timer) = 0;
};
