#pragma once

#include "mail/imap/ImapResponseReader.h"
#include "mail/transport/NotifySocket.h"
#include "mail/transport/TlsStreamLayer.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One IMAP4rev1 conversation (RFC 3501) with the server of one account, on
// its INBOX: greeting, CAPABILITY, STARTTLS (RFC 3501, section 6.2.1) or TLS
// from the first byte, LOGIN (or AUTHENTICATE PLAIN where LOGINDISABLED),
// EXAMINE (SELECT only to delete), the UIDs and sizes of all messages, the
// sender and subject headers of chosen UIDs without setting \Seen, deleting
// by UID, LOGOUT, and IDLE (RFC 2177) for a watcher.
//
// Commands are tagged "a1", "a2", ... and run one at a time; untagged
// responses are taken whenever they come (EXISTS and EXPUNGE keep the
// message count, CAPABILITY the capabilities, BYE ends the session). Every
// operation returns false on failure and leaves the fixed text of its step
// (in the user's language) for the caller's message box; the session shows
// nothing itself and never passes on what the server wrote.
//
// Owned by one thread (the account check's, or an idle watcher's) and used
// only there. Sessions share nothing but the stop flag, which they only read.
class CImapSession
{
public:
    enum class EFailure {
        None,
        Transport,    // connect, send or receive failed: time-out, deadline, stop, socket error
        PeerClosed,   // the server closed the connection, or said BYE, before the command ended
        ServerError,  // the server answered NO or BAD (or greeted with BYE)
        Refused,      // nothing was sent: an argument cannot go on the wire, the step
                      // needs what the server does not offer, or it would be unsafe
        ReplyTooLong, // a response passed a bound of the parser, or a listing its count
        Tls,          // the TLS layer failed: certificate, handshake or record
        Malformed,    // a response that is not what the command's responses hold
    };

    // The steps, each with its own error text (GetErrorTableText).
    enum EStep : int {
        STEP_CONNECT = 0,    // connect and greeting
        STEP_CAPABILITY = 1, // CAPABILITY
        STEP_STARTTLS = 2,   // STARTTLS and the handshake after it
        STEP_LOGIN = 3,      // LOGIN or AUTHENTICATE PLAIN
        STEP_OPEN = 4,       // EXAMINE or SELECT INBOX
        STEP_LIST = 5,       // UID FETCH 1:* (UID RFC822.SIZE)
        STEP_HEADERS = 6,    // UID FETCH set (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])
        STEP_DELETE = 7,     // UID STORE set +FLAGS.SILENT (\Deleted), UID EXPUNGE or EXPUNGE
        STEP_LOGOUT = 8,     // LOGOUT
        STEP_IDLE = 9,       // IDLE, DONE
        STEP_COUNT = 10,
    };

    // How the connection is protected: the values accounts store.
    enum class ESecurity {
        Unknown = -1, // a damaged setting: Connect refuses it without connecting
        None = 0,     // plain IMAP
        Implicit = 1, // TLS from the first byte (usually port 993)
        StartTls = 2, // STARTTLS after the greeting; never goes on in plain text
    };

    // One message of the listing.
    struct SMessage
    {
        std::uint32_t nUid = 0;
        std::uint32_t nSize = 0; // RFC822.SIZE in octets
    };

    // What a wait in IDLE ended with.
    enum class EIdleEvent {
        NewMail,  // an EXISTS raised the message count (GetMessageCount has it)
        TimedOut, // the wait's time passed; the session still idles
        Stopped,  // the stop flag was raised
        Failed,   // the connection broke, the server said BYE or ended IDLE
    };

