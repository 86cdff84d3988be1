#pragma once

#include <string>

// The program's numbered string tables. Texts are UTF-8.
class CStringTable
{
public:
    enum class Language { English, SimplifiedChinese };

    // The language of the user's locale: LC_ALL, then LC_MESSAGES, then LANG;
    // a locale whose language is "zh" picks Simplified Chinese.
    static Language UserLanguage();

    // The entry `id` in the user's language; empty when the table has none.
    static std::string Get(unsigned id);
    static std::string Get(unsigned id, Language language);

    // `pattern` with %1 and %2 replaced in one pass, so that a "%2" inside
    // the first argument (a file name a server chose, a sender) stays as it is.
    static std::string Format(const std::string& pattern, const std::string& first,
                              const std::string& second);
};
