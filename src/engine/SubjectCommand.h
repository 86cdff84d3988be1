#pragma once

#include <map>
#include <string>

// The parser of one mail subject that may carry a download command:
//
//     %grabbit% -dl <url> [-psw <password>]
//
// The subject is normalised once: each tab becomes the control character 0x14
// (so a tab never separates words), white space is trimmed at both ends, and
// the whole text is lower-cased (ASCII letters; other UTF-8 bytes are left as
// they are). Options and their values therefore compare in lower case. After
// the first word, words are separated by single spaces (further white space
// after a separating space is skipped). A word is an option when it has two
// or more characters, starts with "-" and its second character is not a
// digit; every other word is a value and must follow an option.
class CSubjectCommand
{
public:
    explicit CSubjectCommand(const std::string& subject);

    // False for an empty text; otherwise whether it begins with `prefix`
    // (lower-cased first).
    bool StartsWith(const std::string& prefix) const;
    // Fills the option map; false when the text is not a well-formed command.
    bool Parse();
    // The value of `option` (lower-cased first); an option given without a
    // value has the empty value; the later of two equal options wins.
    bool Lookup(const std::string& option, std::string& value) const;
    static bool IsOption(const std::string& word);

    const std::string& GetText() const { return m_strText; }

private:
    std::string m_strText;
    std::map<std::string, std::string> m_options;
};