    // Bounds. A command line stays within COMMAND_LIMIT bytes (RFC 2683,
    // section 3.2.1.5 asks clients for lines under 1000 octets); sets of
    // UIDs are cut into several commands to keep it.
    static constexpr std::size_t COMMAND_LIMIT = 1000;
    // The longest UID set in one command: the rest of the longest command
    // (UID FETCH with its items) takes under 100 bytes.
    static constexpr std::size_t UID_SET_LIMIT = 900;
    // A user name or password longer than this is refused unsent.
    static constexpr std::size_t ARGUMENT_LIMIT = 1024;
    // The most messages a listing may hold (8 MB of UIDs and sizes).
    static constexpr std::size_t LIST_ENTRY_LIMIT = 1000000;
    // The most capabilities kept, and the longest one.
    static constexpr std::size_t CAPABILITY_LIMIT = 256;
    static constexpr std::size_t CAPABILITY_LENGTH_LIMIT = 128;

    // Makes the socket at once; when that fails Connect fails.
    CImapSession(const std::string& strServer, int nPort, const std::string& strUser,
                 const std::string& strPassword);
    // Closes the connection without LOGOUT; deletions already expunged stay done.
    ~CImapSession();
    CImapSession(const CImapSession&) = delete;
    CImapSession& operator=(const CImapSession&) = delete;

    // Before Login or Connect.
    void SetSecurity(ESecurity eSecurity) { m_eSecurity = eSecurity; }
    // How long each network wait may last, in milliseconds; 0 means no limit.
    void SetTimeout(std::uint32_t nMilliseconds);
    // A point past which no network wait goes on (CNotifySocket::SetDeadline).
    void SetDeadline(std::chrono::steady_clock::time_point deadline);
    // Puts a layer between the socket and the session's bytes (tests).
    void SetStreamLayer(std::unique_ptr<CStreamLayer> pLayer);

    // Connect (greeting, STARTTLS when asked), then the capabilities, then
    // LOGIN or AUTHENTICATE PLAIN; stops at the first failure. A PREAUTH
    // greeting skips the login, except where STARTTLS was asked for: a
    // server that is already logged in cannot start TLS, and the session
    // does not go on in plain text.
    bool Login();
    bool Connect(const std::string& strServer, int nPort);
    bool Capability();

    // EXAMINE INBOX: read-only, so that nothing of the mailbox changes (no
    // \Recent is taken). Reads UIDVALIDITY (required), UIDNEXT and EXISTS.
    bool Examine();
    // SELECT INBOX, read-write; Delete does it itself when needed.
    bool Select();

    // UID FETCH 1:* (UID RFC822.SIZE): every message's UID and size, sorted
    // by UID, into GetMessages. Sends nothing for an empty mailbox.
    bool ListMessages();

    // The header fields From and Subject of the messages with the given
    // UIDs, with BODY.PEEK so that no message is marked \Seen: one UID FETCH
    // over the whole set (several when the set is long). Each message's
    // header block is handed to onHeader as it arrives, so the session holds
    // one at a time; UIDs the caller did not ask for are not handed on.
    using CHeaderCallback = std::function<void(std::uint32_t nUid, std::string_view strHeader)>;
    bool FetchHeaders(const std::vector<std::uint32_t>& arrUids, const CHeaderCallback& onHeader);

    // Deletes exactly the messages with these UIDs: SELECT INBOX when it was
    // only examined (refused when its UIDVALIDITY is no longer the one the
    // UIDs came with), UID STORE set +FLAGS.SILENT (\Deleted), then UID
    // EXPUNGE set where the server offers UIDPLUS (RFC 4315), else EXPUNGE,
    // which also removes messages another client marked \Deleted.
    bool Delete(const std::vector<std::uint32_t>& arrUids);

    // LOGOUT; on success the connection is closed.
    bool Logout();

    // IDLE (RFC 2177) on the opened mailbox: refused unsent when the server
    // does not offer it. StartIdle returns once the server accepted.
    bool StartIdle();
    // Waits up to nMilliseconds (0: no limit) for an EXISTS that raises the
    // message count; other responses (EXPUNGE, flag changes, "still here")
    // are taken and the wait goes on. Sleeps in poll() on the socket and the
    // stop flag's descriptor. On TimedOut the session still idles: renew
    // with StopIdle and StartIdle, or go on waiting.
    EIdleEvent WaitIdle(std::uint32_t nMilliseconds);
    // Sends DONE and reads the end of the IDLE command.
    bool StopIdle();

