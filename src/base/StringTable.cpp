/*
 * Looks up numbered texts in a component's two constant tables with a linear scan, picks the
 * language from the environment on each plain Get, and fills %1 and %2 placeholders.
 */
#include "base/StringTable.h"

#include <algorithm>
#include <cstdlib>

CStringTable::ELanguage CStringTable::UserLanguage()
{
    // POSIX precedence: the first of these that is set and not empty decides.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0')
            continue;
        const std::string_view locale(value);
        // Only the first two bytes count: zh_CN.UTF-8 and zh_TW both give Simplified Chinese,
        // while C or en_US give English.
        return locale.substr(0, 2) == "zh" ? ELanguage::SimplifiedChinese : ELanguage::English;
    }
    return ELanguage::English;
}

std::string CStringTable::Get(unsigned id) const
{
    // The environment is read again on every call, so no language is cached.
    return Get(id, UserLanguage());
}

std::string CStringTable::Get(unsigned id, ELanguage language) const
{
    const std::span<const SStringEntry> entries = Entries(language);
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [id](const SStringEntry& entry) { return entry.id == id; });
    return it == entries.end() ? std::string() : std::string(it->text);
}

std::span<const SStringEntry> CStringTable::Entries(ELanguage language) const
{
    return language == ELanguage::SimplifiedChinese ? m_chinese : m_english;
}

std::string CStringTable::Format(const std::string& pattern, const std::string& first,
                                 const std::string& second)
{
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Only %1 and %2 are placeholders; a lone % or %3 is copied unchanged. For "%1 in %2" with
        // a.txt and /tmp, the result is "a.txt in /tmp".
        if (pattern[i] == '%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == '1' || pattern[i + 1] == '2')) {
            out += pattern[i + 1] == '1' ? first : second;
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}
