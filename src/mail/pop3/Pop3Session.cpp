#include "mail/pop3/Pop3Session.h"

#include "base/AsciiText.h"
#include "mail/decode/MailHeader.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string_view>

namespace {

// The error table, one text per EReply index. Fixed English texts, the same
// in every language of the program.
constexpr const char* s_arrErrorTexts[] = {
    "Server can not be connected!",
    "Invalid user name!",
    "Invalid username/password combination!",
    "STATus couldn't be retrieved!",
    "LIST failed!",
    "RETRieve failed!",
    "DELEte failed!",
    "Last failed!",
    "RESET failed!",
    "TOP failed!",
    "NOOP failed!",
    "Error while QUITting!",
    "STLS failed!",
    "UIDL failed!",
    "CAPA failed!",
};
static_assert(std::size(s_arrErrorTexts) == CPop3Session::REPLY_COUNT,
              "one error text per command index");

// The TLS failures have texts of their own; like the table, the same in every
// language.
constexpr const char* s_strCertificateError = "Server certificate could not be verified!";
constexpr const char* s_strHandshakeError = "TLS handshake failed!";

// RFC 1939, section 3: a multi-line response ends with a line holding
// only the termination octet ".".
constexpr std::string_view s_strTerminatingLine = ".\r\n";
constexpr std::string_view s_strLineBreak = "\r\n";
// RFC 1939, section 3: the negative status indicator. Servers must send it in
// upper case; we accept any case, as clients of the protocol have long done.
constexpr std::string_view s_strErrorMarker = "-ERR";

bool IsErrorReply(std::string_view strReply)
{
    return StartsWithNoCase(strReply, s_strErrorMarker);
}

constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::size_t SkipWhiteSpace(std::string_view strText, std::size_t nPos)
{
    while (nPos < strText.size() && IsAsciiSpace(strText[nPos]))
        ++nPos;
    return nPos;
}

std::size_t SkipBlanks(std::string_view strText, std::size_t nPos)
{
    while (nPos < strText.size() && IsBlankOrTab(strText[nPos]))
        ++nPos;
    return nPos;
}

// Reads the decimal digits at nPos (no sign) into nValue: 0 when there are
// none. A number too large for nMax is held at nMax; the server's counts are
// not trusted to fit. Returns the position after the digits.
std::size_t ReadDigits(std::string_view strText, std::size_t nPos, std::uint64_t nMax,
                       std::uint64_t& nValue)
{
    nValue = 0;
    for (; nPos < strText.size() && IsDigit(strText[nPos]); ++nPos) {
        const auto nDigit = static_cast<std::uint64_t>(strText[nPos] - '0');
        nValue = nValue > (nMax - nDigit) / 10 ? nMax : nValue * 10 + nDigit;
    }
    return nPos;
}

// The start of a listing line (RFC 1939, sections 5 and 7): the message
// number, which must be nNumber, then a space (a run of blanks or tabs is
// taken as well). Returns the position after the blanks; npos when the line
// does not start so.
std::size_t SkipMessageNumber(std::string_view strLine, std::size_t nNumber)
{
    std::uint64_t nValue = 0;
    const std::size_t nDigitsEnd =
        ReadDigits(strLine, 0, std::numeric_limits<std::uint64_t>::max(), nValue);
    if (nDigitsEnd == 0 || nDigitsEnd == strLine.size() || !IsBlankOrTab(strLine[nDigitsEnd]) ||
        nValue != nNumber)
        return std::string_view::npos;
    return SkipBlanks(strLine, nDigitsEnd + 1);
}

// A scan listing line of LIST (RFC 1939, section 5): "number size". The
// section lets a server put more after the size, so a blank or tab after the
// size starts text that is not read. A size beyond 32 bits is held at the
// largest.
bool ReadScanLine(std::string_view strLine, std::size_t nNumber, std::uint32_t& nSize)
{
    const std::size_t nSizeStart = SkipMessageNumber(strLine, nNumber);
    if (nSizeStart == std::string_view::npos)
        return false;
    std::uint64_t nValue = 0;
    const std::size_t nSizeEnd =
        ReadDigits(strLine, nSizeStart, std::numeric_limits<std::uint32_t>::max(), nValue);
    if (nSizeEnd == nSizeStart || (nSizeEnd < strLine.size() && !IsBlankOrTab(strLine[nSizeEnd])))
        return false;
    nSize = static_cast<std::uint32_t>(nValue);
    return true;
}

// RFC 1939, section 7: the characters of a unique id.
constexpr bool IsIdCharacter(char c)
{
    return c >= 0x21 && c <= 0x7E;
}

// A unique-id listing line of UIDL (RFC 1939, section 7): "number id", the
// id 1 to 70 characters 0x21 to 0x7E. Blanks or tabs may end the line.
bool ReadIdLine(std::string_view strLine, std::size_t nNumber, std::string_view& strId)
{
    const std::size_t nIdStart = SkipMessageNumber(strLine, nNumber);
    if (nIdStart == std::string_view::npos)
        return false;
    std::size_t nIdEnd = nIdStart;
    while (nIdEnd < strLine.size() && IsIdCharacter(strLine[nIdEnd]))
        ++nIdEnd;
    if (nIdEnd == nIdStart || nIdEnd - nIdStart > CPop3Session::UNIQUE_ID_MAX ||
        SkipBlanks(strLine, nIdEnd) != strLine.size())
        return false;
    strId = strLine.substr(nIdStart, nIdEnd - nIdStart);
    return true;
}

// A user name or password goes into its command as it is. CR or LF would end
// the command early and let the rest pass as a command of its own; a NUL
// would cut it short.
bool IsSafeArgument(const std::string& strArgument)
{
    return strArgument.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

} // namespace

CPop3Session::CPop3Session(const std::string& strServer, int nPort, const std::string& strUser,
                           const std::string& strPassword)
    : m_strServer(strServer)
    , m_nPort(nPort)
    , m_strUser(strUser)
    , m_strPassword(strPassword)
{
    // No message box here: the session has no user interface. A socket that
    // could not be made leaves the session closed, and Connect then fails.
    m_socket.Create(0, SOCK_STREAM, nullptr);
}

CPop3Session::~CPop3Session()
{
    m_socket.Close();
}

std::string CPop3Session::GetErrorTableText(int nIndex)
{
    if (nIndex < 0 || nIndex >= REPLY_COUNT)
        return std::string();
    return s_arrErrorTexts[nIndex];
}

void CPop3Session::SetTimeout(std::uint32_t nMilliseconds)
{
    m_socket.SetTimeout(nMilliseconds);
}

void CPop3Session::SetDeadline(std::chrono::steady_clock::time_point deadline)
{
    m_socket.SetDeadline(deadline);
}

void CPop3Session::SetStreamLayer(std::unique_ptr<CStreamLayer> pLayer)
{
    m_pTls = nullptr;
    // Nothing received through one layer is used after another takes over.
    m_reader.Discard();
    m_socket.SetStreamLayer(std::move(pLayer));
}

void CPop3Session::StartTls(const std::string& strServer)
{
    auto pTls = std::make_unique<CTlsStreamLayer>(strServer);
    const CTlsStreamLayer* pKept = pTls.get();
    SetStreamLayer(std::move(pTls));
    m_pTls = pKept;
}

bool CPop3Session::Login()
{
    return Connect(m_strServer, m_nPort) && User(m_strUser) && Pass(m_strPassword);
}

bool CPop3Session::Connect(const std::string& strServer, int nPort)
{
    // A NUL would silently shorten the host name to another one.
    if (strServer.find('\0') != std::string::npos || nPort < 0)
        return Fail(REPLY_CONNECT, EFailure::Refused);
    // Any value but the three known ones (ESecurity::Unknown, or a stored
    // number we do not know) could only be guessed, and a wrong guess sends
    // the password in the clear.
    if (m_eSecurity != ESecurity::None && m_eSecurity != ESecurity::Implicit &&
        m_eSecurity != ESecurity::StartTls)
        return Fail(REPLY_CONNECT, EFailure::Refused);
    m_reader.Discard(); // a new connection starts with nothing received
    if (m_eSecurity == ESecurity::Implicit)
        StartTls(strServer); // the handshake runs inside the greeting's read
    if (!m_socket.Connect(strServer.c_str(), static_cast<unsigned>(nPort)) ||
        (m_pTls != nullptr && !m_socket.Establish()))
        return Fail(REPLY_CONNECT, EFailure::Transport);
    // RFC 1939, section 4: the server greets with a positive response.
    if (!ReadSingleLine(REPLY_CONNECT))
        return false;
    if (m_eSecurity != ESecurity::StartTls)
        return true;
    // RFC 2595, section 4: after "+OK" to STLS the TLS handshake starts at
    // once. Anything but success ends the login: the user's name and password
    // never go out in plain text. Whatever the server sent after its reply
    // (StartTls drops it) is never taken as a reply: a reply in plain text
    // after STLS fails the handshake instead.
    static constexpr char s_szStls[] = "STLS\r\n";
    if (!SendCommand(s_szStls, static_cast<int>(sizeof s_szStls - 1), REPLY_STLS) ||
        !ReadSingleLine(REPLY_STLS))
        return false;
    StartTls(strServer);
    if (!m_socket.Establish())
        return Fail(REPLY_STLS, EFailure::Transport);
    return true;
}

bool CPop3Session::User(const std::string& strUser)
{
    char szCommand[COMMAND_BUFFER_SIZE];
    if (!IsSafeArgument(strUser))
        return Fail(REPLY_USER, EFailure::Refused);
    const int nLength = std::snprintf(szCommand, sizeof szCommand, "USER %s\r\n", strUser.c_str());
    if (nLength < 0 || static_cast<std::size_t>(nLength) >= sizeof szCommand)
        return Fail(REPLY_USER, EFailure::Refused);
    return SendCommand(szCommand, nLength, REPLY_USER) && ReadSingleLine(REPLY_USER);
}

bool CPop3Session::Pass(const std::string& strPassword)
{
    char szCommand[COMMAND_BUFFER_SIZE];
    if (!IsSafeArgument(strPassword))
        return Fail(REPLY_PASS, EFailure::Refused);
    const int nLength =
        std::snprintf(szCommand, sizeof szCommand, "PASS %s\r\n", strPassword.c_str());
    if (nLength < 0 || static_cast<std::size_t>(nLength) >= sizeof szCommand)
        return Fail(REPLY_PASS, EFailure::Refused);
    return SendCommand(szCommand, nLength, REPLY_PASS) && ReadSingleLine(REPLY_PASS);
}

bool CPop3Session::Stat()
{
    static constexpr std::string_view strCommand = "STAT \r\n";
    std::string_view strLine;
    if (!SendCommand(strCommand.data(), static_cast<int>(strCommand.size()), REPLY_STAT) ||
        !ReadStatus(REPLY_STAT, false, strLine))
        return false;
    // RFC 1939, section 5: "+OK nn mm", the message count after the first
    // blank. A reply without a blank or tab leaves the count.
    const std::size_t nBlank = strLine.find_first_of(" \t");
    if (nBlank != std::string_view::npos) {
        std::uint64_t nCount = 0;
        ReadDigits(strLine, SkipWhiteSpace(strLine, nBlank), std::numeric_limits<int>::max(),
                   nCount);
        m_nMessageCount = static_cast<int>(nCount);
    }
    return true;
}

bool CPop3Session::List()
{
    m_arrSizes.clear();
    // A mailbox beyond the bound is not listed at all; the session stays in
    // step.
    const auto nCount = static_cast<std::size_t>(m_nMessageCount);
    if (nCount > LIST_ENTRY_LIMIT)
        return Fail(REPLY_LIST, EFailure::Refused);
    static constexpr std::string_view strCommand = "LIST \r\n";
    std::string_view strLine;
    if (!SendCommand(strCommand.data(), static_cast<int>(strCommand.size()), REPLY_LIST) ||
        !ReadStatus(REPLY_LIST, true, strLine))
        return false;
    const std::size_t nMaxEntries = std::min(nCount + LISTING_SLACK, LIST_ENTRY_LIMIT);
    m_arrSizes.reserve(nMaxEntries);
    const bool bRead = ReadListing(REPLY_LIST, nMaxEntries,
                                   [this](std::string_view strEntry, std::size_t nNumber) {
                                       std::uint32_t nSize = 0;
                                       if (!ReadScanLine(strEntry, nNumber, nSize))
                                           return false;
                                       m_arrSizes.push_back(nSize);
                                       return true;
                                   });
    if (!bRead)
        std::vector<std::uint32_t>().swap(m_arrSizes);
    return bRead;
}

bool CPop3Session::Uidl()
{
    m_arrIds.clear();
    // A mailbox this large is not asked for its ids at all: the session
    // stays in step, and the caller goes by sizes.
    const auto nCount = static_cast<std::size_t>(m_nMessageCount);
    if (nCount > UIDL_ENTRY_LIMIT)
        return Fail(REPLY_UIDL, EFailure::Refused);
    static constexpr std::string_view strCommand = "UIDL\r\n";
    std::string_view strLine;
    if (!SendCommand(strCommand.data(), static_cast<int>(strCommand.size()), REPLY_UIDL) ||
        !ReadStatus(REPLY_UIDL, true, strLine))
        return false;
    const std::size_t nMaxEntries = std::min(nCount + LISTING_SLACK, UIDL_ENTRY_LIMIT);
    m_arrIds.reserve(nMaxEntries);
    const bool bRead = ReadListing(REPLY_UIDL, nMaxEntries,
                                   [this](std::string_view strEntry, std::size_t nNumber) {
                                       std::string_view strId;
                                       if (!ReadIdLine(strEntry, nNumber, strId))
                                           return false;
                                       m_arrIds.emplace_back(strId);
                                       return true;
                                   });
    if (!bRead)
        std::vector<std::string>().swap(m_arrIds);
    return bRead;
}

bool CPop3Session::Dele(int nMessage)
{
    char szCommand[COMMAND_BUFFER_SIZE];
    const int nLength = std::snprintf(szCommand, sizeof szCommand, "DELE %d\r\n", nMessage);
    return SendCommand(szCommand, nLength, REPLY_DELE) && ReadSingleLine(REPLY_DELE);
}

bool CPop3Session::Top(int nMessage, int nLines)
{
    char szCommand[COMMAND_BUFFER_SIZE];
    const int nLength =
        std::snprintf(szCommand, sizeof szCommand, "TOP %d %d\r\n", nMessage, nLines);
    std::string_view strLine;
    if (!SendCommand(szCommand, nLength, REPLY_TOP) || !ReadStatus(REPLY_TOP, true, strLine))
        return false;
    m_strReply.clear();
    return ReadHeaderBlock();
}

bool CPop3Session::Quit()
{
    static constexpr std::string_view strCommand = "QUIT \r\n";
    if (!SendCommand(strCommand.data(), static_cast<int>(strCommand.size()), REPLY_QUIT) ||
        !ReadSingleLine(REPLY_QUIT))
        return false;
    m_socket.Close();
    m_reader.Discard();
    return true;
}

bool CPop3Session::Capa()
{
    m_bPipelining = false;
    static constexpr std::string_view strCommand = "CAPA\r\n";
    std::string_view strLine;
    if (!SendCommand(strCommand.data(), static_cast<int>(strCommand.size()), REPLY_CAPA) ||
        !ReadStatus(REPLY_CAPA, true, strLine)) {
        // -ERR leaves the session in step; after anything else the next
        // reply read could be the rest of this one.
        if (m_eLastFailure != EFailure::ServerError)
            FailOutOfStep(REPLY_CAPA, m_eLastFailure);
        return false;
    }
    // RFC 2449, section 5: one capability per line, its name first, then
    // its arguments after a space; names are not case-sensitive.
    static constexpr std::string_view s_strPipelining = "PIPELINING";
    bool bPipelining = false;
    for (std::size_t nLines = 0;;) {
        switch (m_reader.ReadLine(strLine, LISTING_LINE_LIMIT, CReplyReader::EEnd::CrLf)) {
        case CReplyReader::EResult::Line: break;
        case CReplyReader::EResult::Closed: return FailOutOfStep(REPLY_CAPA, EFailure::PeerClosed);
        case CReplyReader::EResult::TooLong:
            return FailOutOfStep(REPLY_CAPA, EFailure::ReplyTooLong);
        case CReplyReader::EResult::ReadFailed:
            return FailOutOfStep(REPLY_CAPA, EFailure::Transport);
        }
        if (strLine == s_strTerminatingLine)
            break;
        if (++nLines > CAPA_LINE_LIMIT)
            return FailOutOfStep(REPLY_CAPA, EFailure::ReplyTooLong);
        strLine.remove_suffix(s_strLineBreak.size());
        const std::string_view strName = strLine.substr(0, strLine.find_first_of(" \t"));
        if (EqualsNoCase(strName, s_strPipelining))
            bPipelining = true;
    }
    m_bPipelining = bPipelining;
    return true;
}

bool CPop3Session::ParseHeaders(CMailHeader& header) const
{
    if (m_strReply.empty())
        return false;
    return header.Parse(m_strReply);
}

std::size_t CPop3Session::GetHeldBytes() const
{
    // A string's own characters sit in the string object up to its inline
    // capacity; beyond that they take a block of their own.
    const std::size_t nInline = std::string().capacity();
    std::size_t nIdBytes = m_arrIds.capacity() * sizeof(std::string);
    for (const std::string& strId : m_arrIds) {
        if (strId.capacity() > nInline)
            nIdBytes += strId.capacity() + 1;
    }
    return m_reader.HeldBytes() + m_arrSizes.capacity() * sizeof(std::uint32_t) + nIdBytes +
           m_strReply.capacity();
}

bool CPop3Session::SendCommand(const char* pCommand, int nLength, int nIndex)
{
    if (m_socket.Send(pCommand, nLength, 0) < 0)
        return Fail(nIndex, EFailure::Transport);
    return true;
}

bool CPop3Session::ReadStatus(int nIndex, bool bMultiLine, std::string_view& strLine)
{
    // The reply's first line, up to its line end, from as many reads as it
    // takes. RFC 1939 ends it with CR LF; a bare LF ends it as well, as it
    // did when one read was taken for the whole reply.
    switch (m_reader.ReadLine(strLine, SINGLE_LINE_LIMIT, CReplyReader::EEnd::Lf)) {
    case CReplyReader::EResult::Line: break;
    case CReplyReader::EResult::Closed:
        // A server that says its last words and hangs up: what came is its
        // reply. Nothing at all is no reply, and taking it as success would
        // let a server that hangs up at once pass for one with an empty
        // mailbox; a multi-line reply cannot be complete.
        if (strLine.empty() || (bMultiLine && !IsErrorReply(strLine)))
            return Fail(nIndex, EFailure::PeerClosed);
        break;
    case CReplyReader::EResult::TooLong: return FailOutOfStep(nIndex, EFailure::ReplyTooLong);
    case CReplyReader::EResult::ReadFailed: return FailOutOfStep(nIndex, EFailure::Transport);
    }
    // Success is the absence of "-ERR": a greeting or reply that starts with
    // anything else is taken as positive.
    if (IsErrorReply(strLine))
        return Fail(nIndex, EFailure::ServerError);
    return true;
}

bool CPop3Session::ReadSingleLine(int nIndex)
{
    std::string_view strLine;
    return ReadStatus(nIndex, false, strLine);
}

template <typename TTakeEntry>
bool CPop3Session::ReadListing(int nIndex, std::size_t nMaxEntries, TTakeEntry takeEntry)
{
    // The lines after the status line, each ended by CR LF, up to the
    // terminating line. A line that is not an entry fails the command, but
    // the listing is still read to its end (under the same bounds), so the
    // next command reads its own reply.
    bool bMalformed = false;
    for (std::size_t nEntries = 0;;) {
        std::string_view strLine;
        switch (m_reader.ReadLine(strLine, LISTING_LINE_LIMIT, CReplyReader::EEnd::CrLf)) {
        case CReplyReader::EResult::Line: break;
        // A server that closes inside a multi-line reply has not sent all of
        // it; what came is no listing to trust.
        case CReplyReader::EResult::Closed: return Fail(nIndex, EFailure::PeerClosed);
        case CReplyReader::EResult::TooLong: return FailOutOfStep(nIndex, EFailure::ReplyTooLong);
        case CReplyReader::EResult::ReadFailed: return FailOutOfStep(nIndex, EFailure::Transport);
        }
        if (strLine == s_strTerminatingLine)
            break;
        strLine.remove_suffix(s_strLineBreak.size());
        if (nEntries == nMaxEntries)
            return FailOutOfStep(nIndex, EFailure::ReplyTooLong);
        ++nEntries;
        if (!bMalformed && !takeEntry(strLine, nEntries))
            bMalformed = true;
    }
    if (bMalformed)
        return Fail(nIndex, EFailure::Malformed);
    return true;
}

bool CPop3Session::ReadHeaderBlock(bool bKeep)
{
    // The lines after the status line up to the terminating line, kept as
    // sent: every line with its CR LF, dot-stuffed lines (RFC 1939, section
    // 3) with their doubled dot, a bare LF inside its line. The block and
    // its terminating line together stay within TOP_REPLY_LIMIT.
    std::string_view strBlock;
    const CReplyReader::EResult eResult = m_reader.ReadBlock(strBlock, TOP_REPLY_LIMIT);
    if (eResult == CReplyReader::EResult::Line) {
        if (bKeep)
            m_strReply.assign(strBlock);
        return true;
    }
    // Nothing of a block that did not arrive whole is kept.
    if (bKeep)
        std::string().swap(m_strReply);
    if (eResult == CReplyReader::EResult::Closed)
        return Fail(REPLY_TOP, EFailure::PeerClosed);
    return FailOutOfStep(REPLY_TOP, eResult == CReplyReader::EResult::TooLong
                                        ? EFailure::ReplyTooLong
                                        : EFailure::Transport);
}

bool CPop3Session::FailOutOfStep(int nIndex, EFailure eFailure)
{
    // The rest of this reply may still come and would be read as the reply
    // to the next command: the connection goes, and every later command
    // fails at once. Without QUIT the server keeps every message.
    Fail(nIndex, eFailure);
    m_socket.Close();
    m_reader.Discard();
    return false;
}

bool CPop3Session::Fail(int nIndex, EFailure eFailure)
{
    m_strLastError = GetErrorTableText(nIndex);
    m_eLastFailure = eFailure;
    if (m_pTls != nullptr &&
        (eFailure == EFailure::Transport || eFailure == EFailure::PeerClosed)) {
        switch (m_pTls->GetFailure()) {
        case CTlsStreamLayer::ETlsFailure::Certificate:
            m_strLastError = s_strCertificateError;
            m_eLastFailure = EFailure::Tls;
            break;
        case CTlsStreamLayer::ETlsFailure::Handshake:
            m_strLastError = s_strHandshakeError;
            m_eLastFailure = EFailure::Tls;
            break;
        case CTlsStreamLayer::ETlsFailure::Protocol:
            m_eLastFailure = EFailure::Tls; // the command's own text
            break;
        case CTlsStreamLayer::ETlsFailure::None: break;
        }
    }
    return false;
}
