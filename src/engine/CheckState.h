#pragma once

// The checker's states, reported by the check cycle to its host and read by
// the menu rules and the tray's presenter.
enum CheckerState : int { Stopped = 0, Sleeping = 1, Checking = 2 };

// The check cycle's own timers, which its host runs for it and whose ticks
// it hands back (CCheckCycle::OnTimer) on the cycle's thread.
enum class ECycleTimer {
    AutoCheck, // the interval; starts a check of all accounts in Sleeping
    WakeCheck, // once, a moment after a resume or a reconnect
    IdleCheck, // asked for by an idle watcher that saw new mail (1 ms), by a check
               // that ends with accounts or the interval's tick waiting (1 ms), or
               // by the cycle itself for accounts whose spacing has not passed;
               // its first tick starts the check that waits
};
