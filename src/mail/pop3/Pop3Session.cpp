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
};
static_assert(std::size(s_arrErrorTexts) == CPop3Session::REPLY_COUNT,
              "one error text per command index");

// The TLS failures have texts of their own; like the table, the same in every
// language.
constexpr const char* s_strCertificateError = "Server certificate could not be verified!";
constexpr const char* s_strHandshakeError = "TLS handshake failed!";

// RFC 1939, section 3: "a multi-line response is terminated with the octet
// pair CRLF", a termination octet "." and another CRLF.
constexpr std::string_view s_strTerminator = "\r\n.\r\n";
constexpr std::string_view s_strLineBreak = "\r\n";
// RFC 1939, section 3: the negative status indicator. Servers must send it in
// upper case; we accept any case, as clients of the protocol have long done.
constexpr std::string_view s_strErrorMarker = "-ERR";

bool IsErrorReply(std::string_view strReply)
{
    return StartsWithNoCase(strReply, s_strErrorMarker);
}

std::size_t SkipWhiteSpace(std::string_view strText, std::size_t nPos)
{
    while (nPos < strText.size() && IsAsciiSpace(strText[nPos]))
        ++nPos;
    return nPos;
}

// Reads the decimal digits at nPos (no sign): 0 when there are none. A
// number too large for nMax is held at nMax; the server's counts are not
// trusted to fit.
std::uint64_t ReadDigits(std::string_view strText, std::size_t nPos, std::uint64_t nMax)
{
    std::uint64_t nValue = 0;
    for (; nPos < strText.size() && strText[nPos] >= '0' && strText[nPos] <= '9'; ++nPos) {
        const auto nDigit = static_cast<std::uint64_t>(strText[nPos] - '0');
        nValue = nValue > (nMax - nDigit) / 10 ? nMax : nValue * 10 + nDigit;
    }
    return nValue;
}

std::size_t SkipBlanks(std::string_view strText, std::size_t nPos)
{
    while (nPos < strText.size() && IsBlankOrTab(strText[nPos]))
        ++nPos;
    return nPos;
}

// RFC 1939, section 7: the characters of a unique id.
constexpr bool IsIdCharacter(char c)
{
    return c >= 0x21 && c <= 0x7E;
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
    if (m_eSecurity == ESecurity::Implicit)
        StartTls(strServer); // the handshake runs inside the greeting's read
    if (!m_socket.Connect(strServer.c_str(), static_cast<unsigned>(nPort)) ||
        (m_pTls != nullptr && !m_socket.Establish()))
        return Fail(REPLY_CONNECT, EFailure::Transport);
    // RFC 1939, section 4: the server greets with a positive response.
    if (!ReadReply(REPLY_CONNECT))
        return false;
    if (m_eSecurity != ESecurity::StartTls)
        return true;
    // RFC 2595, section 4: after "+OK" to STLS the TLS handshake starts at
    // once. Anything but success ends the login: the user's name and password
    // never go out in plain text. Bytes the server sent after its reply in
    // the same read are dropped with it, so nothing sent in plain text before
    // the handshake is ever taken as a reply (a reply in pieces fails the
    // handshake instead).
    static constexpr char s_szStls[] = "STLS\r\n";
    if (!SendCommand(s_szStls, static_cast<int>(sizeof s_szStls - 1), REPLY_STLS) ||
        !ReadReply(REPLY_STLS))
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
    return SendCommand(szCommand, nLength, REPLY_USER) && ReadReply(REPLY_USER);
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
    return SendCommand(szCommand, nLength, REPLY_PASS) && ReadReply(REPLY_PASS);
}

bool CPop3Session::Stat()
{
    static constexpr std::string_view strCommand = "STAT \r\n";
    return SendCommand(strCommand.data(), static_cast<int>(strCommand.size()), REPLY_STAT) &&
           ReadReply(REPLY_STAT);
}

bool CPop3Session::List()
{
    static constexpr std::string_view strCommand = "LIST \r\n";
    return SendCommand(strCommand.data(), static_cast<int>(strCommand.size()), REPLY_LIST) &&
           ReadReply(REPLY_LIST);
}

bool CPop3Session::Dele(int nMessage)
{
    char szCommand[COMMAND_BUFFER_SIZE];
    const int nLength = std::snprintf(szCommand, sizeof szCommand, "DELE %d\r\n", nMessage);
    return SendCommand(szCommand, nLength, REPLY_DELE) && ReadReply(REPLY_DELE);
}

