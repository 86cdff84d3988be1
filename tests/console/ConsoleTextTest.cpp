// What the console checker does to mail text before it reaches a terminal.
#include "console/ConsoleText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(ConsoleText, ControlAndHiddenCharactersBecomeBlanksAndBadBytesQuestionMarks)
{
    // One row: the input, the expected output, and a label that is printed on failure so the
    // failing row can be found.
    struct Case
    {
        std::string in;
        std::string out;
        const char* why;
    };
    // Literals are split where a hex escape would otherwise take in the letter after it, as in
    // "\xAA" "b" rather than "\xAAb". The NUL row uses the s suffix so that the zero byte stays
    // inside the std::string instead of ending the literal.
    const Case cases[] = {
        {"Hello, world", "Hello, world", "plain text stays"},
        {"\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x93\xA7", "\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x93\xA7",
         "other scripts and emoji stay"},
        {"a\x1b]0;owned\x07z", "a ]0;owned z", "ESC and BEL of a title change"},
        {"a\tb\nc\rd", "a b c d", "tab and line breaks"},
        {"a\0b"s, "a b", "NUL"},
        {"a\x7fz", "a z", "DEL"},
        {"a\xC2\x85z", "a z", "C1 NEL"},
        {"a\xC2\x9B"
         "2Jz",
         "a 2Jz", "C1 CSI"},
        {"a\xE2\x80\xAA"
         "b\xE2\x80\xAB"
         "c\xE2\x80\xAC"
         "d\xE2\x80\xAD"
         "e\xE2\x80\xAEz",
         "a b c d e z", "embeddings, pop and overrides U+202A-U+202E"},
        {"a\xE2\x81\xA6"
         "b\xE2\x81\xA7"
         "c\xE2\x81\xA8"
         "d\xE2\x81\xA9z",
         "a b c d z", "isolates U+2066-U+2069"},
        {"a\xE2\x80\x8B"
         "b\xE2\x80\x8C"
         "c\xE2\x80\x8D"
         "d\xE2\x80\x8E"
         "e\xE2\x80\x8Fz",
         "a b c d e z", "zero width characters and marks U+200B-U+200F"},
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9z",
         "a b z", "line and paragraph separators"},
        {"\xEF\xBB\xBFSubject", " Subject", "byte order mark"},
        {"invoice\xE2\x80\xAEgpj.exe", "invoice gpj.exe", "an extension disguised"},
        {"a\xE2\x80\x8A"
         "b\xE2\x80\xA7"
         "c\xE2\x80\xB0"
         "d\xE2\x81\xB0z",
         "a\xE2\x80\x8A"
         "b\xE2\x80\xA7"
         "c\xE2\x80\xB0"
         "d\xE2\x81\xB0z",
         "neighbours of the ranges stay: U+200A, U+2027, U+2030, U+2070"},
        {"bad\xFF\xFEz", "bad??z", "bytes that are no UTF-8"},
        {"\xC0\xAF", "??", "an overlong slash"},
        {"\xED\xA0\x80", "???", "a surrogate"},
        {"\xF4\x90\x80\x80", "????", "above U+10FFFF"},
        {"cut\xE4\xBD", "cut??", "a sequence cut short by the end"},
        {"", "", "empty"},
    };
    // EXPECT rather than ASSERT, so one run reports every failing row and not just the first.
    for (const Case& c : cases)
        EXPECT_EQ(PlainConsoleText(c.in), c.out) << c.why;
}

} // namespace
