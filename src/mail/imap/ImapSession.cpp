#include "mail/imap/ImapSession.h"

#include "base/ResourceIds.h"
#include "base/StringTable.h"
#include "mail/imap/ImapUidSet.h"
#include "mail/transport/StopFlag.h"

#include <algorithm>
#include <iterator>

namespace {

// The text of each step, one string table entry per EStep, in order.
constexpr unsigned s_arrErrorIds[] = {
    IDS_IMAP_ERR_CONNECT, IDS_IMAP_ERR_CAPABILITY, IDS_IMAP_ERR_STARTTLS, IDS_IMAP_ERR_LOGIN,
    IDS_IMAP_ERR_OPEN,    IDS_IMAP_ERR_LIST,       IDS_IMAP_ERR_HEADERS,  IDS_IMAP_ERR_DELETE,
    IDS_IMAP_ERR_LOGOUT,  IDS_IMAP_ERR_IDLE,
};
static_assert(std::size(s_arrErrorIds) == CImapSession::STEP_COUNT, "one error text per step");

// A far point of the clock: the socket's deadline when the session has none.
std::chrono::steady_clock::time_point FarFuture()
{
    return std::chrono::steady_clock::now() + std::chrono::hours(24 * 365 * 50);
}

bool ParseNumber(std::string_view strText, std::uint32_t& nValue)
{
    CImapValue value;
    value.m_strText.assign(strText.substr(0, strText.find(' ')));
    return value.GetNumber(nValue);
}

// Whether an argument can go as a quoted string with nothing escaped:
// printable ASCII without the two characters quoting would have to escape.
// Anything else goes as a literal, which carries any byte but NUL.
bool IsQuotable(const std::string& strArgument)
{
    for (char c : strArgument) {
        const auto nByte = static_cast<unsigned char>(c);
        if (nByte < 0x20 || nByte > 0x7E || c == '"' || c == '\\')
            return false;
    }
    return true;
}

std::string Base64(std::string_view strBytes)
{
    static constexpr char s_szDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string strOut;
    strOut.reserve((strBytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= strBytes.size(); i += 3) {
        const auto n = (static_cast<unsigned>(static_cast<unsigned char>(strBytes[i])) << 16) |
                       (static_cast<unsigned>(static_cast<unsigned char>(strBytes[i + 1])) << 8) |
                       static_cast<unsigned>(static_cast<unsigned char>(strBytes[i + 2]));
        strOut += s_szDigits[(n >> 18) & 63];
        strOut += s_szDigits[(n >> 12) & 63];
        strOut += s_szDigits[(n >> 6) & 63];
        strOut += s_szDigits[n & 63];
    }
    const std::size_t nLeft = strBytes.size() - i;
    if (nLeft > 0) {
        unsigned n = static_cast<unsigned>(static_cast<unsigned char>(strBytes[i])) << 16;
        if (nLeft == 2)
            n |= static_cast<unsigned>(static_cast<unsigned char>(strBytes[i + 1])) << 8;
        strOut += s_szDigits[(n >> 18) & 63];
        strOut += s_szDigits[(n >> 12) & 63];
        strOut += nLeft == 2 ? s_szDigits[(n >> 6) & 63] : '=';
        strOut += '=';
    }
    return strOut;
}

// Overwrites a buffer that held the password before it is freed.
void Wipe(std::string& strText)
{
    std::fill(strText.begin(), strText.end(), '\0');
    strText.clear();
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

} // namespace

CImapSession::CImapSession(const std::string& strServer, int nPort, const std::string& strUser,
                           const std::string& strPassword)
    : m_strServer(strServer)
    , m_nPort(nPort)
    , m_strUser(strUser)
    , m_strPassword(strPassword)
{
    m_socket.Create(0, SOCK_STREAM, nullptr);
}

CImapSession::~CImapSession()
{
    m_socket.Close();
    Wipe(m_strPassword);
}

std::string CImapSession::GetErrorTableText(int nIndex)
{
    if (nIndex < 0 || nIndex >= STEP_COUNT)
        return std::string();
    return CStringTable::Get(s_arrErrorIds[nIndex]);
}

void CImapSession::SetTimeout(std::uint32_t nMilliseconds)
{
    m_socket.SetTimeout(nMilliseconds);
}

void CImapSession::SetDeadline(std::chrono::steady_clock::time_point deadline)
{
    m_bHasDeadline = true;
    m_deadline = deadline;
    m_socket.SetDeadline(deadline);
}

void CImapSession::SetStreamLayer(std::unique_ptr<CStreamLayer> pLayer)
{
    m_pTls = nullptr;
    m_reader.Discard();
    m_socket.SetStreamLayer(std::move(pLayer));
}

void CImapSession::StartTls(const std::string& strServer)
{
    auto pTls = std::make_unique<CTlsStreamLayer>(strServer);
    const CTlsStreamLayer* pKept = pTls.get();
    SetStreamLayer(std::move(pTls));
    m_pTls = pKept;
}

bool CImapSession::HasCapability(std::string_view strName) const
{
    const std::string strUpper = ImapUpperCase(strName);
    return std::find(m_arrCapabilities.begin(), m_arrCapabilities.end(), strUpper) !=
           m_arrCapabilities.end();
}

bool CImapSession::Login()
{
    if (!Connect(m_strServer, m_nPort))
        return false;
    if (m_eState == EState::Authenticated) // PREAUTH
        return m_bHaveCapabilities || Capability();
    if (!m_bHaveCapabilities && !Capability())
        return false;
    if (!LoginCommand())
        return false;
    // Servers announce more after the login (IDLE, UIDPLUS); the OK of the
    // login may have carried them already.
    return m_bHaveCapabilities || Capability();
}

bool CImapSession::Connect(const std::string& strServer, int nPort)
{
    if (strServer.find('\0') != std::string::npos || nPort < 0)
        return Fail(STEP_CONNECT, EFailure::Refused);
    // Only the three known settings: any guess could send the password in the clear.
    if (m_eSecurity != ESecurity::None && m_eSecurity != ESecurity::Implicit &&
        m_eSecurity != ESecurity::StartTls)
        return Fail(STEP_CONNECT, EFailure::Refused);
    m_reader.Discard();
    m_arrCapabilities.clear();
    m_bHaveCapabilities = false;
    m_bBye = false;
    m_eState = EState::Closed;
    if (m_eSecurity == ESecurity::Implicit)
        StartTls(strServer);
    if (!m_socket.Connect(strServer.c_str(), static_cast<unsigned>(nPort)) ||
        (m_pTls != nullptr && !m_socket.Establish()))
        return Fail(STEP_CONNECT, EFailure::Transport);

    // RFC 3501, section 7.1: the greeting is an untagged OK, PREAUTH or BYE.
    switch (m_reader.Read(m_response)) {
    case CImapResponseReader::EResult::Response: break;
    case CImapResponseReader::EResult::Closed:
        return FailOutOfStep(STEP_CONNECT, EFailure::PeerClosed);
    case CImapResponseReader::EResult::TooLong:
        return FailOutOfStep(STEP_CONNECT, EFailure::ReplyTooLong);
    case CImapResponseReader::EResult::Malformed:
        return FailOutOfStep(STEP_CONNECT, EFailure::Malformed);
    case CImapResponseReader::EResult::ReadFailed:
        return FailOutOfStep(STEP_CONNECT, EFailure::Transport);
    }
    const CImapResponse::EStatus eStatus = m_response.m_eStatus;
    if (m_response.m_eType != CImapResponse::EType::Untagged ||
        (eStatus != CImapResponse::EStatus::Ok && eStatus != CImapResponse::EStatus::Preauth &&
         eStatus != CImapResponse::EStatus::Bye))
        return FailOutOfStep(STEP_CONNECT, EFailure::Malformed);
    if (eStatus == CImapResponse::EStatus::Bye)
        return FailOutOfStep(STEP_CONNECT, EFailure::ServerError);
    if (m_response.m_strCode == "CAPABILITY") {
        SetCapabilities(m_response.m_strCodeText);
        m_bHaveCapabilities = true;
    }
    m_eState = eStatus == CImapResponse::EStatus::Preauth ? EState::Authenticated
                                                          : EState::NotAuthenticated;
    if (m_eSecurity != ESecurity::StartTls)
        return true;
    // STARTTLS is a command of the not-authenticated state: a server that
    // greets with PREAUTH cannot start TLS, and nothing goes on in plain text.
    if (m_eState != EState::NotAuthenticated)
        return FailOutOfStep(STEP_STARTTLS, EFailure::Refused);
    return StartTlsCommand(strServer);
}

bool CImapSession::StartTlsCommand(const std::string& strServer)
{
    // RFC 3501, section 6.2.1: after the tagged OK the handshake starts at
    // once. Anything but success ends the login: the user's name and password
    // never go out in plain text. What the server sent after its OK is
    // dropped with the plain layer (StartTls), never read as a response, and
    // the capabilities learnt in plain text are forgotten.
    if (!RunCommand(STEP_STARTTLS, "STARTTLS", nullptr))
        return false;
    StartTls(strServer);
    m_arrCapabilities.clear();
    m_bHaveCapabilities = false;
    if (!m_socket.Establish())
        return FailOutOfStep(STEP_STARTTLS, EFailure::Transport);
    return true;
}

bool CImapSession::Capability()
{
    m_arrCapabilities.clear();
    if (!RunCommand(STEP_CAPABILITY, "CAPABILITY", nullptr))
        return false;
    m_bHaveCapabilities = true;
    return true;
}

bool CImapSession::LoginCommand()
{
    if (m_eState != EState::NotAuthenticated)
        return Fail(STEP_LOGIN, EFailure::Refused);
    // A NUL cannot go in any form; a very long value is no name or password.
    for (const std::string* pArgument : {&m_strUser, &m_strPassword}) {
        if (pArgument->find('\0') != std::string::npos || pArgument->size() > ARGUMENT_LIMIT)
            return Fail(STEP_LOGIN, EFailure::Refused);
    }
    // RFC 3501, section 6.2.3: LOGINDISABLED forbids LOGIN; AUTHENTICATE
    // PLAIN carries the same name and password where the server offers it.
    if (HasCapability("LOGINDISABLED")) {
        if (!HasCapability("AUTH=PLAIN"))
            return Fail(STEP_LOGIN, EFailure::Refused);
        return AuthenticatePlain();
    }
    // Each argument is a quoted string when it holds only printable ASCII
    // that needs no escape, else a literal: synchronizing (the server says
    // "+" before its bytes go), or "{n+}" where LITERAL+ (RFC 7888) allows.
    const bool bNonSync = HasCapability("LITERAL+");
    const std::string strTag = NextTag();
    std::vector<std::string> arrSegments;
    std::string strCurrent = strTag + " LOGIN ";
    const auto append = [&](const std::string& strArgument) {
        if (IsQuotable(strArgument)) {
            strCurrent += '"';
            strCurrent += strArgument;
            strCurrent += '"';
            return;
        }
        strCurrent += "{" + std::to_string(strArgument.size()) + (bNonSync ? "+}\r\n" : "}\r\n");
        if (!bNonSync) {
            arrSegments.push_back(std::move(strCurrent));
            strCurrent.clear();
        }
        strCurrent += strArgument;
    };
    append(m_strUser);
    strCurrent += ' ';
    append(m_strPassword);
    strCurrent += "\r\n";
    arrSegments.push_back(std::move(strCurrent));
    bool bSent = true;
    CImapResponse tagged;
    for (std::size_t i = 0; bSent && i < arrSegments.size(); ++i) {
        bSent =
            SendLine(STEP_LOGIN, arrSegments[i]) &&
            (i + 1 == arrSegments.size() || ReadUntil(STEP_LOGIN, strTag, true, nullptr, tagged));
    }
    for (std::string& strSegment : arrSegments)
        Wipe(strSegment);
    if (!bSent || !ReadUntil(STEP_LOGIN, strTag, false, nullptr, tagged))
        return false;
    EnterAuthenticatedState(tagged);
    return true;
}

void CImapSession::EnterAuthenticatedState(const CImapResponse& tagged)
{
    m_eState = EState::Authenticated;
    // RFC 3501, section 6.2.3: the OK may name the capabilities of the
    // logged-in state; else they are asked again.
    m_arrCapabilities.clear();
    m_bHaveCapabilities = false;
    if (tagged.m_strCode == "CAPABILITY") {
        SetCapabilities(tagged.m_strCodeText);
        m_bHaveCapabilities = true;
    }
}

bool CImapSession::AuthenticatePlain()
{
    // RFC 4616: authorization identity (empty), NUL, user, NUL, password,
    // in base64. SASL-IR (RFC 4959) lets it go with the command.
    std::string strMessage;
    strMessage.push_back('\0');
    strMessage += m_strUser;
    strMessage.push_back('\0');
    strMessage += m_strPassword;
    std::string strEncoded = Base64(strMessage);
    Wipe(strMessage);
    const std::string strTag = NextTag();
    CImapResponse tagged;
    bool bSent = false;
    if (HasCapability("SASL-IR")) {
        std::string strLine = strTag + " AUTHENTICATE PLAIN " + strEncoded + "\r\n";
        bSent = SendLine(STEP_LOGIN, strLine);
        Wipe(strLine);
    } else {
        std::string strLine = strEncoded + "\r\n";
        bSent = SendLine(STEP_LOGIN, strTag + " AUTHENTICATE PLAIN\r\n") &&
                ReadUntil(STEP_LOGIN, strTag, true, nullptr, tagged) &&
                SendLine(STEP_LOGIN, strLine);
        Wipe(strLine);
    }
    Wipe(strEncoded);
    if (!bSent || !ReadUntil(STEP_LOGIN, strTag, false, nullptr, tagged))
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

bool CImapSession::OpenInbox(bool bReadWrite)
{
    if (m_eState != EState::Authenticated && m_eState != EState::Selected)
        return Fail(STEP_OPEN, EFailure::Refused);
    m_nUidValidity = 0;
    m_nUidNext = 0;
    m_nExists = 0;
    m_bReadWrite = false;
    CImapResponse tagged;
    const bool bOpened = RunCommand(
        STEP_OPEN, bReadWrite ? "SELECT INBOX" : "EXAMINE INBOX",
        [this](const CImapResponse& response) {
            // RFC 3501, section 6.3.1: "* OK [UIDVALIDITY n]", "* OK [UIDNEXT n]".
            if (response.m_eStatus != CImapResponse::EStatus::Ok)
                return;
            if (response.m_strCode == "UIDVALIDITY")
                ParseNumber(response.m_strCodeText, m_nUidValidity);
            else if (response.m_strCode == "UIDNEXT")
                ParseNumber(response.m_strCodeText, m_nUidNext);
        },
        &tagged);
    if (!bOpened) {
        // A failed SELECT or EXAMINE leaves no mailbox selected.
        if (m_eState == EState::Selected)
            m_eState = EState::Authenticated;
        return false;
    }
    m_eState = EState::Selected;
    m_bReadWrite = bReadWrite && tagged.m_strCode != "READ-ONLY";
    // Without UIDVALIDITY nothing can be said about the UIDs from one
    // session to the next (RFC 3501, section 2.3.1.1).
    if (m_nUidValidity == 0)
        return Fail(STEP_OPEN, EFailure::Malformed);
    return true;
}

bool CImapSession::ListMessages()
{
    m_arrMessages.clear();
    if (m_eState != EState::Selected)
        return Fail(STEP_LIST, EFailure::Refused);
    if (m_nExists == 0)
        return true;
    if (m_nExists > LIST_ENTRY_LIMIT)
        return Fail(STEP_LIST, EFailure::Refused);
    bool bTooMany = false;
    std::vector<SMessage> arrMessages;
    const bool bListed = RunCommand(
        STEP_LIST, "UID FETCH 1:* (UID RFC822.SIZE)", [&](const CImapResponse& response) {
            const std::vector<CImapValue>* pItems = FetchItems(response);
            if (pItems == nullptr)
                return; // not a FETCH, or one that does not parse: not ours
            // A UID command's FETCH responses carry the UID (RFC 3501,
            // section 6.4.8); one without it, or without a size, is an
            // unsolicited flag change.
            bool bUid = false;
            bool bSize = false;
            SMessage message;
            for (std::size_t i = 0; i + 1 < pItems->size(); i += 2) {
                const CImapValue& name = (*pItems)[i];
                if (name.IsAtom("UID"))
                    bUid = (*pItems)[i + 1].GetNumber(message.nUid) && message.nUid != 0;
                else if (name.IsAtom("RFC822.SIZE"))
                    bSize = (*pItems)[i + 1].GetNumber(message.nSize);
            }
            if (!bUid || !bSize)
                return;
            if (arrMessages.size() >= LIST_ENTRY_LIMIT) {
                bTooMany = true;
                return;
            }
            arrMessages.push_back(message);
        });
    if (!bListed)
        return false;
    if (bTooMany)
        return Fail(STEP_LIST, EFailure::ReplyTooLong);
    std::stable_sort(arrMessages.begin(), arrMessages.end(),
                     [](const SMessage& a, const SMessage& b) { return a.nUid < b.nUid; });
    arrMessages.erase(
        std::unique(arrMessages.begin(), arrMessages.end(),
                    [](const SMessage& a, const SMessage& b) { return a.nUid == b.nUid; }),
        arrMessages.end());
    m_arrMessages = std::move(arrMessages);
    m_nListedUidValidity = m_nUidValidity;
    return true;
}

bool CImapSession::FetchHeaders(const std::vector<std::uint32_t>& arrUids,
                                const CHeaderCallback& onHeader)
{
    if (m_eState != EState::Selected)
        return Fail(STEP_HEADERS, EFailure::Refused);
    std::vector<std::uint32_t> arrWanted = arrUids;
    std::sort(arrWanted.begin(), arrWanted.end());
    arrWanted.erase(std::unique(arrWanted.begin(), arrWanted.end()), arrWanted.end());
    std::vector<bool> arrHanded(arrWanted.size(), false);
    const auto onUntagged = [&](const CImapResponse& response) {
        const std::vector<CImapValue>* pItems = FetchItems(response);
        if (pItems == nullptr)
            return;
        std::uint32_t nUid = 0;
        const CImapValue* pHeader = nullptr;
        for (std::size_t i = 0; i + 1 < pItems->size(); i += 2) {
            const CImapValue& name = (*pItems)[i];
            const CImapValue& value = (*pItems)[i + 1];
            if (name.IsAtom("UID"))
                value.GetNumber(nUid);
            // The server names the section as it likes: BODY[HEADER.FIELDS
            // (FROM SUBJECT)] or with quoted field names.
            else if (name.m_eKind == CImapValue::EKind::Atom &&
                     ImapUpperCase(name.m_strText).starts_with("BODY[HEADER.FIELDS") &&
                     (value.m_eKind == CImapValue::EKind::String ||
                      value.m_eKind == CImapValue::EKind::Nil))
                pHeader = &value;
        }
        const auto it = std::lower_bound(arrWanted.begin(), arrWanted.end(), nUid);
        if (pHeader == nullptr || it == arrWanted.end() || *it != nUid)
            return;
        const auto nIndex = static_cast<std::size_t>(it - arrWanted.begin());
        if (arrHanded[nIndex])
            return;
        arrHanded[nIndex] = true;
        onHeader(nUid, pHeader->m_strText);
    };
    for (const std::string& strSet : MakeImapUidSets(arrWanted, UID_SET_LIMIT)) {
        if (!RunCommand(STEP_HEADERS,
                        "UID FETCH " + strSet + " (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])",
                        onUntagged))
            return false;
    }
    return true;
}

bool CImapSession::Delete(const std::vector<std::uint32_t>& arrUids)
{
    if (m_eState != EState::Selected)
        return Fail(STEP_DELETE, EFailure::Refused);
    const std::vector<std::string> arrSets = MakeImapUidSets(arrUids, UID_SET_LIMIT);
    if (arrSets.empty())
        return true;
    if (!m_bReadWrite) {
        const std::uint32_t nUidValidity =
            m_nListedUidValidity != 0 ? m_nListedUidValidity : m_nUidValidity;
        if (!OpenInbox(true)) {
            const EFailure eFailure = m_eLastFailure;
            return Fail(STEP_DELETE, eFailure);
        }
        // Other UIDs now: the ones given may name other messages.
        if (m_nUidValidity != nUidValidity || !m_bReadWrite)
            return Fail(STEP_DELETE, EFailure::Refused);
    }
    for (const std::string& strSet : arrSets) {
        if (!RunCommand(STEP_DELETE, "UID STORE " + strSet + " +FLAGS.SILENT (\\Deleted)", nullptr))
            return false;
    }
    if (!HasCapability("UIDPLUS"))
        return RunCommand(STEP_DELETE, "EXPUNGE", nullptr);
    for (const std::string& strSet : arrSets) {
        if (!RunCommand(STEP_DELETE, "UID EXPUNGE " + strSet, nullptr))
            return false;
    }
    return true;
}

bool CImapSession::Logout()
{
    if (!RunCommand(STEP_LOGOUT, "LOGOUT", nullptr))
        return false;
    m_socket.Close();
    m_reader.Discard();
    m_eState = EState::Closed;
    return true;
}

bool CImapSession::StartIdle()
{
    if (m_eState != EState::Selected || !CanIdle())
        return Fail(STEP_IDLE, EFailure::Refused);
    const std::string strTag = NextTag();
    CImapResponse tagged;
    if (!SendLine(STEP_IDLE, strTag + " IDLE\r\n") ||
        !ReadUntil(STEP_IDLE, strTag, true, nullptr, tagged))
        return false;
    m_strIdleTag = strTag;
    m_eState = EState::Idling;
    return true;
}

CImapSession::EIdleEvent CImapSession::WaitIdle(std::uint32_t nMilliseconds)
{
    if (m_eState != EState::Idling) {
        Fail(STEP_IDLE, EFailure::Refused);
        return EIdleEvent::Failed;
    }
    // One bound for the whole wait, to the millisecond, however many
    // responses come meanwhile: the socket's deadline, brought back after.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end =
        nMilliseconds == 0 ? FarFuture() : Clock::now() + std::chrono::milliseconds(nMilliseconds);
    const std::uint32_t nTimeout = m_socket.GetTimeout();
    m_socket.SetTimeout(0);
    m_socket.SetDeadline(m_bHasDeadline ? std::min(end, m_deadline) : end);
    EIdleEvent eEvent = EIdleEvent::Failed;
    for (bool bWaiting = true; bWaiting;) {
        const CImapResponseReader::EResult eResult = m_reader.Read(m_response);
        if (eResult == CImapResponseReader::EResult::ReadFailed) {
            bWaiting = false;
            if (IsStopRaised()) {
                eEvent = EIdleEvent::Stopped;
            } else if (Clock::now() >= end && (!m_bHasDeadline || Clock::now() < m_deadline)) {
                eEvent = EIdleEvent::TimedOut; // bytes of a response under way are kept
            } else {
                FailOutOfStep(STEP_IDLE, EFailure::Transport);
            }
            continue;
        }
        if (eResult != CImapResponseReader::EResult::Response) {
            FailOutOfStep(STEP_IDLE, eResult == CImapResponseReader::EResult::Closed
                                         ? EFailure::PeerClosed
                                     : eResult == CImapResponseReader::EResult::TooLong
                                         ? EFailure::ReplyTooLong
                                         : EFailure::Malformed);
            bWaiting = false;
            continue;
        }
        switch (m_response.m_eType) {
        case CImapResponse::EType::Untagged: {
            const std::uint32_t nBefore = m_nExists;
            TakeCommon(m_response);
            if (m_bBye) {
                FailOutOfStep(STEP_IDLE, EFailure::PeerClosed);
                bWaiting = false;
            } else if (m_response.IsUntaggedData("EXISTS") && m_nExists > nBefore) {
                eEvent = EIdleEvent::NewMail;
                bWaiting = false;
            }
            break;
        }
        case CImapResponse::EType::Tagged:
            // The server ended IDLE on its own (RFC 2177 lets it).
            if (m_response.m_strTag == m_strIdleTag) {
                m_eState = EState::Selected;
                Fail(STEP_IDLE, m_response.m_eStatus == CImapResponse::EStatus::Ok
                                    ? EFailure::PeerClosed
                                    : EFailure::ServerError);
            } else {
                FailOutOfStep(STEP_IDLE, EFailure::Malformed);
            }
            bWaiting = false;
            break;
        case CImapResponse::EType::Continuation:
        case CImapResponse::EType::Unknown:
            FailOutOfStep(STEP_IDLE, EFailure::Malformed);
            bWaiting = false;
            break;
        }
    }
    m_socket.SetTimeout(nTimeout);
    m_socket.SetDeadline(m_bHasDeadline ? m_deadline : FarFuture());
    return eEvent;
}

bool CImapSession::StopIdle()
{
    if (m_eState != EState::Idling)
        return Fail(STEP_IDLE, EFailure::Refused);
    m_eState = EState::Selected;
    CImapResponse tagged;
    return SendLine(STEP_IDLE, "DONE\r\n") &&
           ReadUntil(STEP_IDLE, m_strIdleTag, false, nullptr, tagged);
}

std::string CImapSession::NextTag()
{
    return "a" + std::to_string(++m_nTag);
}

bool CImapSession::SendLine(int nStep, std::string_view strLine)
{
    if (m_socket.Send(strLine.data(), static_cast<int>(strLine.size()), 0) < 0)
        return FailOutOfStep(nStep, EFailure::Transport);
    return true;
}

bool CImapSession::RunCommand(int nStep, const std::string& strCommand,
                              const CUntaggedHandler& onUntagged, CImapResponse* pTagged)
{
    const std::string strTag = NextTag();
    CImapResponse tagged;
    return SendLine(nStep, strTag + " " + strCommand + "\r\n") &&
           ReadUntil(nStep, strTag, false, onUntagged, pTagged != nullptr ? *pTagged : tagged);
}

bool CImapSession::ReadUntil(int nStep, const std::string& strTag, bool bContinuation,
                             const CUntaggedHandler& onUntagged, CImapResponse& tagged)
{
    for (;;) {
        switch (m_reader.Read(m_response)) {
        case CImapResponseReader::EResult::Response: break;
        case CImapResponseReader::EResult::Closed:
            // RFC 3501, section 6.1.3: BYE, then the tagged OK; a server that
            // hangs up after its BYE has still logged us out.
            if (nStep == STEP_LOGOUT && m_bBye) {
                m_socket.Close();
                m_reader.Discard();
                m_eState = EState::Closed;
                return true;
            }
            return FailOutOfStep(nStep, EFailure::PeerClosed);
        case CImapResponseReader::EResult::TooLong:
            return FailOutOfStep(nStep, EFailure::ReplyTooLong);
        case CImapResponseReader::EResult::Malformed:
            return FailOutOfStep(nStep, EFailure::Malformed);
        case CImapResponseReader::EResult::ReadFailed:
            return FailOutOfStep(nStep, EFailure::Transport);
        }
        switch (m_response.m_eType) {
        case CImapResponse::EType::Untagged:
            TakeCommon(m_response);
            // RFC 3501, section 7.1.5: BYE ends the connection, but only
            // LOGOUT expects it.
            if (m_bBye && nStep != STEP_LOGOUT)
                return FailOutOfStep(nStep, EFailure::PeerClosed);
            if (onUntagged)
                onUntagged(m_response);
            break;
        case CImapResponse::EType::Continuation:
            if (!bContinuation)
                return FailOutOfStep(nStep, EFailure::Malformed);
            return true;
        case CImapResponse::EType::Tagged:
            if (m_response.m_strTag != strTag)
                return FailOutOfStep(nStep, EFailure::Malformed);
            if (m_response.m_eStatus != CImapResponse::EStatus::Ok)
                return Fail(nStep, EFailure::ServerError); // the session stays in step
            // An OK where a continuation request was due: the server did not
            // read what was to follow, which would now pass as a command.
            if (bContinuation)
                return FailOutOfStep(nStep, EFailure::Malformed);
            tagged = m_response;
            return true;
        case CImapResponse::EType::Unknown: return FailOutOfStep(nStep, EFailure::Malformed);
        }
    }
}

void CImapSession::TakeCommon(const CImapResponse& response)
{
    if (response.m_eStatus == CImapResponse::EStatus::Bye)
        m_bBye = true;
    if (response.m_eStatus != CImapResponse::EStatus::None) {
        if (response.m_strCode == "CAPABILITY")
            SetCapabilities(response.m_strCodeText);
        return;
    }
    if (response.m_strName == "CAPABILITY" && !response.m_bHasNumber &&
        !response.m_bValuesMalformed)
        SetCapabilities(response.m_arrValues);
    else if (response.m_strName == "EXISTS" && response.m_bHasNumber)
        m_nExists = response.m_nNumber;
    else if (response.m_strName == "EXPUNGE" && response.m_bHasNumber && m_nExists > 0)
        --m_nExists;
}

void CImapSession::SetCapabilities(std::string_view strWords)
{
    std::vector<CImapValue> arrValues;
    while (!strWords.empty()) {
        const std::size_t nSpace = strWords.find(' ');
        const std::string_view strWord = strWords.substr(0, nSpace);
        if (!strWord.empty()) {
            arrValues.emplace_back();
            arrValues.back().m_strText.assign(strWord);
        }
        if (nSpace == std::string_view::npos || arrValues.size() > CAPABILITY_LIMIT)
            break;
        strWords.remove_prefix(nSpace + 1);
    }
    SetCapabilities(arrValues);
}

void CImapSession::SetCapabilities(const std::vector<CImapValue>& arrValues)
{
    m_arrCapabilities.clear();
    for (const CImapValue& value : arrValues) {
        if (m_arrCapabilities.size() == CAPABILITY_LIMIT)
            break;
        if (value.m_eKind == CImapValue::EKind::Atom && !value.m_strText.empty() &&
            value.m_strText.size() <= CAPABILITY_LENGTH_LIMIT)
            m_arrCapabilities.push_back(ImapUpperCase(value.m_strText));
    }
    m_bHaveCapabilities = true;
}

bool CImapSession::FailOutOfStep(int nStep, EFailure eFailure)
{
    // The rest of a response may still come and would be read as the answer
    // to the next command: the connection goes, and every later command
    // fails at once.
    Fail(nStep, eFailure);
    m_socket.Close();
    m_reader.Discard();
    m_eState = EState::Closed;
    return false;
}

bool CImapSession::Fail(int nStep, EFailure eFailure)
{
    m_strLastError = GetErrorTableText(nStep);
    m_eLastFailure = eFailure;
    if (m_pTls != nullptr &&
        (eFailure == EFailure::Transport || eFailure == EFailure::PeerClosed)) {
        switch (m_pTls->GetFailure()) {
        case CTlsStreamLayer::ETlsFailure::Certificate:
            m_strLastError = CStringTable::Get(IDS_IMAP_ERR_CERTIFICATE);
            m_eLastFailure = EFailure::Tls;
            break;
        case CTlsStreamLayer::ETlsFailure::Handshake:
            m_strLastError = CStringTable::Get(IDS_IMAP_ERR_HANDSHAKE);
            m_eLastFailure = EFailure::Tls;
            break;
        case CTlsStreamLayer::ETlsFailure::Protocol: m_eLastFailure = EFailure::Tls; break;
        case CTlsStreamLayer::ETlsFailure::None: break;
        }
    }
    return false;
}
