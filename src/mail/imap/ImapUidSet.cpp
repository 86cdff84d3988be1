/*
 * Sorts the UIDs and drops duplicates, then packs runs of consecutive UIDs into comma-joined
 * sequence-set strings, each kept within the length cap.
 */
#include "mail/imap/ImapUidSet.h"

#include <algorithm>

std::vector<std::string> MakeImapUidSets(std::vector<std::uint32_t> arrUids, std::size_t nMaxLength)
{
    std::sort(arrUids.begin(), arrUids.end());
    // std::unique only removes adjacent repeats, so it depends on the sort just before it.
    arrUids.erase(std::unique(arrUids.begin(), arrUids.end()), arrUids.end());
    std::erase(arrUids, 0u); // no message has UID 0 (RFC 3501, section 2.3.1.1)
    std::vector<std::string> arrSets;
    std::string strSet;
    for (std::size_t i = 0; i < arrUids.size();) {
        std::size_t j = i;
        while (j + 1 < arrUids.size() && arrUids[j + 1] == arrUids[j] + 1)
            ++j;
        std::string strRange = std::to_string(arrUids[i]);
        if (j > i)
            strRange += ":" + std::to_string(arrUids[j]);
        // With nMaxLength 6 and "1:5" held, "7" fits (3+1+1=5), but "9:12" does not (5+1+4=10), so
        // it starts a new set. The empty check lets an over-long single range stand alone.
        if (!strSet.empty() && strSet.size() + 1 + strRange.size() > nMaxLength) {
            arrSets.push_back(std::move(strSet));
            strSet.clear();
        }
        if (!strSet.empty())
            strSet += ',';
        strSet += strRange;
        i = j + 1;
    }
    if (!strSet.empty())
        arrSets.push_back(std::move(strSet));
    return arrSets;
}
