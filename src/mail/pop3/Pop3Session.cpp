#include "mail/pop3/Pop3Session.h"

#include "base/AsciiText.h"
#include "mail/decode/MailHeader.h"
#include "mail/transport/MailConnection.h"
#include "mail/transport/OAuthSasl.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string_view>

namespace {

// The error table, one text per EReply index. Fixed English texts, the same
// in every language of the program.
constexpr const char* s_errorTexts[] = {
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
    "AUTH failed!",
};
static_assert(std::size(s_errorTexts) == CPop3Session::REPLY_COUNT,
              "one error text per command index");

// The TLS failures have texts of their own; like the table, the same in every
// language.
constexpr const char* s_certificateError = "Server certificate could not be verified!";
constexpr const char* s_handshakeError = "TLS handshake failed!";

// RFC 1939, section 3: a multi-line response ends with a line holding
// only the termination octet ".".
constexpr std::string_view s_terminatingLine = ".\r\n";
constexpr std::string_view s_lineBreak = "\r\n";
// RFC 1939, section 3: the negative status indicator. Servers must send it in
// upper case; we accept any case, as clients of the protocol have long done.
constexpr std::string_view s_errorMarker = "-ERR";

bool IsErrorReply(std::string_view reply)
{
    return StartsWithNoCase(reply, s_errorMarker);
}

constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::size_t SkipWhiteSpace(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && IsAsciiSpace(text[pos]))
        ++pos;
    return pos;
}

std::size_t SkipBlanks(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && IsBlankOrTab(text[pos]))
        ++pos;
    return pos;
}

// Reads the decimal digits at `pos` (no sign) into `value`: 0 when there
// are none. A number too large for `limit` is held at `limit`; the server's
// counts are not trusted to fit. Returns the position after the digits.
std::size_t ReadDigits(std::string_view text, std::size_t pos, std::uint64_t limit,
                       std::uint64_t& value)
{
    value = 0;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
        const auto digit = static_cast<std::uint64_t>(text[pos] - '0');
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return pos;
}

// The start of a listing line (RFC 1939, sections 5 and 7): the message
// number, which must be `number`, then a space (a run of blanks or tabs is
// taken as well). Returns the position after the blanks; npos when the line
// does not start so.
std::size_t SkipMessageNumber(std::string_view line, std::size_t number)
{
    std::uint64_t value = 0;
    const std::size_t digitsEnd =
        ReadDigits(line, 0, std::numeric_limits<std::uint64_t>::max(), value);
    if (digitsEnd == 0 || digitsEnd == line.size() || !IsBlankOrTab(line[digitsEnd]) ||
        value != number)
        return std::string_view::npos;
    return SkipBlanks(line, digitsEnd + 1);
}

// A scan listing line of LIST (RFC 1939, section 5): "number size". The
// section lets a server put more after the size, so a blank or tab after the
// size starts text that is not read. A size beyond 32 bits is held at the
// largest.
bool ReadScanLine(std::string_view line, std::size_t number, std::uint32_t& size)
{
    const std::size_t sizeStart = SkipMessageNumber(line, number);
    if (sizeStart == std::string_view::npos)
        return false;
    std::uint64_t value = 0;
    const std::size_t sizeEnd =
        ReadDigits(line, sizeStart, std::numeric_limits<std::uint32_t>::max(), value);
    if (sizeEnd == sizeStart || (sizeEnd < line.size() && !IsBlankOrTab(line[sizeEnd])))
        return false;
    size = static_cast<std::uint32_t>(value);
    return true;
}

// RFC 1939, section 7: the characters of a unique id.
constexpr bool IsIdCharacter(char c)
{
    return c >= 0x21 && c <= 0x7E;
}

// A unique-id listing line of UIDL (RFC 1939, section 7): "number id", the
// id 1 to 70 characters 0x21 to 0x7E. Blanks or tabs may end the line.
bool ReadIdLine(std::string_view line, std::size_t number, std::string_view& id)
{
    const std::size_t idStart = SkipMessageNumber(line, number);
    if (idStart == std::string_view::npos)
        return false;
    std::size_t idEnd = idStart;
    while (idEnd < line.size() && IsIdCharacter(line[idEnd]))
        ++idEnd;
    if (idEnd == idStart || idEnd - idStart > CPop3Session::UNIQUE_ID_MAX ||
        SkipBlanks(line, idEnd) != line.size())
        return false;
    id = line.substr(idStart, idEnd - idStart);
    return true;
}

