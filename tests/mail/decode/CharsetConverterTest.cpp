/*
 * Checks CCharsetConverter::ToUtf8, which converts bytes in a charset named as mail names it into
 * UTF-8. It also checks NormalizeName, which turns such a name into the one handed to iconv, or
 * into an empty string when the name is refused. The table tests expect ToUtf8 to return false and
 * leave the output string as it was whenever a conversion fails. The remaining tests cover handle
 * reuse after shifted states and failures, many charsets used in turn, and several threads
 * converting at once.
 */
#include "mail/decode/CharsetConverter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct SConvertCase
{
    const char* szName;
    // The charset label exactly as mail gives it, passed to ToUtf8 without trimming or case
    // change.
    std::string strCharset;
    std::string strBytes;
    std::optional<std::string> expected; // UTF-8; nullopt: not converted
    const char* szWhy;
};

// Test names and failure messages show the case name, not its bytes.
void PrintTo(const SConvertCase& c, std::ostream* pStream)
{
    *pStream << c.szName;
}

// Besides plain charsets, rows pin down names widened to a larger converter, such as GB2312 text
// holding a GBK character or EUC-KR holding a UHC syllable. Other rows cover names that must be
// refused before reaching iconv: a "//" option suffix, path characters and a leading blank.
const SConvertCase kCases[] = {
    {"Utf8", "utf-8", "h\xC3\xA9llo", "h\xC3\xA9llo", "valid UTF-8 passes through"},
    {"Utf8Empty", "UTF-8", "", "", "nothing to convert is a success"},
    {"Utf8Invalid", "UTF-8", "a\xFF", std::nullopt, "a byte that is never UTF-8"},
    {"Utf8Truncated", "utf-8", "ok\xE2\x82", std::nullopt, "the text ends inside a character"},
    {"Utf8Surrogate", "utf-8", "\xED\xA0\x80", std::nullopt, "an encoded surrogate is not UTF-8"},
    {"Latin1", "latin1", "Caf\xE9", "Caf\xC3\xA9", "the short Latin-1 name"},
    {"Iso88591", "ISO-8859-1", "Caf\xE9", "Caf\xC3\xA9", "the registered Latin-1 name"},
    {"Windows1252", "windows-1252", "\x80", "\xE2\x82\xAC", "the euro sign of Windows-1252"},
    {"Gb2312", "gb2312", "\xC4\xE3\xBA\xC3", "\xE4\xBD\xA0\xE5\xA5\xBD", "a GB2312 subject"},
    {"Gb2312CarriesGbk", "GB2312", "\x81\x40", "\xE4\xB8\x82",
     "a GBK-only character in text labelled GB2312"},
    {"Gb2312Invalid", "gb2312", "\xC4", std::nullopt, "a lead byte without its trail byte"},
    {"Utf7", "utf-7", "+AKM-", "\xC2\xA3", "UTF-7 still appears in old mail"},
    {"Iso2022Jp", "iso-2022-jp", "\x1B$B$3$s\x1B(B", "\xE3\x81\x93\xE3\x82\x93",
     "a stateful charset"},
    {"KsC5601", "ks_c_5601-1987", "\xC7\xD1", "\xED\x95\x9C", "the Korean name Outlook uses"},
    {"EucKrCarriesUhc", "EUC-KR", "\x81\x41", "\xEA\xB0\x82",
     "a UHC-only syllable in text labelled EUC-KR"},
    {"ShiftJisAsciiStays", "Shift_JIS", "C:\\a~\x83\x5C", "C:\\a~\xE3\x82\xBD",
     "5C and 7E are backslash and tilde, also as the second byte of a character"},
    {"ShiftJisNecRow", "shift_jis", "\x87\x40", "\xE2\x91\xA0",
     "a circled digit from the NEC rows that Windows writes"},
    {"XSjis", "x-sjis", "\x82\xA0", "\xE3\x81\x82", "an old name for Shift_JIS"},
    {"EucJp", "EUC-JP", "\xA4\xA2", "\xE3\x81\x82", "Japanese in EUC-JP"},
    {"Big5", "Big5", "\xA4\xA4", "\xE4\xB8\xAD", "Traditional Chinese"},
    {"Big5Hkscs", "big5-hkscs", "\x9D\xEF", "\xE5\x98\x85", "a Cantonese character only in HKSCS"},
    {"Gb18030FourBytes", "GB18030", "\x95\x32\x82\x36", "\xF0\xA0\x80\x80",
     "a four-byte GB18030 sequence outside the BMP"},
    {"Koi8U", "KOI8-U", "\xAD", "\xD2\x91", "the Ukrainian letter ghe with upturn"},
    {"Iso88597", "iso-8859-7", "\xE1", "\xCE\xB1", "Greek alpha"},
    {"Windows1251", "Windows-1251", "\xC0", "\xD0\x90", "Cyrillic A"},
    {"Utf8NoHyphen", "utf8", "\xC3\xA9", "\xC3\xA9", "UTF-8 written without the hyphen"},
    {"AsciiHighByte", "us-ascii", "caf\xE9", std::nullopt, "8-bit bytes are not ASCII"},
    {"LanguageSuffix", "utf-8*en", "\xC3\xA9", "\xC3\xA9", "RFC 2231 charset*language"},
    {"Unknown", "x-no-such-charset", "abc", std::nullopt, "a charset iconv does not know"},
    {"EmptyName", "", "abc", std::nullopt, "no charset at all"},
    {"IconvOptions", "utf-8//IGNORE",
     "a\xFF"
     "b",
     std::nullopt, "a name from mail cannot choose iconv options"},
    {"PathInName", "../../tmp/x", "abc", std::nullopt, "path characters are no charset name"},
    {"BlankInName", " utf-8", "abc", std::nullopt, "white space is no part of a name"},
};

