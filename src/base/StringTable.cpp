#include "base/StringTable.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

struct StringEntry
{
    unsigned id;
    std::string_view text;
};

constexpr StringEntry kEnglish[] = {
#include "base/strings_en.inc"
};

constexpr StringEntry kChinese[] = {
#include "base/strings_zh_CN.inc"
};

template <std::size_t N>
std::string Find(const StringEntry (&table)[N], unsigned id)
{
    const auto it = std::find_if(std::begin(table), std::end(table),
                                 [id](const StringEntry& e) { return e.id == id; });
    return it == std::end(table) ? std::string() : std::string(it->text);
}

} // namespace

CStringTable::Language CStringTable::UserLanguage()
{
    // POSIX precedence: the first of these that is set and not empty decides.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0')
            continue;
        const std::string_view locale(value);
        return locale.substr(0, 2) == "zh" ? Language::SimplifiedChinese : Language::English;
    }
    return Language::English;
}

std::string CStringTable::Get(unsigned id)
{
    return Get(id, UserLanguage());
}

std::string CStringTable::Get(unsigned id, Language language)
{
    return language == Language::SimplifiedChinese ? Find(kChinese, id) : Find(kEnglish, id);
}

std::string CStringTable::Format(const std::string& pattern, const std::string& first,
                                 const std::string& second)
{
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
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
