#include "mail/imap/ImapSession.h"

#include "mail/imap/ImapFingerprint.h"
#include "mail/imap/ImapTexts.h"
#include "mail/imap/ImapUidSet.h"
#include "mail/transport/MailConnection.h"
#include "mail/transport/OAuthSasl.h"
#include "mail/transport/StopSignal.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

// The text of each step, one string table entry per EStep, in order.
constexpr EImapText s_errorIds[] = {
    EImapText::ConnectFailed, EImapText::CapabilityFailed, EImapText::StartTlsFailed,
    EImapText::LoginRefused,  EImapText::OpenFailed,       EImapText::ListFailed,
    EImapText::HeadersFailed, EImapText::DeleteFailed,     EImapText::LogoutFailed,
    EImapText::IdleFailed,
};
static_assert(std::size(s_errorIds) == CImapSession::STEP_COUNT, "one error text per step");

bool ParseNumber(std::string_view text, std::uint32_t& number)
{
    CImapValue value;
    value.m_strText.assign(text.substr(0, text.find(' ')));
    return value.GetNumber(number);
}

// Whether an argument can go as a quoted string with nothing escaped:
// printable ASCII without the two characters quoting would have to escape.
// Anything else goes as a literal, which carries any byte but NUL.
bool IsQuotable(std::string_view argument)
{
    for (char c : argument) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\')
            return false;
    }
    return true;
}

// The items of a FETCH response: "* n FETCH (name value name value ...)".
const std::vector<CImapValue>* FetchItems(const CImapResponse& response)
{
    if (!response.IsUntaggedData("FETCH") || !response.m_bHasNumber ||
        response.m_bValuesMalformed || response.m_arrValues.size() != 1 ||
        response.m_arrValues[0].m_eKind != CImapValue::EKind::List)
        return nullptr;
    return &response.m_arrValues[0].m_arrItems;
}

// The value of item `name` in a FETCH response's items, or null.
const CImapValue* FetchItem(const std::vector<CImapValue>& items, std::string_view name)
{
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].IsAtom(name))
            return &items[i + 1];
    }
    return nullptr;
}

// The header block of a FETCH response (a string, or NIL for none): the
// server names the section as it likes, BODY[HEADER.FIELDS (FROM SUBJECT)]
// or with quoted field names.
const CImapValue* FetchHeaderBlock(const std::vector<CImapValue>& items)
{
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        const CImapValue& name = items[i];
        const CImapValue& value = items[i + 1];
        if (name.m_eKind == CImapValue::EKind::Atom &&
            ImapUpperCase(name.m_strText).starts_with("BODY[HEADER.FIELDS") &&
            (value.m_eKind == CImapValue::EKind::String || value.m_eKind == CImapValue::EKind::Nil))
            return &value;
    }
    return nullptr;
}

// The UID of a FETCH response's items; 0 when there is none (RFC 3501,
// section 2.3.1.1: no message has UID 0).
std::uint32_t FetchUid(const std::vector<CImapValue>& items)
{
    std::uint32_t uid = 0;
    const CImapValue* value = FetchItem(items, "UID");
    if (value == nullptr || !value->GetNumber(uid))
        return 0;
    return uid;
}

// What a fetch with fingerprints asks besides its own items.
constexpr const char* kFingerprintItems = "RFC822.SIZE INTERNALDATE";

} // namespace

CImapSession::CImapSession(CMailConnection& connection)
    : m_connection(connection)
{}

CImapSession::~CImapSession()
{
    m_connection.Close();
}

std::string CImapSession::GetErrorTableText(int index)
{
    if (index < 0 || index >= STEP_COUNT)
        return std::string();
    return ImapText(s_errorIds[index]);
}

bool CImapSession::HasCapability(std::string_view name) const
{
    const std::string upper = ImapUpperCase(name);
    return std::find(m_capabilities.begin(), m_capabilities.end(), upper) != m_capabilities.end();
}

bool CImapSession::Login()
{
    const CSecret secret = m_connection.TakeSecret();
    m_tokenRefusal = EOAuthRefusal::None;
    // A bearer token is as good as a password to whoever reads it: it never
    // goes out in plain text, and a plain connection is not even made.
    if (m_connection.GetSignIn() == EMailSignIn::AccessToken &&
        m_connection.GetSecurity() == EMailSecurity::None)
        return Fail(STEP_LOGIN, EMailFailure::Refused);
    if (!Connect())
        return false;
    if (m_state == EState::Authenticated) // PREAUTH
        return m_haveCapabilities || Capability();
    if (!m_haveCapabilities && !Capability())
        return false;
    if (!Authenticate(secret))
        return false;
    // Servers announce more after the login (IDLE, UIDPLUS); the OK of the
    // login may have carried them already.
    return m_haveCapabilities || Capability();
}

