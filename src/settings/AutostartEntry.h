#pragma once

#include <string>

// The per-user autostart entry that starts Postlark at log-in:
// $XDG_CONFIG_HOME/autostart/postlark.desktop (freedesktop Desktop Application
// Autostart). Its Exec line names the program's absolute path, quoted.
class CAutostartEntry
{
public:
    // Creates the autostart folder when it is missing.
    static bool PrepareFolder();
    // Writes the entry for `programPath` (replacing an earlier one whole).
    // False for a path a desktop entry cannot carry (control characters).
    static bool Write(const std::string& programPath);
    // False when there was no entry to remove.
    static bool Remove();
    static bool Exists();

    // The absolute path of the running program (/proc/self/exe).
    static bool ProgramPath(std::string& path);

    // The Exec value that runs exactly `programPath` with no arguments.
    static std::string ExecValue(const std::string& programPath);
};