class CCharsetConverterTest : public ::testing::TestWithParam<SConvertCase>
{};

TEST_P(CCharsetConverterTest, ConvertsToUtf8)
{
    const SConvertCase& c = GetParam();
    SCOPED_TRACE(c.szWhy);
    // The sentinel shows whether a failed conversion wrote anything into the output.
    std::string strOut = "untouched";
    const bool bOk = CCharsetConverter::ToUtf8(c.strCharset, c.strBytes, strOut);
    if (c.expected) {
        EXPECT_TRUE(bOk);
        EXPECT_EQ(strOut, *c.expected);
    } else {
        EXPECT_FALSE(bOk);
        EXPECT_EQ(strOut, "untouched");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CCharsetConverterTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.szName); });

// NormalizeName upper-cases the name and drops an RFC 2231 language suffix after '*'. It maps
// aliases onto one wider converter, so gb2312, x-gbk and cp936 all become GB18030. It returns an
// empty string for a name it refuses, such as one carrying iconv options or having nothing before
// the '*'.
TEST(CCharsetConverterNames, NormalizesMailNames)
{
    struct
    {
        const char* szMail;
        const char* szIconv;
    } const kNames[] = {
        {"utf-8", "UTF-8"},   {"Utf-8*EN", "UTF-8"},
        {"utf8", "UTF-8"},    {"gb2312", "GB18030"},
        {"x-gbk", "GB18030"}, {"cp936", "GB18030"},
        {"EUC-KR", "CP949"},  {"Shift_JIS", "CP932"},
        {"x-sjis", "CP932"},  {"iso-8859-8-i", "ISO-8859-8"},
        {"latin1", "LATIN1"}, {"utf-8//TRANSLIT", ""},
        {"*en", ""},          {"", ""},
    };
    for (const auto& name : kNames) {
        EXPECT_EQ(CCharsetConverter::NormalizeName(name.szMail), name.szIconv) << name.szMail;
    }
    // A name of 64 characters passes through and one of 65 is refused, so the length limit sits
    // exactly between them.
    EXPECT_EQ(CCharsetConverter::NormalizeName(std::string(64, 'A')), std::string(64, 'A'));
    EXPECT_EQ(CCharsetConverter::NormalizeName(std::string(65, 'A')), "");
}