// A user name or password goes into its command as it is. CR or LF would end
// the command early and let the rest pass as a command of its own; a NUL
// would cut it short.
bool IsSafeArgument(std::string_view argument)
{
    return argument.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

} // namespace

CPop3Session::CPop3Session(CMailConnection& connection)
    : m_connection(connection)
{}

CPop3Session::~CPop3Session()
{
    m_connection.Close();
}

std::string CPop3Session::GetErrorTableText(int index)
{
    if (index < 0 || index >= REPLY_COUNT)
        return std::string();
    return s_errorTexts[index];
}

bool CPop3Session::Login()
{
    const CSecret secret = m_connection.TakeSecret();
    m_tokenRefusal = EOAuthRefusal::None;
    if (m_connection.GetSignIn() != EMailSignIn::AccessToken)
        return Connect() && User(m_connection.GetUser()) && Pass(secret.View());
    // A bearer token is as good as a password to whoever reads it: it never
    // goes out in plain text, and a plain connection is not even made. The
    // mechanisms come from CAPA's SASL line (RFC 2449, section 6.3).
    if (m_connection.GetSecurity() == EMailSecurity::None)
        return Fail(REPLY_AUTH, EMailFailure::Refused);
    return Connect() && (Capa() || m_lastFailure == EMailFailure::ServerError) && AuthOAuth(secret);
}

bool CPop3Session::RetryLogin()
{
    const CSecret secret = m_connection.TakeSecret();
    m_tokenRefusal = EOAuthRefusal::None;
    // RFC 5034, section 4: after a failed AUTH the client may try again in
    // the same session.
    if (m_connection.GetSignIn() != EMailSignIn::AccessToken || !m_connection.IsOpen())
        return Fail(REPLY_AUTH, EMailFailure::Refused);
    return AuthOAuth(secret);
}

bool CPop3Session::AuthOAuth(const CSecret& token)
{
    const EOAuthMechanism mechanism = ChooseOAuthMechanism(m_oauthBearer, m_xoauth2);
    std::string response =
        MakeOAuthResponse(mechanism, m_connection.GetUser(), m_connection.GetHost(),
                          m_connection.GetPort(), token.View());
    if (response.empty())
        return Fail(REPLY_AUTH, EMailFailure::Refused);
    const std::string command = "AUTH " + std::string(OAuthMechanismName(mechanism));
    // RFC 5034, section 4: an initial response that would make the command
    // longer than 255 octets goes after the server's empty challenge.
    static constexpr std::size_t kCommandLimit = 255;
    // Built in one buffer each time: no temporary holds the token unwiped.
    std::string line;
    line.reserve(command.size() + response.size() + 3);
    line.append(command).append(" ").append(response).append("\r\n");
    bool sent = false;
    EAuthLine reply = EAuthLine::Failed;
    if (line.size() <= kCommandLimit) {
        sent = SendCommand(line, REPLY_AUTH);
    } else {
        WipeText(line);
        line.append(response).append("\r\n");
        sent = SendCommand(command + "\r\n", REPLY_AUTH) &&
               ReadAuthLine(reply) == EAuthLine::Challenge && SendCommand(line, REPLY_AUTH);
        if (!sent && reply != EAuthLine::Failed)
            FailOutOfStep(REPLY_AUTH, reply == EAuthLine::Error ? EMailFailure::LoginRefused
                                                                : EMailFailure::Malformed);
    }
    WipeText(line);
    WipeText(response);
    if (!sent)
        return false;
    std::string_view challenge;
    switch (ReadAuthLine(reply, &challenge)) {
    case EAuthLine::Ok: return true;
    case EAuthLine::Error: return Fail(REPLY_AUTH, EMailFailure::LoginRefused);
    case EAuthLine::Failed: return false;
    case EAuthLine::Challenge: break;
    }
    // RFC 7628, section 3.2.2: the error challenge; the client answers it and
    // the server ends the exchange with -ERR.
    const EOAuthRefusal refusal = ReadOAuthChallenge(challenge);
    if (!SendCommand(std::string(OAuthErrorAcknowledgement(mechanism)) + "\r\n", REPLY_AUTH))
        return false;
    const EAuthLine end = ReadAuthLine(reply);
    m_tokenRefusal = refusal;
    if (end == EAuthLine::Error)
        return Fail(REPLY_AUTH, EMailFailure::LoginRefused);
    if (end == EAuthLine::Failed)
        return false;
    // A yes to a token it has just refused, or a second challenge: the
    // session is not what it seems.
    return FailOutOfStep(REPLY_AUTH, EMailFailure::Malformed);
}

