/*
 * Checks CSafeFileName against tables of inputs and expected results. Make turns any string into
 * one file name, and FromUrlSegment percent-decodes a path segment before doing the same.
 * FromContentDisposition takes the name out of a header value without making it safe, and Numbered
 * puts a counter before the extension. Each row runs under SCOPED_TRACE with its reason, so a
 * failing row is named while the rest still run. One test checks properties that must hold for
 * hostile inputs instead of exact outputs.
 */
#include "download/SafeFileName.h"

#include <gtest/gtest.h>

namespace {

struct NameCase
{
    // A std::string rather than a pointer, so the NUL row, built with an explicit length of 3,
    // keeps its embedded zero byte.
    std::string input;
    std::string expected;
    const char* why;
};

TEST(SafeFileNameTest, MakeTable)
{
    // The rows expect separators of either kind to become _, and leading dots, dashes and spaces
    // to be dropped. Runs of dots collapse, and "download" is used when nothing is left. An
    // unwanted valid character becomes one _, while each byte of an invalid sequence becomes its
    // own _, as the three-byte surrogate row giving ___ shows.
    const NameCase cases[] = {
        {"report.pdf", "report.pdf", "an ordinary name stays"},
        {"Résumé 2024.txt", "Résumé 2024.txt", "UTF-8 and inner spaces stay"},
        {"../../x", "x", "parent components go"},
        {"../../etc/passwd", "etc_passwd", "components are joined with _"},
        {"/etc/passwd", "etc_passwd", "an absolute path is no path"},
        {"a\\b\\c.txt", "a_b_c.txt", "backslashes separate too"},
        {"a/./b", "a_b", "dot components go"},
        {"..", "download", "only a parent: the default name"},
        {".bashrc", "bashrc", "no leading dot"},
        {"...hidden", "hidden", "no leading dots"},
        {"-rf", "rf", "no leading dash (an option to a later command)"},
        {"--.-x", "x", "mixed leading dots and dashes"},
        {"  spaced  ", "spaced", "white space trimmed at both ends"},
        {"name.", "name", "no trailing dot"},
        {"a..b", "a.b", "no .. inside a name"},
        {"a....tar..gz", "a.tar.gz", "dot runs become one dot"},
        {std::string("a\0b", 3), "a_b", "NUL"},
        {"a\nb\rc\td", "a_b_c_d", "C0 controls"},
        {"a\x7f"
         "b",
         "a_b", "DEL"},
        {"a\xc2\x85"
         "b",
         "a_b", "C1 control U+0085"},
        {"invoice\xe2\x80\xaegpj.exe", "invoice_gpj.exe", "right-to-left override"},
        {"a\xe2\x81\xa6"
         "b",
         "a_b", "isolate U+2066"},
        {"a\xe2\x80\x8b"
         "b\xef\xbb\xbf.txt",
         "a_b_.txt", "zero width space U+200B, byte order mark U+FEFF"},
        {"bad\xff\xfe.txt", "bad__.txt", "bytes that are not UTF-8"},
        {"\xc0\xaf", "__", "overlong encoding of /"},
        {"\xed\xa0\x80", "___", "a surrogate"},
        {"", "download", "empty"},
        {"///", "download", "only separators"},
        {"...", "download", "only dots"},
        {"- . -", "download", "only what is trimmed"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.why);
        // EXPECT rather than ASSERT, so every row runs even after one fails.
        EXPECT_EQ(CSafeFileName::Make(c.input), c.expected);
    }
}

// Whatever goes in, the result is one harmless name.
TEST(SafeFileNameTest, ResultsAreAlwaysSingleSafeNames)
{
    // Only properties are checked for these inputs, so any result that keeps them passes.
    const std::string inputs[] = {
        "../../x",  ".",   "-",           "a/../../..", std::string(300, '.'),
        "\x01\x02", "~/x", "$(rm -rf ~)", "`id`",       "a/b/../../../c"};
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const std::string name = CSafeFileName::Make(input);
        // ASSERT comes first because front() on an empty name would be undefined.
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_EQ(name.find(".."), std::string::npos);
        EXPECT_NE(name.front(), '.');
        EXPECT_NE(name.front(), '-');
        EXPECT_LE(name.size(), CSafeFileName::kMaxBytes);
    }
}

