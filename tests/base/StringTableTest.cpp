// The string table mechanism over a table of the test's own: lookups by
// number and language, the user's language from the locale variables, and
// the one-pass %1/%2 formatting.
#include "base/StringTable.h"

#include "support/StringTableChecks.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Number 2 belongs to no entry, and OnlyEnglish has no Chinese entry; the first test's empty-text
// lookups rely on both gaps.
enum class ETestText : unsigned { Greeting = 1, Count = 7, OnlyEnglish = 9 };

constexpr SStringEntry kEnglish[] = {
    {ETestText::Greeting, "Hello"},
    {ETestText::Count, "%1 new"},
    {ETestText::OnlyEnglish, "English"},
};
// These come in a different order from the English entries, so a lookup that found entries by
// position would return the wrong text here.
constexpr SStringEntry kChinese[] = {
    {ETestText::Count, "%1 封"},
    {ETestText::Greeting, "你好"},
};
constexpr CStringTable kTable(kEnglish, kChinese);

using ELanguage = CStringTable::ELanguage;

// Converts the test's enum to the plain number the table is searched by.
std::string Get(ETestText id, ELanguage language)
{
    return kTable.Get(static_cast<unsigned>(id), language);
}

TEST(StringTable, FindsAnEntryByNumberInEachLanguageWhateverItsPlace)
{
    EXPECT_EQ(Get(ETestText::Greeting, ELanguage::English), "Hello");
    EXPECT_EQ(Get(ETestText::Greeting, ELanguage::SimplifiedChinese), "你好");
    EXPECT_EQ(Get(ETestText::Count, ELanguage::SimplifiedChinese), "%1 封");
    // A number the language lacks, or no table has, gives the empty text.
    EXPECT_EQ(Get(ETestText::OnlyEnglish, ELanguage::SimplifiedChinese), "");
    EXPECT_EQ(kTable.Get(2, ELanguage::English), "");
    EXPECT_EQ(kTable.Entries(ELanguage::English).size(), 3u);
    EXPECT_EQ(kTable.Entries(ELanguage::SimplifiedChinese).size(), 2u);
}

// The check fails softly for an English entry that has no Chinese text, and for a Chinese text
// whose arguments differ (%1 in English, none in Chinese). A table whose two languages match
// passes with no failure.
TEST(StringTable, TheCompletenessCheckFindsAnEntryMissingInOneLanguage)
{
    EXPECT_NONFATAL_FAILURE(ExpectCompleteInBothLanguages(kTable), "has no Chinese text");
    // Static, because the statement inside EXPECT_NONFATAL_FAILURE cannot refer to local
    // non-static variables.
    static constexpr SStringEntry lostArgument[] = {{ETestText::Count, "封"}};
    static constexpr SStringEntry withArgument[] = {{ETestText::Count, "%1 new"}};
    EXPECT_NONFATAL_FAILURE(ExpectCompleteInBothLanguages(CStringTable(withArgument, lostArgument)),
                            "takes other arguments in Chinese");
    // Both languages share one table here, so any failure this raises fails the test itself.
    ExpectCompleteInBothLanguages(CStringTable(withArgument, withArgument));
}

// Sets the locale variables for one test and puts them back afterwards.
class UserLanguageTest : public ::testing::Test
{
protected:
    // These are the variables that are saved on construction and put back on destruction; each
    // index pairs a name with its slot in m_saved.
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

    // Only variables that are set get a value in their slot. An unset one leaves its slot empty,
    // so the destructor unsets it again instead of leaving a case's value behind.
    UserLanguageTest()
    {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (const char* value = std::getenv(kNames[i]))
                m_saved[i] = value;
        }
    }
    ~UserLanguageTest() override
    {
        for (std::size_t i = 0; i < std::size(kNames); ++i)
            Set(kNames[i], m_saved[i] ? m_saved[i]->c_str() : nullptr);
    }

    // Null means "not set" and unsets the variable; an empty string is set as a real, empty value.
    static void Set(const char* name, const char* value)
    {
        if (value == nullptr)
            ::unsetenv(name);
        else
            ::setenv(name, value, 1);
    }

private:
    std::optional<std::string> m_saved[std::size(kNames)];
};

// LC_ALL wins over LC_MESSAGES, which wins over LANG, and the first non-empty one decides. Any zh
// locale, zh_TW included, gives Simplified Chinese; everything else, and nothing set, gives
// English.
TEST_F(UserLanguageTest, TheFirstSetVariableDecidesAndOnlyChineseLocalesPickChinese)
{
    struct Case
    {
        const char* all;
        const char* messages;
        const char* lang;
        ELanguage expected;
        const char* why;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, ELanguage::English, "nothing set"},
        {nullptr, nullptr, "zh_CN.UTF-8", ELanguage::SimplifiedChinese, "LANG alone"},
        {nullptr, nullptr, "zh_TW.UTF-8", ELanguage::SimplifiedChinese, "any zh locale"},
        {nullptr, "en_GB.UTF-8", "zh_CN.UTF-8", ELanguage::English, "LC_MESSAGES over LANG"},
        {"zh_CN.UTF-8", "en_GB.UTF-8", "en_GB.UTF-8", ELanguage::SimplifiedChinese,
         "LC_ALL over both"},
        {"", "", "zh_CN.UTF-8", ELanguage::SimplifiedChinese, "empty values are skipped"},
        {nullptr, nullptr, "C", ELanguage::English, "the C locale"},
    };
    // Every case sets all three variables, so nothing carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Set("LC_ALL", c.all);
        Set("LC_MESSAGES", c.messages);
        Set("LANG", c.lang);
        EXPECT_EQ(CStringTable::UserLanguage(), c.expected);
    }
}

// The pattern is scanned once, and inserted text is not scanned again. With pattern "%1" and first
// argument "%2", the result is "%2". A trailing % and %3 are copied unchanged.
TEST(StringTable, FormatReplacesBothArgumentsInOnePass)
{
    struct Case
    {
        const char* pattern;
        const char* first;
        const char* second;
        const char* expected;
        const char* why;
    };
    const Case cases[] = {
        {"%1 was saved in %2.", "a.zip", "/tmp", "a.zip was saved in /tmp.", "both"},
        {"%2 before %1", "one", "two", "two before one", "in any order"},
        {"%1 and %1", "x", "", "x and x", "twice"},
        {"%1", "%2", "no", "%2", "a %2 inside the first argument stays"},
        {"100%", "a", "b", "100%", "a % at the end stays"},
        {"%3 %1", "a", "b", "%3 a", "only %1 and %2 are arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CStringTable::Format(c.pattern, c.first, c.second), c.expected);
    }
}

} // namespace
