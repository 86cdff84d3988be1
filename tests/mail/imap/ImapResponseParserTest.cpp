// The IMAP response parser on bytes alone: the forms of RFC 3501's
// responses, the same result whatever pieces the bytes come in, and the
// bounds that keep a hostile server from making us hold much. UID sets too.

#include "mail/imap/ImapResponseParser.h"

#include "mail/imap/ImapUidSet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using EResult = CImapResponseParser::EResult;
using EType = CImapResponse::EType;
using EStatus = CImapResponse::EStatus;
using EKind = CImapValue::EKind;

// A readable form of a parsed response, so that tables can state it whole:
// type, tag, status, [code|code text], text, number, name, values.
std::string Show(const CImapValue& value)
{
    // Atoms appear bare, strings in angle brackets whether quoted or literal, NIL as NIL, and
    // lists in parentheses with single blanks. So "(A {2}\r\nab)" shows as "(A <ab>)".
    switch (value.m_eKind) {
    case EKind::Atom: return value.m_strText;
    case EKind::String: return "<" + value.m_strText + ">";
    case EKind::Nil: return "NIL";
    case EKind::List: {
        std::string strOut = "(";
        for (const CImapValue& item : value.m_arrItems)
            strOut += (strOut.size() > 1 ? " " : "") + Show(item);
        return strOut + ")";
    }
    }
    return "?";
}

std::string Show(const CImapResponse& response)
{
    // Both tables are indexed by the enum's integer value, so they depend on the order in which
    // EType and EStatus list their members.
    static const char* const s_arrTypes[] = {"untagged", "tagged", "continuation", "unknown"};
    static const char* const s_arrStatus[] = {"", "OK", "NO", "BAD", "BYE", "PREAUTH"};
    std::string strOut = s_arrTypes[static_cast<int>(response.m_eType)];
    if (!response.m_strTag.empty())
        strOut += " tag=" + response.m_strTag;
    if (response.m_eStatus != EStatus::None)
        strOut += " " + std::string(s_arrStatus[static_cast<int>(response.m_eStatus)]);
    if (!response.m_strCode.empty())
        strOut += " [" + response.m_strCode + "|" + response.m_strCodeText + "]";
    if (!response.m_strText.empty())
        strOut += " text=" + response.m_strText;
    if (response.m_bHasNumber)
        strOut += " #" + std::to_string(response.m_nNumber);
    if (!response.m_strName.empty())
        strOut += " " + response.m_strName;
    for (const CImapValue& value : response.m_arrValues)
        strOut += " " + Show(value);
    if (response.m_bValuesMalformed)
        strOut += " MALFORMED";
    return strOut;
}

// Feeds the bytes in pieces of nPiece and collects every result shown.
std::vector<std::string> ParseAll(const std::string& strBytes, std::size_t nPiece)
{
    CImapResponseParser parser;
    std::vector<std::string> arrShown;
    CImapResponse response;
    // After each piece, every complete response is drained until NeedMore. TooLong ends the whole
    // run, and the list so far is returned.
    for (std::size_t nAt = 0; nAt < strBytes.size(); nAt += nPiece) {
        parser.Append(strBytes.data() + nAt, std::min(nPiece, strBytes.size() - nAt));
        for (;;) {
            const EResult eResult = parser.Next(response);
            if (eResult == EResult::NeedMore)
                break;
            if (eResult == EResult::TooLong) {
                arrShown.push_back("TOO LONG");
                return arrShown;
            }
            // A response malformed as a whole shows a fixed text. A response whose values alone
            // are malformed is still shown, with MALFORMED at its end.
            arrShown.push_back(eResult == EResult::Malformed ? "MALFORMED RESPONSE"
                                                             : Show(response));
        }
    }
    return arrShown;
}

// One table row: the bytes of one response and the Show form it must produce.
struct SCase
{
    const char* pWhat;
    std::string strBytes;
    std::string strShown;
};