CPop3Session::EAuthLine CPop3Session::ReadAuthLine(EAuthLine& kind, std::string_view* challenge)
{
    std::string_view line;
    kind = EAuthLine::Failed;
    switch (m_reader.ReadLine(line, SINGLE_LINE_LIMIT, CReplyReader::EEnd::Lf)) {
    case CReplyReader::EResult::Line: break;
    case CReplyReader::EResult::Closed:
        FailOutOfStep(REPLY_AUTH, EMailFailure::PeerClosed);
        return kind;
    case CReplyReader::EResult::TooLong:
        FailOutOfStep(REPLY_AUTH, EMailFailure::ReplyTooLong);
        return kind;
    case CReplyReader::EResult::ReadFailed:
        FailOutOfStep(REPLY_AUTH, m_connection.TransportFailure());
        return kind;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // RFC 5034, section 4: "+ " and base64 is a challenge; "+OK" and "-ERR"
    // end the exchange.
    if (IsErrorReply(line))
        kind = EAuthLine::Error;
    else if (StartsWithNoCase(line, "+OK"))
        kind = EAuthLine::Ok;
    else if (line == "+" || line.starts_with("+ ")) {
        kind = EAuthLine::Challenge;
        if (challenge != nullptr)
            *challenge = line.substr(std::min<std::size_t>(line.size(), 2));
    } else
        FailOutOfStep(REPLY_AUTH, EMailFailure::Malformed);
    return kind;
}

bool CPop3Session::Connect()
{
    if (const EMailFailure failure = m_connection.Connect(); failure != EMailFailure::None)
        return Fail(REPLY_CONNECT, failure);
    // RFC 1939, section 4: the server greets with a positive response.
    if (!ReadSingleLine(REPLY_CONNECT))
        return false;
    if (m_connection.GetSecurity() != EMailSecurity::StartTls)
        return true;
    // RFC 2595, section 4: after "+OK" to STLS the TLS handshake starts at
    // once. Anything but success ends the login: the user's name and password
    // never go out in plain text. Whatever the server sent after its reply
    // (the connection drops it) is never taken as a reply: a reply in plain
    // text after STLS fails the handshake instead.
    if (!SendCommand("STLS\r\n", REPLY_STLS) || !ReadSingleLine(REPLY_STLS))
        return false;
    if (!m_connection.StartTls())
        return Fail(REPLY_STLS, m_connection.TransportFailure());
    return true;
}

bool CPop3Session::User(const std::string& user)
{
    char command[COMMAND_BUFFER_SIZE];
    if (!IsSafeArgument(user))
        return Fail(REPLY_USER, EMailFailure::Refused);
    const int length = std::snprintf(command, sizeof command, "USER %s\r\n", user.c_str());
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof command)
        return Fail(REPLY_USER, EMailFailure::Refused);
    return SendCommand(std::string_view(command, static_cast<std::size_t>(length)), REPLY_USER) &&
           ReadSingleLine(REPLY_USER);
}

bool CPop3Session::Pass(std::string_view password)
{
    char command[COMMAND_BUFFER_SIZE];
    if (!IsSafeArgument(password) || password.size() >= sizeof command)
        return Fail(REPLY_PASS, EMailFailure::Refused);
    const int length = std::snprintf(command, sizeof command, "PASS %.*s\r\n",
                                     static_cast<int>(password.size()), password.data());
    const bool fits = length >= 0 && static_cast<std::size_t>(length) < sizeof command;
    const bool sent =
        fits &&
        SendCommand(std::string_view(command, static_cast<std::size_t>(length)), REPLY_PASS);
    // The command held the password: nothing of it stays on the stack.
    WipeBytes(command, sizeof command);
    if (!fits)
        return Fail(REPLY_PASS, EMailFailure::Refused);
    return sent && ReadSingleLine(REPLY_PASS);
}

