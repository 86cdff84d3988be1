// CPop3Session's LIST and UIDL listings against the scripted server: one
// entry per message in message-number order, bounded by STAT's count, lines
// that break the format refused, and listings built to exhaust memory cut
// off with next to nothing kept.

#include "mail/pop3/Pop3Session.h"
#include "servers/Pop3Scripts.h"
#include "servers/SessionDialogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Pop3ListingTest = ::testing::Test;

// The steps of STAT answering nCount messages (none when nCount is empty),
// then strCommand answered by strReply.
CScript StatThen(std::optional<int> nCount, const std::string& strCommand, std::string strReply)
{
    CScript script;
    // An empty optional leaves STAT out, so the script starts at the listing command; a count of 0
    // still scripts STAT, answered "+OK 0 0".
    if (nCount)
        script = {Client("STAT \r\n"), Server("+OK " + std::to_string(*nCount) + " 0\r\n")};
    script.push_back(Client(strCommand));
    script.push_back(Server(std::move(strReply)));
    return script;
}

// One listing command as the rules common to LIST and UIDL see it.
struct SListing
{
    const char* pName;
    // These are the exact bytes the scripted server expects: "LIST \r\n" has a blank before CR LF
    // and "UIDL\r\n" has none, so a mismatch breaks the dialogue.
    std::string strCommand;
    std::function<bool(CPop3Session&)> call;
    // This counts what the session kept after the call, and the tests use it to prove that a
    // failed listing leaves zero entries.
    std::function<std::size_t(const CPop3Session&)> entries;
    // Every failing case expects this error text, whatever made the listing fail.
    const char* pErrorText;
    // The value after the number on a line for message n.
    std::function<std::string(int)> value;

    // "+OK", lines "n value" for n in arrNumbers, the terminating line.
    std::string Reply(const std::vector<int>& arrNumbers) const
    {
        // For LIST, Reply({1, 2}) gives "+OK\r\n1 100\r\n2 200\r\n.\r\n"; for UIDL the same
        // numbers give "1 id1" and "2 id2".
        std::string strReply = "+OK\r\n";
        for (const int n : arrNumbers)
            strReply += std::to_string(n) + " " + value(n) + "\r\n";
        return strReply + ".\r\n";
    }
};

// Each test loops over both entries, so every rule here is checked once for LIST and once for
// UIDL.
const SListing s_arrListings[] = {
    {"LIST", "LIST \r\n", [](CPop3Session& s) { return s.List(); },
     [](const CPop3Session& s) { return s.GetMessageSizes().size(); }, "LIST failed!",
     [](int n) { return std::to_string(100 * n); }},
    {"UIDL", "UIDL\r\n", [](CPop3Session& s) { return s.Uidl(); },
     [](const CPop3Session& s) { return s.GetMessageIds().size(); }, "UIDL failed!",
     [](int n) { return "id" + std::to_string(n); }},
};

// Numbers(1, 3) gives {1, 2, 3}; when nFrom is greater than nTo the loop never runs and the result
// is empty.
std::vector<int> Numbers(int nFrom, int nTo)
{
    std::vector<int> arrNumbers;
    for (int n = nFrom; n <= nTo; ++n)
        arrNumbers.push_back(n);
    return arrNumbers;
}

