/*
 * Tests CMailHeader in three parts. First, Parse splitting a header block into fields: names found
 * regardless of case, folds, repeated fields, the choice between CR LF and lone LF as line end,
 * and the required empty line. Second, DecodeFields replacing RFC 2047 encoded words in the stored
 * values. Third, large inputs meant to show that parsing and decoding do not rescan the text over
 * and over. Calls go Parse, then DecodeFields, then GetField, and GetField leaves its output
 * string alone when the name is absent.
 */
#include "mail/decode/MailHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------- Parse

struct SParseCase
{
    const char* szName;
    std::string strText;
    // What Parse must return. Every row that expects false also lists names under aAbsent, which
    // shows that a failed parse keeps no fields.
    bool bParsed;
    // Names as a caller asks for them, and the value each must give.
    std::vector<std::pair<std::string, std::string>> aFields;
    // Names that must not be found.
    std::vector<std::string> aAbsent;
    const char* szWhy;
};

// Test names and failure messages show the case name, not its bytes.
void PrintTo(const SParseCase& c, std::ostream* pStream)
{
    *pStream << c.szName;
}

// Each value is everything after the first colon, with the line trimmed at both ends and tabs
// turned into blanks; repeated fields and continuation lines are joined. In RepeatedField, the
// values " a" and " b" join with nothing between them into " a b"; the blank comes from the second
// value itself. In LoneLfInsideCrLfBlock the block contains a CR LF, so only CR LF ends a line.
// "A: 1\nB: 2" is then one line: A gets " 1\nB: 2" and B is never a field.
const SParseCase kParseCases[] = {
    {"TwoFields",
     "Subject: Hello\r\nFrom: Bob\r\n\r\nbody\r\n",
     true,
     {{"SUBJECT", " Hello"}, {"subject", " Hello"}, {"SuBjEcT", " Hello"}, {"from", " Bob"}},
     {"To"},
     "names are found whatever their case; the blank after the colon stays"},
    {"FoldWithTab",
     "Subject: Re: hello\r\n\tworld\r\nFrom: x\r\n\r\n",
     true,
     {{"subject", " Re: hello world"}, {"from", " x"}},
     {},
     "only the line break of a fold goes; the tab after it stays, as a blank"},
    {"FoldWithBlanks",
     "Subject: a\r\n   b\r\nFrom: x\r\n\r\n",
     true,
     {{"subject", " a   b"}},
     {},
     "all the white space that starts a continuation stays"},
    {"FoldTwice",
     "Subject: a\r\n b\r\n\tc\r\nFrom: x\r\n\r\n",
     true,
     {{"subject", " a b c"}},
     {},
     "several continuation lines join one after another"},
    {"LastFieldFolded",
     "A: 1\r\nB: 2\r\n 3\r\n\r\n",
     true,
     {{"a", " 1"}, {"b", " 2 3"}},
     {},
     "a fold in the last line of the block"},
    {"RepeatedField",
     "Received: a\r\nReceived: b\r\nX: 1\r\n\r\n",
     true,
     {{"received", " a b"}},
     {},
     "values of a repeated field are joined with nothing between them"},
    {"NoBlankLine",
     "Subject: x\r\nFrom: y\r\n",
     false,
     {},
     {"subject", "from"},
     "the header block must be ended by an empty line"},
    {"NoLineBreakAtAll", "Subject: x", false, {}, {"subject"}, "no line at all"},
    {"OneLineBlock",
     "Subject: x\r\n\r\nbody",
     false,
     {},
     {"subject"},
     "a block of one line has no line break of its own"},
    {"LfOnlyBlankLine",
     "Subject: x\nFrom: y\n\nbody",
     false,
     {},
     {"subject", "from"},
     "the empty line must end in CR LF"},
    {"BlankLineFirst",
     "\r\n\r\nSubject: x\r\nFrom: y\r\n\r\n",
     false,
     {},
     {"subject"},
     "an empty block; what follows the first empty line is body"},
    {"LoneLfLines",
     "A: 1\nB: 2\n\r\n",
     true,
     {{"a", " 1"}, {"b", " 2"}},
     {},
     "without any CR LF in the block, lone LFs end the lines"},
    {"LoneLfInsideCrLfBlock",
     "A: 1\nB: 2\r\nC: 3\r\n\r\n",
     true,
     {{"a", " 1\nB: 2"}, {"c", " 3"}},
     {"b"},
     "while the block holds CR LF, a lone LF does not end a line"},
    {"BreakLastInBlock",
     "A: 1\r\nB: 2\n\n\r\n",
     true,
     {{"a", " 1"}, {"b", " 2"}},
     {},
     "a line break as the last thing in the block adds no empty field"},
    {"BodyNotUsed",
     "A: 1\r\nB: 2\r\n\r\nC: 3\r\n\r\n",
     true,
     {{"a", " 1"}, {"b", " 2"}},
     {"c"},
     "lines after the empty line are body"},
    {"LineWithoutColon",
     "Garbage line\r\nSubject: s\r\n\r\n",
     true,
     {{"subject", " s"}},
     {"Garbage line", "GARBAGE LINE"},
     "a line without a colon is ignored"},
    {"ValueKeepsLeadingBlanks",
     "Subject:   x  \r\nX: 1\r\n\r\n",
     true,
     {{"subject", "   x"}},
     {},
     "the line is trimmed at its ends, the value is not trimmed again"},
    {"TabsBecomeBlanks",
     "Subject:\tx\ty\r\nX: 1\r\n\r\n",
     true,
     {{"subject", " x y"}},
     {},
     "each tab becomes one blank"},
    {"FirstLineIndented",
     "  Subject: x\r\nX: 1\r\n\r\n",
     true,
     {{"subject", " x"}},
     {},
     "the first line cannot continue anything; its leading blanks are trimmed"},
    {"NameNotTrimmed",
     "Subject : x\r\nX: 1\r\n\r\n",
     true,
     {{"subject ", " x"}},
     {"subject"},
     "the name is everything before the colon"},
    {"EmptyValue",
     "Subject:\r\nFrom: x\r\n\r\n",
     true,
     {{"subject", ""}, {"from", " x"}},
     {},
     "a field with an empty value exists"},
    {"FirstColonSplits",
     "Subject: Re: a: b\r\nX: 1\r\n\r\n",
     true,
     {{"subject", " Re: a: b"}},
     {},
     "only the first colon separates name and value"},
    {"NonAsciiNameKept",
     "X-\xC3\xA9t\xC3\xA9: v\r\nX: 1\r\n\r\n",
     true,
     {{"x-\xC3\xA9T\xC3\xA9", " v"}},
     {},
     "upper-casing touches ASCII letters only, so UTF-8 names survive"},
    {"StrayCrAndLfStay",
     "A: x\r\r\n \n\nb\r\nB: 2\r\n\r\n",
     true,
     {{"a", " x\r \n\nb"}, {"b", " 2"}},
     {},
     "in a block of CR LF lines, a CR or LF of its own is part of the value"},
};