bool CImapSession::RetryLogin()
{
    const CSecret secret = m_connection.TakeSecret();
    m_tokenRefusal = EOAuthRefusal::None;
    // RFC 3501, section 6.2.2: after NO to AUTHENTICATE the session is still
    // not authenticated, and the client may try again.
    if (m_state != EState::NotAuthenticated || !m_connection.IsOpen())
        return Fail(STEP_LOGIN, EMailFailure::Refused);
    if (!Authenticate(secret))
        return false;
    // Servers announce more after the login (IDLE, UIDPLUS); the OK of the
    // login may have carried them already.
    return m_haveCapabilities || Capability();
}

bool CImapSession::Connect()
{
    m_capabilities.clear();
    m_haveCapabilities = false;
    m_bye = false;
    m_state = EState::Closed;
    if (const EMailFailure failure = m_connection.Connect(); failure != EMailFailure::None)
        return Fail(STEP_CONNECT, failure);

    // RFC 3501, section 7.1: the greeting is an untagged OK, PREAUTH or BYE.
    switch (m_reader.Read(m_response)) {
    case CImapResponseReader::EResult::Response: break;
    case CImapResponseReader::EResult::Closed:
        return FailOutOfStep(STEP_CONNECT, EMailFailure::PeerClosed);
    case CImapResponseReader::EResult::TooLong:
        return FailOutOfStep(STEP_CONNECT, EMailFailure::ReplyTooLong);
    case CImapResponseReader::EResult::Malformed:
        return FailOutOfStep(STEP_CONNECT, EMailFailure::Malformed);
    case CImapResponseReader::EResult::ReadFailed:
        return FailOutOfStep(STEP_CONNECT, m_connection.TransportFailure());
    }
    const CImapResponse::EStatus status = m_response.m_eStatus;
    if (m_response.m_eType != CImapResponse::EType::Untagged ||
        (status != CImapResponse::EStatus::Ok && status != CImapResponse::EStatus::Preauth &&
         status != CImapResponse::EStatus::Bye))
        return FailOutOfStep(STEP_CONNECT, EMailFailure::Malformed);
    if (status == CImapResponse::EStatus::Bye)
        return FailOutOfStep(STEP_CONNECT, EMailFailure::ServerError);
    if (m_response.m_strCode == "CAPABILITY") {
        SetCapabilities(m_response.m_strCodeText);
        m_haveCapabilities = true;
    }
    m_state = status == CImapResponse::EStatus::Preauth ? EState::Authenticated
                                                        : EState::NotAuthenticated;
    if (m_connection.GetSecurity() != EMailSecurity::StartTls)
        return true;
    // STARTTLS is a command of the not-authenticated state: a server that
    // greets with PREAUTH cannot start TLS, and nothing goes on in plain text.
    if (m_state != EState::NotAuthenticated)
        return FailOutOfStep(STEP_STARTTLS, EMailFailure::Refused);
    return StartTlsCommand();
}

bool CImapSession::StartTlsCommand()
{
    // RFC 3501, section 6.2.1: after the tagged OK the handshake starts at
    // once. Anything but success ends the login: the user's name and password
    // never go out in plain text. What the server sent after its OK is
    // dropped with the plain layer (the connection sees to it), never read
    // as a response, and the capabilities learnt in plain text are forgotten.
    if (!RunCommand(STEP_STARTTLS, "STARTTLS", nullptr))
        return false;
    const bool secured = m_connection.StartTls();
    m_capabilities.clear();
    m_haveCapabilities = false;
    if (!secured)
        return FailOutOfStep(STEP_STARTTLS, m_connection.TransportFailure());
    return true;
}

bool CImapSession::Capability()
{
    m_capabilities.clear();
    if (!RunCommand(STEP_CAPABILITY, "CAPABILITY", nullptr))
        return false;
    m_haveCapabilities = true;
    return true;
}

