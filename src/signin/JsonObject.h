#pragma once

#include <map>
#include <string>
#include <string_view>

// The members of a JSON object (RFC 8259) that a token endpoint answers
// with, read as hostile input: the text must be one object; its string
// members are decoded (escapes, \u pairs to UTF-8), numbers, true, false and
// null kept as their text, nested objects and arrays checked and skipped
// (no deeper than kDepthLimit). A member named twice, a NUL in a string,
// anything after the object, or a text longer than kTextLimit makes it
// unreadable.
struct SJsonMember
{
    enum class EKind { String, Number, Literal, Nested };
    EKind kind = EKind::String;
    std::string text; // the decoded string, the number or literal as written
};

class CJsonObject
{
public:
    static constexpr std::size_t kTextLimit = 64 * 1024;
    static constexpr int kDepthLimit = 16;

    // False when `text` is not one readable object; the members are then empty.
    bool Read(std::string_view text);

    // The string member `name`; null when there is none or it is no string.
    const std::string* String(const std::string& name) const;
    // The member `name` when it is a number that is a whole number of at
    // most 18 digits, without sign or fraction; false otherwise.
    bool WholeNumber(const std::string& name, long long& value) const;

    // Overwrites every member's text: the object held tokens.
    void Wipe();

private:
    std::map<std::string, SJsonMember> m_members;
};