class CMailHeaderParseTest : public ::testing::TestWithParam<SParseCase>
{};

TEST_P(CMailHeaderParseTest, SplitsFields)
{
    const SParseCase& c = GetParam();
    SCOPED_TRACE(c.szWhy);
    CMailHeader header;
    // Fields are checked even when Parse fails, so a failed parse is also seen to leave nothing
    // findable.
    EXPECT_EQ(header.Parse(c.strText), c.bParsed);
    for (const auto& [strName, strValue] : c.aFields) {
        // The sentinel must be overwritten for a found field and left as it was for an absent one.
        std::string strOut = "unset";
        EXPECT_TRUE(header.GetField(strName, strOut)) << strName;
        EXPECT_EQ(strOut, strValue) << strName;
    }
    for (const std::string& strName : c.aAbsent) {
        std::string strOut = "unset";
        EXPECT_FALSE(header.GetField(strName, strOut)) << strName;
        EXPECT_EQ(strOut, "unset") << strName;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CMailHeaderParseTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.szName); });

// Each Parse starts from an empty header, so a field only in the first block must be gone after
// the second.
TEST(CMailHeaderParse, ForgetsEarlierHeader)
{
    CMailHeader header;
    ASSERT_TRUE(header.Parse("Subject: one\r\nX-Old: 1\r\n\r\n"));
    ASSERT_TRUE(header.Parse("Subject: two\r\nFrom: b\r\n\r\n"));
    std::string strValue;
    EXPECT_FALSE(header.GetField("x-old", strValue));
    ASSERT_TRUE(header.GetField("subject", strValue));
    EXPECT_EQ(strValue, " two");

    // A failed parse leaves nothing behind either.
    EXPECT_FALSE(header.Parse("Subject: three\r\n"));
    // The failed third parse also dropped the fields of the successful second one.
    EXPECT_FALSE(header.GetField("subject", strValue));
    EXPECT_FALSE(header.GetField("from", strValue));
}

