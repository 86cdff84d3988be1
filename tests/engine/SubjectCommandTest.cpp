#include "engine/SubjectCommand.h"

#include <gtest/gtest.h>

namespace {

// Each subject as a mail would carry it, and the URL that a scan without
// "Authority" takes from it (empty: not a command, or no URL).
std::string UrlOf(const std::string& subject)
{
    CSubjectCommand command(subject);
    std::string url;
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
        {"%GRABBIT% -DL HTTP://Example.ORG/File.ZIP", "http://example.org/file.zip",
         "prefix in capitals; option and value are lower-cased"},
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

TEST(SubjectCommand, OptionsKeepTheirValuesAndLookupLowersTheName)
{
    CSubjectCommand command("%grabbit% -psw SeCret -dl http://h/x -flag");
    ASSERT_TRUE(command.Parse());
    std::string value = "untouched";
    ASSERT_TRUE(command.Lookup("-PSW", value));
    EXPECT_EQ(value, "secret");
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