const std::vector<SCase>& Cases()
{
    // Several literals hold bytes that look like syntax, such as braces, parentheses and CR LF, so
    // reading literal bytes as tokens would give a different Show. 4294967296 is one past the
    // 32-bit maximum and makes the whole response malformed, whereas bad values only mark the
    // values.
    static const std::vector<SCase> s_arrCases = {
        {"greeting with capabilities", "* OK [CAPABILITY IMAP4rev1 IDLE] Dovecot ready.\r\n",
         "untagged OK [CAPABILITY|IMAP4rev1 IDLE] text=Dovecot ready."},
        {"PREAUTH", "* PREAUTH logged in\r\n", "untagged PREAUTH text=logged in"},
        {"BYE in lower case", "* bye going\r\n", "untagged BYE text=going"},
        {"tagged OK with code", "a2 OK [READ-ONLY] done\r\n",
         "tagged tag=a2 OK [READ-ONLY|] text=done"},
        {"tagged NO without text", "a3 NO\r\n", "tagged tag=a3 NO"},
        {"tagged BAD, bare LF", "a4 BAD what?\n", "tagged tag=a4 BAD text=what?"},
        {"continuation", "+ go ahead\r\n", "continuation text=go ahead"},
        {"bare continuation", "+\r\n", "continuation"},
        {"code text with a list", "* OK [PERMANENTFLAGS (\\Seen \\*)] ok\r\n",
         "untagged OK [PERMANENTFLAGS|(\\Seen \\*)] text=ok"},
        {"brackets that close nothing are text", "* OK [ALERT oops\r\n",
         "untagged OK text=[ALERT oops"},
        {"EXISTS", "* 23 EXISTS\r\n", "untagged #23 EXISTS"},
        {"EXPUNGE", "* 4 EXPUNGE\r\n", "untagged #4 EXPUNGE"},
        {"CAPABILITY data", "* CAPABILITY IMAP4rev1 AUTH=PLAIN LITERAL+\r\n",
         "untagged CAPABILITY IMAP4rev1 AUTH=PLAIN LITERAL+"},
        {"FETCH with a literal",
         "* 1 FETCH (UID 7 BODY[HEADER.FIELDS (FROM SUBJECT)] {14}\r\nSubject: x\r\n\r\n)\r\n",
         "untagged #1 FETCH (UID 7 BODY[HEADER.FIELDS (FROM SUBJECT)] <Subject: x\r\n\r\n>)"},
        {"literal+ marker, empty literal", "* 2 FETCH (BODY[] {0+}\r\n UID 9)\r\n",
         "untagged #2 FETCH (BODY[] <> UID 9)"},
        {"two literals", "* 3 FETCH (A {2}\r\nab B {3}\r\n)())\r\n",
         "untagged #3 FETCH (A <ab> B <)()>)"},
        {"literal holding CR LF and braces", "* 1 FETCH (X {7}\r\n{1}\r\n\r\n)\r\n",
         "untagged #1 FETCH (X <{1}\r\n\r\n>)"},
        {"quoted with escapes", "* 1 FETCH (X \"a \\\"b\\\" \\\\c\")\r\n",
         "untagged #1 FETCH (X <a \"b\" \\c>)"},
        {"NIL in any case", "* 1 FETCH (X nil Y NIL)\r\n", "untagged #1 FETCH (X NIL Y NIL)"},
        {"nested lists", "* LIST (\\HasNoChildren) \"/\" INBOX\r\n",
         "untagged LIST (\\HasNoChildren) </> INBOX"},
        {"section with quoted names and an origin",
         "* 1 FETCH (BODY[HEADER.FIELDS (\"FROM\")]<0> NIL)\r\n",
         "untagged #1 FETCH (BODY[HEADER.FIELDS (\"FROM\")]<0> NIL)"},
        {"unknown escape", "* 1 FETCH (X \"a\\q\")\r\n", "untagged #1 FETCH MALFORMED"},
        {"unbalanced list", "* 1 FETCH (UID 4\r\n", "untagged #1 FETCH MALFORMED"},
        {"stray close", "* 1 FETCH UID 4)\r\n", "untagged #1 FETCH MALFORMED"},
        {"tagged with no status", "a1 MAYBE\r\n", "MALFORMED RESPONSE"},
        {"star alone", "*\r\n", "MALFORMED RESPONSE"},
        {"number past 32 bits", "* 4294967296 EXISTS\r\n", "MALFORMED RESPONSE"},
        {"empty line", "\r\n", "MALFORMED RESPONSE"},
    };
    return s_arrCases;
}

