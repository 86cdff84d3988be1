#include "mail/decode/CharsetConverter.h"

#include "base/AsciiText.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iconv.h>
#include <utility>
#include <vector>

namespace {

const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);

// Longer than any registered charset name (RFC 2978 limits them to 40).
constexpr std::size_t kMaxNameLength = 64;

// Charsets that mail programs name in ways glibc iconv does not know, or
// whose real-world use is a superset of the registered charset.
struct SAlias
{
    std::string_view strMail;
    std::string_view strIconv;
};
constexpr SAlias kAliases[] = {
    // One name for UTF-8, so that words labelled either way count as one
    // charset when adjacent words are joined.
    {"UTF8", "UTF-8"},
    {"UNICODE-1-1-UTF-8", "UTF-8"},
    // Messages labelled GB2312 often carry GBK characters; GB18030 decodes
    // both and agrees with GB2312 where GB2312 is defined.
    {"GB2312", "GB18030"},
    {"GB_2312-80", "GB18030"},
    {"CSGB2312", "GB18030"},
    {"EUC-CN", "GB18030"},
    {"X-EUC-CN", "GB18030"},
    {"GBK", "GB18030"},
    {"X-GBK", "GB18030"},
    {"CP936", "GB18030"},
    {"MS936", "GB18030"},
    {"WINDOWS-936", "GB18030"},
    {"CHINESE", "GB18030"},
    // Likewise Korean mail labelled EUC-KR or KS C 5601 is often UHC.
    {"KS_C_5601-1987", "CP949"},
    {"KS_C_5601-1989", "CP949"},
    {"KS_C_5601", "CP949"},
    {"KSC5601", "CP949"},
    {"KSC_5601", "CP949"},
    {"EUC-KR", "CP949"},
    {"X-WINDOWS-949", "CP949"},
    // Shift_JIS as mail programs write it is Microsoft's: bytes 5C and 7E
    // are the ASCII backslash and tilde (glibc's SHIFT_JIS makes them the
    // yen sign and the overline), and the NEC and IBM rows (circled digits,
    // Roman numerals) occur in real subjects. CP932 reads all of that; it
    // differs only in choosing the full-width form of six symbols.
    {"SHIFT_JIS", "CP932"},
    {"SHIFT-JIS", "CP932"},
    {"SJIS", "CP932"},
    {"X-SJIS", "CP932"},
    {"MS_KANJI", "CP932"},
    {"CSSHIFTJIS", "CP932"},
    {"WINDOWS-31J", "CP932"},
    {"X-EUC-JP", "EUC-JP"},
    // RFC 1556: the "-i" form only says how the text is laid out.
    {"ISO-8859-8-I", "ISO-8859-8"},
    {"UNICODE-1-1-UTF-7", "UTF-7"},
};

bool IsNameChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':' || c == '+';
}

// A few open handles per thread, most recently used first. Opening a handle
// costs a look-up in the gconv module table; a header usually names one or
// two charsets many times. Names iconv does not know are kept as well, with
// no handle, so a header full of them costs one failed open each.
class CHandleCache
{
public:
    CHandleCache() = default;
    CHandleCache(const CHandleCache&) = delete;
    CHandleCache& operator=(const CHandleCache&) = delete;

    ~CHandleCache()
    {
        for (auto& entry : m_aEntries) {
            Close(entry.second);
        }
    }

    iconv_t Get(const std::string& strName)
    {
        for (std::size_t i = 0; i < m_aEntries.size(); ++i) {
            if (m_aEntries[i].first == strName) {
                std::rotate(m_aEntries.begin(), m_aEntries.begin() + static_cast<std::ptrdiff_t>(i),
                            m_aEntries.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return m_aEntries.front().second;
            }
        }
        const iconv_t hHandle = iconv_open("UTF-8", strName.c_str());
        if (m_aEntries.size() == kCapacity) {
            Close(m_aEntries.back().second);
            m_aEntries.pop_back();
        }
        m_aEntries.insert(m_aEntries.begin(), {strName, hHandle});
        return hHandle;
    }

private:
    static constexpr std::size_t kCapacity = 8;

    static void Close(iconv_t hHandle)
    {
        if (hHandle != kNoHandle) {
            iconv_close(hHandle);
        }
    }

    std::vector<std::pair<std::string, iconv_t>> m_aEntries;
};

bool Convert(iconv_t hHandle, std::string_view bytes, std::string& utf8)
{
    // Back to the initial shift state: the handle may have been left in
    // another one by the last conversion, which may have failed half-way.
    iconv(hHandle, nullptr, nullptr, nullptr, nullptr);

    // Four UTF-8 bytes per input byte cover every charset that maps one byte
    // to at most one character; the buffer grows for the others.
    std::string strOut(bytes.size() * 4 + 16, '\0');
    std::size_t nDone = 0;
    char* pIn = const_cast<char*>(bytes.data());
    std::size_t nInLeft = bytes.size();

    // One call with input, or with none to write what a stateful charset
    // still owes at its end. False on a real failure: EILSEQ, a sequence not
    // valid in the charset, or EINVAL, the text ends inside a character.
    const auto step = [&](bool bFlush) {
        for (;;) {
            char* pOut = strOut.data() + nDone;
            std::size_t nOutLeft = strOut.size() - nDone;
            const std::size_t nResult = bFlush ? iconv(hHandle, nullptr, nullptr, &pOut, &nOutLeft)
                                               : iconv(hHandle, &pIn, &nInLeft, &pOut, &nOutLeft);
            nDone = static_cast<std::size_t>(pOut - strOut.data());
            if (nResult != static_cast<std::size_t>(-1)) {
                return true;
            }
            if (errno != E2BIG) {
                return false;
            }
            strOut.resize(strOut.size() * 2);
        }
    };

    if (nInLeft > 0 && !step(false)) {
        return false;
    }
    if (!step(true)) {
        return false;
    }
    strOut.resize(nDone);
    utf8 = std::move(strOut);
    return true;
}

} // namespace

std::string CCharsetConverter::NormalizeName(std::string_view charset)
{
    // RFC 2231 section 5: "charset*language" names a language as well.
    const std::size_t nStar = charset.find('*');
    if (nStar != std::string_view::npos) {
        charset = charset.substr(0, nStar);
    }
    if (charset.empty() || charset.size() > kMaxNameLength) {
        return {};
    }
    // Only name characters: iconv reads "/" as the start of options such as
    // "//IGNORE", and a name from mail must not choose those.
    std::string strName;
    strName.reserve(charset.size());
    for (const char c : charset) {
        const auto u = static_cast<unsigned char>(c);
        if (!IsNameChar(u)) {
            return {};
        }
        strName += ToUpperAscii(c);
    }
    for (const auto& alias : kAliases) {
        if (strName == alias.strMail) {
            return std::string(alias.strIconv);
        }
    }
    return strName;
}

bool CCharsetConverter::ToUtf8(std::string_view charset, std::string_view bytes, std::string& utf8)
{
    const std::string strName = NormalizeName(charset);
    if (strName.empty()) {
        return false;
    }
    thread_local CHandleCache cache;
    const iconv_t hHandle = cache.Get(strName);
    if (hHandle == kNoHandle) {
        return false;
    }
    return Convert(hHandle, bytes, utf8);
}