bool CImapSession::LoginCommand(const CSecret& password)
{
    if (m_state != EState::NotAuthenticated)
        return Fail(STEP_LOGIN, EMailFailure::Refused);
    const std::string& user = m_connection.GetUser();
    // A NUL cannot go in any form; a very long value is no name or password.
    for (const std::string_view argument : {std::string_view(user), password.View()}) {
        if (argument.find('\0') != std::string_view::npos || argument.size() > ARGUMENT_LIMIT)
            return Fail(STEP_LOGIN, EMailFailure::Refused);
    }
    // RFC 3501, section 6.2.3: LOGINDISABLED forbids LOGIN; AUTHENTICATE
    // PLAIN carries the same name and password where the server offers it.
    if (HasCapability("LOGINDISABLED")) {
        if (!HasCapability("AUTH=PLAIN"))
            return Fail(STEP_LOGIN, EMailFailure::Refused);
        return AuthenticatePlain(password);
    }
    // Each argument is a quoted string when it holds only printable ASCII
    // that needs no escape, else a literal: synchronizing (the server says
    // "+" before its bytes go), or "{n+}" where LITERAL+ (RFC 7888) allows.
    const bool nonSync = HasCapability("LITERAL+");
    const std::string tag = NextTag();
    std::vector<std::string> arrSegments;
    std::string current = tag + " LOGIN ";
    const auto append = [&](std::string_view argument) {
        if (IsQuotable(argument)) {
            current += '"';
            current += argument;
            current += '"';
            return;
        }
        current += "{" + std::to_string(argument.size()) + (nonSync ? "+}\r\n" : "}\r\n");
        if (!nonSync) {
            arrSegments.push_back(std::move(current));
            current.clear();
        }
        current += argument;
    };
    append(user);
    current += ' ';
    append(password.View());
    current += "\r\n";
    arrSegments.push_back(std::move(current));
    bool sent = true;
    CImapResponse tagged;
    for (std::size_t i = 0; sent && i < arrSegments.size(); ++i) {
        sent = SendLine(STEP_LOGIN, arrSegments[i]) &&
               (i + 1 == arrSegments.size() || ReadUntil(STEP_LOGIN, tag, true, nullptr, tagged));
    }
    for (std::string& segment : arrSegments)
        WipeText(segment);
    if (!sent || !ReadUntil(STEP_LOGIN, tag, false, nullptr, tagged))
        return false;
    EnterAuthenticatedState(tagged);
    return true;
}

bool CImapSession::Authenticate(const CSecret& secret)
{
    if (m_connection.GetSignIn() == EMailSignIn::AccessToken)
        return AuthenticateOAuth(secret);
    return LoginCommand(secret);
}

bool CImapSession::AuthenticateOAuth(const CSecret& token)
{
    if (m_state != EState::NotAuthenticated)
        return Fail(STEP_LOGIN, EMailFailure::Refused);
    const EOAuthMechanism mechanism =
        ChooseOAuthMechanism(HasCapability("AUTH=OAUTHBEARER"), HasCapability("AUTH=XOAUTH2"));
    std::string response =
        MakeOAuthResponse(mechanism, m_connection.GetUser(), m_connection.GetHost(),
                          m_connection.GetPort(), token.View());
    if (response.empty())
        return Fail(STEP_LOGIN, EMailFailure::Refused);
    const std::string tag = NextTag();
    const std::string command = tag + " AUTHENTICATE " + std::string(OAuthMechanismName(mechanism));
    CImapResponse tagged;
    bool sent = false;
    // RFC 4959: with SASL-IR the token goes with the command; without it,
    // after the server's empty continuation request.
    if (HasCapability("SASL-IR")) {
        // Built in one buffer: no temporary holds the token unwiped.
        std::string line;
        line.reserve(command.size() + response.size() + 3);
        line.append(command).append(" ").append(response).append("\r\n");
        sent = SendLine(STEP_LOGIN, line);
        WipeText(line);
    } else {
        std::string line;
        line.reserve(response.size() + 2);
        line.append(response).append("\r\n");
        sent = SendLine(STEP_LOGIN, command + "\r\n") &&
               ReadUntil(STEP_LOGIN, tag, true, nullptr, tagged) && SendLine(STEP_LOGIN, line);
        WipeText(line);
    }
    WipeText(response);
    if (!sent)
        return false;
    // RFC 7628, section 3.2.2: a refused token comes back as a continuation
    // request holding the error (base64 JSON); the client answers it and the
    // server ends the command with NO.
    bool challenged = false;
    if (!ReadUntil(STEP_LOGIN, tag, true, nullptr, tagged, &challenged))
        return false;
    if (!challenged) {
        EnterAuthenticatedState(tagged);
        return true;
    }
    const EOAuthRefusal refusal = ReadOAuthChallenge(m_response.m_strText);
    if (!SendLine(STEP_LOGIN, std::string(OAuthErrorAcknowledgement(mechanism)) + "\r\n"))
        return false;
    bool again = false;
    const bool accepted = ReadUntil(STEP_LOGIN, tag, true, nullptr, tagged, &again);
    m_tokenRefusal = refusal;
    if (!accepted)
        return false;
    // A yes to a token it has just refused, or a second challenge: the
    // session is not what it seems.
    return FailOutOfStep(STEP_LOGIN, EMailFailure::Malformed);
}