TEST(SafeFileNameTest, LongNamesAreCutAtACharacterBoundaryKeepingTheExtension)
{
    struct Case
    {
        std::string input;
        std::string expectedEnd;
    };
    // "é" is two bytes: 150 of them are 300 bytes, an odd cut would split one.
    std::string accents;
    for (int i = 0; i < 150; ++i)
        accents += "\xc3\xa9";
    // The extension survives the cut: 300 letters followed by .tar.gz keep only .gz. A
    // 40-character suffix is too long to count as an extension, so that name ends in the base
    // letter.
    const Case cases[] = {
        {std::string(300, 'a') + ".tar.gz", ".gz"},
        {std::string(300, 'b'), "b"},
        {"x" + accents + ".pdf", ".pdf"},
        {std::string(250, 'c') + "." + std::string(40, 'e'),
         "c"}, // an overlong "extension" is no extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 10));
        const std::string name = CSafeFileName::Make(c.input);
        EXPECT_LE(name.size(), CSafeFileName::kMaxBytes);
        // The lower bound leaves up to 3 bytes below kMaxBytes for backing off to a character
        // boundary, since a UTF-8 character is at most 4 bytes.
        EXPECT_GE(name.size(), CSafeFileName::kMaxBytes - 3);
        EXPECT_TRUE(name.ends_with(c.expectedEnd)) << name;
        EXPECT_EQ(CSafeFileName::Make(name), name)
            << "a cut name is valid UTF-8 and stays as it is";
    }
}

TEST(SafeFileNameTest, UrlSegmentsArePercentDecodedFirst)
{
    // Decoding comes before the rules of Make, so an encoded slash or dot acts like a plain one. A
    // % without two hex digits after it is kept as it is.
    const NameCase cases[] = {
        {"file%20name.zip", "file name.zip", "an encoded space"},
        {"dir%2Fevil.sh", "dir_evil.sh", "an encoded slash is no separator"},
        {"%2E%2E%2F%2E%2E%2Fetc%2Fpasswd", "etc_passwd", "an encoded parent path"},
        {"%2e%2e", "download", "an encoded parent"},
        {"%2Ebashrc", "bashrc", "an encoded leading dot"},
        {"a%00b", "a_b", "an encoded NUL"},
        {"%E4%B8%AD%E6%96%87.txt", "中文.txt", "UTF-8 in escapes"},
        {"100%25.txt", "100%.txt", "an encoded percent sign"},
        {"50%off%zz.txt", "50%off%zz.txt", "a % without two hex digits stays"},
        {"", "download", "a path ending in /"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CSafeFileName::FromUrlSegment(c.input), c.expected);
    }
}

TEST(SafeFileNameTest, ContentDispositionTable)
{
    struct Case
    {
        std::string value;
        std::optional<std::string> expected;
        const char* why;
    };
    // filename* beats filename in either order unless its charset is unknown, in which case
    // filename is used. nullopt means no name was found, and a found name comes back unsanitised.
    const Case cases[] = {
        {"attachment; filename=\"report.pdf\"", "report.pdf", "quoted"},
        {"attachment; filename=report.pdf", "report.pdf", "a token"},
        {"attachment;filename=report.pdf;size=3", "report.pdf", "no spaces, a later parameter"},
        {"attachment; FileName=\"a.txt\"", "a.txt", "parameter names ignore case"},
        {"attachment; filename=\"a \\\"q\\\" b.txt\"", "a \"q\" b.txt",
         "escapes in a quoted string"},
        {"attachment; filename=\"semi;colon.txt\"", "semi;colon.txt", "a ; inside quotes"},
        {"attachment; filename*=UTF-8''%E2%82%AC%20rates.txt", "€ rates.txt", "RFC 8187 UTF-8"},
        {"attachment; filename*=iso-8859-1'en'%A3%20rates.txt", "£ rates.txt",
         "RFC 8187 ISO-8859-1"},
        {"attachment; filename=\"plain.txt\"; filename*=UTF-8''better.txt", "better.txt",
         "filename* wins"},
        {"attachment; filename*=UTF-8''better.txt; filename=\"plain.txt\"", "better.txt",
         "in either order"},
        {"attachment; filename*=KOI8-R''x; filename=\"fallback.txt\"", "fallback.txt",
         "unknown charset"},
        {"attachment; filename=\"../../x\"", "../../x", "not made safe here"},
        {"inline", std::nullopt, "no parameters"},
        {"attachment; size=10", std::nullopt, "no file name"},
        {"", std::nullopt, "empty"},
        {"attachment; filename=\"unterminated", "unterminated", "a missing closing quote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CSafeFileName::FromContentDisposition(c.value), c.expected);
    }
}

TEST(SafeFileNameTest, NumberedNamesGoBeforeTheExtension)
{
    // The counter goes before the last dot, so a.tar.gz becomes "a.tar (1).gz", and 0 leaves the
    // name unchanged.
    const struct
    {
        const char* name;
        int n;
        const char* expected;
    } cases[] = {
        {"a.txt", 0, "a.txt"},     {"a.txt", 1, "a (1).txt"},       {"a.txt", 12, "a (12).txt"},
        {"noext", 2, "noext (2)"}, {"a.tar.gz", 1, "a.tar (1).gz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSafeFileName::Numbered(c.name, c.n), c.expected);
}

} // namespace
