/*
 * Encodes record fields into a growing byte buffer when storing and decodes them from a caller's
 * byte range when loading; the constructor chosen fixes the direction. Integers are little-endian
 * and flags are 32-bit 0 or 1. Strings carry a one-, three- or seven-byte length prefix, word
 * lists a two- or six-byte count. Every read goes through Take, which bounds each access and, once
 * anything has failed, fails every later read, so a Transfer can read all its fields without
 * checking each one.
 */
#include "settings/RecordArchive.h"

#include "base/Utf8Text.h"

#include <cstring>
#include <limits>

namespace {

constexpr std::uint8_t kLongPrefix = 0xFF;
// A long prefix is FF and then a 16-bit value; FFFF and FFFE are reserved, so a 16-bit length is
// at most FFFD.
constexpr std::uint16_t kLength32 = 0xFFFF;   // after FF: a 32-bit length follows
constexpr std::uint16_t kWideMarker = 0xFFFE; // after FF: a wide string follows
// A word-list count has no FF lead byte: the 16-bit count FFFF announces a 32-bit count.
constexpr std::uint16_t kCount32 = 0xFFFF;    // word-list count: a 32-bit count follows

} // namespace

CRecordArchive::CRecordArchive()
    : m_bLoading(false)
{}

// The bytes are not copied and must stay valid while the archive reads; a null pointer is taken as
// no bytes at all.
CRecordArchive::CRecordArchive(const std::uint8_t* data, std::size_t size)
    : m_bLoading(true)
    , m_pData(data)
    , m_nSize(data != nullptr ? size : 0)
{}

void CRecordArchive::WriteBytes(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_aBuffer.insert(m_aBuffer.end(), bytes, bytes + size);
}

void CRecordArchive::WriteUInt32(std::uint32_t value)
{
    // Little-endian: 0x01020304 is written as 04 03 02 01.
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    WriteBytes(bytes, sizeof bytes);
}

void CRecordArchive::WriteUInt64(std::uint64_t value)
{
    // Low word first, so the 64-bit value is little-endian as a whole.
    WriteUInt32(static_cast<std::uint32_t>(value));
    WriteUInt32(static_cast<std::uint32_t>(value >> 32));
}

void CRecordArchive::WriteInt32(std::int32_t value)
{
    WriteUInt32(static_cast<std::uint32_t>(value));
}

void CRecordArchive::WriteFlag(bool value)
{
    WriteUInt32(value ? 1 : 0);
}

void CRecordArchive::WriteString(const std::string& text)
{
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        SetFailed();
        return;
    }
    const auto length = static_cast<std::uint32_t>(text.size());
    // Length 2 gives the byte 02; 300 gives FF 2C 01; 70000 gives FF FF FF and then 70 11 01 00.
    // Length 255 cannot take the short form because FF is the long prefix, and FFFE or more takes
    // the 32-bit form because FFFE and FFFF are markers.
    if (length < 0xFF) {
        m_aBuffer.push_back(static_cast<std::uint8_t>(length));
    } else if (length < kWideMarker) {
        const std::uint8_t prefix[3] = {kLongPrefix, static_cast<std::uint8_t>(length),
                                        static_cast<std::uint8_t>(length >> 8)};
        WriteBytes(prefix, sizeof prefix);
    } else {
        const std::uint8_t prefix[3] = {kLongPrefix, 0xFF, 0xFF};
        WriteBytes(prefix, sizeof prefix);
        WriteUInt32(length);
    }
    // The text bytes go out as they are, with no terminator; strings are always written in the
    // narrow form.
    WriteBytes(text.data(), text.size());
}

void CRecordArchive::WriteWordList(const std::vector<std::uint32_t>& words)
{
    if (words.size() > std::numeric_limits<std::uint32_t>::max()) {
        SetFailed();
        return;
    }
    const auto count = static_cast<std::uint32_t>(words.size());
    // Six words give 06 00; 65535 or more give FF FF and then the 32-bit count.
    if (count < kCount32) {
        const std::uint8_t prefix[2] = {static_cast<std::uint8_t>(count),
                                        static_cast<std::uint8_t>(count >> 8)};
        WriteBytes(prefix, sizeof prefix);
    } else {
        const std::uint8_t prefix[2] = {0xFF, 0xFF};
        WriteBytes(prefix, sizeof prefix);
        WriteUInt32(count);
    }
    m_aBuffer.reserve(m_aBuffer.size() + 4 * words.size());
    for (std::uint32_t word : words)
        WriteUInt32(word);
}

const std::uint8_t* CRecordArchive::Take(std::size_t size)
{
    // The position never passes the size, so the subtraction cannot wrap. A storing archive fails
    // every read here.
    if (m_bFailed || !m_bLoading || m_nSize - m_nPosition < size) {
        m_bFailed = true;
        return nullptr;
    }
    const std::uint8_t* at = m_pData + m_nPosition;
    m_nPosition += size;
    return at;
}

bool CRecordArchive::ReadBytes(void* data, std::size_t size)
{
    const std::uint8_t* at = Take(size);
    if (at == nullptr)
        return false;
    if (size != 0)
        std::memcpy(data, at, size);
    return true;
}

bool CRecordArchive::ReadUInt64(std::uint64_t& value)
{
    const std::uint8_t* at = Take(8);
    if (at == nullptr)
        return false;
    value = 0;
    // Built from the highest byte down, so byte 0 ends up least significant.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | at[i];
    return true;
}

