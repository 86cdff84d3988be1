/*
 * Parses one JSON object from untrusted text into a map of named members and answers typed lookups
 * on it. Read drives a private cursor, CJsonReader, which reads each member's name and value.
 * Strings are decoded, numbers and literals are kept as written, and nested objects and arrays are
 * walked by SkipValue only to check their syntax. Every reader call returns false on the first bad
 * byte, and Read then wipes and empties the map, so a failed read leaves nothing behind. String
 * and WholeNumber look members up by name and kind, and Wipe overwrites the kept texts.
 */
#include "signin/JsonObject.h"

#include "mail/transport/Secret.h"

namespace {

// A cursor over the text; every read checks the end.
class CJsonReader
{
public:
    explicit CJsonReader(std::string_view text)
        : m_text(text)
    {}

    // True only when nothing but blanks is left; Read uses it to refuse any text after the closing
    // brace.
    bool AtEnd()
    {
        SkipBlanks();
        return m_at == m_text.size();
    }

    // Consumes `expected` only when it is the next non-blank byte. On a mismatch the cursor stays
    // just past the blanks, so a caller may try another character next.
    bool Take(char expected)
    {
        SkipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == expected) {
            ++m_at;
            return true;
        }
        return false;
    }

    // At the end of the text this gives NUL, which starts no value in Read or SkipValue, so it
    // falls through to ReadLiteral and fails there.
    char Peek()
    {
        SkipBlanks();
        return m_at < m_text.size() ? m_text[m_at] : '\0';
    }