bool CPop3Session::Stat()
{
    std::string_view line;
    if (!SendCommand("STAT \r\n", REPLY_STAT) || !ReadStatus(REPLY_STAT, false, line))
        return false;
    // RFC 1939, section 5: "+OK nn mm", the message count after the first
    // blank. A reply without a blank or tab leaves the count.
    const std::size_t blank = line.find_first_of(" \t");
    if (blank != std::string_view::npos) {
        std::uint64_t count = 0;
        ReadDigits(line, SkipWhiteSpace(line, blank), std::numeric_limits<int>::max(), count);
        m_messageCount = static_cast<int>(count);
    }
    return true;
}

bool CPop3Session::List()
{
    m_sizes.clear();
    // A mailbox beyond the bound is not listed at all; the session stays in
    // step.
    const auto count = static_cast<std::size_t>(m_messageCount);
    if (count > LIST_ENTRY_LIMIT)
        return Fail(REPLY_LIST, EMailFailure::Refused);
    std::string_view line;
    if (!SendCommand("LIST \r\n", REPLY_LIST) || !ReadStatus(REPLY_LIST, true, line))
        return false;
    const std::size_t maxEntries = std::min(count + LISTING_SLACK, LIST_ENTRY_LIMIT);
    m_sizes.reserve(maxEntries);
    const bool read =
        ReadListing(REPLY_LIST, maxEntries, [this](std::string_view entry, std::size_t number) {
            std::uint32_t size = 0;
            if (!ReadScanLine(entry, number, size))
                return false;
            m_sizes.push_back(size);
            return true;
        });
    if (!read)
        std::vector<std::uint32_t>().swap(m_sizes);
    return read;
}

bool CPop3Session::Uidl()
{
    m_ids.clear();
    // A mailbox this large is not asked for its ids at all: the session
    // stays in step, and the caller goes by sizes.
    const auto count = static_cast<std::size_t>(m_messageCount);
    if (count > UIDL_ENTRY_LIMIT)
        return Fail(REPLY_UIDL, EMailFailure::Refused);
    std::string_view line;
    if (!SendCommand("UIDL\r\n", REPLY_UIDL) || !ReadStatus(REPLY_UIDL, true, line))
        return false;
    const std::size_t maxEntries = std::min(count + LISTING_SLACK, UIDL_ENTRY_LIMIT);
    m_ids.reserve(maxEntries);
    const bool read =
        ReadListing(REPLY_UIDL, maxEntries, [this](std::string_view entry, std::size_t number) {
            std::string_view id;
            if (!ReadIdLine(entry, number, id))
                return false;
            m_ids.emplace_back(id);
            return true;
        });
    if (!read)
        std::vector<std::string>().swap(m_ids);
    return read;
}

bool CPop3Session::Dele(int message)
{
    char command[COMMAND_BUFFER_SIZE];
    const int length = std::snprintf(command, sizeof command, "DELE %d\r\n", message);
    return SendCommand(std::string_view(command, static_cast<std::size_t>(length)), REPLY_DELE) &&
           ReadSingleLine(REPLY_DELE);
}

bool CPop3Session::Top(int message, int lines)
{
    char command[COMMAND_BUFFER_SIZE];
    const int length = std::snprintf(command, sizeof command, "TOP %d %d\r\n", message, lines);
    std::string_view line;
    if (!SendCommand(std::string_view(command, static_cast<std::size_t>(length)), REPLY_TOP) ||
        !ReadStatus(REPLY_TOP, true, line))
        return false;
    m_reply.clear();
    return ReadHeaderBlock();
}

bool CPop3Session::Quit()
{
    if (!SendCommand("QUIT \r\n", REPLY_QUIT) || !ReadSingleLine(REPLY_QUIT))
        return false;
    m_connection.Close();
    return true;
}