TEST(CMailHeaderParse, ClearEmptiesFields)
{
    CMailHeader header;
    ASSERT_TRUE(header.Parse("Subject: one\r\nFrom: a\r\n\r\n"));
    // Clear drops the fields without any new parse.
    header.Clear();
    std::string strValue;
    EXPECT_FALSE(header.GetField("subject", strValue));
}

// ---------------------------------------------------------------- DecodeFields

struct SDecodeCase
{
    const char* szName;
    std::string strValue; // the text after "Subject:"
    // The whole decoded value, including the blank kept from after the colon.
    std::string strExpected;
    const char* szWhy;
};

// Test names and failure messages show the case name, not its bytes.
void PrintTo(const SDecodeCase& c, std::ostream* pStream)
{
    *pStream << c.szName;
}

const SDecodeCase kDecodeCases[] = {
    {"Gb2312Base64", " =?gb2312?B?xOO6ww==?=", " \xE4\xBD\xA0\xE5\xA5\xBD",
     "a GB2312 subject shown as UTF-8 (ni hao)"},
    {"Latin1Q", " =?latin1?Q?Caf=E9?=", " Caf\xC3\xA9",
     "a Latin-1 Q word; letters keep their case"},
    {"LowerCaseQ", " =?ISO-8859-1?q?caf=e9?=", " caf\xC3\xA9",
     "encoding letter and hex in lower case"},
    {"LowerCaseB", " =?utf-8?b?w6k=?=", " \xC3\xA9", "encoding letter b in lower case"},
    {"AmongPlainText", " Re: =?utf-8?B?w6k=?= done", " Re: \xC3\xA9 done",
     "plain text around a word stays"},
    {"TwoWordsBlank", " =?UTF-8?B?5L2g?= =?UTF-8?B?5aW9?=", " \xE4\xBD\xA0\xE5\xA5\xBD",
     "RFC 2047 6.2: a blank between two encoded words is no part of the text"},
    {"TwoWordsBlanksAndTabs", " =?latin1?Q?a?=  \t =?latin1?Q?b?=\t=?latin1?Q?c?=", " abc",
     "any run of blanks and tabs between two encoded words goes"},
    {"TwoWordsFolded", " =?latin1?Q?a?=\r\n =?latin1?Q?b?=", " ab",
     "a fold between two words goes with the blank that follows it"},
    {"TwoWordsTouching", " =?latin1?Q?a?==?latin1?Q?b?=", " ab", "words with nothing between them"},
    {"BlanksNextToTextStay", " Re:  =?latin1?Q?a?=  b\t=?latin1?Q?c?= ", " Re:  a  b c",
     "white space between an encoded word and ordinary text stays"},
    {"FoldedTextThenWord", " Status:\r\n =?utf-8?Q?erledigt?=", " Status: erledigt",
     "a fold between text and a word leaves the blank of the continuation"},
    {"WordThenFoldedText", " =?utf-8?Q?Protokoll?=\r\n [list]", " Protokoll [list]",
     "a fold between a word and text leaves the blank of the continuation"},
    {"BlankBeforeFailedWord", " =?latin1?Q?a?= =?latin1?Q?b=ZZ?= =?latin1?Q?c?=",
     " a =?latin1?Q?b=ZZ?= c", "a word that does not decode is ordinary text"},
    {"SplitCharacterJoined",
     " =?utf-8?Q?=E4=BD?= =?utf-8?Q?=A0=E5?=\r\n =?utf-8?B?pb0=?=", " \xE4\xBD\xA0\xE5\xA5\xBD",
     "the bytes of adjacent words of one charset are converted together"},
    {"SplitGbkCharacterJoined", " =?gbk?B?xA==?= =?GBK?B?4w==?=", " \xE4\xBD\xA0",
     "a two-byte character cut after its lead byte; names compared without case"},
    {"SplitAcrossAliasesJoined", " =?gb2312?B?xA==?= =?gbk?B?4w==?=", " \xE4\xBD\xA0",
     "two names of one converter are one charset"},
    {"SplitIso2022JpJoined", " =?iso-2022-jp?B?GyRCJDM=?= =?iso-2022-jp?B?JHMbKEI=?=",
     " \xE3\x81\x93\xE3\x82\x93", "the shift state carries over from word to word"},
    {"DifferentCharsetsApart", " =?latin1?Q?=E9?= =?koi8-r?Q?=E9?=", " \xC3\xA9\xD0\x98",
     "words of different charsets are converted each on its own"},
    {"SplitAcrossCharsetsNotJoined", " =?utf-8?Q?=C3?= =?latin1?Q?=A9?=", " \xC3\xC2\xA9",
     "half a UTF-8 character is not completed from a word of another charset"},
    {"DamagedWordAmongGood", " =?utf-8?Q?=C3=A9?= =?utf-8?Q?=FF?= =?utf-8?Q?-ok?=",
     " \xC3\xA9\xFF-ok", "when the joined bytes are not valid, each word is converted by itself"},
    {"SameWordTwice", " =?latin1?Q?a?= and =?latin1?Q?a?=", " a and a",
     "every occurrence of a word is replaced"},
    {"UnknownCharset", " =?x-unknown?Q?Caf=E9?=", " Caf\xE9",
     "an unknown charset keeps the decoded bytes as they are"},
    {"InvalidForCharset", " =?utf-8?Q?Caf=E9?=", " Caf\xE9",
     "bytes that are not valid in the charset are kept as they are"},
    {"LanguageSuffix", " =?utf-8*en?B?w6k=?=", " \xC3\xA9", "RFC 2231 language after the charset"},
    {"ZeroByteEndsText", " =?latin1?Q?ab=00cd?= x", " ab x",
     "a zero byte ends the decoded text; the rest of the value stays"},
    {"UnderscoreIsBlank", " =?iso-8859-1?Q?Gr=FC=DF_aus_K=F6ln?=",
     " Gr\xC3\xBC\xC3\x9F aus K\xC3\xB6ln", "RFC 2047 4.2 (2): \"_\" in a Q word is a blank"},
    {"EscapedUnderscore", " =?utf-8?Q?a=5Fb__c?=", " a_b  c", "an underscore itself is \"=5F\""},
    {"UnderscoreInBWord", " =?utf-8?B?YV9i?= a_b", " a_b a_b",
     "only Q words know the rule; B words and ordinary text keep \"_\""},
    {"EmptyBText", " =?utf-8?B?\?= x", "  x", "an empty encoded text stands for nothing"},
    {"EmptyQText", " =?UTF-8?Q?\?=", " ", "an empty Q word leaves no fragment"},
    {"EmptyWordInRun", " =?utf-8?Q?a?= =?utf-8?Q?\?= =?utf-8?B?\?= =?utf-8?Q?b?=", " ab",
     "empty words in a run add nothing, neither text nor blanks"},
    {"Base64LengthBad", " =?utf-8?B?QUJ?=", " =?utf-8?B?QUJ?=",
     "base64 text whose length is not a multiple of four stays"},
    {"Base64PadMisplaced", " =?utf-8?B?QQ=A?=", " =?utf-8?B?QQ=A?=",
     "base64 \"=\" elsewhere than in the last two places stays"},
    {"Base64BadChar", " =?utf-8?B?QU!D?=", " =?utf-8?B?QU!D?=",
     "base64 text with a character outside the alphabet stays"},
    {"BadWordOthersDecoded", " =?utf-8?B?QU!D?= =?latin1?Q?ok?=", " =?utf-8?B?QU!D?= ok",
     "a word that fails does not stop the others"},
    {"QBadEscape", " =?utf-8?Q?a=ZZ?=", " =?utf-8?Q?a=ZZ?=", "a Q word with a bad escape stays"},
    {"QTextStartsWithEquals", " =?utf-8?Q?=C3=A9?=", " \xC3\xA9",
     "a word ends at the first \"?=\" after its third \"?\", not at the one before its text"},
    {"QTextAllEscapes", " =?UTF-8?Q?=E4=BD=A0=E5=A5=BD?=", " \xE4\xBD\xA0\xE5\xA5\xBD",
     "a Q word of Chinese text"},
    {"QTextEndsWithEscape", " =?utf-8?Q?1=3D?=x", " 1=x", "an escape right before the end"},
    {"EndsAtFirstCloseAfterText", " =?utf-8?Q?a?=b?=", " ab?=",
     "the first \"?=\" after the text ends the word, not a later one"},
    {"UnknownEncoding", " =?utf-8?X?abc?=", " =?utf-8?X?abc?=", "only B and Q are encodings"},
    {"EmptyEncoding", " =?utf-8??abc?=", " =?utf-8??abc?=", "no encoding letter at all"},
    {"TooShort", " =?a?\?=", " =?a?\?=", "six characters cannot hold a word"},
    {"NoCharsetEnd", " =?utf-8?=", " =?utf-8?=", "no \"?\" after the charset before the end"},
    {"NoEnd", " =?utf-8?Q?abc", " =?utf-8?Q?abc", "a word without \"?=\" stays"},
    {"WordAfterStrayStart", " =?x=?latin1?Q?b?= =?latin1?Q?b?=", " =?xbb",
     "where no word starts at a \"=?\", the search goes on at the next character"},
    {"StrayStartAlone", " =?x=?latin1?Q?b?=", " =?xb", "the same with no other word in the value"},
    {"DecodedTextNotRescanned", " =?latin1?Q?x=3D=3Flatin1=3FQ=3Fb=3F=3D?= =?latin1?Q?b?=",
     " x=?latin1?Q?b?=b", "text that replaced a word is not searched again"},
    {"OverlappingRepeat", " =?latin1?Q?b?=?latin1?Q?b?=", " b?latin1?Q?b?=",
     "occurrences sharing their \"=\" are replaced left to right, without overlap"},
    {"NoWords", " plain = ? text ?", " plain = ? text ?", "nothing to decode"},
};

