#include "mail/imap/ImapResponseParser.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// RFC 3501, section 9: atom-specials are "(" ")" "{" SP CTL "%" "*" DQUOTE
// "\" "]". Flags ("\Seen", "\*") and list wildcards are read as atoms too, so
// "\", "*" and "%" are taken; 8-bit bytes are kept as data.
constexpr bool IsAtomChar(char c)
{
    const auto nByte = static_cast<unsigned char>(c);
    if (nByte <= 0x20 || nByte == 0x7F)
        return false;
    return c != '(' && c != ')' && c != '{' && c != '"' && c != ']';
}

// Walks the bytes of one complete response. Every step checks the end, so
// a response whose tokens disagree with its framing is malformed, never read
// past.
class CCursor
{
public:
    CCursor(const char* pBegin, const char* pEnd)
        : m_p(pBegin)
        , m_pEnd(pEnd)
    {}

    bool AtEnd() const { return m_p == m_pEnd; }
    char Peek() const { return m_p < m_pEnd ? *m_p : '\0'; }
    bool Take(char c)
    {
        if (m_p < m_pEnd && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    // At the response's final line end: CR LF or LF, then nothing.
    bool AtFinalLineEnd() const
    {
        const std::string_view strRest(m_p, static_cast<std::size_t>(m_pEnd - m_p));
        return strRest == "\r\n" || strRest == "\n";
    }
    bool AtLineEnd() const { return Peek() == '\r' || Peek() == '\n'; }
    // Text up to the first CR or LF.
    std::string_view RestOfLine()
    {
        const char* pStart = m_p;
        while (m_p < m_pEnd && *m_p != '\r' && *m_p != '\n')
            ++m_p;
        return {pStart, static_cast<std::size_t>(m_p - pStart)};
    }
    std::string_view TakeWhile(bool (*pred)(char))
    {
        const char* pStart = m_p;
        while (m_p < m_pEnd && pred(*m_p))
            ++m_p;
        return {pStart, static_cast<std::size_t>(m_p - pStart)};
    }
    void SkipSpaces()
    {
        while (m_p < m_pEnd && *m_p == ' ')
            ++m_p;
    }

    bool ParseValues(std::vector<CImapValue>& arrValues, std::size_t nDepth, std::size_t& nCount);

private:
    bool ParseValue(CImapValue& value, std::size_t nDepth, std::size_t& nCount);
    bool ParseQuoted(std::string& strText);
    bool ParseLiteral(std::string& strText);
    bool ParseAtom(std::string& strText);

    const char* m_p;
    const char* m_pEnd;
};

// Values separated by spaces, up to ")" (inside a list, nDepth > 0) or up to
// the final line end (at the top).
bool CCursor::ParseValues(std::vector<CImapValue>& arrValues, std::size_t nDepth,
                          std::size_t& nCount)
{
    for (;;) {
        SkipSpaces();
        if (AtEnd())
            return false;
        if (AtLineEnd())
            return nDepth == 0 && AtFinalLineEnd();
        if (Peek() == ')') {
            if (nDepth == 0)
                return false;
            ++m_p;
            return true;
        }
        if (++nCount > CImapResponseParser::VALUE_LIMIT)
            return false;
        arrValues.emplace_back();
        if (!ParseValue(arrValues.back(), nDepth, nCount))
            return false;
    }
}

bool CCursor::ParseValue(CImapValue& value, std::size_t nDepth, std::size_t& nCount)
{
    switch (Peek()) {
    case '(':
        ++m_p;
        if (nDepth + 1 > CImapResponseParser::DEPTH_LIMIT)
            return false;
        value.m_eKind = CImapValue::EKind::List;
        return ParseValues(value.m_arrItems, nDepth + 1, nCount);
    case '"': value.m_eKind = CImapValue::EKind::String; return ParseQuoted(value.m_strText);
    case '{': value.m_eKind = CImapValue::EKind::String; return ParseLiteral(value.m_strText);
    default: break;
    }
    if (!ParseAtom(value.m_strText))
        return false;
    value.m_eKind = value.IsAtom("NIL") ? CImapValue::EKind::Nil : CImapValue::EKind::Atom;
    if (value.m_eKind == CImapValue::EKind::Nil)
        value.m_strText.clear();
    return true;
}

// RFC 3501, section 9: quoted = DQUOTE *QUOTED-CHAR DQUOTE, where only DQUOTE
// and "\" are escaped with "\"; CR and LF cannot occur.
bool CCursor::ParseQuoted(std::string& strText)
{
    ++m_p; // the opening quote
    while (m_p < m_pEnd) {
        const char c = *m_p++;
        if (c == '"')
            return true;
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
        if (c == '\\') {
            if (m_p == m_pEnd || (*m_p != '"' && *m_p != '\\'))
                return false;
            strText.push_back(*m_p++);
            continue;
        }
        strText.push_back(c);
    }
    return false;
}

// "{" number ["+"] "}" CRLF, then that many bytes. The framing has already
// bounded the number; here it must fit what is left of the response.
bool CCursor::ParseLiteral(std::string& strText)
{
    ++m_p; // "{"
    const std::string_view strDigits = TakeWhile(IsDigit);
    if (strDigits.empty() || strDigits.size() > 10)
        return false;
    std::uint64_t nLength = 0;
    for (char c : strDigits)
        nLength = nLength * 10 + static_cast<std::uint64_t>(c - '0');
    Take('+');
    if (!Take('}'))
        return false;
    Take('\r');
    if (!Take('\n'))
        return false;
    if (nLength > static_cast<std::uint64_t>(m_pEnd - m_p))
        return false;
    strText.assign(m_p, static_cast<std::size_t>(nLength));
    m_p += nLength;
    return true;
}

// An atom; a "[" inside it opens a section that runs to its "]" and may hold
// spaces and lists: BODY[HEADER.FIELDS (FROM SUBJECT)] is one atom, and so is
// BODY[]<0>.
bool CCursor::ParseAtom(std::string& strText)
{
    const char* pStart = m_p;
    while (m_p < m_pEnd) {
        if (*m_p == '[') {
            const void* pClose = std::memchr(m_p, ']', static_cast<std::size_t>(m_pEnd - m_p));
            if (pClose == nullptr)
                return false;
            const char* pAfter = static_cast<const char*>(pClose) + 1;
            for (const char* q = m_p; q < pAfter; ++q) {
                if (*q == '\r' || *q == '\n' || *q == '\0')
                    return false;
            }
            m_p = pAfter;
            continue;
        }
        if (!IsAtomChar(*m_p))
            break;
        ++m_p;
    }
    if (m_p == pStart)
        return false;
    strText.assign(pStart, static_cast<std::size_t>(m_p - pStart));
    return true;
}

bool IsTagChar(char c)
{
    return IsAtomChar(c) && c != '+' && c != '*' && c != '%' && c != '\\';
}

bool IsWordChar(char c)
{
    return IsAtomChar(c) && c != '[';
}

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '-' || c == '.' ||
           c == '_';
}

CImapResponse::EStatus StatusOf(std::string_view strWord)
{
    const std::string strUpper = ImapUpperCase(strWord);
    if (strUpper == "OK")
        return CImapResponse::EStatus::Ok;
    if (strUpper == "NO")
        return CImapResponse::EStatus::No;
    if (strUpper == "BAD")
        return CImapResponse::EStatus::Bad;
    if (strUpper == "BYE")
        return CImapResponse::EStatus::Bye;
    if (strUpper == "PREAUTH")
        return CImapResponse::EStatus::Preauth;
    return CImapResponse::EStatus::None;
}

// resp-text (RFC 3501, section 7.1) after the status word: an optional
// "[" code [SP text] "]", then text to the end of the line. A code without
// its "]" is taken as text, as servers that put brackets in free text mean.
void ParseStatusText(CCursor& cursor, CImapResponse& response)
{
    if (!cursor.Take(' '))
        return; // "a1 OK" and nothing more
    std::string_view strLine = cursor.RestOfLine();
    if (strLine.starts_with('[')) {
        const std::size_t nClose = strLine.find(']');
        if (nClose != std::string_view::npos) {
            const std::string_view strCode = strLine.substr(1, nClose - 1);
            const std::size_t nSpace = strCode.find(' ');
            response.m_strCode = ImapUpperCase(strCode.substr(0, nSpace));
            if (nSpace != std::string_view::npos)
                response.m_strCodeText.assign(strCode.substr(nSpace + 1));
            strLine.remove_prefix(nClose + 1);
            if (strLine.starts_with(' '))
                strLine.remove_prefix(1);
        }
    }
    response.m_strText.assign(strLine);
}

} // namespace

