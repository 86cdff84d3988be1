#pragma once

// The commands of the tray menu, by the ids their items carry: OnCommand
// takes them, and a StatusNotifierItem host names the items by them
// (dbusmenu). Account i of the list is COMMAND_ACCOUNT_FIRST + i, up to
// COMMAND_ACCOUNT_LAST.
enum ETrayCommand : int {
    COMMAND_PREFERENCES = 32774,
    COMMAND_LAUNCH_MAILER = 32775,
    COMMAND_CHECK_NOW = 32776,
    COMMAND_AUTO_CHECK = 32777,
    COMMAND_STOP = 32779,
    COMMAND_ALL_ACCOUNTS = 32780,
    COMMAND_ACCOUNT_FIRST = 32781,
    COMMAND_ACCOUNT_LAST = 33781,
    COMMAND_ABOUT = 57664,
    COMMAND_EXIT = 57665,
    COMMAND_HELP = 57670,
};