class CMailHeaderDecodeTest : public ::testing::TestWithParam<SDecodeCase>
{};

// Builds a two-line header block around the value, because Parse refuses a block without a line
// break of its own, and returns the decoded Subject. The value is appended right after the colon,
// so its own leading blank is the one the result keeps.
std::string DecodedSubject(const std::string& strValue)
{
    CMailHeader header;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros work only in functions returning
    // void; a failure is reported and the possibly empty value is still returned.
    EXPECT_TRUE(header.Parse("Subject:" + strValue + "\r\nX-Other: 1\r\n\r\n"));
    EXPECT_TRUE(header.DecodeFields());
    std::string strSubject;
    EXPECT_TRUE(header.GetField("subject", strSubject));
    return strSubject;
}

TEST_P(CMailHeaderDecodeTest, DecodesWords)
{
    const SDecodeCase& c = GetParam();
    SCOPED_TRACE(c.szWhy);
    EXPECT_EQ(DecodedSubject(c.strValue), c.strExpected);
}

INSTANTIATE_TEST_SUITE_P(Table, CMailHeaderDecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.szName); });

// Decoding applies to every field, not only Subject.
TEST(CMailHeaderDecode, DecodesEveryField)
{
    CMailHeader header;
    ASSERT_TRUE(header.Parse("Subject: =?latin1?Q?Caf=E9?=\r\n"
                             "From: =?utf-8?B?w6k=?= <a@example.org>\r\n"
                             "\r\n"));
    EXPECT_TRUE(header.DecodeFields());
    std::string strValue;
    ASSERT_TRUE(header.GetField("subject", strValue));
    EXPECT_EQ(strValue, " Caf\xC3\xA9");
    ASSERT_TRUE(header.GetField("from", strValue));
    // The blank between the word and the address stays, because white space next to ordinary text
    // is kept.
    EXPECT_EQ(strValue, " \xC3\xA9 <a@example.org>");
}