    bool ReadString(std::string& value)
    {
        value.clear();
        if (!Take('"'))
            return false;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                value += c;
                continue;
            }
            // A backslash as the last byte has nothing left to escape.
            if (m_at >= m_text.size())
                return false;
            const char escaped = m_text[m_at++];
            switch (escaped) {
            case '"': value += '"'; break;
            case '\\': value += '\\'; break;
            case '/': value += '/'; break;
            case 'b': value += '\b'; break;
            case 'f': value += '\f'; break;
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 't': value += '\t'; break;
            case 'u':
                if (!ReadCodePoint(value))
                    return false;
                break;
            default: return false;
            }
        }
        return false;
    }

    // Checks the JSON number grammar and keeps the matched text, sign and exponent included,
    // without converting it. For example "-0.5e+3" is kept whole, while "01", "1.", "1e" and a
    // lone "-" are refused.
    bool ReadNumber(std::string& value)
    {
        SkipBlanks();
        const std::size_t start = m_at;
        if (m_at < m_text.size() && m_text[m_at] == '-')
            ++m_at;
        const std::size_t digits = m_at;
        while (m_at < m_text.size() && IsDigit(m_text[m_at]))
            ++m_at;
        // A zero may stand alone but may not start a longer integer part. The m_at == digits test
        // comes first, so m_text[digits] is read only when a digit is there.
        if (m_at == digits || (m_text[digits] == '0' && m_at - digits > 1))
            return false;
        if (m_at < m_text.size() && m_text[m_at] == '.') {
            const std::size_t fraction = ++m_at;
            while (m_at < m_text.size() && IsDigit(m_text[m_at]))
                ++m_at;
            if (m_at == fraction)
                return false;
        }
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-'))
                ++m_at;
            const std::size_t exponent = m_at;
            while (m_at < m_text.size() && IsDigit(m_text[m_at]))
                ++m_at;
            if (m_at == exponent)
                return false;
        }
        value.assign(m_text.substr(start, m_at - start));
        return true;
    }

    // Matches true, false or null as a prefix only. A trailing letter is left in the text, so
    // "nulls" reads as null and then fails at the caller's next Take or AtEnd.
    bool ReadLiteral(std::string& value)
    {
        SkipBlanks();
        for (const std::string_view word : {"true", "false", "null"}) {
            if (m_text.substr(m_at, word.size()) == word) {
                m_at += word.size();
                value.assign(word);
                return true;
            }
        }
        return false;
    }

    // Any value, kept nowhere; objects and arrays at most `depth` deep.
    bool SkipValue(int depth)
    {
        std::string scratch;
        const char next = Peek();
        if (next == '"')
            return ReadString(scratch);
        if (next == '{' || next == '[') {
            // Each nested level costs one from `depth`. Read passes kDepthLimit, so a member value
            // nested 16 levels deep passes and a seventeenth level fails, which bounds the
            // recursion on hostile text.
            if (depth <= 0)
                return false;
            const char close = next == '{' ? '}' : ']';
            Take(next);
            // An empty object or array closes at once. Otherwise elements are read while commas
            // follow, so a trailing comma, as in "[1,]", fails on the missing value.
            if (Take(close))
                return true;
            do {
                // Only inside an object does each element start with a name and a colon.
                if (next == '{' && (!ReadString(scratch) || !Take(':')))
                    return false;
                if (!SkipValue(depth - 1))
                    return false;
            } while (Take(','));
            return Take(close);
        }
        if (next == '-' || IsDigit(next))
            return ReadNumber(scratch);
        return ReadLiteral(scratch);
    }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    void SkipBlanks()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\r' || m_text[m_at] == '\n'))
            ++m_at;
    }

    bool ReadHex4(unsigned& value)
    {
        // Needs four bytes left before reading. m_at never passes the text size, so the
        // subtraction cannot wrap.
        if (m_text.size() - m_at < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            // Each hex digit shifts in four bits: "00e9" gives 0xE9.
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // After "\u": one code point, a surrogate pair as one; a lone surrogate
    // and NUL are refused.
    bool ReadCodePoint(std::string& value)
    {
        unsigned point = 0;
        if (!ReadHex4(point) || point == 0 || (point >= 0xDC00 && point <= 0xDFFF))
            return false;
        if (point >= 0xD800 && point <= 0xDBFF) {
            unsigned low = 0;
            if (m_text.substr(m_at, 2) != "\\u")
                return false;
            m_at += 2;
            if (!ReadHex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
        }
        // Writes the code point as UTF-8 in one to four bytes, chosen by its range. For example
        // 0xE9 becomes 0xC3 0xA9.
        if (point < 0x80) {
            value += static_cast<char>(point);
        } else if (point < 0x800) {
            value += static_cast<char>(0xC0 | (point >> 6));
            value += static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            value += static_cast<char>(0xE0 | (point >> 12));
            value += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            value += static_cast<char>(0x80 | (point & 0x3F));
        } else {
            value += static_cast<char>(0xF0 | (point >> 18));
            value += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            value += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            value += static_cast<char>(0x80 | (point & 0x3F));
        }
        return true;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

} // namespace

// Earlier members are wiped and cleared first, so a failed read never leaves old tokens readable.
// A text over kTextLimit is refused before any parsing.
bool CJsonObject::Read(std::string_view text)
{
    Wipe();
    m_members.clear();
    if (text.size() > kTextLimit)
        return false;
    CJsonReader reader(text);
    bool ok = reader.Take('{');
    if (ok && !reader.Take('}')) {
        do {
            std::string name;
            SJsonMember member;
            ok = reader.ReadString(name) && reader.Take(':');
            if (!ok)
                break;
            // The value's first byte picks its kind. A nested value is only checked, so its member
            // keeps an empty text.
            const char next = reader.Peek();
            if (next == '"') {
                member.kind = SJsonMember::EKind::String;
                ok = reader.ReadString(member.text);
            } else if (next == '-' || (next >= '0' && next <= '9')) {
                member.kind = SJsonMember::EKind::Number;
                ok = reader.ReadNumber(member.text);
            } else if (next == '{' || next == '[') {
                member.kind = SJsonMember::EKind::Nested;
                ok = reader.SkipValue(kDepthLimit);
            } else {
                member.kind = SJsonMember::EKind::Literal;
                ok = reader.ReadLiteral(member.text);
            }
            // A second member with the same name makes emplace fail, and that fails the whole
            // read.
            ok = ok && member.text.find('\0') == std::string::npos &&
                 m_members.emplace(std::move(name), std::move(member)).second;
        } while (ok && reader.Take(','));
        ok = ok && reader.Take('}');
    }
    // On any failure the members stored so far are wiped and dropped; text after the closing brace
    // also counts as a failure.
    if (!ok || !reader.AtEnd()) {
        Wipe();
        m_members.clear();
        return false;
    }
    return true;
}

const std::string* CJsonObject::String(const std::string& name) const
{
    const auto found = m_members.find(name);
    if (found == m_members.end() || found->second.kind != SJsonMember::EKind::String)
        return nullptr;
    return &found->second.text;
}

bool CJsonObject::WholeNumber(const std::string& name, long long& value) const
{
    const auto found = m_members.find(name);
    if (found == m_members.end() || found->second.kind != SJsonMember::EKind::Number)
        return false;
    // Only plain digits pass, so "-5", "1.0" and "1e3" all give false. At most 18 digits keeps
    // std::stoll inside the long long range; for example "3600" gives 3600.
    const std::string& text = found->second.text;
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoll(text);
    return true;
}

// Overwrites the texts in place but keeps the entries; Read clears the map after calling it.
void CJsonObject::Wipe()
{
    for (auto& [name, member] : m_members)
        WipeText(member.text);
}
