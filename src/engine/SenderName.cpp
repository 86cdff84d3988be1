#include "engine/SenderName.h"

#include "base/AsciiText.h"

namespace {

// RFC 5322, section 3.2.4: a quoted string is DQUOTE, its characters, where a
// backslash quotes the one after it, and DQUOTE. Gives the characters.
std::string Unquote(const std::string& quoted)
{
    std::string out;
    for (std::size_t at = 1; at + 1 < quoted.size(); ++at) {
        if (quoted[at] == '\\' && at + 2 < quoted.size())
            ++at;
        out.push_back(quoted[at]);
    }
    return out;
}

// Whether `text` is one quoted string: a quote at both ends and none
// unescaped between them.
bool IsQuotedString(const std::string& text)
{
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return false;
    for (std::size_t at = 1; at + 1 < text.size(); ++at) {
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return false;
    }
    return true;
}

} // namespace

std::string SenderDisplayName(const std::string& from)
{
    // The angle address starts at the first '<' outside a quoted string.
    std::size_t angle = std::string::npos;
    bool quoted = false;
    for (std::size_t at = 0; at < from.size(); ++at) {
        const char c = from[at];
        if (quoted && c == '\\')
            ++at;
        else if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '<') {
            angle = at;
            break;
        }
    }
    if (angle == std::string::npos)
        return TrimWhiteSpace(from);
    std::string name = TrimWhiteSpace(from.substr(0, angle));
    if (IsQuotedString(name))
        name = TrimWhiteSpace(Unquote(name));
    if (!name.empty())
        return name;
    const std::size_t close = from.find('>', angle);
    const std::string address = TrimWhiteSpace(
        from.substr(angle + 1, close == std::string::npos ? std::string::npos : close - angle - 1));
    // What the angles hold is shown bare only when it is an address; else
    // the field stays as it came.
    return address.find('@') == std::string::npos ? TrimWhiteSpace(from) : address;
}