// ---------------------------------------------------------------- large input

// A big folded header parses into the exact value.
TEST(CMailHeaderLarge, ManyContinuationLines)
{
    constexpr int kLines = 100000;
    std::string strText = "Subject: start";
    std::string strExpected = " start";
    for (int i = 0; i < kLines; ++i) {
        // Each fold loses its CR LF and its tab becomes a blank, so every line adds " part"; the
        // expected value is 6 + 5 × 100000 = 500006 characters.
        strText += "\r\n\tpart";
        strExpected += " part";
    }
    // A second field and the empty line close the block, so Parse succeeds.
    strText += "\r\nFrom: x\r\n\r\n";
    CMailHeader header;
    ASSERT_TRUE(header.Parse(strText));
    std::string strValue;
    ASSERT_TRUE(header.GetField("subject", strValue));
    EXPECT_EQ(strValue, strExpected);
}

// Many lone-LF lines: the search for CR LF must not restart every line.
TEST(CMailHeaderLarge, ManyLoneLfFields)
{
    constexpr int kLines = 100000;
    std::string strText;
    for (int i = 0; i < kLines; ++i) {
        strText += "Received: r\n";
    }
    // The only CR LF is the empty line that ends the block, so lone LFs end the lines, as in the
    // LoneLfLines row.
    strText += "Subject: s\n\r\n";
    CMailHeader header;
    ASSERT_TRUE(header.Parse(strText));
    std::string strValue;
    ASSERT_TRUE(header.GetField("received", strValue));
    // Each Received value is " r", and repeated values join with nothing between them, so 100000
    // values give 200000 characters.
    EXPECT_EQ(strValue.size(), static_cast<std::size_t>(kLines) * 2);
    ASSERT_TRUE(header.GetField("subject", strValue));
    EXPECT_EQ(strValue, " s");
}