bool CPop3Session::Top(int nMessage, int nLines)
{
    char szCommand[COMMAND_BUFFER_SIZE];
    const int nLength =
        std::snprintf(szCommand, sizeof szCommand, "TOP %d %d\r\n", nMessage, nLines);
    return SendCommand(szCommand, nLength, REPLY_TOP) && ReadReply(REPLY_TOP);
}

bool CPop3Session::Uidl()
{
    m_arrIds.clear();
    // A mailbox this large is not asked for its ids at all: the session
    // stays in step, and the caller goes by sizes.
    if (static_cast<std::size_t>(m_nMessageCount) > UIDL_ENTRY_LIMIT)
        return Fail(REPLY_UIDL, EFailure::Refused);
    static constexpr std::string_view strCommand = "UIDL\r\n";
    return SendCommand(strCommand.data(), static_cast<int>(strCommand.size()), REPLY_UIDL) &&
           ReadReply(REPLY_UIDL);
}

bool CPop3Session::Quit()
{
    static constexpr std::string_view strCommand = "QUIT \r\n";
    if (!SendCommand(strCommand.data(), static_cast<int>(strCommand.size()), REPLY_QUIT) ||
        !ReadReply(REPLY_QUIT))
        return false;
    m_socket.Close();
    return true;
}

bool CPop3Session::ParseHeaders(CMailHeader& header) const
{
    if (m_strReply.empty())
        return false;
    return header.Parse(m_strReply);
}

bool CPop3Session::SendCommand(const char* pCommand, int nLength, int nIndex)
{
    if (m_socket.Send(pCommand, nLength, 0) < 0)
        return Fail(nIndex, EFailure::Transport);
    return true;
}

bool CPop3Session::ReadReply(int nIndex)
{
    // A single-line reply is the text of exactly one read. RFC 1939, section 3
    // keeps a response line within 512 octets, so one read of 1024 holds it
    // whenever the server sends it in one piece.
    char szBuffer[RECEIVE_BUFFER_SIZE] = {};
    const int nRead = m_socket.Receive(szBuffer, sizeof szBuffer, 0);
    if (nRead < 0)
        return Fail(nIndex, EFailure::Transport);
    // A read of nothing means the server closed the connection: there is no
    // reply at all, and taking that as success would let a server that hangs
    // up at once pass for one with an empty mailbox.
    if (nRead == 0)
        return Fail(nIndex, EFailure::PeerClosed);
    std::string strText(szBuffer, static_cast<std::size_t>(nRead));

    // Success is the absence of "-ERR": a greeting or reply that starts with
    // anything else is taken as positive.
    if (IsErrorReply(strText))
        return Fail(nIndex, EFailure::ServerError);

    switch (nIndex) {
    case REPLY_STAT: {
        // RFC 1939, section 5: "+OK nn mm", the message count after the
        // first blank. A reply without a blank or tab leaves the count.
        const std::size_t nBlank = strText.find_first_of(" \t");
        if (nBlank != std::string::npos) {
            const std::uint64_t nCount = ReadDigits(strText, SkipWhiteSpace(strText, nBlank),
                                                    std::numeric_limits<int>::max());
            m_nMessageCount = static_cast<int>(nCount);
        }
        break;
    }
    case REPLY_LIST:
        if (!ReadMultiLine(strText, nIndex, LIST_REPLY_LIMIT))
            return false;
        ParseListing(strText);
        break;
    case REPLY_UIDL: {
        // Every entry is "number id" and takes at most this many bytes with
        // its line end; more bytes than entries times that cannot be a
        // listing the count allows.
        static constexpr std::size_t s_nLineMax = 128;
        const std::size_t nMaxEntries =
            std::min(static_cast<std::size_t>(m_nMessageCount) + LISTING_SLACK, UIDL_ENTRY_LIMIT);
        if (!ReadMultiLine(strText, nIndex, (nMaxEntries + 1) * s_nLineMax + s_nLineMax))
            return false;
        if (!ParseIdListing(strText, nMaxEntries)) {
            m_arrIds.clear();
            return Fail(nIndex, EFailure::Malformed);
        }
        break;
    }
    case REPLY_TOP: {
        m_strReply.clear();
        if (!ReadMultiLine(strText, nIndex, TOP_REPLY_LIMIT))
            return false;
        // The status line goes, then the "." and its CR LF. Dot-stuffed lines
        // (RFC 1939, section 3) keep their doubled dot.
        const std::size_t nStatusEnd = strText.find(s_strLineBreak);
        strText.erase(0, nStatusEnd + s_strLineBreak.size());
        strText.resize(strText.size() >= 3 ? strText.size() - 3 : 0);
        m_strReply = std::move(strText);
        break;
    }
    default: break;
    }
    return true;
}