void CImapSession::EnterAuthenticatedState(const CImapResponse& tagged)
{
    m_state = EState::Authenticated;
    // RFC 3501, section 6.2.3: the OK may name the capabilities of the
    // logged-in state; else they are asked again.
    m_capabilities.clear();
    m_haveCapabilities = false;
    if (tagged.m_strCode == "CAPABILITY") {
        SetCapabilities(tagged.m_strCodeText);
        m_haveCapabilities = true;
    }
}

bool CImapSession::AuthenticatePlain(const CSecret& password)
{
    // RFC 4616: authorization identity (empty), NUL, user, NUL, password,
    // in base64. SASL-IR (RFC 4959) lets it go with the command.
    std::string message;
    message.push_back('\0');
    message += m_connection.GetUser();
    message.push_back('\0');
    message += password.View();
    std::string encoded = EncodeBase64(message);
    WipeText(message);
    const std::string tag = NextTag();
    CImapResponse tagged;
    bool sent = false;
    if (HasCapability("SASL-IR")) {
        std::string line = tag + " AUTHENTICATE PLAIN " + encoded + "\r\n";
        sent = SendLine(STEP_LOGIN, line);
        WipeText(line);
    } else {
        std::string line = encoded + "\r\n";
        sent = SendLine(STEP_LOGIN, tag + " AUTHENTICATE PLAIN\r\n") &&
               ReadUntil(STEP_LOGIN, tag, true, nullptr, tagged) && SendLine(STEP_LOGIN, line);
        WipeText(line);
    }
    WipeText(encoded);
    if (!sent || !ReadUntil(STEP_LOGIN, tag, false, nullptr, tagged))
        return false;
    EnterAuthenticatedState(tagged);
    return true;
}

bool CImapSession::Examine()
{
    return OpenInbox(false);
}

bool CImapSession::Select()
{
    return OpenInbox(true);
}

bool CImapSession::OpenInbox(bool readWrite)
{
    if (m_state != EState::Authenticated && m_state != EState::Selected)
        return Fail(STEP_OPEN, EMailFailure::Refused);
    m_uidValidity = 0;
    m_uidNext = 0;
    m_exists = 0;
    m_readWrite = false;
    CImapResponse tagged;
    const bool opened = RunCommand(
        STEP_OPEN, readWrite ? "SELECT INBOX" : "EXAMINE INBOX",
        [this](const CImapResponse& response) {
            // RFC 3501, section 6.3.1: "* OK [UIDVALIDITY n]", "* OK [UIDNEXT n]".
            if (response.m_eStatus != CImapResponse::EStatus::Ok)
                return;
            if (response.m_strCode == "UIDVALIDITY")
                ParseNumber(response.m_strCodeText, m_uidValidity);
            else if (response.m_strCode == "UIDNEXT")
                ParseNumber(response.m_strCodeText, m_uidNext);
        },
        &tagged);
    if (!opened) {
        // A failed SELECT or EXAMINE leaves no mailbox selected.
        if (m_state == EState::Selected)
            m_state = EState::Authenticated;
        return false;
    }
    m_state = EState::Selected;
    m_readWrite = readWrite && tagged.m_strCode != "READ-ONLY";
    // Without UIDVALIDITY nothing can be said about the UIDs from one
    // session to the next (RFC 3501, section 2.3.1.1).
    if (m_uidValidity == 0)
        return Fail(STEP_OPEN, EMailFailure::Malformed);
    return true;
}