    bool HasCapability(std::string_view strName) const;
    bool CanIdle() const { return HasCapability("IDLE"); }

    std::string GetErrorText() const { return m_strLastError; }
    EFailure GetLastFailure() const { return m_eLastFailure; }
    // From the last Examine or Select; EXISTS and EXPUNGE keep the count.
    std::uint32_t GetUidValidity() const { return m_nUidValidity; }
    std::uint32_t GetUidNext() const { return m_nUidNext; }
    std::uint32_t GetMessageCount() const { return m_nExists; }
    const std::vector<SMessage>& GetMessages() const { return m_arrMessages; }
    const std::vector<std::string>& GetCapabilities() const { return m_arrCapabilities; }

    // The text of step nIndex (EStep) in the user's language; empty when out of range.
    static std::string GetErrorTableText(int nIndex);

private:
    enum class EState { Closed, NotAuthenticated, Authenticated, Selected, Idling };

    void StartTls(const std::string& strServer);
    bool StartTlsCommand(const std::string& strServer);
    bool LoginCommand();
    bool AuthenticatePlain();
    // After a tagged OK to LOGIN or AUTHENTICATE: the logged-in state and the
    // capabilities its response code names, if any.
    void EnterAuthenticatedState(const CImapResponse& tagged);
    bool OpenInbox(bool bReadWrite);
    bool ExpungeSet(const std::string& strSet);

    std::string NextTag();
    bool SendLine(int nStep, std::string_view strLine);
    // Sends "tag command" and reads to the tagged end; each untagged
    // response that is not common business goes to onUntagged.
    using CUntaggedHandler = std::function<void(const CImapResponse&)>;
    bool RunCommand(int nStep, const std::string& strCommand, const CUntaggedHandler& onUntagged,
                    CImapResponse* pTagged = nullptr);
    // Reads responses until the tagged one for strTag (or, with
    // bContinuation, until a continuation request).
    bool ReadUntil(int nStep, const std::string& strTag, bool bContinuation,
                   const CUntaggedHandler& onUntagged, CImapResponse& tagged);
    // The business of any untagged response: counts, capabilities, BYE.
    void TakeCommon(const CImapResponse& response);
    void SetCapabilities(std::string_view strWords);
    void SetCapabilities(const std::vector<CImapValue>& arrValues);

    bool FailOutOfStep(int nStep, EFailure eFailure);
    bool Fail(int nStep, EFailure eFailure);

    std::string m_strServer;
    int m_nPort = 0;
    std::string m_strUser;
    std::string m_strPassword;
    ESecurity m_eSecurity = ESecurity::None;
    EState m_eState = EState::Closed;
    unsigned m_nTag = 0;
    std::string m_strIdleTag;
    bool m_bBye = false;
    std::vector<std::string> m_arrCapabilities; // upper case
    bool m_bHaveCapabilities = false;
    bool m_bReadWrite = false;
    std::uint32_t m_nUidValidity = 0;
    std::uint32_t m_nUidNext = 0;
    std::uint32_t m_nExists = 0;
    // The UIDVALIDITY the listed UIDs belong to; Delete holds to it.
    std::uint32_t m_nListedUidValidity = 0;
    std::vector<SMessage> m_arrMessages;
    std::string m_strLastError;
    EFailure m_eLastFailure = EFailure::None;
    bool m_bHasDeadline = false;
    std::chrono::steady_clock::time_point m_deadline;
    const CTlsStreamLayer* m_pTls = nullptr;
    CImapResponse m_response;
    CNotifySocket m_socket;
    CImapResponseReader m_reader{m_socket};
};
