#include "tray/CommandLine.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Trimmed(const std::string& text)
{
    const auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    auto last =
        std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(first), isBlank).base();
    return std::string(first, last);
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

} // namespace

CCommandLine::Action CCommandLine::Parse(const std::vector<std::string>& args)
{
    if (args.size() >= 2)
        return Action::Quit;
    if (args.empty())
        return Action::Run;
    const std::string arg = Trimmed(args[0]);
    if (EqualNoCase(arg, "/uninstall"))
        return Action::Uninstall;
    if (arg == "--help" || arg == "-h")
        return Action::Help;
    if (arg == "--version")
        return Action::Version;
    return Action::Run;
}

std::string CCommandLine::Usage()
{
    return "Usage: postlark [/uninstall | --help | --version]\n"
           "\n"
           "Postlark watches POP3 mailboxes from the notification area and tells you\n"
           "when new mail arrives. Right-click its icon for every command.\n"
           "\n"
           "  /uninstall   remove the log-in autostart entry and end\n"
           "  --help       show this text and end\n"
           "  --version    show the version and end\n"
           "\n"
           "Settings are kept in $XDG_CONFIG_HOME/postlark/ (~/.config/postlark/).\n";
}
