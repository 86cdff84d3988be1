#include "mail/decode/MailHeader.h"

#include "base/AsciiText.h"
#include "mail/decode/Base64Decoder.h"
#include "mail/decode/CharsetConverter.h"
#include "mail/decode/QPDecoder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Polynomial hashes of text read from its end, under two prime moduli. The
// bases are chosen at run time so that no header can be built in advance in
// which many different words share a hash.
constexpr std::uint64_t kMod1 = 1000000007;
constexpr std::uint64_t kMod2 = 998244353;

struct SHashBases
{
    std::uint64_t nBase1;
    std::uint64_t nBase2;
};

const SHashBases& HashBases()
{
    static const SHashBases bases = [] {
        std::uint64_t nSeed =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        nSeed ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&nSeed));
        const auto next = [&nSeed] {
            // splitmix64
            std::uint64_t z = (nSeed += 0x9E3779B97F4A7C15ULL);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            return z ^ (z >> 31);
        };
        const std::uint64_t nBase1 = 257 + next() % (kMod1 - 514);
        const std::uint64_t nBase2 = 257 + next() % (kMod2 - 514);
        return SHashBases{nBase1, nBase2};
    }();
    return bases;
}

// Hash of a text built one character at a time from its end.
class CBackwardHash
{
public:
    CBackwardHash()
        : m_bases(HashBases())
    {}

    void Prepend(char c)
    {
        const auto nValue = static_cast<std::uint64_t>(static_cast<unsigned char>(c)) + 1;
        m_nHash1 = (nValue * m_nPower1 + m_nHash1) % kMod1;
        m_nHash2 = (nValue * m_nPower2 + m_nHash2) % kMod2;
        m_nPower1 = m_nPower1 * m_bases.nBase1 % kMod1;
        m_nPower2 = m_nPower2 * m_bases.nBase2 % kMod2;
    }

    std::uint64_t Key() const { return (m_nHash1 << 32) | m_nHash2; }

