/*
 * Checks CBase64Decoder against a table of inputs and against one text that carries all 256 byte
 * values. Each row of kCases becomes its own parameterized test named by szName. ExpectDecoded
 * compares the bytes and size the decoder holds with the expected string. For a nullopt row it
 * checks that the decoder holds no data at all, so a failed decode must leave nothing partial
 * behind. SCOPED_TRACE attaches the row's szWhy, so a failure shows the rule it broke.
 */
#include "mail/decode/Base64Decoder.h"

#include "DecodedBytesCheck.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct SBase64Case
{
    // Becomes the test name through the generator below, so it must be unique and hold only
    // letters, digits and underscores.
    const char* szName;
    std::string strInput;
    std::optional<std::string> expected; // bytes; nullopt: the decode fails
    const char* szWhy;
};

// Test names and failure messages show the case name, not its bytes.
void PrintTo(const SBase64Case& c, std::ostream* pStream)
{
    *pStream << c.szName;
}

// White space is skipped for decoding but still counts toward the multiple-of-four length. "QU
// JDRA" has eight characters and must decode its six digits to four bytes, while "QUJD\r\n" has
// six and must fail.
const SBase64Case kCases[] = {
    {"Empty", "", std::string(), "no groups: an empty result, not a failure"},
    {"ThreeBytes", "QUJD", "ABC", "one full group"},
    {"OnePad", "QUI=", "AB", "one pad character leaves two bytes"},
    {"TwoPads", "QQ==", "A", "two pad characters leave one byte"},
    {"Gb2312Bytes", "xOO6ww==", std::string("\xC4\xE3\xBA\xC3"),
     "the bytes of a GB2312 subject, high bits set"},
    {"PlusSlash", "+/+/", std::string("\xFB\xFF\xBF"),
     "the digits 62 and 63 and all three byte rules"},
    {"ZeroBytes", "AAAA", std::string(3, '\0'), "zero bytes are data for the decoder"},
    {"SlackBitsAccepted", "QU==", "A", "bits left over in the last digit are ignored"},
    {"WhiteSpaceSkipped", "QU  JDRA", "ABCD",
     "blanks are skipped; the result is shorter than the room for eight characters"},
    {"TabSkippedBeforePad", "Q\tUJDRA=", "ABCD", "tab skipped, then the pad ends the data"},
    {"LineBreakSkipped", "QU\r\nJDRA", "ABCD", "CR and LF are skipped like blanks"},
    {"FormFeedSkipped", "QUJ\fDRA=", "ABCD", "form feed is one of the skipped characters"},
    {"LengthNotFour", "QUJ", std::nullopt, "length must be a multiple of four"},
    {"LengthFive", "QUJDR", std::nullopt, "length must be a multiple of four"},
    {"LengthWithSpace", "QUJD\r\n", std::nullopt, "white space counts towards the length"},
    {"PadInMiddle", "Q=JD", std::nullopt, "\"=\" elsewhere than in the last two places"},
    {"PadThirdOnly", "QU=D", std::nullopt, "\"=\" third from the end without a second pad"},
    {"PadFirst", "=QUJ", std::nullopt, "\"=\" at the start"},
    {"ThreePads", "QUJD====", std::nullopt, "more than two pad characters"},
    {"DataAfterPad", "QQ==QUJD", std::nullopt, "data after the pad"},
    {"OutsideAlphabet", "QUJ!", std::nullopt, "a character outside the alphabet"},
    {"DashNotDigit", "QU-D", std::nullopt, "the URL-safe alphabet is not base64 of RFC 2045"},
    {"VerticalTab", "QUJ\v", std::nullopt, "vertical tab is not among the skipped characters"},
    {"HighByte", "QUJ\xC3", std::nullopt, "bytes above 127 are invalid"},
    {"ZeroByteInText", std::string("QU\0D", 4), std::nullopt, "a zero byte in the text is invalid"},
    {"BadBeforePad", "Q!==", std::nullopt, "an invalid character before the pad"},
};

class CBase64DecoderTest : public ::testing::TestWithParam<SBase64Case>
{};

TEST_P(CBase64DecoderTest, DecodesBytes)
{
    const SBase64Case& c = GetParam();
    SCOPED_TRACE(c.szWhy);
    // The decoder is passed as a CDecodedBytes, so the check sees only the state its constructor
    // left.
    ExpectDecoded(CBase64Decoder(c.strInput), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CBase64DecoderTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.szName); });

// Every byte value through a known encoding: catches a wrong table entry.
TEST(CBase64DecoderAllBytes, DecodesEveryByteValue)
{
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string strBytes;
    for (int i = 0; i < 256; ++i) {
        strBytes += static_cast<char>(i);
    }
    std::string strText;
    // 256 bytes make 85 full groups of three plus one group holding only the byte 255, so the text
    // is 86 groups or 344 characters.
    for (std::size_t i = 0; i < strBytes.size(); i += 3) {
        unsigned nGroup = static_cast<unsigned char>(strBytes[i]) << 16;
        const std::size_t nLeft = strBytes.size() - i;
        if (nLeft > 1) {
            nGroup |= static_cast<unsigned char>(strBytes[i + 1]) << 8;
        }
        if (nLeft > 2) {
            nGroup |= static_cast<unsigned char>(strBytes[i + 2]);
        }
        // For that last group nLeft is 1 and nGroup is 0xFF0000. The first digit is 63 ('/') and
        // the second is (0xFF0000 >> 12) & 63 = 48 ('w'). Both remaining places get '=', giving
        // "/w==".
        strText += kAlphabet[(nGroup >> 18) & 63];
        strText += kAlphabet[(nGroup >> 12) & 63];
        strText += nLeft > 1 ? kAlphabet[(nGroup >> 6) & 63] : '=';
        strText += nLeft > 2 ? kAlphabet[nGroup & 63] : '=';
    }
    const CBase64Decoder decoder(strText);
    // ASSERT stops the test here if decoding failed, since GetData would then hold nothing to
    // compare.
    ASSERT_TRUE(decoder.HasData());
    EXPECT_EQ(std::string(decoder.GetData().begin(), decoder.GetData().end()), strBytes);
}

} // namespace
