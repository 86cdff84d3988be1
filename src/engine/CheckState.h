#pragma once

// The checker's states and the main window's timers, shared by the engine and
// the menu rules of its front ends.
enum CheckerState : int { Stopped = 0, Sleeping = 1, Checking = 2 };

// Timers of the main window.
enum CheckerTimer : int {
    TIMER_AUTO_CHECK = 1,    // the interval; starts a check of all accounts in Sleeping
    TIMER_CHECK_BLINK = 2,   // 500 ms while a check runs
    TIMER_NEWMAIL_BLINK = 3, // 500 ms while new mail waits for the mail client
    TIMER_WAKE_CHECK = 4,    // once, a moment after a resume or a reconnect
    TIMER_IDLE_CHECK = 5,    // started (1 ms) by an idle watcher that saw new mail; its first
                             // tick starts the check of the accounts it asked for
};
