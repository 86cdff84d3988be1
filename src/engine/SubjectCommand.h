#pragma once

#include <map>
#include <string>

// The parser of one mail subject that may carry a download command:
//
//     %grabbit% -dl <url> [-psw <password>]
//
// The subject is normalised once: each tab becomes the control character 0x14
// (so a tab never separates words) and white space is trimmed at both ends.
// The prefix and the option names compare without regard to the case of
// their (ASCII) letters; values keep their letters as the subject writes
// them, since the path and query of a URL are case-sensitive. After the first
// word, words are separated by single spaces (further white space after a
// separating space is skipped). A word is an option when it has two or more
// characters, starts with "-" and its second character is not a digit; every
// other word is a value and must follow an option.
class CSubjectCommand
{
public:
    // The words of a download command: the same in every language, since
    // they are what a sender types.
    static constexpr const char* kPrefix = "%grabbit%";
    static constexpr const char* kDownloadOption = "-dl";
    static constexpr const char* kPasswordOption = "-psw";

    explicit CSubjectCommand(const std::string& subject);

    // False for an empty text; otherwise whether it begins with `prefix`,
    // ignoring case.
    bool StartsWith(const std::string& prefix) const;
    // Fills the option map; false when the text is not a well-formed command.
    bool Parse();
    // The value of `option`, its name compared without regard to case, as
    // the subject writes it; an option given without a value has the empty
    // value; the later of two options that differ only in case wins.
    bool Lookup(const std::string& option, std::string& value) const;
    static bool IsOption(const std::string& word);

    const std::string& GetText() const { return m_strText; }

private:
    std::string m_strText;
    std::map<std::string, std::string> m_options; // lower-cased option name -> value
};