TEST_F(Pop3ListingTest, ListingsHoldOneEntryPerMessageInOrderWithinStatsCount)
{
    // The bound these cases check is STAT's count plus this slack, or the slack alone when no STAT
    // was sent. With a count of 2, 2 + nSlack entries pass and 3 + nSlack fail.
    const int nSlack = static_cast<int>(CPop3Session::LISTING_SLACK);
    struct SCase
    {
        const char* pWhy;
        std::optional<int> nCount;
        // Message numbers of the listing's lines; ignored when strLines is set.
        std::vector<int> arrNumbers;
        // Lines as sent, each with its CR LF, for what Reply cannot build.
        std::optional<std::string> strLines;
        std::optional<EMailFailure> eFailure; // empty: success
    };
    // Only ReplyTooLong cases hang on the bound; every Malformed case is a short listing whose
    // numbering or line shape is wrong, such as {0, 1}, {1, 3}, {1, 1} or {2, 1}.
    const SCase arrCases[] = {
        {"as many entries as messages", 3, Numbers(1, 3), {}, {}},
        {"fewer entries than messages", 5, Numbers(1, 3), {}, {}},
        {"an empty listing of an empty mailbox", 0, {}, {}, {}},
        {"STAT's count plus the slack", 2, Numbers(1, 2 + nSlack), {}, {}},
        {"no STAT: the slack alone", {}, Numbers(1, nSlack), {}, {}},
        {"one more than STAT's count plus the slack",
         2,
         Numbers(1, 3 + nSlack),
         {},
         EMailFailure::ReplyTooLong},
        {"no STAT: one more than the slack",
         {},
         Numbers(1, nSlack + 1),
         {},
         EMailFailure::ReplyTooLong},
        {"numbers starting at 0", 2, {0, 1}, {}, EMailFailure::Malformed},
        {"a number skipped", 3, {1, 3}, {}, EMailFailure::Malformed},
        {"a number repeated", 2, {1, 1}, {}, EMailFailure::Malformed},
        {"numbers out of order", 2, {2, 1}, {}, EMailFailure::Malformed},
        {"no value after the number", 1, {}, "1\r\n", EMailFailure::Malformed},
        {"a blank but no value", 1, {}, "1 \r\n", EMailFailure::Malformed},
        {"no number", 1, {}, " 5\r\n", EMailFailure::Malformed},
        {"a sign before the number", 1, {}, "+1 5\r\n", EMailFailure::Malformed},
        {"an empty line", 2, {}, "1 5\r\n\r\n2 5\r\n", EMailFailure::Malformed},
        {"a bare LF joins two lines into one", 2, {}, "1 5\n2 5\r\n", EMailFailure::Malformed},
        {"a dot-stuffed line", 1, {}, "..1 5\r\n", EMailFailure::Malformed},
    };
    for (const SListing& listing : s_arrListings) {
        for (const SCase& test : arrCases) {
            SCOPED_TRACE(std::string(listing.pName) + ": " + test.pWhy);
            // Raw strLines are wrapped in the status and terminating lines directly, because Reply
            // can only build well-formed "n value" lines.
            const std::string strReply = test.strLines ? "+OK\r\n" + *test.strLines + ".\r\n"
                                                       : listing.Reply(test.arrNumbers);
            CScript script = StatThen(test.nCount, listing.strCommand, strReply);
            // After a listing read to its end the next command reads its own
            // reply; after one cut off the connection is gone.
            const bool bInStep = test.eFailure != EMailFailure::ReplyTooLong;
            if (bInStep) {
                script.push_back(Client("STAT \r\n"));
                script.push_back(Server("+OK 7 0\r\n"));
            }
            CPop3Dialogue dialogue(LoggedIn(script));
            CPop3Session& session = dialogue.Session();
            ASSERT_TRUE(session.Login());
            // STAT is sent only when the case scripted it, which keeps the session in line with
            // what StatThen built.
            if (test.nCount) {
                ASSERT_TRUE(session.Stat());
            }
            const bool bListed = listing.call(session);
            // The call should succeed exactly when no failure is expected.
            EXPECT_EQ(bListed, !test.eFailure) << session.GetErrorText();
            if (test.eFailure) {
                EXPECT_EQ(session.GetErrorText(), listing.pErrorText);
                EXPECT_EQ(session.GetLastFailure(), *test.eFailure);
                // A failed listing must keep no partial entries, even when valid lines came before
                // the bad one.
                EXPECT_EQ(listing.entries(session), 0u);
            } else {
                EXPECT_EQ(listing.entries(session), test.arrNumbers.size());
            }
            if (bInStep) {
                EXPECT_TRUE(session.Stat()) << session.GetErrorText();
                EXPECT_EQ(session.GetMessageCount(), 7);
            } else {
                // After a cut-off listing, the next command should fail with ConnectionLost rather
                // than read the leftover listing lines as its reply.
                EXPECT_FALSE(session.Stat());
                EXPECT_EQ(session.GetLastFailure(), EMailFailure::ConnectionLost);
            }
            dialogue.Finish();
        }
    }
}

