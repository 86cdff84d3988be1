#pragma once

#include <string>
#include <vector>

// What the arguments after the program name ask for. No argument, or one
// that is not recognised, starts the tray program; "/uninstall" (any case,
// blanks around it allowed) removes the autostart entry and ends; two or more
// arguments end the program at once without doing anything.
class CCommandLine
{
public:
    enum class Action { Run, Uninstall, Quit, Help, Version };

    static Action Parse(const std::vector<std::string>& args);
    // The text --help prints.
    static std::string Usage();
};