bool CImapSession::ListMessages(bool fingerprints)
{
    m_messages.clear();
    if (m_state != EState::Selected)
        return Fail(STEP_LIST, EMailFailure::Refused);
    if (m_exists == 0)
        return true;
    if (m_exists > LIST_ENTRY_LIMIT)
        return Fail(STEP_LIST, EMailFailure::Refused);
    bool tooMany = false;
    std::vector<SMessage> messages;
    const std::string items = fingerprints ? std::string("(UID ") + kFingerprintItems +
                                                 " BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])"
                                           : std::string("(UID RFC822.SIZE)");
    const bool listed =
        RunCommand(STEP_LIST, "UID FETCH 1:* " + items, [&](const CImapResponse& response) {
            const std::vector<CImapValue>* fetched = FetchItems(response);
            if (fetched == nullptr)
                return; // not a FETCH, or one that does not parse: not ours
            // A UID command's FETCH responses carry the UID (RFC 3501,
            // section 6.4.8); one without it is an unsolicited flag change.
            // One without a usable size is still a message: its size is
            // only ever a part of its fingerprint.
            SMessage message;
            message.nUid = FetchUid(*fetched);
            if (message.nUid == 0)
                return;
            const CImapValue* size = FetchItem(*fetched, "RFC822.SIZE");
            message.hasSize = size != nullptr && size->GetNumber(message.nSize);
            if (!message.hasSize)
                message.nSize = 0;
            if (fingerprints)
                message.nFingerprint = FingerprintOf(*fetched, message);
            if (messages.size() >= LIST_ENTRY_LIMIT) {
                tooMany = true;
                return;
            }
            messages.push_back(message);
        });
    if (!listed)
        return false;
    if (tooMany)
        return Fail(STEP_LIST, EMailFailure::ReplyTooLong);
    std::stable_sort(messages.begin(), messages.end(),
                     [](const SMessage& a, const SMessage& b) { return a.nUid < b.nUid; });
    // A UID listed twice (an unsolicited FETCH that carried it, say) is one
    // message: what either response told of it is kept.
    std::vector<SMessage> unique;
    unique.reserve(messages.size());
    for (const SMessage& message : messages) {
        if (unique.empty() || unique.back().nUid != message.nUid) {
            unique.push_back(message);
            continue;
        }
        SMessage& kept = unique.back();
        if (!kept.hasSize && message.hasSize) {
            kept.hasSize = true;
            kept.nSize = message.nSize;
        }
        if (kept.nFingerprint == 0)
            kept.nFingerprint = message.nFingerprint;
    }
    m_messages = std::move(unique);
    m_listedUidValidity = m_uidValidity;
    return true;
}

bool CImapSession::FetchHeaders(const std::vector<std::uint32_t>& uids,
                                const CHeaderCallback& onHeader, bool fingerprints)
{
    if (m_state != EState::Selected)
        return Fail(STEP_HEADERS, EMailFailure::Refused);
    std::vector<std::uint32_t> wanted = uids;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<bool> handed(wanted.size(), false);
    const auto onUntagged = [&](const CImapResponse& response) {
        const std::vector<CImapValue>* items = FetchItems(response);
        if (items == nullptr)
            return;
        const std::uint32_t uid = FetchUid(*items);
        const CImapValue* header = FetchHeaderBlock(*items);
        const auto it = std::lower_bound(wanted.begin(), wanted.end(), uid);
        if (header == nullptr || it == wanted.end() || *it != uid)
            return;
        const auto index = static_cast<std::size_t>(it - wanted.begin());
        if (handed[index])
            return;
        handed[index] = true;
        if (fingerprints)
            TakeFingerprint(uid, *items);
        onHeader(uid, header->m_strText);
    };
    const std::string items = fingerprints
                                  ? std::string(" (UID ") + kFingerprintItems +
                                        " BODY.PEEK[HEADER.FIELDS (FROM SUBJECT MESSAGE-ID)])"
                                  : std::string(" (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])");
    for (const std::string& uidSet : MakeImapUidSets(wanted, UID_SET_LIMIT)) {
        if (!RunCommand(STEP_HEADERS, "UID FETCH " + uidSet + items, onUntagged))
            return false;
    }
    return true;
}

bool CImapSession::FetchFingerprints(const std::vector<std::uint32_t>& uids)
{
    if (m_state != EState::Selected)
        return Fail(STEP_LIST, EMailFailure::Refused);
    const auto onUntagged = [&](const CImapResponse& response) {
        if (const std::vector<CImapValue>* items = FetchItems(response))
            TakeFingerprint(FetchUid(*items), *items);
    };
    const std::string items =
        std::string(" (UID ") + kFingerprintItems + " BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])";
    for (const std::string& uidSet : MakeImapUidSets(uids, UID_SET_LIMIT)) {
        if (!RunCommand(STEP_LIST, "UID FETCH " + uidSet + items, onUntagged))
            return false;
    }
    return true;
}

std::uint64_t CImapSession::FingerprintOf(const std::vector<CImapValue>& items,
                                          const SMessage& message)
{
    // Only from a response that holds the header block and the date, so
    // that two fetches of one message on one server agree.
    const CImapValue* header = FetchHeaderBlock(items);
    const CImapValue* date = FetchItem(items, "INTERNALDATE");
    if (header == nullptr || date == nullptr)
        return 0;
    const std::optional<std::uint32_t> size =
        message.hasSize ? std::optional<std::uint32_t>(message.nSize) : std::nullopt;
    return ImapMessageFingerprint(ImapMessageIdOf(header->m_strText), size,
                                  date->m_eKind == CImapValue::EKind::String
                                      ? ImapInternalDateSeconds(date->m_strText)
                                      : std::nullopt);
}

