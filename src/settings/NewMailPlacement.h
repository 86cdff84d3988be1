#pragma once

#include "settings/Record.h"

#include <cstdint>
#include <string>
#include <vector>

// The stored geometry of one account's new-mail window: one word list of six
// 32-bit words under the DlgSize key, named by the account's alias.
//
//   0 left, 1 top            window position in screen pixels (signed)
//   2 width, 3 height        list form: the window's size, else 0
//   4, 5                     list form: widths of list columns 0 and 1, else 0
//
// Plain data; used by one thread at a time.
class CNewMailPlacement : public CRecord
{
public:
    static constexpr std::size_t kWordCount = 6;

    void Transfer(CRecordArchive& archive) override;

    // Reads the value of `alias`; true only when it holds exactly six words.
    bool Load(const std::string& alias);
    // Writes the value of `alias` whole; false when the store cannot be had.
    bool Save(const std::string& alias);

    std::vector<std::uint32_t> m_words = std::vector<std::uint32_t>(kWordCount, 0);
};
