#include "mail/decode/EncodedWords.h"

#include "base/AsciiText.h"
#include "mail/decode/Base64Decoder.h"
#include "mail/decode/CharsetConverter.h"
#include "mail/decode/QPDecoder.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// One encoded word of a value that decoded.
struct SWord
{
    std::size_t nStart; // its "=?"
    std::size_t nEnd;   // just after its "?="
    std::string_view charset;
    // The name iconv gets for the charset; words that share it are one text.
    // Empty when the charset is no plausible name.
    std::string strCharsetKey;
    // The decoded bytes up to the first zero byte: nothing after one is shown.
    std::string strBytes;
};

void TakeBytes(const CDecodedBytes& decoder, std::string& bytes)
{
    const std::vector<std::uint8_t>& aData = decoder.GetData();
    const auto itZero = std::find(aData.begin(), aData.end(), std::uint8_t{0});
    bytes.assign(aData.begin(), itZero);
}

// The bytes of one encoded text, or false when the encoding is unknown or the
// text is not valid in it. RFC 2047 4.1 and 4.2; the encoding is named
// without regard to case, and only its first letter is read.
bool DecodeText(std::string_view encoding, std::string_view text, std::string& bytes)
{
    if (encoding.empty()) {
        return false;
    }
    const char cEncoding = ToUpperAscii(encoding[0]);
    if (cEncoding == 'Q') {
        const CQPDecoder decoder(text, true);
        if (!decoder.HasData()) {
            return false;
        }
        TakeBytes(decoder, bytes);
        return true;
    }
    if (cEncoding == 'B') {
        const CBase64Decoder decoder(text);
        if (!decoder.HasData()) {
            return false;
        }
        TakeBytes(decoder, bytes);
        return true;
    }
    return false;
}

// The words of `value` that decode, left to right. RFC 2047 section 2:
// encoded-word = "=?" charset "?" encoding "?" encoded-text "?=". A word ends
// at the first "?=" after its third "?": a Q text often begins with "="
// (=?UTF-8?Q?=E4=BD=A0?=), and the "?" in front of it must not end the word.
// Where no word starts at a "=?", the search goes on at the next character,
// so a word right after stray "=?" text is still found; the text of a word
// that decoded is not searched again.
//
// The work is linear: each "?" is the end of a charset or an encoding for at
// most one start each, the search for "?=" only moves forward (the third "?"
// of later starts lies further on), and a text that does not decode is read
// only up to the first character that is not valid in it.
std::vector<SWord> FindWords(std::string_view value)
{
    std::vector<SWord> aWords;
    std::size_t nClose = std::string_view::npos; // the first "?=" at or after the last text start
    bool bCloseKnown = false;
    for (std::size_t nFrom = 0;;) {
        const std::size_t nStart = value.find("=?", nFrom);
        if (nStart == std::string_view::npos) {
            break;
        }
        // A later start has no more "?" after it than this one: when one of
        // them is missing here, no word follows at all.
        const std::size_t nCharsetEnd = value.find('?', nStart + 2);
        if (nCharsetEnd == std::string_view::npos) {
            break;
        }
        const std::size_t nEncodingEnd = value.find('?', nCharsetEnd + 1);
        if (nEncodingEnd == std::string_view::npos) {
            break;
        }
        const std::size_t nText = nEncodingEnd + 1;
        if (!bCloseKnown || nClose < nText) {
            nClose = value.find("?=", nText);
            bCloseKnown = true;
        }
        if (nClose == std::string_view::npos) {
            break;
        }

        SWord word;
        const std::string_view encoding =
            value.substr(nCharsetEnd + 1, nEncodingEnd - nCharsetEnd - 1);
        if (!DecodeText(encoding, value.substr(nText, nClose - nText), word.strBytes)) {
            nFrom = nStart + 1;
            continue;
        }
        word.nStart = nStart;
        word.nEnd = nClose + 2;
        word.charset = value.substr(nStart + 2, nCharsetEnd - nStart - 2);
        word.strCharsetKey = CCharsetConverter::NormalizeName(word.charset);
        aWords.push_back(std::move(word));
        nFrom = nClose + 2;
    }
    return aWords;
}

bool OnlyBlanks(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsBlankOrTab);
}

// One word in UTF-8; bytes not valid in its charset, or of a charset iconv
// does not know, are kept as they are.
void AppendWord(const SWord& word, std::string& result)
{
    std::string strText;
    if (CCharsetConverter::ToUtf8(word.charset, word.strBytes, strText)) {
        result += strText;
    } else {
        result += word.strBytes;
    }
}

// Adjacent words of one charset: their bytes are joined before the
// conversion, because some encoders cut a word inside a multi-byte character.
void AppendSameCharset(const std::vector<SWord>& aWords, std::size_t nFirst, std::size_t nLast,
                       std::string& result)
{
    if (nLast - nFirst == 1) {
        AppendWord(aWords[nFirst], result);
        return;
    }
    std::string strBytes;
    for (std::size_t i = nFirst; i < nLast; ++i) {
        strBytes += aWords[i].strBytes;
    }
    std::string strText;
    if (CCharsetConverter::ToUtf8(aWords[nFirst].charset, strBytes, strText)) {
        result += strText;
        return;
    }
    // Not valid as a whole: each word on its own, so that one damaged word
    // does not cost its neighbours their text.
    for (std::size_t i = nFirst; i < nLast; ++i) {
        AppendWord(aWords[i], result);
    }
}

} // namespace

bool DecodeEncodedWords(std::string& value)
{
    const std::vector<SWord> aWords = FindWords(value);
    if (aWords.empty()) {
        return false;
    }

    const std::string_view strValue(value);
    std::string strResult;
    strResult.reserve(value.size());
    std::size_t nCopied = 0;
    std::size_t i = 0;
    while (i < aWords.size()) {
        strResult.append(strValue.substr(nCopied, aWords[i].nStart - nCopied));
        // A run of words with nothing but blanks and tabs between them (a
        // fold has become one blank or tab by now): that white space is no
        // part of the text (RFC 2047 6.2). Next to ordinary text it stays.
        std::size_t nRunEnd = i + 1;
        while (nRunEnd < aWords.size() &&
               OnlyBlanks(strValue.substr(aWords[nRunEnd - 1].nEnd,
                                          aWords[nRunEnd].nStart - aWords[nRunEnd - 1].nEnd))) {
            ++nRunEnd;
        }
        while (i < nRunEnd) {
            std::size_t nSame = i + 1;
            if (!aWords[i].strCharsetKey.empty()) {
                while (nSame < nRunEnd && aWords[nSame].strCharsetKey == aWords[i].strCharsetKey) {
                    ++nSame;
                }
            }
            AppendSameCharset(aWords, i, nSame, strResult);
            i = nSame;
        }
        nCopied = aWords[nRunEnd - 1].nEnd;
    }
    strResult.append(strValue.substr(nCopied));
    value = std::move(strResult);
    return true;
}