TEST_F(Pop3ListingTest, ListingsOfMailboxesBeyondTheBoundAreNotAskedFor)
{
    struct SCase
    {
        const SListing& listing;
        std::size_t nLimit;
    };
    // Each listing is paired with its own entry limit, because LIST and UIDL have separate limits.
    const SCase arrCases[] = {{s_arrListings[0], CPop3Session::LIST_ENTRY_LIMIT},
                              {s_arrListings[1], CPop3Session::UIDL_ENTRY_LIMIT}};
    for (const SCase& test : arrCases) {
        // STAT reports one past the limit and then INT_MAX; in both cases the listing must be
        // refused before any command goes out.
        for (const std::size_t nCount : {test.nLimit + 1, std::size_t{INT_MAX}}) {
            SCOPED_TRACE(std::string(test.listing.pName) + " of " + std::to_string(nCount));
            CPop3Dialogue dialogue(
                LoggedIn({Client("STAT \r\n"), Server("+OK " + std::to_string(nCount) + " 0\r\n"),
                          Client("STAT \r\n"), Server("+OK 3 0\r\n")}));
            CPop3Session& session = dialogue.Session();
            ASSERT_TRUE(session.Login());
            ASSERT_TRUE(session.Stat());
            EXPECT_FALSE(test.listing.call(session));
            EXPECT_EQ(session.GetErrorText(), test.listing.pErrorText);
            EXPECT_EQ(session.GetLastFailure(), EMailFailure::Refused);
            // Nothing went out, so the session is still in step.
            EXPECT_TRUE(session.Stat());
            EXPECT_EQ(session.GetMessageCount(), 3);
            // The server's log confirms that only the login and the two STATs arrived.
            EXPECT_THAT(dialogue.Finish(), ElementsAreArray({"USER bob\r\n"s, "PASS secret\r\n"s,
                                                             "STAT \r\n"s, "STAT \r\n"s}));
        }
    }
}

TEST_F(Pop3ListingTest, ListTakesTheSizeAfterTheNumber)
{
    struct SCase
    {
        const char* pWhy;
        std::string strLines;
        // An empty optional here means a Malformed failure is expected.
        std::optional<std::vector<std::uint32_t>> arrSizes; // empty: Malformed
    };
    // The cases accept a size as decimal digits after any run of blanks or tabs, allow leading
    // zeros, hold an overflow at UINT32_MAX and ignore words after a separator. They refuse a
    // non-digit right after the digits. The NUL case is a std::string literal, so the NUL byte
    // stays inside the text.
    const SCase arrCases[] = {
        {"a standard listing", "1 120\r\n2 200\r\n", {{120, 200}}},
        {"a tab or a run of blanks separates", "1\t120\r\n2   200\r\n", {{120, 200}}},
        {"what a server puts after the size is not read",
         "1 120 extra words\r\n2 200\tand more\r\n",
         {{120, 200}}},
        {"a leading zero", "01 120\r\n2 0200\r\n", {{120, 200}}},
        {"a size too large for 32 bits is held at the largest",
         "1 99999999999\r\n2 1\r\n",
         {{UINT32_MAX, 1}}},
        {"a size without digits", "1 abc\r\n2 200\r\n", {}},
        {"a size with a fraction", "1 15.5\r\n2 7\r\n", {}},
        {"letters right after the size", "1 120abc\r\n2 200\r\n", {}},
        {"a negative size", "1 -5\r\n2 200\r\n", {}},
        {"a NUL in the size",
         "1 1\0"s
         "20\r\n2 200\r\n",
         {}},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhy);
        CPop3Dialogue dialogue(
            LoggedIn(StatThen(2, "LIST \r\n", "+OK 2 messages\r\n" + test.strLines + ".\r\n")));
        CPop3Session& session = dialogue.Session();
        ASSERT_TRUE(session.Login());
        ASSERT_TRUE(session.Stat());
        EXPECT_EQ(session.List(), test.arrSizes.has_value()) << session.GetErrorText();
        if (test.arrSizes) {
            EXPECT_THAT(session.GetMessageSizes(), ElementsAreArray(*test.arrSizes));
        } else {
            EXPECT_EQ(session.GetLastFailure(), EMailFailure::Malformed);
            // A Malformed listing leaves no sizes, including the one from a valid first line.
            EXPECT_THAT(session.GetMessageSizes(), IsEmpty());
        }
        dialogue.Finish();
    }
}

