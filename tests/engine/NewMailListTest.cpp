/*
 * Checks the list that a check fills for the new-mail window: an account name, a new-message count
 * and entries kept in the order they were added. Entries are found by position through GetAt,
 * which gives null rather than failing for any index outside the list. Each stored entry is the
 * list's own copy, and its address stays the same while the list grows. RemoveAll drops only the
 * entries and leaves the name and count in place.
 */
#include "engine/NewMailList.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Subjects and senders below start with a space, and the tests expect them back unchanged, so
// neither setter may trim.
CNewMailEntry MakeEntry(int nNumber, const char* szSubject, const char* szSender, bool bNew)
{
    CNewMailEntry entry;
    entry.m_nMsgNumber = nNumber;
    entry.SetSubject(szSubject);
    entry.SetSender(szSender);
    entry.m_bNew = bNew;
    return entry;
}

TEST(CNewMailEntry, StartsEmpty)
{
    const CNewMailEntry entry;
    EXPECT_EQ(entry.GetSubject(), "");
    EXPECT_EQ(entry.GetSender(), "");
    EXPECT_FALSE(entry.m_bNew);
}

TEST(CNewMailList, StartsEmpty)
{
    const CNewMailList list;
    EXPECT_EQ(list.GetAccountName(), "");
    EXPECT_EQ(list.GetNewCount(), 0);
    EXPECT_EQ(list.GetCount(), 0);
    // Asking for the first entry of an empty list gives null, not an error.
    EXPECT_EQ(list.GetAt(0), nullptr);
}

TEST(CNewMailList, KeepsNameAndNewCount)
{
    CNewMailList list;
    list.SetAccountName("work");
    list.SetNewCount(2);
    EXPECT_EQ(list.GetAccountName(), "work");
    EXPECT_EQ(list.GetNewCount(), 2);
}

// Rows of the new-mail window map back to message numbers by position, so the
// order of Add is the order of GetAt; older messages come first, new ones after.
TEST(CNewMailList, KeepsEntriesInOrderOfAdding)
{
    CNewMailList list;
    list.Add(MakeEntry(3, " old", " a@example.org", false));
    list.Add(MakeEntry(4, " new one", " b@example.org", true));
    list.Add(MakeEntry(5, " new two", "", true));
    ASSERT_EQ(list.GetCount(), 3);

    const struct
    {
        int nNumber;
        const char* szSubject;
        const char* szSender;
        bool bNew;
    } kExpected[] = {
        {3, " old", " a@example.org", false},
        {4, " new one", " b@example.org", true},
        {5, " new two", "", true},
    };
    // Index i of GetAt must match the i-th Add, because a row of the window finds its message
    // number by position.
    for (int i = 0; i < 3; ++i) {
        const CNewMailEntry* pEntry = list.GetAt(i);
        ASSERT_NE(pEntry, nullptr) << i;
        EXPECT_EQ(pEntry->m_nMsgNumber, kExpected[i].nNumber) << i;
        EXPECT_EQ(pEntry->GetSubject(), kExpected[i].szSubject) << i;
        EXPECT_EQ(pEntry->GetSender(), kExpected[i].szSender) << i;
        EXPECT_EQ(pEntry->m_bNew, kExpected[i].bNew) << i;
    }
}

TEST(CNewMailList, AddStoresACopy)
{
    CNewMailList list;
    CNewMailEntry entry = MakeEntry(1, " first", " x", true);
    list.Add(entry);
    entry.SetSubject(" changed");
    entry.m_nMsgNumber = 9;

    CNewMailEntry* pStored = list.GetAt(0);
    ASSERT_NE(pStored, nullptr);
    // An address different from the caller's entry shows that Add copied it, so the later changes
    // to entry leave the stored one alone.
    EXPECT_NE(pStored, &entry);
    EXPECT_EQ(pStored->GetSubject(), " first");
    EXPECT_EQ(pStored->m_nMsgNumber, 1);

    // The stored entry is the list's own and stays where it is as more are added.
    pStored->m_bNew = false;
    // Ninety-eight more adds make the list grow several times, and the first entry must keep both
    // its address and the change made through pStored.
    for (int i = 2; i < 100; ++i) {
        list.Add(MakeEntry(i, "", "", true));
    }
    EXPECT_EQ(list.GetAt(0), pStored);
    EXPECT_FALSE(list.GetAt(0)->m_bNew);
}

TEST(CNewMailList, GetAtOutOfRangeGivesNull)
{
    CNewMailList list;
    list.Add(MakeEntry(1, "", "", true));
    list.Add(MakeEntry(2, "", "", true));
    const CNewMailList& constList = list;

    // 2 is one past the end, -1 and INT_MIN are negative and INT_MAX is far out; each must give
    // null from both the const and the non-const GetAt.
    for (const int nIndex : {2, 3, -1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(list.GetAt(nIndex), nullptr) << nIndex;
        EXPECT_EQ(constList.GetAt(nIndex), nullptr) << nIndex;
    }
    EXPECT_NE(list.GetAt(1), nullptr);
    EXPECT_NE(constList.GetAt(1), nullptr);
}

TEST(CNewMailList, RemoveAllEmptiesTheList)
{
    CNewMailList list;
    list.SetAccountName("home");
    list.SetNewCount(1);
    for (int i = 1; i <= 30; ++i) {
        list.Add(MakeEntry(i, " s", " f", true));
    }
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetAt(0), nullptr);
    // Only the entries go; name and count are the check's.
    EXPECT_EQ(list.GetAccountName(), "home");
    EXPECT_EQ(list.GetNewCount(), 1);

    // After RemoveAll the list takes new entries from index 0 again.
    list.Add(MakeEntry(7, " again", "", false));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetAt(0)->m_nMsgNumber, 7);
}

} // namespace
