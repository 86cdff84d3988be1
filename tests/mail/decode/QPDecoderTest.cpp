/*
 * Table-driven tests for CQPDecoder. Each SQPCase pairs an input text with the bytes it must
 * decode to, or with nullopt where decoding must fail, and ExpectDecoded checks the decoder
 * against that. The parameterised suite runs kCases in the default mode. A second test runs a
 * small table with the constructor's second argument set to true, so that "_" decodes to a blank.
 * A third test feeds all 256 escapes as one text.
 */
#include "mail/decode/QPDecoder.h"

#include "DecodedBytesCheck.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// One decoding case. szName becomes the gtest parameter name at instantiation, so it must be
// unique and made only of letters, digits and underscores. szWhy is traced on failure.
struct SQPCase
{
    const char* szName;
    std::string strInput;
    std::optional<std::string> expected; // bytes; nullopt: the decode fails
    const char* szWhy;
};

// Test names and failure messages show the case name, not its bytes.
void PrintTo(const SQPCase& c, std::ostream* pStream)
{
    *pStream << c.szName;
}

// The rows after "=" CR pin one rule: "=" CR LF and "=" LF are soft breaks, while after "=" CR any
// other character is read afresh, so "ab=\r=41" gives "abA". Text that ends inside an escape is
// dropped rather than failed. A complete escape with a non-hex digit fails.
const SQPCase kCases[] = {
    {"Empty", "", std::string(), "an empty text is an empty result, not a failure"},
    {"Plain", "Hello", "Hello", "plain characters are copied"},
    {"Latin1Escape", "Caf=E9", "Caf\xE9", "one escape; letters outside it keep their case"},
    {"LowerHex", "caf=e9", "caf\xE9", "lower-case hex digits are accepted"},
    {"MixedHex", "=fF=Fe", "\xFF\xFE", "hex digits of either case in one escape"},
    {"EscapedEquals", "=3D", "=", "an escaped \"=\" is a plain byte afterwards"},
    {"UnderscoreStays", "a_b", "a_b", "\"_\" is not turned into a blank"},
    {"ZeroByte", "a=00b", std::string("a\0b", 3), "zero bytes are data for the decoder"},
    {"HighBytesCopied", "\xC3\xA9", "\xC3\xA9", "raw 8-bit bytes are copied"},
    {"PlainCrLfCopied", "x\r\ny", "x\r\ny", "a line break without \"=\" is copied"},
    {"SoftBreakCrLf", "ab=\r\ncd", "abcd", "\"=\" CR LF is a soft line break"},
    {"SoftBreakLf", "ab=\ncd", "abcd", "\"=\" LF is a soft line break too"},
    {"CrWithoutLf", "ab=\rcd", "abcd", "after \"=\" CR a character other than LF is plain again"},
    {"CrThenEscape", "ab=\r=41", "abA", "the character after \"=\" CR is read again, here \"=\""},
    {"CrAtEnd", "ab=\r", "ab", "\"=\" CR at the end is dropped"},
    {"PendingEquals", "ab=", "ab", "a lone \"=\" at the end is dropped"},
    {"PendingOneDigit", "ab=4", "ab", "\"=X\" at the end is dropped"},
    {"BadFirstDigit", "=G1", std::nullopt, "a non-hex character after \"=\""},
    {"BadSecondDigit", "=4G", std::nullopt, "a non-hex second digit"},
    {"BlankAfterEquals", "= 4", std::nullopt, "white space after \"=\" is not a soft break"},
    {"QuestionAfterEquals", "a=?", std::nullopt, "\"?\" after \"=\""},
    {"DoubleEquals", "==41", std::nullopt, "\"=\" is not a hex digit"},
};

class CQPDecoderTest : public ::testing::TestWithParam<SQPCase>
{};

// Each table row runs as its own test, and the trace adds the row's reason to any failure message.
TEST_P(CQPDecoderTest, DecodesBytes)
{
    const SQPCase& c = GetParam();
    SCOPED_TRACE(c.szWhy);
    ExpectDecoded(CQPDecoder(c.strInput), c.expected);
}

// The name generator turns szName into the test's suffix, for example
// Table/CQPDecoderTest.DecodesBytes/Latin1Escape.
INSTANTIATE_TEST_SUITE_P(Table, CQPDecoderTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.szName); });

// The text of a Q encoded word: "_" is a blank, everything else as above,
// including the failures.
TEST(CQPDecoderEncodedWord, UnderscoreIsBlank)
{
    const SQPCase kWordCases[] = {
        {"Underscores", "_a__b_", " a  b ", "each \"_\" is one blank"},
        {"EscapedUnderscore", "=5F_", "_ ", "an underscore itself is written \"=5F\""},
        {"EscapeAfterUnderscore", "_=E9", " \xE9", "an escape right after a blank"},
        {"BadEscape", "a_=_", std::nullopt, "\"_\" is no hex digit"},
        {"Empty", "", std::string(), "an empty encoded text"},
    };
    for (const SQPCase& c : kWordCases) {
        SCOPED_TRACE(std::string(c.szName) + ": " + c.szWhy);
        // Passing true selects encoded-word mode, where "_" is a blank but "=5F" is still a
        // literal underscore.
        ExpectDecoded(CQPDecoder(c.strInput, true), c.expected);
    }
}

// Every byte value as an escape: catches a wrong hex digit value.
TEST(CQPDecoderAllBytes, DecodesEveryEscape)
{
    // For each i, i >> 4 picks the high hex digit and i & 15 the low one, so 233 becomes "=E9" and
    // must decode to the byte 233.
    static const char kHex[] = "0123456789ABCDEF";
    std::string strText;
    std::string strExpected;
    for (int i = 0; i < 256; ++i) {
        strText += '=';
        strText += kHex[i >> 4];
        strText += kHex[i & 15];
        strExpected += static_cast<char>(i);
    }
    const CQPDecoder decoder(strText);
    ASSERT_TRUE(decoder.HasData());
    // The 256 decoded bytes are compared as one string, so a wrong digit value shows up at the
    // position of that byte.
    EXPECT_EQ(std::string(decoder.GetData().begin(), decoder.GetData().end()), strExpected);
}

} // namespace
