/*
 * Normalises a subject once, then splits what follows its first word into options and values, each
 * value kept under its option's lower-cased name for Lookup. Parse never checks the prefix; only
 * StartsWith does.
 */
#include "engine/SubjectCommand.h"

#include "base/AsciiText.h"

#include <string_view>

namespace {

constexpr char kTabStandIn = '\x14';

std::size_t SkipWhiteSpace(const std::string& text, std::size_t from)
{
    while (from < text.size() && IsAsciiSpace(text[from]))
        ++from;
    return from;
}

} // namespace

CSubjectCommand::CSubjectCommand(const std::string& subject)
{
    std::string text = subject;
    for (char& c : text) {
        if (c == '\t')
            c = kTabStandIn;
    }
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsAsciiSpace(text[begin]))
        ++begin;
    while (end > begin && IsAsciiSpace(text[end - 1]))
        --end;
    m_strText = text.substr(begin, end - begin);
}

bool CSubjectCommand::StartsWith(const std::string& prefix) const
{
    // An empty text is never a command, even when the prefix is empty.
    if (m_strText.empty())
        return false;
    return m_strText.size() >= prefix.size() &&
           EqualsNoCase(std::string_view(m_strText).substr(0, prefix.size()), prefix);
}

bool CSubjectCommand::IsOption(const std::string& word)
{
    // So "-5" and a lone "-" are values, while "-dl" and "-x" are options.
    return word.size() >= 2 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

bool CSubjectCommand::Parse()
{
    if (m_strText.empty())
        return false;
    // Cleared so that a second Parse keeps nothing from the first.
    m_options.clear();
    const std::size_t firstSpace = m_strText.find(' ');
    // A text of only its first word has no options after it and is not a command.
    if (firstSpace == std::string::npos)
        return false;

    // Walk the words by position: a subject is outside input and may be long,
    // so the rest of the text is never copied per word.
    const std::size_t size = m_strText.size();
    std::size_t at = SkipWhiteSpace(m_strText, firstSpace + 1);
    bool waiting = false;
    std::string current;
    while (at < size) {
        const std::size_t space = m_strText.find(' ', at);
        const std::size_t wordEnd = space == std::string::npos ? size : space;
        std::string word = m_strText.substr(at, wordEnd - at);
        at = space == std::string::npos ? size : SkipWhiteSpace(m_strText, space + 1);

        // Example: "%grabbit% -dl -psw key" gives -dl the empty value and -psw the value key.
        if (waiting) {
            if (IsOption(word)) {
                m_options[current] = std::string();
                // Lower-cased for the case-blind Lookup; assigning through operator[] lets a later
                // repeat of an option replace the earlier value.
                current = ToLowerAscii(word);
            } else {
                m_options[current] = std::move(word);
                waiting = false;
            }
        } else {
            if (!IsOption(word))
                return false; // a value with no option before it
            current = ToLowerAscii(word);
            waiting = true;
        }
    }
    // A last option with nothing after it gets the empty value.
    if (waiting)
        m_options[current] = std::string();
    return true;
}

bool CSubjectCommand::Lookup(const std::string& option, std::string& value) const
{
    const auto found = m_options.find(ToLowerAscii(option));
    if (found == m_options.end())
        return false;
    value = found->second;
    return true;
}
