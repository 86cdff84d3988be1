/*
 * Tests CSubjectCommand, the parser of mail subjects that carry a command. A table of subjects
 * goes through UrlOf, which asks for the prefix, a successful Parse and a "-dl" value in that
 * order. A second test shows that option values keep their letters while Lookup ignores the case
 * of the name, and that a failed Lookup leaves its output alone. A last test fixes what counts as
 * an option name: a dash followed by at least one character that is not a digit.
 */
#include "engine/SubjectCommand.h"

#include <gtest/gtest.h>

namespace {

// Each subject as a mail would carry it, and the URL that a scan without
// "Authority" takes from it (empty: not a command, or no URL).
std::string UrlOf(const std::string& subject)
{
    CSubjectCommand command(subject);
    std::string url;
    // The checks short-circuit, so Lookup runs only after the prefix matched and Parse succeeded.
    // Any failure gives an empty string, so the table cannot tell "not a command" from "no URL".
    if (!command.StartsWith("%grabbit%") || !command.Parse() || !command.Lookup("-dl", url))
        return {};
    return url;
}

TEST(SubjectCommand, DownloadCommandTable)
{
    struct Case
    {
        const char* subject;
        const char* url;
        const char* why;
    };
    const Case cases[] = {
        {"%grabbit% -dl http://example.org/a.zip", "http://example.org/a.zip", "the plain command"},
        {"%GRABBIT% -DL HTTP://Example.ORG/File.ZIP", "HTTP://Example.ORG/File.ZIP",
         "prefix and option in capitals; the URL keeps its letters"},
        {"%GrabBit% -Dl https://example.org/Files/Report.PDF?Token=AbC",
         "https://example.org/Files/Report.PDF?Token=AbC", "mixed-case prefix and option"},
        {"%grabbit% -DL http://one/A -dl http://two/B", "http://two/B",
         "the later -dl wins whatever the case of its name"},
        {"%grabbit% -dl http://example.org/a\tB",
         "http://example.org/a\x14"
         "B",
         "a tab inside the URL becomes 0x14, the letters around it stay"},
        {"%grabbit% -X 5 -dl http://example.org/Mixed", "http://example.org/Mixed",
         "unknown option in capitals with a value"},
        {"%grabbit%", "", "the prefix alone"},
        {"%grabbit%-dl http://example.org/a", "",
         "no space after the prefix word: value without option"},
        {"%grabbit% http://example.org/a -dl", "", "a value with no option before it"},
        {"%grabbit% -dl", "", "-dl without a URL"},
        {"%grabbit% -dl http://one/ -dl http://two/", "http://two/", "the later -dl wins"},
        {"%grabbit% -x 5 -dl http://example.org/a", "http://example.org/a",
         "unknown option with a value"},
        {"%grabbit% -5 http://example.org/a", "", "-5 is a value, not an option"},
        {"   %grabbit%    -dl    http://example.org/a   ", "http://example.org/a",
         "surrounding and repeated spaces do not matter"},
        {"%grabbit%xyz -dl http://example.org/a", "http://example.org/a",
         "the whole first word is skipped"},
        {"%grabbit% -dl\thttp://example.org/a", "", "a tab does not separate words"},
        {"Re: %grabbit% -dl http://example.org/a", "", "the prefix must come first"},
        {"", "", "an empty subject"},
        {"%grabbit% -dl -psw secret", "", "-dl followed by another option has no value"},
        {"%grabbit% - x", "", "a lone dash is a value"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlOf(c.subject), c.url) << c.why << ": " << c.subject;
}

TEST(SubjectCommand, OptionsKeepTheirValuesAndLookupIgnoresTheCaseOfTheName)
{
    CSubjectCommand command("%grabbit% -PSW SeCret -dl http://h/x -Flag");
    ASSERT_TRUE(command.Parse());
    // The sentinel shows whether Lookup wrote to its output; after the miss it must still read
    // "untouched".
    std::string value = "untouched";
    ASSERT_TRUE(command.Lookup("-psw", value));
    EXPECT_EQ(value, "SeCret");
    ASSERT_TRUE(command.Lookup("-Psw", value));
    EXPECT_EQ(value, "SeCret");
    // An option with no value after it is found, with an empty string as its value.
    ASSERT_TRUE(command.Lookup("-flag", value));
    EXPECT_EQ(value, "");
    value = "untouched";
    EXPECT_FALSE(command.Lookup("-missing", value));
    EXPECT_EQ(value, "untouched");
}

TEST(SubjectCommand, IsOption)
{
    EXPECT_TRUE(CSubjectCommand::IsOption("-dl"));
    EXPECT_TRUE(CSubjectCommand::IsOption("--"));
    EXPECT_FALSE(CSubjectCommand::IsOption("-"));
    EXPECT_FALSE(CSubjectCommand::IsOption("-9x"));
    EXPECT_FALSE(CSubjectCommand::IsOption("dl"));
}

} // namespace