    static std::uint64_t Of(std::string_view text)
    {
        CBackwardHash hash;
        for (std::size_t i = text.size(); i > 0; --i) {
            hash.Prepend(text[i - 1]);
        }
        return hash.Key();
    }

private:
    SHashBases m_bases;
    std::uint64_t m_nHash1 = 0;
    std::uint64_t m_nHash2 = 0;
    std::uint64_t m_nPower1 = 1;
    std::uint64_t m_nPower2 = 1;
};

} // namespace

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
    if (nBlank == npos) {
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
            if (nCrLf != npos) {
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
    if (nBreak == npos) {
        return false;
    }

    std::size_t nStart = 0;
    std::string strLine;
    for (;;) {
        strLine.append(strWork, nStart, nBreak - nStart);
        const std::size_t nNext = nBreak + nBreakLength;
        if (nNext < strWork.size() && (strWork[nNext] == '\t' || strWork[nNext] == ' ')) {
            // RFC 5322 2.2.3 unfolding, the way this reader does it: the
            // break and the first white-space character of the continuation
            // both go, so folded text joins with nothing between.
            nStart = nNext + 1;
        } else {
            AddField(std::move(strLine));
            strLine.clear();
            nStart = nNext;
        }
        nBreak = findBreak(nStart, nBreakLength);
        if (nBreak == npos) {
            strLine.append(strWork, nStart, npos);
            AddField(std::move(strLine));
            break;
        }
    }
    return true;
}

void CMailHeader::AddField(std::string line)
{
    // One pass: a CR LF formed by the removal itself stays.
    std::string strClean;
    strClean.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
            ++i;
            continue;
        }
        strClean += line[i] == '\t' ? ' ' : line[i];
    }

    std::size_t nFirst = 0;
    std::size_t nLast = strClean.size();
    while (nFirst < nLast && IsAsciiSpace(strClean[nFirst])) {
        ++nFirst;
    }
    while (nLast > nFirst && IsAsciiSpace(strClean[nLast - 1])) {
        --nLast;
    }
    const std::string_view trimmed = std::string_view(strClean).substr(nFirst, nLast - nFirst);

    const std::size_t nColon = trimmed.find(':');
    if (nColon == npos) {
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
        DecodeWords(field.second);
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

// RFC 2047 section 2: encoded-word = "=?" charset "?" encoding "?"
// encoded-text "?=". `word` runs from "=?" to the first "?=" after it.
bool CMailHeader::SplitEncodedWord(std::string_view word, std::string_view& charset,
                                   std::string_view& encoding, std::string_view& text)
{
    if (word.size() <= 6) {
        return false;
    }
    const std::size_t nCharsetEnd = word.find('?', 2);
    if (nCharsetEnd == npos || nCharsetEnd == word.size() - 1) {
        return false;
    }
    const std::size_t nEncodingEnd = word.find('?', nCharsetEnd + 1);
    if (nEncodingEnd == npos || nEncodingEnd == word.size() - 1) {
        return false;
    }
    charset = word.substr(2, nCharsetEnd - 2);
    encoding = word.substr(nCharsetEnd + 1, nEncodingEnd - nCharsetEnd - 1);
    // The third "?" may be the one of the closing "?=": the text is empty.
    const std::size_t nTextStart = nEncodingEnd + 1;
    const std::size_t nTextEnd = word.size() - 2;
    text =
        nTextStart < nTextEnd ? word.substr(nTextStart, nTextEnd - nTextStart) : std::string_view();
    return true;
}

namespace {

// The text an encoded word stands for, or false when it stays as it is.
bool DecodeEncodedWord(std::string_view charset, std::string_view encoding, std::string_view text,
                       std::string& decoded)
{
    if (encoding.empty()) {
        return false;
    }
    std::vector<std::uint8_t> aBytes;
    // RFC 2047 4.1 and 4.2; the encoding is named without regard to case.
    if (encoding[0] == 'Q' || encoding[0] == 'q') {
        CQPDecoder decoder(text);
        if (!decoder.HasData()) {
            return false;
        }
        aBytes = decoder.GetData();
    } else if (encoding[0] == 'B' || encoding[0] == 'b') {
        CBase64Decoder decoder(text);
        if (!decoder.HasData()) {
            return false;
        }
        aBytes = decoder.GetData();
    } else {
        return false;
    }

    // A zero byte ends the text: nothing after it is shown.
    const auto itZero = std::find(aBytes.begin(), aBytes.end(), std::uint8_t{0});
    const std::string_view bytes(reinterpret_cast<const char*>(aBytes.data()),
                                 static_cast<std::size_t>(itZero - aBytes.begin()));
    if (!CCharsetConverter::ToUtf8(charset, bytes, decoded)) {
        // An unknown charset, or bytes not valid in it: the bytes as they are.
        decoded.assign(bytes);
    }
    return true;
}

} // namespace

// Every occurrence of a decoded word in the value is replaced, not only the
// one where the word was found, and the words are taken in the order in which
// they were found. Text that replaced a word is never searched again.
//
// An occurrence of a word starts at some "=?" and, like the word, ends at the
// first "?=" from there. So each "=?" position p can only hold the one text
// running from p to that "?=". Hashing those texts, grouped by the "?=" that
// ends them and read backwards from it, finds all occurrences of all words in
// one pass over the value instead of one search per word.
bool CMailHeader::DecodeWords(std::string& value)
{
    const std::string_view strValue(value);

    struct SDecodedWord
    {
        std::string_view strWord;
        std::string strText;
        std::vector<std::size_t> aPositions;
    };
    std::vector<SDecodedWord> aDecoded;
    std::unordered_map<std::string_view, bool> mapSeen; // word -> decodes
    bool bDecoded = false;

    for (std::size_t nFrom = 0;;) {
        const std::size_t nStart = strValue.find("=?", nFrom);
        if (nStart == npos) {
            break;
        }
        const std::size_t nEnd = strValue.find("?=", nStart);
        if (nEnd == npos) {
            break;
        }
        const std::string_view strWord = strValue.substr(nStart, nEnd + 2 - nStart);
        nFrom = nEnd + 2;

        const auto [it, bNew] = mapSeen.try_emplace(strWord, false);
        if (!bNew) {
            // Already handled: every occurrence of it is replaced below.
            bDecoded = bDecoded || it->second;
            continue;
        }
        std::string_view charset;
        std::string_view encoding;
        std::string_view text;
        std::string strText;
        if (SplitEncodedWord(strWord, charset, encoding, text) &&
            DecodeEncodedWord(charset, encoding, text, strText)) {
            it->second = true;
            bDecoded = true;
            aDecoded.push_back({strWord, std::move(strText), {}});
        }
    }
    if (aDecoded.empty()) {
        return bDecoded;
    }

    std::unordered_multimap<std::uint64_t, std::size_t> mapByHash;
    mapByHash.reserve(aDecoded.size());
    for (std::size_t k = 0; k < aDecoded.size(); ++k) {
        mapByHash.emplace(CBackwardHash::Of(aDecoded[k].strWord), k);
    }

    // Candidates ending at the "?=" at nEnd start at a "=?" after the
    // previous "?=" (two of them never overlap) and at or before nEnd - 1.
    std::size_t nGroupStart = 0;
    for (std::size_t nEnd = strValue.find("?="); nEnd != npos;
         nEnd = strValue.find("?=", nEnd + 1)) {
        CBackwardHash hash;
        for (std::size_t j = nEnd + 2; j > nGroupStart; --j) {
            const std::size_t nPos = j - 1;
            hash.Prepend(strValue[nPos]);
            if (nPos + 1 > nEnd || strValue[nPos] != '=' || strValue[nPos + 1] != '?') {
                continue;
            }
            const std::size_t nLength = nEnd + 2 - nPos;
            const auto range = mapByHash.equal_range(hash.Key());
            for (auto it = range.first; it != range.second; ++it) {
                SDecodedWord& word = aDecoded[it->second];
                if (word.strWord.size() == nLength &&
                    std::memcmp(word.strWord.data(), strValue.data() + nPos, nLength) == 0) {
                    // One candidate per length and group: positions stay in order.
                    word.aPositions.push_back(nPos);
                }
            }
        }
        nGroupStart = nEnd + 1;
    }

    struct SReplacement
    {
        std::size_t nPos;
        std::size_t nLength;
        const std::string* pText;
    };
    std::vector<SReplacement> aReplacements;
    std::vector<bool> aReplaced(strValue.size(), false);
    for (const SDecodedWord& word : aDecoded) {
        const std::size_t nLength = word.strWord.size();
        for (const std::size_t nPos : word.aPositions) {
            const auto itFirst = aReplaced.begin() + static_cast<std::ptrdiff_t>(nPos);
            const auto itLast = itFirst + static_cast<std::ptrdiff_t>(nLength);
            if (std::find(itFirst, itLast, true) != itLast) {
                continue;
            }
            std::fill(itFirst, itLast, true);
            aReplacements.push_back({nPos, nLength, &word.strText});
        }
    }
    std::sort(aReplacements.begin(), aReplacements.end(),
              [](const SReplacement& a, const SReplacement& b) { return a.nPos < b.nPos; });

    std::string strResult;
    strResult.reserve(strValue.size());
    std::size_t nCopied = 0;
    for (const SReplacement& replacement : aReplacements) {
        strResult.append(strValue.substr(nCopied, replacement.nPos - nCopied));
        strResult.append(*replacement.pText);
        nCopied = replacement.nPos + replacement.nLength;
    }
    strResult.append(strValue.substr(nCopied));
    value = std::move(strResult);
    return bDecoded;
}