bool CRecordArchive::ReadUInt16(std::uint16_t& value)
{
    const std::uint8_t* at = Take(2);
    if (at == nullptr)
        return false;
    value = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
    return true;
}

bool CRecordArchive::ReadUInt32(std::uint32_t& value)
{
    const std::uint8_t* at = Take(4);
    if (at == nullptr)
        return false;
    value = static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
            (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
    return true;
}

bool CRecordArchive::ReadInt32(std::int32_t& value)
{
    std::uint32_t raw = 0;
    if (!ReadUInt32(raw))
        return false;
    value = static_cast<std::int32_t>(raw);
    return true;
}

bool CRecordArchive::ReadFlag(bool& value)
{
    std::uint32_t raw = 0;
    if (!ReadUInt32(raw))
        return false;
    value = raw != 0;
    return true;
}

// One length prefix. `wide` is set when the prefix is the wide-string marker;
// the marker is only valid once, so the caller passes wide == true to refuse a
// second one.
bool CRecordArchive::ReadLength(std::uint32_t& length, bool& wide)
{
    const std::uint8_t* first = Take(1);
    if (first == nullptr)
        return false;
    // Any first byte but FF is the length itself, 0 to 254.
    if (*first != kLongPrefix) {
        length = *first;
        return true;
    }
    std::uint16_t shortLength = 0;
    if (!ReadUInt16(shortLength))
        return false;
    // FF FF FF is followed by a 32-bit length.
    if (shortLength == kLength32)
        return ReadUInt32(length);
    // FF FE FF introduces a length in UTF-16 units, read by the recursive call in one of the three
    // forms; FF FE FF 03 is followed by six bytes holding three units.
    if (shortLength == kWideMarker) {
        if (wide) {
            // A marker right after a marker: no writer produces this.
            m_bFailed = true;
            return false;
        }
        wide = true;
        return ReadLength(length, wide);
    }
    length = shortLength;
    return true;
}

bool CRecordArchive::ReadWideText(std::uint32_t units, std::string& text)
{
    // The unit count is checked against the bytes left, failing the archive as Take does: five
    // bytes left allow at most two units.
    if (units > (m_nSize - m_nPosition) / 2) {
        m_bFailed = true;
        return false;
    }
    const std::uint8_t* at = Take(static_cast<std::size_t>(units) * 2);
    if (at == nullptr)
        return false;

    std::string out;
    // Only a first guess: each unit becomes one to four UTF-8 bytes.
    out.reserve(units);
    for (std::uint32_t i = 0; i < units; ++i) {
        std::uint32_t unit = at[2 * i] | (at[2 * i + 1] << 8);
        // A high surrogate followed by a low one is one code point: D83D then DE00 give 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
            const std::uint32_t low = at[2 * i + 2] | (at[2 * i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A high surrogate without its low partner, or a lone low one, becomes U+FFFD.
        if (unit >= 0xD800 && unit < 0xE000)
            unit = 0xFFFD; // an unpaired surrogate has no UTF-8 form
        AppendUtf8(out, unit);
    }
    text = std::move(out);
    return true;
}

bool CRecordArchive::ReadString(std::string& text)
{
    std::uint32_t length = 0;
    bool wide = false;
    if (!ReadLength(length, wide))
        return false;
    // For the wide form the length counts 16-bit units, not bytes.
    if (wide)
        return ReadWideText(length, text);
    const std::uint8_t* at = Take(length);
    if (at == nullptr)
        return false;
    // Narrow bytes are taken as they are; nothing checks that they are UTF-8.
    text.assign(reinterpret_cast<const char*>(at), length);
    return true;
}

bool CRecordArchive::ReadWordList(std::vector<std::uint32_t>& words)
{
    std::uint16_t shortCount = 0;
    if (!ReadUInt16(shortCount))
        return false;
    std::uint32_t count = shortCount;
    // The count 0xFFFF itself can only be stored the long way, as FF FF and then the 32-bit count.
    if (shortCount == kCount32 && !ReadUInt32(count))
        return false;
    // Check the count against the bytes left before allocating for it.
    if (count > (m_nSize - m_nPosition) / 4) {
        m_bFailed = true;
        return false;
    }
    std::vector<std::uint32_t> out(count);
    // Each read succeeds: the check above leaves four bytes for every word.
    for (std::uint32_t& word : out)
        ReadUInt32(word);
    // `words` is replaced only on success, so a failed list leaves the caller's vector as it was.
    words = std::move(out);
    return true;
}

// On loading, a failed read leaves `value` untouched, so a field keeps its current value when the
// stored value is too short; the other Exchange methods behave the same.
void CRecordArchive::ExchangeInt32(std::int32_t& value)
{
    if (m_bLoading)
        ReadInt32(value);
    else
        WriteInt32(value);
}

void CRecordArchive::ExchangeUInt32(std::uint32_t& value)
{
    if (m_bLoading)
        ReadUInt32(value);
    else
        WriteUInt32(value);
}

void CRecordArchive::ExchangeFlag(bool& value)
{
    if (m_bLoading)
        ReadFlag(value);
    else
        WriteFlag(value);
}

void CRecordArchive::ExchangeString(std::string& text)
{
    if (m_bLoading)
        ReadString(text);
    else
        WriteString(text);
}

void CRecordArchive::ExchangeWordList(std::vector<std::uint32_t>& words)
{
    if (m_bLoading)
        ReadWordList(words);
    else
        WriteWordList(words);
}
