#include "mail/decode/MailHeader.h"

#include "base/AsciiText.h"
#include "mail/decode/EncodedWords.h"

#include <algorithm>
#include <string_view>

void CMailHeader::Clear()
{
    m_strHeader.clear();
    m_mapFields.clear();
}

bool CMailHeader::Parse(const std::string& text)
{
    Clear();

    // The end of the last header line followed by the empty line.
    const std::size_t nBlank = text.find("\n\r\n");
    if (nBlank == std::string_view::npos) {
        return false;
    }
    std::size_t nHeaderEnd = nBlank;
    if (nHeaderEnd > 0 && text[nHeaderEnd - 1] == '\r') {
        --nHeaderEnd;
    }
    m_strHeader.assign(text, 0, nHeaderEnd);
    const std::string& strWork = m_strHeader;

    // Lines end at CR LF; only a header with no CR LF left is split at lone
    // LFs. Once no CR LF is left none will be found later either, so that
    // search is not repeated (it would read the rest of the text every time).
    bool bNoCrLf = false;
    const auto findBreak = [&](std::size_t nFrom, std::size_t& nBreakLength) {
        if (!bNoCrLf) {
            const std::size_t nCrLf = strWork.find("\r\n", nFrom);
            if (nCrLf != std::string_view::npos) {
                nBreakLength = 2;
                return nCrLf;
            }
            bNoCrLf = true;
        }
        nBreakLength = 1;
        return strWork.find('\n', nFrom);
    };

    std::size_t nBreakLength = 0;
    std::size_t nBreak = findBreak(0, nBreakLength);
    if (nBreak == std::string_view::npos) {
        return false;
    }

    std::size_t nStart = 0;
    std::string strLine;
    for (;;) {
        strLine.append(strWork, nStart, nBreak - nStart);
        const std::size_t nNext = nBreak + nBreakLength;
        if (nNext < strWork.size() && (strWork[nNext] == '\t' || strWork[nNext] == ' ')) {
            // RFC 5322 2.2.3 unfolding: only the line break goes; the white
            // space that starts the continuation stays. Between two encoded
            // words the decoder drops it (RFC 2047 6.2).
            nStart = nNext;
        } else {
            AddField(std::move(strLine));
            strLine.clear();
            nStart = nNext;
        }
        nBreak = findBreak(nStart, nBreakLength);
        if (nBreak == std::string_view::npos) {
            strLine.append(strWork, nStart, std::string_view::npos);
            AddField(std::move(strLine));
            break;
        }
    }
    return true;
}

void CMailHeader::AddField(std::string line)
{
    // The line holds no CR LF: Parse split the block at every one, and a
    // continuation joins with its leading blank or tab.
    std::replace(line.begin(), line.end(), '\t', ' ');

    std::size_t nFirst = 0;
    std::size_t nLast = line.size();
    while (nFirst < nLast && IsAsciiSpace(line[nFirst])) {
        ++nFirst;
    }
    while (nLast > nFirst && IsAsciiSpace(line[nLast - 1])) {
        --nLast;
    }
    const std::string_view trimmed = std::string_view(line).substr(nFirst, nLast - nFirst);

    const std::size_t nColon = trimmed.find(':');
    if (nColon == std::string_view::npos) {
        return;
    }
    std::string strName(trimmed.substr(0, nColon));
    strName = ToUpperAscii(std::move(strName));
    // The value keeps the blank after the colon; a repeated field's values
    // are joined with nothing between them.
    m_mapFields[strName].append(trimmed.substr(nColon + 1));
}

bool CMailHeader::DecodeFields()
{
    for (auto& field : m_mapFields) {
        DecodeEncodedWords(field.second);
    }
    return true;
}

bool CMailHeader::GetField(const std::string& name, std::string& value) const
{
    std::string strKey(name);
    strKey = ToUpperAscii(std::move(strKey));
    const auto it = m_mapFields.find(strKey);
    if (it == m_mapFields.end()) {
        return false;
    }
    value = it->second;
    return true;
}