TEST_F(Pop3ListingTest, UidlKeepsIdsOfOneToSeventyPrintableCharacters)
{
    // This id is UNIQUE_ID_MAX copies of '~', the highest printable byte, and the next case is one
    // character longer.
    const std::string strLongest(CPop3Session::UNIQUE_ID_MAX, '~');
    struct SCase
    {
        const char* pWhy;
        std::string strLines;
        std::optional<std::vector<std::string>> arrIds; // empty: Malformed
    };
    // An id is accepted only when it is made of bytes from '!' through '~', up to UNIQUE_ID_MAX
    // long. Trailing blanks and tabs are dropped, while a blank, DEL, NUL, control byte or byte
    // above '~' inside the id makes the listing Malformed.
    const SCase arrCases[] = {
        {"the ids Dovecot sends", "1 00000001d5e7c3a6\r\n", {{"00000001d5e7c3a6"}}},
        {"every printable character may be part of an id",
         "1 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\r\n",
         {{"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"}}},
        {"an id of the longest length", "1 " + strLongest + "\r\n", {{strLongest}}},
        {"a tab or a blank run separates, blanks may end the line",
         "1\tQhdPYR:00WBw1Ph7x7 \t\r\n",
         {{"QhdPYR:00WBw1Ph7x7"}}},
        {"an id one character too long",
         "1 " + std::string(CPop3Session::UNIQUE_ID_MAX + 1, 'a') + "\r\n",
         {}},
        {"a blank inside an id", "1 ab cd\r\n", {}},
        {"a DEL in an id", "1 ab\x7f\r\n", {}},
        {"a byte above 0x7E in an id", "1 caf\xc3\xa9\r\n", {}},
        {"a NUL in an id", "1 ab\0cd\r\n"s, {}},
        {"a control character in an id", "1 ab\x01\r\n", {}},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhy);
        // STAT reports 1 message, and each case sends a single listing line.
        CPop3Dialogue dialogue(LoggedIn(
            StatThen(1, "UIDL\r\n", "+OK unique-id listing\r\n" + test.strLines + ".\r\n")));
        CPop3Session& session = dialogue.Session();
        ASSERT_TRUE(session.Login());
        ASSERT_TRUE(session.Stat());
        EXPECT_EQ(session.Uidl(), test.arrIds.has_value()) << session.GetErrorText();
        if (test.arrIds) {
            EXPECT_THAT(session.GetMessageIds(), ElementsAreArray(*test.arrIds));
        } else {
            EXPECT_EQ(session.GetErrorText(), "UIDL failed!");
            EXPECT_EQ(session.GetLastFailure(), EMailFailure::Malformed);
            EXPECT_THAT(session.GetMessageIds(), IsEmpty());
        }
        dialogue.Finish();
    }
}

TEST_F(Pop3ListingTest, FailedListingLeavesNoEarlierEntriesBehind)
{
    for (const SListing& listing : s_arrListings) {
        // Both answers must fail: one is an outright -ERR, and "1 x y z" is Malformed for both
        // listings, since "x" is not a size and "x y z" holds blanks inside an id.
        for (const char* pFailure : {"-ERR not now\r\n", "+OK\r\n1 x y z\r\n.\r\n"}) {
            SCOPED_TRACE(std::string(listing.pName) + " answered " + pFailure);
            // The same command is scripted twice, first with a valid two-entry reply and then with
            // the failing one.
            CScript script = StatThen(2, listing.strCommand, listing.Reply({1, 2}));
            script.push_back(Client(listing.strCommand));
            script.push_back(Server(pFailure));
            CPop3Dialogue dialogue(LoggedIn(script));
            CPop3Session& session = dialogue.Session();
            ASSERT_TRUE(session.Login());
            ASSERT_TRUE(session.Stat());
            ASSERT_TRUE(listing.call(session));
            ASSERT_EQ(listing.entries(session), 2u);
            EXPECT_FALSE(listing.call(session));
            EXPECT_EQ(session.GetErrorText(), listing.pErrorText);
            // The failed second call must clear the two entries kept from the first call instead
            // of leaving them in place.
            EXPECT_EQ(listing.entries(session), 0u);
            dialogue.Finish();
        }
    }
}

