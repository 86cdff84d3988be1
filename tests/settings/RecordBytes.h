#pragma once

#include "settings/Record.h"
#include "settings/RecordArchive.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Byte helpers shared by the record tests: records are compared with their
// expected encodings as space-separated upper-case hex ("0F 00 00 00").

inline std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    char digits[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
        out += digits;
    }
    return out;
}

inline std::vector<std::uint8_t> Unhex(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

inline std::vector<std::uint8_t> Encode(CRecord& record)
{
    CRecordArchive archive;
    record.Transfer(archive);
    return archive.GetBytes();
}

// Decodes `bytes` into `record`; the archive's verdict.
inline bool Decode(const std::vector<std::uint8_t>& bytes, CRecord& record)
{
    CRecordArchive archive(bytes.data(), bytes.size());
    record.Transfer(archive);
    return archive.IsOk();
}
