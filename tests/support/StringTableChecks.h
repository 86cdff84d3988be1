#pragma once

#include "base/StringTable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

// Checks that a component's string table is complete in both languages: the
// English table has entries, no number appears twice in one language, every
// number has a text in the other language too, no text is empty, and each
// entry takes the same %1 and %2 in both (a translation that lost one would
// drop a count or a name).
inline void ExpectCompleteInBothLanguages(const CStringTable& table)
{
    using ELanguage = CStringTable::ELanguage;
    const auto byId = [](ELanguage language, const CStringTable& texts) {
        std::map<unsigned, std::string_view> entries;
        for (const SStringEntry& entry : texts.Entries(language)) {
            EXPECT_TRUE(entries.emplace(entry.id, entry.text).second)
                << "entry " << entry.id << " twice in one language";
            EXPECT_FALSE(entry.text.empty()) << "entry " << entry.id << " is empty";
        }
        return entries;
    };
    const auto placeholders = [](std::string_view text) {
        return std::to_string(text.find("%1") != std::string_view::npos) +
               std::to_string(text.find("%2") != std::string_view::npos);
    };
    const std::map<unsigned, std::string_view> english = byId(ELanguage::English, table);
    const std::map<unsigned, std::string_view> chinese = byId(ELanguage::SimplifiedChinese, table);
    EXPECT_FALSE(english.empty());
    for (const auto& [id, text] : english) {
        const auto other = chinese.find(id);
        if (other == chinese.end()) {
            ADD_FAILURE() << "entry " << id << " (\"" << text << "\") has no Chinese text";
            continue;
        }
        EXPECT_EQ(placeholders(other->second), placeholders(text))
            << "entry " << id << " takes other arguments in Chinese";
    }
    for (const auto& [id, text] : chinese) {
        EXPECT_TRUE(english.count(id) != 0)
            << "entry " << id << " (\"" << text << "\") has no English text";
    }
}