void CImapSession::TakeFingerprint(std::uint32_t uid, const std::vector<CImapValue>& items)
{
    const auto it = std::lower_bound(
        m_messages.begin(), m_messages.end(), uid,
        [](const SMessage& message, std::uint32_t value) { return message.nUid < value; });
    if (uid == 0 || it == m_messages.end() || it->nUid != uid)
        return;
    SMessage fetched = *it;
    const CImapValue* size = FetchItem(items, "RFC822.SIZE");
    fetched.hasSize = size != nullptr && size->GetNumber(fetched.nSize);
    if (const std::uint64_t fingerprint = FingerprintOf(items, fetched); fingerprint != 0)
        it->nFingerprint = fingerprint;
}

bool CImapSession::Delete(const std::vector<std::uint32_t>& uids)
{
    m_leftMarked = false;
    if (m_state != EState::Selected)
        return Fail(STEP_DELETE, EMailFailure::Refused);
    const std::vector<std::string> uidSets = MakeImapUidSets(uids, UID_SET_LIMIT);
    if (uidSets.empty())
        return true;
    if (!m_readWrite) {
        const std::uint32_t uidValidity =
            m_listedUidValidity != 0 ? m_listedUidValidity : m_uidValidity;
        if (!OpenInbox(true)) {
            const EMailFailure failure = m_lastFailure;
            return Fail(STEP_DELETE, failure);
        }
        // Other UIDs now: the ones given may name other messages.
        if (m_uidValidity != uidValidity || !m_readWrite)
            return Fail(STEP_DELETE, EMailFailure::Refused);
    }
    for (const std::string& uidSet : uidSets) {
        if (!RunCommand(STEP_DELETE, "UID STORE " + uidSet + " +FLAGS.SILENT (\\Deleted)", nullptr))
            return false;
    }
    if (HasCapability("UIDPLUS")) {
        for (const std::string& uidSet : uidSets) {
            if (!RunCommand(STEP_DELETE, "UID EXPUNGE " + uidSet, nullptr))
                return false;
        }
        return true;
    }
    // RFC 3501, section 6.4.3: EXPUNGE removes every message marked
    // \Deleted, also those another client only marked (to be removed when
    // its user says so). It goes only when no message but ours is marked;
    // otherwise ours stay marked, and the caller says so.
    bool othersMarked = false;
    std::vector<std::uint32_t> ours = uids;
    std::sort(ours.begin(), ours.end());
    const std::string search = uidSets.size() == 1 ? "UID SEARCH DELETED NOT UID " + uidSets[0]
                                                   : std::string("UID SEARCH DELETED");
    if (!RunCommand(STEP_DELETE, search, [&](const CImapResponse& response) {
            if (!response.IsUntaggedData("SEARCH") || response.m_bHasNumber)
                return;
            // A search response that does not parse may name anything.
            if (response.m_bValuesMalformed)
                othersMarked = true;
            for (const CImapValue& value : response.m_arrValues) {
                std::uint32_t uid = 0;
                if (!value.GetNumber(uid) || !std::binary_search(ours.begin(), ours.end(), uid))
                    othersMarked = true;
            }
        }))
        return false;
    if (othersMarked) {
        m_leftMarked = true;
        return true;
    }
    return RunCommand(STEP_DELETE, "EXPUNGE", nullptr);
}

bool CImapSession::Logout()
{
    if (!RunCommand(STEP_LOGOUT, "LOGOUT", nullptr))
        return false;
    return EndAfterLogout();
}

bool CImapSession::EndAfterLogout()
{
    m_connection.Close();
    m_state = EState::Closed;
    return true;
}

bool CImapSession::StartIdle()
{
    if (m_state != EState::Selected || !CanIdle())
        return Fail(STEP_IDLE, EMailFailure::Refused);
    const std::string tag = NextTag();
    CImapResponse tagged;
    if (!SendLine(STEP_IDLE, tag + " IDLE\r\n") ||
        !ReadUntil(STEP_IDLE, tag, true, nullptr, tagged))
        return false;
    m_idleTag = tag;
    m_state = EState::Idling;
    return true;
}