bool CPop3Session::ReadMultiLine(std::string& strText, int nIndex, std::size_t nLimit)
{
    // The terminator is looked for only where the newest bytes can complete
    // it, from four bytes before them, so a long reply costs linear time and
    // a terminator split over two reads is still found.
    std::size_t nSearchFrom = 0;
    char szBuffer[RECEIVE_BUFFER_SIZE];
    while (strText.find(s_strTerminator, nSearchFrom) == std::string::npos) {
        nSearchFrom = strText.size() >= s_strTerminator.size() - 1
                          ? strText.size() - (s_strTerminator.size() - 1)
                          : 0;
        const int nRead = m_socket.Receive(szBuffer, sizeof szBuffer, 0);
        if (nRead < 0)
            return Fail(nIndex, EFailure::Transport);
        // A server that closes inside a multi-line reply has not sent all of
        // it; what came is no listing to trust.
        if (nRead == 0)
            return Fail(nIndex, EFailure::PeerClosed);
        if (strText.size() + static_cast<std::size_t>(nRead) > nLimit)
            return Fail(nIndex, EFailure::ReplyTooLong);
        strText.append(szBuffer, static_cast<std::size_t>(nRead));
    }
    return true;
}

void CPop3Session::ParseListing(const std::string& strText)
{
    // RFC 1939, section 5: a scan listing is the message number, a single
    // space and the size in octets. The status line goes; then, up to the
    // first "." (the terminating line), every blank or tab is followed by a
    // size. The message numbers are not kept: the list describes messages
    // 1, 2, 3 ... in order.
    m_arrSizes.clear();
    const std::size_t nStatusEnd = strText.find(s_strLineBreak);
    if (nStatusEnd == std::string::npos)
        return;
    const std::string_view strBody =
        std::string_view(strText).substr(nStatusEnd + s_strLineBreak.size());
    const std::size_t nEnd = std::min(strBody.find('.'), strBody.size());
    std::size_t nPos = 0;
    while (nPos < nEnd) {
        if (!IsBlankOrTab(strBody[nPos])) {
            ++nPos;
            continue;
        }
        // Every blank or tab of one run of white space reads the same number,
        // the one after the run: read it once, so a run of a million blanks
        // costs a million steps, not a million squared.
        const std::size_t nDigits = SkipWhiteSpace(strBody, nPos);
        const auto nSize = static_cast<std::uint32_t>(
            ReadDigits(strBody, nDigits, std::numeric_limits<std::uint32_t>::max()));
        for (; nPos < nDigits && nPos < nEnd; ++nPos) {
            if (IsBlankOrTab(strBody[nPos]))
                m_arrSizes.push_back(nSize);
        }
        nPos = nDigits;
    }
}

bool CPop3Session::ParseIdListing(const std::string& strText, std::size_t nMaxEntries)
{
    // RFC 1939, section 7: each line is the message number, a space and the
    // unique id; the numbers run 1, 2, 3 ... so that entry i is message i + 1.
    // The listing runs from the status line's end to the first terminator;
    // ReadMultiLine found one.
    const std::size_t nStatusEnd = strText.find(s_strLineBreak);
    const std::size_t nEnd = strText.find(s_strTerminator, nStatusEnd);
    std::string_view strBody =
        std::string_view(strText).substr(nStatusEnd + s_strLineBreak.size(), nEnd - nStatusEnd);
    while (!strBody.empty()) {
        const std::size_t nLineEnd = strBody.find(s_strLineBreak);
        const std::string_view strLine = strBody.substr(0, nLineEnd);
        strBody.remove_prefix(nLineEnd + s_strLineBreak.size());
        if (m_arrIds.size() == nMaxEntries)
            return false;
        std::size_t nPos = 0;
        const std::uint64_t nNumber = ReadDigits(strLine, 0, std::numeric_limits<int>::max());
        while (nPos < strLine.size() && strLine[nPos] >= '0' && strLine[nPos] <= '9')
            ++nPos;
        if (nPos == 0 || nNumber != m_arrIds.size() + 1 || nPos == strLine.size() ||
            !IsBlankOrTab(strLine[nPos]))
            return false;
        nPos = SkipBlanks(strLine, nPos);
        const std::size_t nIdStart = nPos;
        while (nPos < strLine.size() && IsIdCharacter(strLine[nPos]))
            ++nPos;
        const std::size_t nIdLength = nPos - nIdStart;
        if (nIdLength == 0 || nIdLength > UNIQUE_ID_MAX ||
            SkipBlanks(strLine, nPos) != strLine.size())
            return false;
        m_arrIds.emplace_back(strLine.substr(nIdStart, nIdLength));
    }
    return true;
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
