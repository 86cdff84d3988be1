#include "base/AsciiText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Bytes above 127 are never touched: the UTF-8 of "Ä" (C3 84) and "ı" (C4 B1)
// pass through case changes and comparisons as they are.
TEST(AsciiText, CaseChangesTouchAsciiLettersOnly)
{
    struct SCase
    {
        const char* input;
        const char* lower;
        const char* upper;
    };
    const SCase cases[] = {
        {"Content-Disposition", "content-disposition", "CONTENT-DISPOSITION"},
        {"-ERR", "-err", "-ERR"},
        {"\xc3\x84rger \xc4\xb1", "\xc3\x84rger \xc4\xb1", "\xc3\x84RGER \xc4\xb1"},
        {"@[`{", "@[`{", "@[`{"},
        {"", "", ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(ToLowerAscii(std::string(c.input)), c.lower);
        EXPECT_EQ(ToUpperAscii(std::string(c.input)), c.upper);
    }
}

// A Turkish locale lowers "I" to a dotless i in the C library; protocol words
// must compare the same under every locale.
TEST(AsciiText, ComparisonIgnoresTheLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old != nullptr ? old : "C";
    std::setlocale(LC_ALL, "tr_TR.UTF-8"); // may be missing; the checks hold either way
    EXPECT_TRUE(EqualsNoCase("/UNINSTALL", "/uninstall"));
    EXPECT_TRUE(EqualsNoCase("Inbox", "INBOX"));
    EXPECT_FALSE(EqualsNoCase("inbox", "inbo"));
    EXPECT_FALSE(EqualsNoCase("\xc3\x84", "\xc3\xa4")); // Ä and ä are not ASCII
    EXPECT_TRUE(StartsWithNoCase("-err no such message", "-ERR"));
    EXPECT_FALSE(StartsWithNoCase("-ER", "-ERR"));
    EXPECT_FALSE(StartsWithNoCase("+OK -ERR", "-ERR"));
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(AsciiText, TrimmingRemovesOnlyItsOwnCharacters)
{
    EXPECT_EQ(TrimWhiteSpace(" \t\r\n\v\f alice \f\v\n\r\t "), "alice");
    EXPECT_EQ(TrimWhiteSpace("  a b  "), "a b");
    EXPECT_EQ(TrimWhiteSpace(" \t "), "");
    // A no-break space (C2 A0) is not ASCII white space.
    EXPECT_EQ(TrimWhiteSpace("\xc2\xa0x\xc2\xa0"), "\xc2\xa0x\xc2\xa0");
    EXPECT_EQ(TrimBlanks(" \tname\t "), "name");
    EXPECT_EQ(TrimBlanks("\r\nname\r\n"), "\r\nname\r\n");
    EXPECT_EQ(TrimBlanks(""), "");
}

} // namespace