std::string ImapUpperCase(std::string_view strText)
{
    std::string strUpper(strText);
    for (char& c : strUpper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return strUpper;
}

bool CImapValue::IsAtom(std::string_view strName) const
{
    if (m_eKind != EKind::Atom || m_strText.size() != strName.size())
        return false;
    return ImapUpperCase(m_strText) == ImapUpperCase(strName);
}

bool CImapValue::GetNumber(std::uint32_t& nValue) const
{
    if (m_eKind != EKind::Atom || m_strText.empty() || m_strText.size() > 10)
        return false;
    std::uint64_t nNumber = 0;
    for (char c : m_strText) {
        if (!IsDigit(c))
            return false;
        nNumber = nNumber * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (nNumber > 0xFFFFFFFFu)
        return false;
    nValue = static_cast<std::uint32_t>(nNumber);
    return true;
}

void CImapResponse::Clear()
{
    m_eType = EType::Unknown;
    m_strTag.clear();
    m_eStatus = EStatus::None;
    m_strCode.clear();
    m_strCodeText.clear();
    m_strText.clear();
    m_bHasNumber = false;
    m_nNumber = 0;
    m_strName.clear();
    m_arrValues.clear();
    m_bValuesMalformed = false;
}

bool CImapResponse::IsUntaggedData(std::string_view strName) const
{
    return m_eType == EType::Untagged && m_eStatus == EStatus::None && m_strName == strName;
}

void CImapResponseParser::Append(const char* pData, std::size_t nLength)
{
    Compact();
    m_strBuffer.append(pData, nLength);
}

void CImapResponseParser::Compact()
{
    // Taken bytes go before new ones come; an empty buffer gives back its
    // room, so that a large literal does not stay held after its response.
    if (m_nStart == 0)
        return;
    if (m_nStart == m_strBuffer.size()) {
        if (m_strBuffer.capacity() > LINE_LIMIT)
            std::string().swap(m_strBuffer);
        else
            m_strBuffer.clear();
    } else {
        m_strBuffer.erase(0, m_nStart);
    }
    m_nSegment -= m_nStart;
    m_nScan -= m_nStart;
    m_nStart = 0;
}

void CImapResponseParser::Discard()
{
    std::string().swap(m_strBuffer);
    m_nStart = 0;
    m_nSegment = 0;
    m_nScan = 0;
    m_nLiteralLeft = 0;
    m_nLiterals = 0;
}

CImapResponseParser::EResult CImapResponseParser::Next(CImapResponse& response)
{
    for (;;) {
        const std::size_t nSize = m_strBuffer.size();
        if (m_nLiteralLeft > 0) {
            const std::size_t nTake = std::min(m_nLiteralLeft, nSize - m_nScan);
            m_nScan += nTake;
            m_nLiteralLeft -= nTake;
            if (m_nLiteralLeft > 0)
                return EResult::NeedMore;
            m_nSegment = m_nScan;
        }
        const char* pData = m_strBuffer.data();
        const void* pLf = std::memchr(pData + m_nScan, '\n', nSize - m_nScan);
        if (pLf == nullptr) {
            m_nScan = nSize;
            if (nSize - m_nSegment > LINE_LIMIT || nSize - m_nStart > RESPONSE_LIMIT)
                return EResult::TooLong;
            return EResult::NeedMore;
        }
        const auto nLf = static_cast<std::size_t>(static_cast<const char*>(pLf) - pData);
        const std::size_t nNext = nLf + 1;
        if (nNext - m_nSegment > LINE_LIMIT || nNext - m_nStart > RESPONSE_LIMIT)
            return EResult::TooLong;
        // Does the line end in a literal marker "{n}" or "{n+}"?
        std::size_t nLineEnd = nLf;
        if (nLineEnd > m_nSegment && pData[nLineEnd - 1] == '\r')
            --nLineEnd;
        std::size_t nPos = nLineEnd;
        bool bMarker = false;
        std::uint64_t nLength = 0;
        if (nPos > m_nSegment && pData[nPos - 1] == '}') {
            --nPos;
            if (nPos > m_nSegment && pData[nPos - 1] == '+')
                --nPos;
            const std::size_t nDigitsEnd = nPos;
            while (nPos > m_nSegment && IsDigit(pData[nPos - 1]))
                --nPos;
            if (nPos < nDigitsEnd && nPos > m_nSegment && pData[nPos - 1] == '{') {
                bMarker = true;
                // More than ten digits is beyond any bound: refused below.
                if (nDigitsEnd - nPos > 10) {
                    nLength = ~std::uint64_t{0};
                } else {
                    for (std::size_t i = nPos; i < nDigitsEnd; ++i)
                        nLength = nLength * 10 + static_cast<std::uint64_t>(pData[i] - '0');
                }
            }
        }
        if (!bMarker) {
            const std::size_t nBegin = m_nStart;
            m_nStart = nNext;
            m_nSegment = nNext;
            m_nScan = nNext;
            m_nLiterals = 0;
            return Parse(nBegin, nNext, response) ? EResult::Response : EResult::Malformed;
        }
        // The literal is refused from its marker alone, before its bytes.
        if (nLength > LITERAL_LIMIT || ++m_nLiterals > LITERAL_COUNT_LIMIT ||
            nNext - m_nStart + nLength > RESPONSE_LIMIT)
            return EResult::TooLong;
        m_nScan = nNext;
        m_nSegment = nNext;
        m_nLiteralLeft = static_cast<std::size_t>(nLength);
    }
}

bool CImapResponseParser::Parse(std::size_t nBegin, std::size_t nEnd, CImapResponse& response) const
{
    response.Clear();
    CCursor cursor(m_strBuffer.data() + nBegin, m_strBuffer.data() + nEnd);
    if (cursor.Take('+')) {
        // "+" SP text, though some servers send a bare "+".
        cursor.Take(' ');
        response.m_eType = CImapResponse::EType::Continuation;
        response.m_strText.assign(cursor.RestOfLine());
        return true;
    }
    if (cursor.Take('*')) {
        if (!cursor.Take(' '))
            return false;
        response.m_eType = CImapResponse::EType::Untagged;
        if (IsDigit(cursor.Peek())) {
            CImapValue number;
            number.m_strText.assign(cursor.TakeWhile(IsDigit));
            if (!number.GetNumber(response.m_nNumber) || !cursor.Take(' '))
                return false;
            response.m_bHasNumber = true;
            const std::string_view strName = cursor.TakeWhile(IsNameChar);
            if (strName.empty())
                return false;
            response.m_strName = ImapUpperCase(strName);
        } else {
            const std::string_view strWord = cursor.TakeWhile(IsWordChar);
            if (strWord.empty())
                return false;
            response.m_eStatus = StatusOf(strWord);
            if (response.m_eStatus != CImapResponse::EStatus::None) {
                ParseStatusText(cursor, response);
                return true;
            }
            response.m_strName = ImapUpperCase(strWord);
        }
        std::size_t nCount = 0;
        if (cursor.AtFinalLineEnd())
            return true;
        if (!cursor.Take(' ') || !cursor.ParseValues(response.m_arrValues, 0, nCount)) {
            response.m_arrValues.clear();
            response.m_bValuesMalformed = true;
        }
        return true;
    }
    const std::string_view strTag = cursor.TakeWhile(IsTagChar);
    if (strTag.empty() || !cursor.Take(' '))
        return false;
    const std::string_view strWord = cursor.TakeWhile(IsWordChar);
    response.m_eStatus = StatusOf(strWord);
    // RFC 3501, section 7.1: a tagged response is OK, NO or BAD.
    if (response.m_eStatus != CImapResponse::EStatus::Ok &&
        response.m_eStatus != CImapResponse::EStatus::No &&
        response.m_eStatus != CImapResponse::EStatus::Bad)
        return false;
    response.m_eType = CImapResponse::EType::Tagged;
    response.m_strTag.assign(strTag);
    ParseStatusText(cursor, response);
    return true;
}
