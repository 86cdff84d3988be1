#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// UID sets for commands (RFC 3501, section 9, sequence-set): the UIDs sorted,
// repeats and 0 dropped, runs of consecutive UIDs written as ranges:
// 1 2 3 4 5 7 9 10 11 12 becomes "1:5,7,9:12". A set that would grow past
// nMaxLength characters is cut into several, each a whole number of ranges
// and at most nMaxLength long (a single range is never cut), so that every
// command stays short whatever the server's line limit.
std::vector<std::string> MakeImapUidSets(std::vector<std::uint32_t> arrUids,
                                         std::size_t nMaxLength);
