/*
 * Maps the program's arguments to one action and supplies the help text.
 */
#include "tray/CommandLine.h"

#include "base/AsciiText.h"

CCommandLine::Action CCommandLine::Parse(const std::vector<std::string>& args)
{
    // Two or more arguments give Quit before any of them is looked at.
    if (args.size() >= 2)
        return Action::Quit;
    if (args.empty())
        return Action::Run;
    // Only the /uninstall test ignores case. The options below are trimmed but compared exactly,
    // so "--HELP" falls through to Run.
    const std::string arg = TrimWhiteSpace(args[0]);
    if (EqualsNoCase(arg, "/uninstall"))
        return Action::Uninstall;
    if (arg == "--help" || arg == "-h")
        return Action::Help;
    if (arg == "--version")
        return Action::Version;
    return Action::Run;
}

std::string CCommandLine::Usage()
{
    return "Usage: postlark [/uninstall | -h | --help | --version]\n"
           "\n"
           "Postlark watches IMAP and POP3 mailboxes from the notification area and\n"
           "tells you when new mail arrives. Right-click its icon for every command;\n"
           "without a notification area it shows a status window instead. Started\n"
           "again, it shows the Postlark that runs already.\n"
           "\n"
           "  /uninstall   remove the log-in autostart entry and end\n"
           "  -h, --help   show this text and end\n"
           "  --version    show the version and end\n"
           "\n"
           "Settings are kept in $XDG_CONFIG_HOME/postlark/ (~/.config/postlark/).\n";
}