bool CPop3Session::Capa()
{
    m_pipelining = false;
    std::string_view line;
    if (!SendCommand("CAPA\r\n", REPLY_CAPA) || !ReadStatus(REPLY_CAPA, true, line)) {
        // -ERR leaves the session in step; after anything else the next
        // reply read could be the rest of this one.
        if (m_lastFailure != EMailFailure::ServerError)
            FailOutOfStep(REPLY_CAPA, m_lastFailure);
        return false;
    }
    // RFC 2449, section 5: one capability per line, its name first, then
    // its arguments after a space; names are not case-sensitive.
    static constexpr std::string_view s_pipelining = "PIPELINING";
    static constexpr std::string_view s_sasl = "SASL";
    bool pipelining = false;
    m_oauthBearer = false;
    m_xoauth2 = false;
    for (std::size_t lines = 0;;) {
        switch (m_reader.ReadLine(line, LISTING_LINE_LIMIT, CReplyReader::EEnd::CrLf)) {
        case CReplyReader::EResult::Line: break;
        case CReplyReader::EResult::Closed:
            return FailOutOfStep(REPLY_CAPA, EMailFailure::PeerClosed);
        case CReplyReader::EResult::TooLong:
            return FailOutOfStep(REPLY_CAPA, EMailFailure::ReplyTooLong);
        case CReplyReader::EResult::ReadFailed:
            return FailOutOfStep(REPLY_CAPA, m_connection.TransportFailure());
        }
        if (line == s_terminatingLine)
            break;
        if (++lines > CAPA_LINE_LIMIT)
            return FailOutOfStep(REPLY_CAPA, EMailFailure::ReplyTooLong);
        line.remove_suffix(s_lineBreak.size());
        const std::string_view name = line.substr(0, line.find_first_of(" \t"));
        if (EqualsNoCase(name, s_pipelining))
            pipelining = true;
        // "SASL" and the mechanisms the server takes, separated by blanks.
        if (EqualsNoCase(name, s_sasl)) {
            std::string_view rest = line.substr(name.size());
            while (!rest.empty()) {
                const std::size_t start = SkipBlanks(rest, 0);
                rest.remove_prefix(start);
                const std::string_view word = rest.substr(0, rest.find_first_of(" \t"));
                m_oauthBearer = m_oauthBearer || EqualsNoCase(word, "OAUTHBEARER");
                m_xoauth2 = m_xoauth2 || EqualsNoCase(word, "XOAUTH2");
                rest.remove_prefix(word.size());
            }
        }
    }
    m_pipelining = pipelining;
    return true;
}

bool CPop3Session::ParseHeaders(CMailHeader& header) const
{
    if (m_reply.empty())
        return false;
    return header.Parse(m_reply);
}

std::size_t CPop3Session::GetHeldBytes() const
{
    // A string's own characters sit in the string object up to its inline
    // capacity; beyond that they take a block of their own.
    const std::size_t inlineCapacity = std::string().capacity();
    std::size_t idBytes = m_ids.capacity() * sizeof(std::string);
    for (const std::string& id : m_ids) {
        if (id.capacity() > inlineCapacity)
            idBytes += id.capacity() + 1;
    }
    return m_reader.HeldBytes() + m_sizes.capacity() * sizeof(std::uint32_t) + idBytes +
           m_reply.capacity();
}

bool CPop3Session::SendCommand(std::string_view command, int index)
{
    if (!m_connection.Send(command))
        return Fail(index, m_connection.TransportFailure());
    return true;
}

bool CPop3Session::ReadStatus(int index, bool multiLine, std::string_view& line)
{
    // The reply's first line, up to its line end, from as many reads as it
    // takes. RFC 1939 ends it with CR LF; a bare LF ends it as well, as it
    // did when one read was taken for the whole reply.
    switch (m_reader.ReadLine(line, SINGLE_LINE_LIMIT, CReplyReader::EEnd::Lf)) {
    case CReplyReader::EResult::Line: break;
    case CReplyReader::EResult::Closed:
        // A server that says its last words and hangs up: what came is its
        // reply. Nothing at all is no reply, and taking it as success would
        // let a server that hangs up at once pass for one with an empty
        // mailbox; a multi-line reply cannot be complete.
        if (line.empty() || (multiLine && !IsErrorReply(line)))
            return Fail(index, EMailFailure::PeerClosed);
        break;
    case CReplyReader::EResult::TooLong: return FailOutOfStep(index, EMailFailure::ReplyTooLong);
    case CReplyReader::EResult::ReadFailed:
        return FailOutOfStep(index, m_connection.TransportFailure());
    }
    // Success is the absence of "-ERR": a greeting or reply that starts with
    // anything else is taken as positive. RFC 1939, section 7: -ERR to USER
    // or PASS refuses the login (a wrong name or password, or a locked
    // maildrop), which the user must see apart from a refused command.
    if (IsErrorReply(line))
        return Fail(index, index == REPLY_USER || index == REPLY_PASS || index == REPLY_AUTH
                               ? EMailFailure::LoginRefused
                               : EMailFailure::ServerError);
    return true;
}

