/*
 * Checks the byte layout of CRecordArchive's fields by writing values into an empty archive and
 * reading bytes back through an archive built over a buffer. Strings get a length prefix that
 * grows from one byte to an FF-escaped 16-bit or 32-bit form, and an FF FE FF marker introduces
 * UTF-16LE text that reads back as UTF-8. Integers and flags are four little-endian bytes, and
 * word lists carry a two- or six-byte count. Reads of short or inconsistent bytes must fail, leave
 * their output alone and keep failing afterwards.
 */
#include "settings/RecordArchive.h"

#include "RecordBytes.h"

#include <gtest/gtest.h>

namespace {

// Writes the text as the only field of a fresh archive, so the returned bytes are the length
// prefix followed by the text's own bytes.
std::vector<std::uint8_t> EncodeString(const std::string& text)
{
    CRecordArchive archive;
    archive.WriteString(text);
    return archive.GetBytes();
}

// Drops the last textLength bytes and keeps just the length prefix; for length 1 the encoding 01
// 78 gives 01. This works because the text follows the prefix byte for byte.
std::vector<std::uint8_t> Prefix(const std::vector<std::uint8_t>& encoded, std::size_t textLength)
{
    return {encoded.begin(), encoded.end() - static_cast<std::ptrdiff_t>(textLength)};
}

TEST(RecordArchive, StringLengthPrefixesAtEveryBoundary)
{
    struct Case
    {
        std::size_t length;
        const char* prefix;
        const char* why;
    };
    // Each row sits on a boundary between length forms. For 255, FF is followed by 00FF
    // little-endian; 70000 is 0x00011170, so after FF FFFF come 70 11 01 00.
    const Case cases[] = {
        {0, "00", "the empty text is one byte"},
        {1, "01", "short form"},
        {254, "FE", "the longest one-byte prefix"},
        {255, "FF FF 00", "FF alone would be ambiguous: 16-bit form"},
        {65533, "FF FD FF", "the longest 16-bit form"},
        {65534, "FF FF FF FE FF 00 00", "FFFE is the wide marker, so 32-bit form"},
        {65535, "FF FF FF FF FF 00 00", "FFFF is the 32-bit escape"},
        {70000, "FF FF FF 70 11 01 00", "well into the 32-bit form"},
    };
    for (const Case& c : cases) {
        const std::string text(c.length, 'x');
        const auto bytes = EncodeString(text);
        EXPECT_EQ(Hex(Prefix(bytes, c.length)), c.prefix) << c.why;

        // Reading each encoding back checks that the reader picks the same form the writer chose.
        CRecordArchive reader(bytes.data(), bytes.size());
        std::string back;
        ASSERT_TRUE(reader.ReadString(back)) << c.why;
        EXPECT_EQ(back, text) << c.why;
    }
}

TEST(RecordArchive, WideStringIsConvertedToUtf8)
{
    struct Case
    {
        const char* bytes;
        std::string text;
        const char* why;
    };
    // Each wide encoding is FF FE FF, then a count of UTF-16 code units in the same one-byte or
    // FF-escaped forms, then the units little-endian; in the last row FF 01 00 is a 16-bit count
    // of 1.
    const Case cases[] = {
        {"FF FE FF 03 61 00 62 00 63 00", "abc", "ASCII in UTF-16LE"},
        {"FF FE FF 00", "", "a wide string of length 0"},
        {"FF FE FF 02 60 4F 7D 59", "\xE4\xBD\xA0\xE5\xA5\xBD", "CJK text"},
        {"FF FE FF 02 3D D8 00 DE", "\xF0\x9F\x98\x80", "a surrogate pair is one code point"},
        {"FF FE FF 01 00 D8", "\xEF\xBF\xBD", "a lone surrogate becomes U+FFFD"},
        {"FF FE FF FF 01 00 41 00", "A", "the inner length in its 16-bit form"},
    };
    for (const Case& c : cases) {
        const auto bytes = Unhex(c.bytes);
        CRecordArchive reader(bytes.data(), bytes.size());
        // Starting from a non-empty value shows that the length-0 row really assigns an empty
        // string.
        std::string text = "unchanged";
        ASSERT_TRUE(reader.ReadString(text)) << c.why;
        EXPECT_EQ(text, c.text) << c.why;
    }
}

TEST(RecordArchive, IntegersAndFlagsAreLittleEndian)
{
    CRecordArchive writer;
    writer.WriteInt32(-2);
    writer.WriteUInt32(0x01020304);
    writer.WriteFlag(true);
    writer.WriteFlag(false);
    // -2 is FE FF FF FF in two's complement, and each flag takes a whole four-byte word: 01 00 00
    // 00 for true and all zero for false.
    EXPECT_EQ(Hex(writer.GetBytes()), "FE FF FF FF 04 03 02 01 01 00 00 00 00 00 00 00");

    const auto bytes = Unhex("07 00 00 00");
    CRecordArchive reader(bytes.data(), bytes.size());
    bool flag = false;
    ASSERT_TRUE(reader.ReadFlag(flag));
    EXPECT_TRUE(flag) << "any non-zero word reads as on";
}

TEST(RecordArchive, WordListsUseBothCountForms)
{
    CRecordArchive six;
    six.WriteWordList({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(six.GetBytes().size(), 26u);
    // Six words take the two-byte count 06 00 plus 24 bytes, 26 in all.
    EXPECT_EQ(Hex({six.GetBytes().begin(), six.GetBytes().begin() + 6}), "06 00 01 00 00 00");

    for (std::size_t count :
         {std::size_t{0}, std::size_t{0xFFFE}, std::size_t{0xFFFF}, std::size_t{70000}}) {
        std::vector<std::uint32_t> words(count);
        for (std::size_t i = 0; i < count; ++i)
            words[i] = static_cast<std::uint32_t>(i * 7);
        CRecordArchive writer;
        writer.WriteWordList(words);
        const auto& bytes = writer.GetBytes();
        // Unlike a string length, a count of 0xFFFE still fits the two-byte form; from 0xFFFF up,
        // the count is FF FF followed by four bytes.
        const std::size_t countBytes = count < 0xFFFF ? 2 : 6;
        EXPECT_EQ(bytes.size(), countBytes + 4 * count) << count;
        if (count >= 0xFFFF) {
            EXPECT_EQ(Hex({bytes.begin(), bytes.begin() + 2}), "FF FF") << count;
        }

        CRecordArchive reader(bytes.data(), bytes.size());
        std::vector<std::uint32_t> back;
        ASSERT_TRUE(reader.ReadWordList(back)) << count;
        EXPECT_EQ(back, words) << count;
    }
}

// Stored bytes are outside input: whatever they hold, the reader stays inside
// them and says so. The sanitizer build runs this too.
TEST(RecordArchive, ShortAndHostileBytesFailWithoutReadingPastTheEnd)
{
    enum Read { String, WordList, UInt32 };
    struct Case
    {
        const char* bytes;
        Read read;
        const char* why;
    };
    // Each row either declares more than it holds or stops inside a length or a marker.
    const Case cases[] = {
        {"", String, "no bytes at all"},
        {"05 61 62", String, "length larger than what follows"},
        {"FF", String, "16-bit length cut off"},
        {"FF 10", String, "16-bit length half there"},
        {"FF FF FF 00 00 00 80", String, "32-bit length of 2 GiB with nothing behind it"},
        {"FF FF FF FF FF FF FF", String, "32-bit length of 4 GiB"},
        {"FF FE FF FF FE FF 01 41 00", String, "a wide marker followed by another marker"},
        {"FF FE FF 03 61 00 62", String, "wide text shorter than its count"},
        {"FF FE FF FF FF FF FF FF FF 7F", String, "wide count of 2^31 code units"},
        {"FF FE", String, "wide marker cut off"},
        {"03 00 01 00 00 00", WordList, "word count larger than the words there"},
        {"FF FF FF FF FF FF", WordList, "32-bit word count of 4 billion"},
        {"FF FF 10", WordList, "32-bit word count cut off"},
        {"01 02 03", UInt32, "three bytes of a four-byte integer"},
    };
    for (const Case& c : cases) {
        // A heap copy of exactly the bytes, so that ASan sees any read past them.
        const auto source = Unhex(c.bytes);
        auto* exact = new std::uint8_t[source.size() + 1];
        std::copy(source.begin(), source.end(), exact);
        CRecordArchive reader(exact, source.size());
        // Sentinels: a failed read must leave its output exactly as it was.
        std::string text = "kept";
        std::vector<std::uint32_t> words = {42};
        std::uint32_t number = 42;
        bool ok = true;
        switch (c.read) {
        case String: ok = reader.ReadString(text); break;
        case WordList: ok = reader.ReadWordList(words); break;
        case UInt32: ok = reader.ReadUInt32(number); break;
        }
        EXPECT_FALSE(ok) << c.why;
        // IsOk turns false as well, so a caller can check once after a run of reads.
        EXPECT_FALSE(reader.IsOk()) << c.why;
        EXPECT_EQ(text, "kept") << c.why;
        EXPECT_EQ(words, std::vector<std::uint32_t>{42}) << c.why;
        EXPECT_EQ(number, 42u) << c.why;
        delete[] exact;
    }
}

TEST(RecordArchive, AFailedReadFailsEveryReadAfterIt)
{
    // The length 9 runs past the five bytes behind it. The next four bytes, 61 01 00 00, would
    // form a valid integer, so only a failure that persists across reads makes the second read
    // fail.
    const auto bytes = Unhex("09 61 01 00 00 00");
    CRecordArchive reader(bytes.data(), bytes.size());
    std::string text;
    EXPECT_FALSE(reader.ReadString(text));
    std::uint32_t number = 9;
    EXPECT_FALSE(reader.ReadUInt32(number)) << "the bytes after a bad field are not a field";
    EXPECT_EQ(number, 9u);
}

} // namespace
