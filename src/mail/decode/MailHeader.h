#pragma once

#include <map>
#include <string>

// The header block of one message as TOP returns it, split into fields, with
// the RFC 2047 encoded words of their values decoded to UTF-8.
// Owned by the account check's thread; not shared.
class CMailHeader
{
public:
    CMailHeader() = default;
    virtual ~CMailHeader() = default;

    // Splits `text` (header lines, a blank line, possibly more) into fields.
    // False when there is no blank line or the header block has no line break.
    bool Parse(const std::string& text);

    // Decodes the encoded words of every value; always true.
    bool DecodeFields();

    // Looks `name` up without regard to case; leaves `value` alone when absent.
    bool GetField(const std::string& name, std::string& value) const;

    void Clear();

private:
    void AddField(std::string line);

    std::string m_strHeader;
    std::map<std::string, std::string> m_mapFields;
};