// Handles are reused within a thread: a conversion that stops in a shifted
// state must not leave the next text in that state.
TEST(CCharsetConverterState, ReusedHandleStartsInInitialState)
{
    // strOut is reused across calls; each successful call must replace its contents rather than
    // append, as the expected "AB" below shows.
    std::string strOut;
    // Ends in JIS X 0208 mode without the escape back to ASCII.
    ASSERT_TRUE(CCharsetConverter::ToUtf8("ISO-2022-JP", "\x1B$B$3", strOut));
    EXPECT_EQ(strOut, "\xE3\x81\x93");
    // In the shifted state "AB" would be read as one two-byte character, so getting "AB" back
    // shows the handle was reset to ASCII first.
    ASSERT_TRUE(CCharsetConverter::ToUtf8("ISO-2022-JP", "AB", strOut));
    EXPECT_EQ(strOut, "AB");

    // A failure half-way through, in the shifted state, leaves the handle
    // usable and the output alone.
    strOut = "kept";
    // The invalid last byte comes after the shift, so the failure happens while the handle is in
    // the shifted state.
    EXPECT_FALSE(CCharsetConverter::ToUtf8("iso-2022-jp", "\x1B$B$3\xFF", strOut));
    EXPECT_EQ(strOut, "kept");
    ASSERT_TRUE(CCharsetConverter::ToUtf8("iso-2022-jp", "AB", strOut));
    EXPECT_EQ(strOut, "AB");
    // The same check for a plain charset: a conversion ending inside a multi-byte character must
    // not leave partial input pending for "fine".
    EXPECT_FALSE(CCharsetConverter::ToUtf8("utf-8", "ok\xE2\x82", strOut));
    ASSERT_TRUE(CCharsetConverter::ToUtf8("utf-8", "fine", strOut));
    EXPECT_EQ(strOut, "fine");
}

// More charsets than one thread keeps open, used in turn: evicted handles are
// reopened and still convert correctly.
TEST(CCharsetConverterState, ManyCharsetsInTurn)
{
    // Twelve names, two of them unknown, so ToUtf8 must also keep failing for names that never
    // open a handle.
    const char* const kCharsets[] = {"latin1",      "ISO-8859-15", "windows-1252", "gb2312",
                                     "iso-2022-jp", "utf-8",       "koi8-r",       "big5",
                                     "shift_jis",   "euc-jp",      "x-unknown-1",  "x-unknown-2"};
    // Three rounds mean each known name is converted again after all the others have been used
    // since, so a handle evicted in between must be reopened.
    for (int nRound = 0; nRound < 3; ++nRound) {
        for (const char* szCharset : kCharsets) {
            std::string strOut;
            const bool bOk = CCharsetConverter::ToUtf8(szCharset, "plain ascii", strOut);
            // rfind with position 0 is a prefix test that picks out the unknown names.
            if (std::string(szCharset).rfind("x-unknown", 0) == 0) {
                EXPECT_FALSE(bOk) << szCharset;
            } else {
                EXPECT_TRUE(bOk) << szCharset;
                EXPECT_EQ(strOut, "plain ascii") << szCharset;
            }
        }
    }
}

// Account checks decode on several threads at once.
TEST(CCharsetConverterThreads, ConcurrentConversions)
{
    struct SJob
    {
        const char* szCharset;
        std::string strBytes;
        std::string strExpected;
    };
    const std::vector<SJob> aJobs = {
        {"gb2312", "\xC4\xE3\xBA\xC3", "\xE4\xBD\xA0\xE5\xA5\xBD"},
        {"latin1", "Caf\xE9", "Caf\xC3\xA9"},
        {"iso-2022-jp", "\x1B$B$3$s\x1B(B", "\xE3\x81\x93\xE3\x82\x93"},
        {"utf-8", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    // One counter per thread. Each thread writes only its own element, so no lock is needed, and
    // the counters are read only after every join.
    std::vector<int> aFailures(aJobs.size(), 0);
    std::vector<std::thread> aThreads;
    for (std::size_t t = 0; t < aJobs.size(); ++t) {
        // t is captured by value because the loop variable changes before the thread runs. The
        // vectors are captured by reference and outlive the threads, since every thread is joined
        // below.
        aThreads.emplace_back([&, t] {
            // 500 rounds over four jobs give each job 125 conversions per thread, and the
            // different starting points keep the threads on different charsets at the same moment.
            for (int i = 0; i < 500; ++i) {
                // Each thread walks all jobs, starting at its own.
                const SJob& job = aJobs[(t + static_cast<std::size_t>(i)) % aJobs.size()];
                std::string strOut;
                if (!CCharsetConverter::ToUtf8(job.szCharset, job.strBytes, strOut) ||
                    strOut != job.strExpected) {
                    ++aFailures[t];
                }
            }
        });
    }
    for (auto& thread : aThreads) {
        thread.join();
    }
    for (std::size_t t = 0; t < aFailures.size(); ++t) {
        EXPECT_EQ(aFailures[t], 0) << "thread " << t;
    }
}

} // namespace
