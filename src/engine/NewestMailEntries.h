#pragma once

#include "engine/NewMailEntry.h"

#include <cstddef>
#include <vector>

// What one account check keeps of the headers it fetches, whatever the
// server sends: the entries of the highest message numbers (the newest
// messages) that fit into a bound of bytes, each entry counted with its
// texts (CNewMailEntry::HeldBytes). Entries come in any order, as an IMAP
// server answers one FETCH over many messages; one that would pass the bound
// pushes out the entry of the lowest number, so that what is held never
// grows past the bound plus one entry. Made and used on the account check's
// thread.
class CNewestMailEntries
{
public:
    // A few tens of MB for a check in all: this for its entries, besides a
    // listing of at most a million messages and one header at a time.
    static constexpr std::size_t kDefaultBound = std::size_t{16} << 20;

    explicit CNewestMailEntries(std::size_t bound = kDefaultBound)
        : m_bound(bound)
    {}

    void Add(CNewMailEntry entry);

    // The bytes held now.
    std::size_t HeldBytes() const { return m_held; }
    // How many entries were pushed out (or never kept) for the bound.
    std::size_t DroppedCount() const { return m_dropped; }

    // Hands over the entries kept, in ascending message order, and empties
    // the collection.
    std::vector<CNewMailEntry> TakeAscending();

private:
    std::size_t m_bound;
    std::size_t m_held = 0;
    std::size_t m_dropped = 0;
    // A heap with the entry of the lowest message number on top.
    std::vector<CNewMailEntry> m_heap;
};
