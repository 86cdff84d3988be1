#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// One entry of a string table: its number and its UTF-8 text. A component
// writes the number as its own id (an enum of its ...Texts.h), so that an
// entry cannot name a number the component does not define.
struct SStringEntry
{
    template <typename Id>
    requires std::is_enum_v<Id>
    constexpr SStringEntry(Id entryId, std::string_view entryText)
        : id(static_cast<unsigned>(entryId))
        , text(entryText)
    {}

    unsigned id;
    std::string_view text;
};

// The lookup over one component's numbered texts, in English and in
// Simplified Chinese. Each component owns its table (its ...Texts.h/.cpp
// holds the ids and both languages) and hands it to this class; base knows
// no component's words.
//
// A table is a constant expression over constant arrays: it exists before
// any code runs, so it needs no start-up order and no registration, and it is
// linked in by the component's own lookups. Read from any thread.
class CStringTable
{
public:
    enum class ELanguage { English, SimplifiedChinese };

    constexpr CStringTable(std::span<const SStringEntry> english,
                           std::span<const SStringEntry> chinese)
        : m_english(english)
        , m_chinese(chinese)
    {}

    // The language of the user's locale: LC_ALL, then LC_MESSAGES, then LANG;
    // a locale whose language is "zh" picks Simplified Chinese.
    static ELanguage UserLanguage();

    // The entry `id` in the user's language; empty when the table has none.
    std::string Get(unsigned id) const;
    std::string Get(unsigned id, ELanguage language) const;

    // Every entry of one language, in the order the component wrote them.
    std::span<const SStringEntry> Entries(ELanguage language) const;

    // `pattern` with %1 and %2 replaced in one pass, so that a "%2" inside
    // the first argument (a file name a server chose, a sender) stays as it is.
    static std::string Format(const std::string& pattern, const std::string& first,
                              const std::string& second);

private:
    std::span<const SStringEntry> m_english;
    std::span<const SStringEntry> m_chinese;
};