CImapSession::EIdleEvent CImapSession::WaitIdle(std::uint32_t milliseconds)
{
    if (m_state != EState::Idling) {
        Fail(STEP_IDLE, EMailFailure::Refused);
        return EIdleEvent::Failed;
    }
    // One bound for the whole wait, however many responses come meanwhile,
    // in place of each read's own time-out.
    m_connection.BeginOpenWait(milliseconds);
    EIdleEvent event = EIdleEvent::Failed;
    for (bool waiting = true; waiting;) {
        const CImapResponseReader::EResult result = m_reader.Read(m_response);
        if (result == CImapResponseReader::EResult::ReadFailed) {
            waiting = false;
            if (IsStopRaised()) {
                event = EIdleEvent::Stopped;
            } else if (m_connection.IsOpenWaitOver()) {
                event = EIdleEvent::TimedOut; // bytes of a response under way are kept
            } else {
                FailOutOfStep(STEP_IDLE, m_connection.TransportFailure());
            }
            continue;
        }
        if (result != CImapResponseReader::EResult::Response) {
            FailOutOfStep(STEP_IDLE, result == CImapResponseReader::EResult::Closed
                                         ? EMailFailure::PeerClosed
                                     : result == CImapResponseReader::EResult::TooLong
                                         ? EMailFailure::ReplyTooLong
                                         : EMailFailure::Malformed);
            waiting = false;
            continue;
        }
        switch (m_response.m_eType) {
        case CImapResponse::EType::Untagged: {
            const std::uint32_t before = m_exists;
            TakeCommon(m_response);
            if (m_bye) {
                FailOutOfStep(STEP_IDLE, EMailFailure::PeerClosed);
                waiting = false;
            } else if (m_response.IsUntaggedData("EXISTS") && m_exists > before) {
                event = EIdleEvent::NewMail;
                waiting = false;
            }
            break;
        }
        case CImapResponse::EType::Tagged:
            // The server ended IDLE on its own (RFC 2177 lets it).
            if (m_response.m_strTag == m_idleTag) {
                m_state = EState::Selected;
                Fail(STEP_IDLE, m_response.m_eStatus == CImapResponse::EStatus::Ok
                                    ? EMailFailure::PeerClosed
                                    : EMailFailure::ServerError);
            } else {
                FailOutOfStep(STEP_IDLE, EMailFailure::Malformed);
            }
            waiting = false;
            break;
        case CImapResponse::EType::Continuation:
        case CImapResponse::EType::Unknown:
            FailOutOfStep(STEP_IDLE, EMailFailure::Malformed);
            waiting = false;
            break;
        }
    }
    m_connection.EndOpenWait();
    return event;
}

bool CImapSession::StopIdle()
{
    if (m_state != EState::Idling)
        return Fail(STEP_IDLE, EMailFailure::Refused);
    m_state = EState::Selected;
    CImapResponse tagged;
    return SendLine(STEP_IDLE, "DONE\r\n") &&
           ReadUntil(STEP_IDLE, m_idleTag, false, nullptr, tagged);
}

std::string CImapSession::NextTag()
{
    return "a" + std::to_string(++m_tag);
}

bool CImapSession::SendLine(int step, std::string_view line)
{
    if (!m_connection.Send(line))
        return FailOutOfStep(step, m_connection.TransportFailure());
    return true;
}

bool CImapSession::RunCommand(int step, const std::string& command,
                              const CUntaggedHandler& onUntagged, CImapResponse* taggedOut)
{
    const std::string tag = NextTag();
    CImapResponse tagged;
    return SendLine(step, tag + " " + command + "\r\n") &&
           ReadUntil(step, tag, false, onUntagged, taggedOut != nullptr ? *taggedOut : tagged);
}

bool CImapSession::ReadUntil(int step, const std::string& tag, bool continuation,
                             const CUntaggedHandler& onUntagged, CImapResponse& tagged,
                             bool* continued)
{
    for (;;) {
        switch (m_reader.Read(m_response)) {
        case CImapResponseReader::EResult::Response: break;
        case CImapResponseReader::EResult::Closed:
            // RFC 3501, section 6.1.3: BYE, then the tagged OK. A server that
            // hangs up once LOGOUT has gone out, after its BYE or without
            // one, has still ended the session as asked: Courier over
            // STARTTLS now and then closes before its OK, and so do others.
            // Over TLS a close without close_notify ends the stream the same
            // way (the TLS layer reads it as the end).
            if (step == STEP_LOGOUT)
                return EndAfterLogout();
            return FailOutOfStep(step, EMailFailure::PeerClosed);
        case CImapResponseReader::EResult::TooLong:
            return FailOutOfStep(step, EMailFailure::ReplyTooLong);
        case CImapResponseReader::EResult::Malformed:
            return FailOutOfStep(step, EMailFailure::Malformed);
        case CImapResponseReader::EResult::ReadFailed:
            return FailOutOfStep(step, m_connection.TransportFailure());
        }
        switch (m_response.m_eType) {
        case CImapResponse::EType::Untagged:
            TakeCommon(m_response);
            // RFC 3501, section 7.1.5: BYE ends the connection, but only
            // LOGOUT expects it.
            if (m_bye && step != STEP_LOGOUT)
                return FailOutOfStep(step, EMailFailure::PeerClosed);
            if (onUntagged)
                onUntagged(m_response);
            break;
        case CImapResponse::EType::Continuation:
            if (!continuation)
                return FailOutOfStep(step, EMailFailure::Malformed);
            if (continued != nullptr)
                *continued = true;
            return true;
        case CImapResponse::EType::Tagged:
            if (m_response.m_strTag != tag)
                return FailOutOfStep(step, EMailFailure::Malformed);
            // The session stays in step. RFC 3501, sections 6.2.2 and
            // 6.2.3: NO to AUTHENTICATE or LOGIN refuses the user name or
            // password; BAD is a command the server could not read.
            if (m_response.m_eStatus != CImapResponse::EStatus::Ok)
                return Fail(step,
                            step == STEP_LOGIN && m_response.m_eStatus == CImapResponse::EStatus::No
                                ? EMailFailure::LoginRefused
                                : EMailFailure::ServerError);
            // An OK where a continuation request was due: the server did not
            // read what was to follow, which would now pass as a command.
            if (continuation && continued == nullptr)
                return FailOutOfStep(step, EMailFailure::Malformed);
            if (continued != nullptr)
                *continued = false;
            tagged = m_response;
            return true;
        case CImapResponse::EType::Unknown: return FailOutOfStep(step, EMailFailure::Malformed);
        }
    }
}