TEST(ImapResponseParserTest, ParsesEveryFormWholeAndInEveryPiecing)
{
    for (const SCase& test : Cases()) {
        SCOPED_TRACE(test.pWhat);
        // A response after it shows that the stream stayed in step.
        const std::string strBytes = test.strBytes + "a9 OK after\r\n";
        const std::vector<std::string> arrExpected = {test.strShown, "tagged tag=a9 OK text=after"};
        // Pieces are the whole length, 1, 2 and 7 bytes. With 7, for example, a CR LF or a literal
        // marker can be split across two Appends.
        for (std::size_t nPiece : {strBytes.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}})
            EXPECT_EQ(ParseAll(strBytes, nPiece), arrExpected) << "pieces of " << nPiece;
        // Cut in two at every place.
        for (std::size_t nCut = 1; nCut < strBytes.size(); ++nCut) {
            CImapResponseParser parser;
            std::vector<std::string> arrShown;
            CImapResponse response;
            // A fresh parser for each cut is fed the two halves. Results from both Appends are
            // collected in order and must equal the whole-feed result.
            for (const std::string& strPiece : {strBytes.substr(0, nCut), strBytes.substr(nCut)}) {
                parser.Append(strPiece.data(), strPiece.size());
                EResult eResult;
                while ((eResult = parser.Next(response)) != EResult::NeedMore)
                    arrShown.push_back(eResult == EResult::Malformed ? "MALFORMED RESPONSE"
                                                                     : Show(response));
            }
            EXPECT_EQ(arrShown, arrExpected) << "cut at " << nCut;
        }
    }
}

TEST(ImapResponseParserTest, ALiteralMarkerBeyondTheBoundIsRefusedBeforeItsBytes)
{
    struct SBound
    {
        const char* pWhat;
        std::string strBytes;
        bool bTooLong;
    };
    // Only the marker is judged. At LITERAL_LIMIT the parser waits for the bytes, and one more is
    // TooLong. A 20-digit count, beyond what 64 bits hold, must also give TooLong.
    const std::size_t nLimit = CImapResponseParser::LITERAL_LIMIT;
    const SBound arrBounds[] = {
        {"a gigabyte", "* 1 FETCH (BODY[] {1073741824}\r\n", true},
        {"more digits than any number", "* 1 FETCH (BODY[] {99999999999999999999}\r\n", true},
        {"one past the bound", "* 1 FETCH (BODY[] {" + std::to_string(nLimit + 1) + "}\r\n", true},
        {"the bound itself", "* 1 FETCH (BODY[] {" + std::to_string(nLimit) + "}\r\n", false},
    };
    for (const SBound& test : arrBounds) {
        SCOPED_TRACE(test.pWhat);
        CImapResponseParser parser;
        parser.Append(test.strBytes.data(), test.strBytes.size());
        CImapResponse response;
        EXPECT_EQ(parser.Next(response), test.bTooLong ? EResult::TooLong : EResult::NeedMore);
        // HeldBytes below 4096 shows that only the marker line is held and no room is reserved for
        // the announced size.
        EXPECT_LT(parser.HeldBytes(), std::size_t{4096}) << "nothing reserved for the literal";
    }
}

