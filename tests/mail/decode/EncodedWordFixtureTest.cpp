// Header values as widely used encoders write them (Python's email package,
// Perl's Encode; fixtures/make_encoded_words.py), each decoded by CMailHeader
// exactly to the text the encoder was given.
#include "mail/decode/MailHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

struct SFixtureRow
{
    std::string strId;
    std::string strRaw;      // the field value on the wire, folds as CR LF
    std::string strExpected; // UTF-8
    std::string strError;    // why the row could not be read; empty when it could
};

void PrintTo(const SFixtureRow& row, std::ostream* pStream)
{
    *pStream << row.strId;
}

// The file's escapes: \n is CR LF, \t a tab, \\ one backslash.
bool Unescape(const std::string& strColumn, std::string& strOut)
{
    strOut.clear();
    for (std::size_t i = 0; i < strColumn.size(); ++i) {
        if (strColumn[i] != '\\') {
            strOut += strColumn[i];
            continue;
        }
        if (++i == strColumn.size()) {
            return false;
        }
        switch (strColumn[i]) {
        case 'n': strOut += "\r\n"; break;
        case 't': strOut += '\t'; break;
        case '\\': strOut += '\\'; break;
        default: return false;
        }
    }
    return true;
}

std::vector<SFixtureRow> ReadRows()
{
    const auto failed = [](const std::string& strWhy) {
        return std::vector<SFixtureRow>{{"unreadable_fixture", "", "", strWhy}};
    };
    std::ifstream file(POSTLARK_ENCODED_WORDS_TSV, std::ios::binary);
    if (!file) {
        return failed("cannot open " POSTLARK_ENCODED_WORDS_TSV);
    }
    std::vector<SFixtureRow> aRows;
    std::set<std::string> setNames;
    std::string strLine;
    for (int nLine = 1; std::getline(file, strLine); ++nLine) {
        if (strLine.empty() || strLine[0] == '#') {
            continue;
        }
        const std::string strWhere = "line " + std::to_string(nLine);
        const std::size_t nTab1 = strLine.find('\t');
        const std::size_t nTab2 =
            nTab1 == std::string::npos ? std::string::npos : strLine.find('\t', nTab1 + 1);
        if (nTab2 == std::string::npos || strLine.find('\t', nTab2 + 1) != std::string::npos) {
            return failed(strWhere + ": not three columns");
        }
        SFixtureRow row;
        // Test names may hold letters, digits and "_" only.
        row.strId = strLine.substr(0, nTab1);
        std::replace_if(
            row.strId.begin(), row.strId.end(),
            [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        if (row.strId.empty() || !setNames.insert(row.strId).second) {
            return failed(strWhere + ": empty or repeated id");
        }
        if (!Unescape(strLine.substr(nTab1 + 1, nTab2 - nTab1 - 1), row.strRaw) ||
            !Unescape(strLine.substr(nTab2 + 1), row.strExpected)) {
            return failed(strWhere + ": unknown escape");
        }
        aRows.push_back(std::move(row));
    }
    if (aRows.empty()) {
        return failed("no rows");
    }
    return aRows;
}

class CEncodedWordFixtureTest : public ::testing::TestWithParam<SFixtureRow>
{};

TEST_P(CEncodedWordFixtureTest, DecodesToTheEncodedText)
{
    const SFixtureRow& row = GetParam();
    ASSERT_TRUE(row.strError.empty()) << row.strError;

    // Rows written for a sender go into From, the others into Subject; both
    // fields are decoded alike, the field only makes the header real.
    const bool bSender = row.strId.find("from") != std::string::npos ||
                         row.strId.find("formataddr") != std::string::npos;
    const std::string strField = bSender ? "From" : "Subject";

    // A second line: Parse wants a line break inside the block.
    CMailHeader header;
    ASSERT_TRUE(header.Parse(strField + ": " + row.strRaw + "\r\nMIME-Version: 1.0\r\n\r\n"));
    EXPECT_TRUE(header.DecodeFields());
    std::string strValue;
    ASSERT_TRUE(header.GetField(strField, strValue));

    // A value keeps the blank after the colon, and shows each tab as one
    // blank; the file keeps the tabs of the original text.
    std::string strExpected = " " + row.strExpected;
    std::replace(strExpected.begin(), strExpected.end(), '\t', ' ');
    EXPECT_EQ(strValue, strExpected);
}

INSTANTIATE_TEST_SUITE_P(Fixture, CEncodedWordFixtureTest, ::testing::ValuesIn(ReadRows()),
                         [](const auto& info) { return info.param.strId; });

} // namespace
