/*
 * Hashes what identifies a message and parses the two inputs it takes: the Message-ID value out of
 * a header block and an INTERNALDATE text as UTC seconds. CFnv1a accumulates bytes in the order
 * the Add calls are made, so the sequence of calls in ImapMessageFingerprint fixes the stored
 * fingerprint. The date parser walks a single index through the text, and every read fails on a
 * missing or wrong character.
 */
#include "mail/imap/ImapFingerprint.h"

#include <array>

namespace {

// The 64-bit FNV-1a offset basis and prime; changing either changes every stored fingerprint.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// The longest line RFC 5322 (section 2.1.1) allows, without its CR LF.
constexpr std::size_t kMessageIdLimit = 998;

class CFnv1a
{
public:
    void Add(std::string_view bytes)
    {
        for (const char c : bytes) {
            m_hash ^= static_cast<unsigned char>(c);
            m_hash *= kFnvPrime;
        }
    }
    // A one-byte view of the local copy, so the byte goes through the same xor and multiply as
    // Add.
    void AddByte(unsigned char byte) { Add(std::string_view(reinterpret_cast<char*>(&byte), 1)); }
    // Low byte first whatever the host order, e.g. 0x0102 over two bytes hashes 0x02 and then
    // 0x01.
    void AddLittleEndian(std::uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            AddByte(static_cast<unsigned char>(value >> (8 * i)));
    }
    // A hash that happens to be 0 reads as 1, so no message ever gets the "none known" value.
    std::uint64_t Value() const { return m_hash == 0 ? 1 : m_hash; }

private:
    std::uint64_t m_hash = kFnvOffset;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(text[i]) != Lower(prefix[i]))
            return false;
    }
    return true;
}

// Reads `count` decimal digits at `at`; false when any is missing.
bool ReadDigits(std::string_view text, std::size_t& at, int count, int& value)
{
    value = 0;
    for (int i = 0; i < count; ++i, ++at) {
        if (at >= text.size() || text[at] < '0' || text[at] > '9')
            return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

bool Expect(std::string_view text, std::size_t& at, char c)
{
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day)
{
    // Counting from March puts February last in its year. Trace for 1970-01-01: year 1969, era 4,
    // yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    // Rounds negative years down so that yearOfEra stays within 0..399. 146097 is the number of
    // days in 400 years.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

std::uint64_t ImapMessageFingerprint(std::string_view messageId, std::optional<std::uint32_t> size,
                                     std::optional<std::int64_t> internalDate)
{
    CFnv1a hash;
    if (!messageId.empty()) {
        hash.Add("M");
        hash.Add(messageId);
        // The NUL ends the Message-ID, so its bytes cannot run into the date's eight bytes or the
        // one-byte "?".
        hash.AddByte(0);
        if (internalDate)
            hash.AddLittleEndian(static_cast<std::uint64_t>(*internalDate), 8);
        else
            hash.Add("?");
        return hash.Value();
    }
    // Without a Message-ID, both the size and the date are needed; otherwise 0 means no
    // fingerprint.
    if (!size || !internalDate)
        return 0;
    hash.Add("S");
    hash.AddLittleEndian(*size, 4);
    hash.AddLittleEndian(static_cast<std::uint64_t>(*internalDate), 8);
    return hash.Value();
}

std::string ImapMessageIdOf(std::string_view headerBlock)
{
    static constexpr std::string_view kName = "message-id:";
    std::size_t at = 0;
    while (at < headerBlock.size()) {
        std::size_t end = headerBlock.find('\n', at);
        if (end == std::string_view::npos)
            end = headerBlock.size();
        const std::string_view line = headerBlock.substr(at, end - at);
        // Only a line that starts with the name matches. A continuation line begins with a blank,
        // so it never matches.
        if (StartsWithNoCase(line, kName)) {
            // The value runs on over the continuation lines (RFC 5322,
            // section 2.2.3: they begin with a blank).
            std::string value;
            std::size_t from = at + kName.size();
            for (;;) {
                std::size_t lineEnd = headerBlock.find('\n', from);
                if (lineEnd == std::string_view::npos)
                    lineEnd = headerBlock.size();
                // The limit counts kept bytes, so blanks do not use it up. Lines read after it is
                // reached add nothing.
                for (std::size_t i = from; i < lineEnd && value.size() < kMessageIdLimit; ++i) {
                    if (!IsBlank(headerBlock[i]))
                        value += headerBlock[i];
                }
                from = lineEnd + 1;
                // The field continues only while the next line starts with a space or tab.
                if (from >= headerBlock.size() ||
                    (headerBlock[from] != ' ' && headerBlock[from] != '\t'))
                    break;
            }
            // "<>" names nothing.
            return value == "<>" ? std::string() : value;
        }
        at = end + 1;
    }
    return std::string();
}

std::optional<std::int64_t> ImapInternalDateSeconds(std::string_view text)
{
    static constexpr std::array<std::string_view, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    // Trimming the leading blanks removes the padding of a one-digit day, so " 7-Jul-..." reads
    // like "7-Jul-...".
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    std::size_t at = 0;
    int day = 0;
    int digit = 0;
    if (!ReadDigits(text, at, 1, day))
        return std::nullopt;
    if (ReadDigits(text, at, 1, digit)) // else a day of one digit
        day = day * 10 + digit;
    if (!Expect(text, at, '-') || at + 3 > text.size())
        return std::nullopt;
    int month = 0;
    for (std::size_t m = 0; m < kMonths.size(); ++m) {
        // The match ignores case. An unknown month leaves 0, which the check below refuses.
        if (StartsWithNoCase(text.substr(at, 3), kMonths[m]))
            month = static_cast<int>(m) + 1;
    }
    at += 3;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int zoneHours = 0;
    int zoneMinutes = 0;
    if (month == 0 || !Expect(text, at, '-') || !ReadDigits(text, at, 4, year) ||
        !Expect(text, at, ' ') || !ReadDigits(text, at, 2, hour) || !Expect(text, at, ':') ||
        !ReadDigits(text, at, 2, minute) || !Expect(text, at, ':') ||
        !ReadDigits(text, at, 2, second) || !Expect(text, at, ' ') || at >= text.size())
        return std::nullopt;
    const char sign = text[at++];
    if ((sign != '+' && sign != '-') || !ReadDigits(text, at, 2, zoneHours) ||
        !ReadDigits(text, at, 2, zoneMinutes) || at != text.size())
        return std::nullopt;
    // A second of 60 is let through for a leap second. The zone hours get no bound beyond their
    // two digits.
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || zoneMinutes > 59)
        return std::nullopt;
    const std::int64_t zone = (zoneHours * 60 + zoneMinutes) * 60;
    const std::int64_t local =
        DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // An east zone is subtracted and a west zone added. For example, 02:44:25 -0700 adds 25200
    // seconds, giving 09:44:25 UTC.
    return sign == '+' ? local - zone : local + zone;
}
