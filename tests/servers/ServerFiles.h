#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// What the launchers of the real test servers (Dovecot, Mailutils pop3d)
// share: finding the server program, writing their throw-away files, showing
// their logs in a failure message, and asking whether one is up yet.

// Writes `strContent` to `strPath` (replacing it) and gives it mode `nMode`.
bool WriteFile(const std::string& strPath, const std::string& strContent, mode_t nMode);

// The last `nMaxLines` lines of a log, each indented, for a failure message.
std::string ReadTail(const std::string& strPath, std::size_t nMaxLines);

// Connects to 127.0.0.1:nPort and reads the first line (at most 512 bytes,
// 2 s). "refused" when no one listens yet, "no socket" when none can be made.
std::string ReadGreeting(unsigned nPort);

// The path of an executable `strName` in the system folders (/usr/sbin,
// /usr/local/sbin, /sbin) or on PATH; empty when there is none.
std::string FindServerProgram(const std::string& strName);

// A pause between two attempts to reach a server that is still starting.
void PauseBriefly();