TEST(ImapResponseParserTest, LinesResponsesAndNestingAreBounded)
{
    CImapResponse response;
    {
        // A line that never ends is refused once it passes the line bound.
        CImapResponseParser parser;
        const std::string strChunk(4096, 'x');
        EResult eResult = EResult::NeedMore;
        std::size_t nFed = 0;
        // Chunks of 4096 bytes without a line end are fed until the result changes. The 2 *
        // LINE_LIMIT cap ends the loop even without a bound, and refusal must come within one
        // chunk past LINE_LIMIT.
        while (eResult == EResult::NeedMore && nFed <= 2 * CImapResponseParser::LINE_LIMIT) {
            parser.Append(strChunk.data(), strChunk.size());
            nFed += strChunk.size();
            eResult = parser.Next(response);
        }
        EXPECT_EQ(eResult, EResult::TooLong);
        EXPECT_LE(nFed, CImapResponseParser::LINE_LIMIT + strChunk.size());
    }
    {
        // Literals at their bound, one after another, in one response.
        CImapResponseParser parser;
        // The first literal fits its own bound, so Next only asks for more. The second marker is
        // refused from the marker alone, before any of its bytes arrive.
        const std::string strLiteral(CImapResponseParser::LITERAL_LIMIT, 'a');
        std::string strMarker = "* 1 FETCH (A {" + std::to_string(strLiteral.size()) + "}\r\n";
        parser.Append(strMarker.data(), strMarker.size());
        EXPECT_EQ(parser.Next(response), EResult::NeedMore);
        parser.Append(strLiteral.data(), strLiteral.size());
        strMarker = " B {" + std::to_string(strLiteral.size()) + "}\r\n";
        parser.Append(strMarker.data(), strMarker.size());
        EXPECT_EQ(parser.Next(response), EResult::TooLong)
            << "the second literal would take the response past its bound";
    }
    {
        // Lists nested past the depth bound leave the values malformed, and
        // the stream goes on.
        const std::size_t nDepth = CImapResponseParser::DEPTH_LIMIT;
        // DEPTH_LIMIT + 1 levels pass the bound by one, and exactly DEPTH_LIMIT levels must parse
        // cleanly, so the bound is inclusive. Pieces of 5 bytes split both lines.
        const std::string strDeep =
            "* 1 FETCH " + std::string(nDepth + 1, '(') + std::string(nDepth + 1, ')') + "\r\n";
        const std::string strFits =
            "* 1 FETCH " + std::string(nDepth, '(') + std::string(nDepth, ')') + "\r\n";
        const std::vector<std::string> arrShown = ParseAll(strDeep + strFits, 5);
        ASSERT_EQ(arrShown.size(), 2u);
        EXPECT_EQ(arrShown[0], "untagged #1 FETCH MALFORMED");
        EXPECT_EQ(arrShown[1].find("MALFORMED"), std::string::npos);
    }
}

// The five literal bytes are " {9}\r", so the {9} inside them is never read as a marker, and the
// "\n" that follows ends the line.
TEST(ImapResponseParserTest, ALiteralThatHoldsALineEndEndsItsResponseThere)
{
    // The literal's five bytes end in CR, so the LF after them ends the
    // response inside its list: malformed, and the ")" line after it is a
    // response of its own (garbage), never part of the literal's response.
    EXPECT_THAT(
        ParseAll("* 1 FETCH (A {5}\r\n {9}\r\n)\r\na1 OK\r\n", 64),
        ElementsAre("untagged #1 FETCH MALFORMED", "MALFORMED RESPONSE", "tagged tag=a1 OK"));
}

TEST(ImapUidSetTest, RunsBecomeRangesAndLongSetsAreCut)
{
    // UIDs are sorted, and duplicates and 0 are left out: 1 to 5 becomes "1:5", 7 stays alone, 9
    // to 12 becomes "9:12", and the repeated 3 appears once.
    EXPECT_THAT(MakeImapUidSets({12, 1, 2, 3, 4, 5, 7, 9, 10, 11, 3, 0}, 1000),
                ElementsAre("1:5,7,9:12"));
    EXPECT_THAT(MakeImapUidSets({}, 1000), ElementsAre());
    // The two highest 32-bit values join into one range in ascending order.
    EXPECT_THAT(MakeImapUidSets({4294967295u, 4294967294u}, 1000),
                ElementsAre("4294967294:4294967295"));
    // With a bound of 5, "1,3,5" is exactly five characters and adding ",7" would pass it, so a
    // new set starts.
    EXPECT_THAT(MakeImapUidSets({1, 3, 5, 7, 9, 11}, 5), ElementsAre("1,3,5", "7,9", "11"));
    // A range is never cut, even when it alone is longer than the bound.
    EXPECT_THAT(MakeImapUidSets({100000, 100001, 7}, 4), ElementsAre("7", "100000:100001"));

    std::vector<std::uint32_t> arrOdd;
    // 10000 odd UIDs, none adjacent, give no ranges, only comma lists. Every set must be within
    // 900 characters, and the commas plus one per set must count exactly 10000 UIDs.
    for (std::uint32_t nUid = 1; nUid < 20000; nUid += 2)
        arrOdd.push_back(nUid);
    const std::vector<std::string> arrSets = MakeImapUidSets(arrOdd, 900);
    std::size_t nCount = 0;
    for (const std::string& strSet : arrSets) {
        EXPECT_LE(strSet.size(), 900u);
        nCount += static_cast<std::size_t>(std::count(strSet.begin(), strSet.end(), ',')) + 1;
    }
    EXPECT_EQ(nCount, arrOdd.size()) << "every UID in exactly one set";
}

} // namespace