// Listings made to make a client store a size for every separator, or to
// keep it reading: each fails after a few KiB at most, and the session keeps
// next to nothing of them.
TEST_F(Pop3ListingTest, ListingBombsFailEarlyAndLeaveNextToNothing)
{
    // This 64 KiB run of blanks is the repeated chunk, so a bomb of blanks reaches the byte bound
    // within a few chunks.
    const std::string strBlanks(1 << 16, ' ');
    struct SCase
    {
        const char* pWhy;
        CDialogueStep reply;
    };
    // Each server goes on sending for ever (60 MiB and more) until the
    // client goes away.
    const SCase arrCases[] = {
        {"blanks after the status line", ServerEndless("+OK\r\n", strBlanks)},
        {"one number, then blanks", ServerEndless("+OK\r\n1", strBlanks)},
        {"a status line of blanks", ServerEndless("+OK", strBlanks)},
        {"empty lines", ServerEndless("+OK\r\n", "\r\n")},
        {"lines of one blank", ServerEndless("+OK\r\n", " \r\n")},
        {"blanks and line ends", ServerEndless("+OK\r\n1 5\r\n", "  \r\n \t ")},
    };
    for (const SListing& listing : s_arrListings) {
        for (const SCase& test : arrCases) {
            SCOPED_TRACE(std::string(listing.pName) + ": " + test.pWhy);
            // STAT reports only 2 messages, so the entry bound is small, and each bomb has to be
            // stopped however it shapes its separators.
            CPop3Dialogue dialogue(LoggedIn({Client("STAT \r\n"), Server("+OK 2 320\r\n"),
                                             Client(listing.strCommand), test.reply}));
            CPop3Session& session = dialogue.Session();
            ASSERT_TRUE(session.Login());
            ASSERT_TRUE(session.Stat());
            EXPECT_FALSE(listing.call(session));
            EXPECT_EQ(session.GetErrorText(), listing.pErrorText);
            EXPECT_EQ(session.GetLastFailure(), EMailFailure::ReplyTooLong);
            EXPECT_EQ(listing.entries(session), 0u);
            // Fewer than 4096 bytes may remain held after the failure, far less than the server
            // has sent.
            EXPECT_LT(session.GetHeldBytes(), 4096u);
            dialogue.Finish();
        }
    }
}

// The most a listing can make the session keep: as many entries as STAT's
// count allows, and a read's worth besides.
TEST_F(Pop3ListingTest, ListingAsLongAsTheCountAllowsKeepsOneEntryPerMessage)
{
    // The first dialogue sends a listing 100 entries longer than STAT's count, and the session is
    // expected to cut it off.
    const int nCount = 20000;
    const std::size_t nSlack = CPop3Session::LISTING_SLACK;
    for (const SListing& listing : s_arrListings) {
        SCOPED_TRACE(listing.pName);
        CPop3Dialogue dialogue(LoggedIn(
            StatThen(nCount, listing.strCommand, listing.Reply(Numbers(1, nCount + 100)))));
        CPop3Session& session = dialogue.Session();
        ASSERT_TRUE(session.Login());
        ASSERT_TRUE(session.Stat());
        // The held bytes are measured after STAT, so the check below counts only what the failed
        // listing left behind.
        const std::size_t nBefore = session.GetHeldBytes();
        EXPECT_FALSE(listing.call(session));
        EXPECT_EQ(session.GetLastFailure(), EMailFailure::ReplyTooLong);
        // The cut-off listing may add less than 4096 bytes to what the session held before the
        // call.
        EXPECT_LT(session.GetHeldBytes(), nBefore + 4096);
        dialogue.Finish();

        // The second dialogue sends exactly nCount entries, so every one of them must be kept.
        CPop3Dialogue whole(
            LoggedIn(StatThen(nCount, listing.strCommand, listing.Reply(Numbers(1, nCount)))));
        ASSERT_TRUE(whole.Session().Login());
        ASSERT_TRUE(whole.Session().Stat());
        ASSERT_TRUE(listing.call(whole.Session()));
        EXPECT_EQ(listing.entries(whole.Session()), static_cast<std::size_t>(nCount));
        // An id "idN" fits a string's inline capacity: 32 bytes each here.
        const std::size_t nPerEntry = listing.strCommand == "LIST \r\n" ? 4 : 32;
        // The held bytes are bounded by the most entries the count allows, times the bytes per
        // entry, plus one read. For LIST this is (20000 + nSlack) * 4 + 4096 bytes.
        EXPECT_LE(whole.Session().GetHeldBytes(), (nCount + nSlack) * nPerEntry + 4096);
        whole.Finish();
    }
}

} // namespace