bool CPop3Session::ReadSingleLine(int index)
{
    std::string_view line;
    return ReadStatus(index, false, line);
}

template <typename TTakeEntry>
bool CPop3Session::ReadListing(int index, std::size_t maxEntries, TTakeEntry takeEntry)
{
    // The lines after the status line, each ended by CR LF, up to the
    // terminating line. A line that is not an entry fails the command, but
    // the listing is still read to its end (under the same bounds), so the
    // next command reads its own reply.
    bool malformed = false;
    for (std::size_t entries = 0;;) {
        std::string_view line;
        switch (m_reader.ReadLine(line, LISTING_LINE_LIMIT, CReplyReader::EEnd::CrLf)) {
        case CReplyReader::EResult::Line: break;
        // A server that closes inside a multi-line reply has not sent all of
        // it; what came is no listing to trust.
        case CReplyReader::EResult::Closed: return Fail(index, EMailFailure::PeerClosed);
        case CReplyReader::EResult::TooLong:
            return FailOutOfStep(index, EMailFailure::ReplyTooLong);
        case CReplyReader::EResult::ReadFailed:
            return FailOutOfStep(index, m_connection.TransportFailure());
        }
        if (line == s_terminatingLine)
            break;
        line.remove_suffix(s_lineBreak.size());
        if (entries == maxEntries)
            return FailOutOfStep(index, EMailFailure::ReplyTooLong);
        ++entries;
        if (!malformed && !takeEntry(line, entries))
            malformed = true;
    }
    if (malformed)
        return Fail(index, EMailFailure::Malformed);
    return true;
}

bool CPop3Session::ReadHeaderBlock(bool keep)
{
    // The lines after the status line up to the terminating line, kept as
    // sent: every line with its CR LF, dot-stuffed lines (RFC 1939, section
    // 3) with their doubled dot, a bare LF inside its line. The block and
    // its terminating line together stay within TOP_REPLY_LIMIT.
    std::string_view block;
    const CReplyReader::EResult result = m_reader.ReadBlock(block, TOP_REPLY_LIMIT);
    if (result == CReplyReader::EResult::Line) {
        if (keep)
            m_reply.assign(block);
        return true;
    }
    // Nothing of a block that did not arrive whole is kept.
    if (keep)
        std::string().swap(m_reply);
    if (result == CReplyReader::EResult::Closed)
        return Fail(REPLY_TOP, EMailFailure::PeerClosed);
    return FailOutOfStep(REPLY_TOP, result == CReplyReader::EResult::TooLong
                                        ? EMailFailure::ReplyTooLong
                                        : m_connection.TransportFailure());
}

bool CPop3Session::FailOutOfStep(int index, EMailFailure failure)
{
    // The rest of this reply may still come and would be read as the reply
    // to the next command: the connection goes, and every later command
    // fails at once. Without QUIT the server keeps every message.
    Fail(index, failure);
    m_connection.Close();
    return false;
}

bool CPop3Session::Fail(int index, EMailFailure failure)
{
    m_lastError = GetErrorTableText(index);
    m_lastFailure = failure;
    // RFC 2595, section 4: -ERR to STLS is a server that will not start TLS.
    if (index == REPLY_STLS && failure == EMailFailure::ServerError)
        m_lastCause = EMailFailureCause::NoStartTls;
    else if (index == REPLY_CONNECT || index == REPLY_STLS)
        m_lastCause = m_connection.GetFailureCause();
    else
        m_lastCause = EMailFailureCause::None;
    switch (m_connection.TlsFailureBehind(failure)) {
    case CMailConnection::ETlsFailure::Certificate:
        m_lastError = s_certificateError;
        m_lastFailure = EMailFailure::Tls;
        break;
    case CMailConnection::ETlsFailure::Handshake:
        m_lastError = s_handshakeError;
        m_lastFailure = EMailFailure::Tls;
        break;
    case CMailConnection::ETlsFailure::Protocol:
        m_lastFailure = EMailFailure::Tls; // the command's own text
        break;
    case CMailConnection::ETlsFailure::None: break;
    }
    return false;
}
