#pragma once

#include <string>

// Reads one line of standard input as a password, without its line end.
//
// At a terminal it prompts on stderr and turns echo off while the person
// types. The terminal's settings come back however the prompt ends: at the
// line end, and also when SIGINT, SIGQUIT, SIGTERM or SIGTSTP arrives while
// it waits. Each of those signals first puts the settings back and then takes
// its default action (ending or stopping the program); after SIGTSTP the
// program, continued, turns echo off again and goes on reading. The handlers
// are those of the prompt only: the previous ones are back when it returns.
//
// False when standard input ended before anything was read. Not for use while
// other threads run: the signal handlers are the whole process's.
bool ReadPassword(std::string& password);