void CImapSession::TakeCommon(const CImapResponse& response)
{
    if (response.m_eStatus == CImapResponse::EStatus::Bye)
        m_bye = true;
    if (response.m_eStatus != CImapResponse::EStatus::None) {
        if (response.m_strCode == "CAPABILITY")
            SetCapabilities(response.m_strCodeText);
        return;
    }
    if (response.m_strName == "CAPABILITY" && !response.m_bHasNumber &&
        !response.m_bValuesMalformed)
        SetCapabilities(response.m_arrValues);
    else if (response.m_strName == "EXISTS" && response.m_bHasNumber)
        m_exists = response.m_nNumber;
    else if (response.m_strName == "EXPUNGE" && response.m_bHasNumber && m_exists > 0)
        --m_exists;
}

void CImapSession::SetCapabilities(std::string_view words)
{
    std::vector<CImapValue> values;
    while (!words.empty()) {
        const std::size_t space = words.find(' ');
        const std::string_view word = words.substr(0, space);
        if (!word.empty()) {
            values.emplace_back();
            values.back().m_strText.assign(word);
        }
        if (space == std::string_view::npos || values.size() > CAPABILITY_LIMIT)
            break;
        words.remove_prefix(space + 1);
    }
    SetCapabilities(values);
}

void CImapSession::SetCapabilities(const std::vector<CImapValue>& values)
{
    m_capabilities.clear();
    for (const CImapValue& value : values) {
        if (m_capabilities.size() == CAPABILITY_LIMIT)
            break;
        if (value.m_eKind == CImapValue::EKind::Atom && !value.m_strText.empty() &&
            value.m_strText.size() <= CAPABILITY_LENGTH_LIMIT)
            m_capabilities.push_back(ImapUpperCase(value.m_strText));
    }
    m_haveCapabilities = true;
}

bool CImapSession::FailOutOfStep(int step, EMailFailure failure)
{
    // The rest of a response may still come and would be read as the answer
    // to the next command: the connection goes, and every later command
    // fails at once.
    Fail(step, failure);
    m_connection.Close();
    m_state = EState::Closed;
    return false;
}

bool CImapSession::Fail(int step, EMailFailure failure)
{
    m_lastError = GetErrorTableText(step);
    m_lastFailure = failure;
    // NO or BAD to STARTTLS (a server that does not know it answers BAD), or
    // a PREAUTH greeting, which leaves no state to start TLS in.
    if (step == STEP_STARTTLS &&
        (failure == EMailFailure::ServerError || failure == EMailFailure::Refused))
        m_lastCause = EMailFailureCause::NoStartTls;
    else if (step == STEP_CONNECT || step == STEP_STARTTLS)
        m_lastCause = m_connection.GetFailureCause();
    else
        m_lastCause = EMailFailureCause::None;
    switch (m_connection.TlsFailureBehind(failure)) {
    case CMailConnection::ETlsFailure::Certificate:
        m_lastError = ImapText(EImapText::CertificateUnverified);
        m_lastFailure = EMailFailure::Tls;
        break;
    case CMailConnection::ETlsFailure::Handshake:
        m_lastError = ImapText(EImapText::HandshakeFailed);
        m_lastFailure = EMailFailure::Tls;
        break;
    case CMailConnection::ETlsFailure::Protocol: m_lastFailure = EMailFailure::Tls; break;
    case CMailConnection::ETlsFailure::None: break;
    }
    return false;
}