// Many distinct words in one value, each decoded once.
TEST(CMailHeaderLarge, ManyDistinctWords)
{
    constexpr int kWords = 50000;
    std::string strValue;
    std::string strExpected;
    for (int i = 0; i < kWords; ++i) {
        const std::string strNumber = std::to_string(i);
        // Word i is "w" followed by i, so every word differs. For i = 0 and 1 the value begins "
        // =?utf-8?Q?w0?= =?utf-8?Q?w1?=" and decodes to " w0w1".
        strValue += " =?utf-8?Q?w" + strNumber + "?=";
        strExpected += "w" + strNumber;
    }
    // One run of adjacent words: the blanks between them go.
    EXPECT_EQ(DecodedSubject(strValue), " " + strExpected);
}

// A word whose text is the tail of a long run of "=?" starts: its occurrence
// at the end of the run is found and replaced.
TEST(CMailHeaderLarge, DeepNestOfWordStarts)
{
    constexpr int kDepth = 200000;
    std::string strNest;
    for (int i = 0; i < kDepth; ++i) {
        strNest += "=?x";
    }
    // The last "=?x" of the nest starts a word with charset x. With two levels the value is "
    // =?x=?x?Q?b?= =?x?Q?b?=" and the result " =?xbb", as in the WordAfterStrayStart row. Charset
    // x is unknown, so the byte b stays as it is.
    const std::string strValue = " " + strNest + "?Q?b?= =?x?Q?b?=";
    // Dropping any one "=?x" gives the same string, since the nest repeats one piece.
    const std::string strExpected = " " + strNest.substr(3) + "bb";
    EXPECT_EQ(DecodedSubject(strValue), strExpected);
}

// Many starts of Q words whose text runs to one far "?=" but is not valid
// from its second character on: each is given up after that character, so
// the value is read a bounded number of times, not once per start.
TEST(CMailHeaderLarge, DeepNestOfQWordStarts)
{
    constexpr int kDepth = 200000;
    std::string strValue = " ";
    for (int i = 0; i < kDepth; ++i) {
        strValue += "=?Q";
    }
    strValue += "=ZZ?= x";
    // No start yields a valid word, so the value must come back unchanged.
    EXPECT_EQ(DecodedSubject(strValue), strValue);
}

// A long run of one charset becomes one text.
TEST(CMailHeaderLarge, LongRunOfSplitCharacters)
{
    constexpr int kCharacters = 20000;
    std::string strValue;
    std::string strExpected = " ";
    for (int i = 0; i < kCharacters; ++i) {
        // "ni" (E4 BD A0) cut after its first byte, across a fold.
        strValue += " =?utf-8?Q?=E4?=\r\n =?utf-8?Q?=BD=A0?=";
        // The expected text is one blank and 20000 whole characters of three bytes, 60001 bytes in
        // all.
        strExpected += "\xE4\xBD\xA0";
    }
    // All 40000 words are utf-8 and separated only by folds and blanks, so they form one run whose
    // bytes are converted together, rejoining every cut character.
    EXPECT_EQ(DecodedSubject(strValue), strExpected);
}

} // namespace
