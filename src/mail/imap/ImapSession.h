#pragma once

#include "mail/imap/ImapResponseReader.h"
#include "mail/transport/MailFailure.h"
#include "mail/transport/OAuthSasl.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CMailConnection;
class CSecret;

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
// nothing itself and never passes on what the server wrote. The connection
// (socket, TLS, STARTTLS switch, time-outs, the password until the login
// sends it) is a CMailConnection that the session borrows; the session holds
// the grammar: commands, responses, capabilities, bounds and error texts.
//
// Owned by one thread (the account check's, or an idle watcher's) and used
// only there. Sessions share nothing; the stop they heed is their thread's
// (CThreadStopScope).
class CImapSession
{
public:
    // The steps, each with its own error text (GetErrorTableText).
    enum EStep : int {
        STEP_CONNECT = 0,    // connect and greeting
        STEP_CAPABILITY = 1, // CAPABILITY
        STEP_STARTTLS = 2,   // STARTTLS and the handshake after it
        STEP_LOGIN = 3,      // LOGIN or AUTHENTICATE PLAIN
        STEP_OPEN = 4,       // EXAMINE or SELECT INBOX
        STEP_LIST = 5,       // UID FETCH 1:* (UID RFC822.SIZE ...), and the fingerprints
        STEP_HEADERS = 6,    // UID FETCH set (UID BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])
        STEP_DELETE = 7,     // UID STORE set +FLAGS.SILENT (\Deleted), UID EXPUNGE or
                             // UID SEARCH DELETED and EXPUNGE
        STEP_LOGOUT = 8,     // LOGOUT
        STEP_IDLE = 9,       // IDLE, DONE
        STEP_COUNT = 10,
    };

    // One message of the listing.
    struct SMessage
    {
        std::uint32_t nUid = 0;
        std::uint32_t nSize = 0; // RFC822.SIZE in octets, when hasSize
        // Whether the server gave a usable RFC822.SIZE: a message without
        // one (or with one beyond 32 bits) is still listed; IMAP needs no
        // size to read or delete it.
        bool hasSize = false;
        // What recognises the message after a change of UIDVALIDITY
        // (ImapFingerprint.h); 0 until a fetch asked for it.
        std::uint64_t nFingerprint = 0;
    };

    // What a wait in IDLE ended with.
    enum class EIdleEvent {
        NewMail,  // an EXISTS raised the message count (GetMessageCount has it)
        TimedOut, // the wait's time passed; the session still idles
        Stopped,  // the thread's stop was raised
        Failed,   // the connection broke, the server said BYE or ended IDLE
    };

    // Bounds. A command line stays within COMMAND_LIMIT bytes (RFC 2683,
    // section 3.2.1.5 asks clients for lines under 1000 octets); sets of
    // UIDs are cut into several commands to keep it.
    static constexpr std::size_t COMMAND_LIMIT = 1000;
    // The longest UID set in one command: the rest of the longest command
    // (a tag, UID FETCH and the items of a header fetch with fingerprints)
    // takes under 120 bytes.
    static constexpr std::size_t UID_SET_LIMIT = 880;
    // A user name or password longer than this is refused unsent.
    static constexpr std::size_t ARGUMENT_LIMIT = 1024;
    // The most messages a listing may hold (8 MB of UIDs and sizes).
    static constexpr std::size_t LIST_ENTRY_LIMIT = 1000000;
    // The most capabilities kept, and the longest one.
    static constexpr std::size_t CAPABILITY_LIMIT = 256;
    static constexpr std::size_t CAPABILITY_LENGTH_LIMIT = 128;

    // On `connection`, which must outlive the session.
    explicit CImapSession(CMailConnection& connection);
    // Closes the connection without LOGOUT; deletions already expunged stay done.
    ~CImapSession();
    CImapSession(const CImapSession&) = delete;
    CImapSession& operator=(const CImapSession&) = delete;

    // Connect (greeting, STARTTLS where the connection's security asks for
    // it), then the capabilities, then LOGIN or AUTHENTICATE PLAIN; stops at
    // the first failure. A PREAUTH greeting skips the login, except where
    // STARTTLS was asked for: a server that is already logged in cannot
    // start TLS, and the session does not go on in plain text. The password
    // is taken from the connection and wiped when Login returns, whatever
    // the outcome.
    //
    // A connection whose secret is an access token signs in with
    // AUTHENTICATE OAUTHBEARER, or XOAUTH2 where only that is offered, and
    // only over TLS: on a plain connection Login refuses (Refused) before it
    // connects.
    bool Login();
    // After a login refused with NO, on the same connection: the login again
    // with the secret the connection holds now (CMailConnection::SetSecret).
    // Refused when the session is not waiting for a login.
    bool RetryLogin();
    // After a refused token: what the server's error challenge said (None
    // when it sent none).
    EOAuthRefusal GetTokenRefusal() const { return m_tokenRefusal; }
    bool Capability();

    // EXAMINE INBOX: read-only, so that nothing of the mailbox changes (no
    // \Recent is taken). Reads UIDVALIDITY (required), UIDNEXT and EXISTS.
    bool Examine();
    // SELECT INBOX, read-write; Delete does it itself when needed.
    bool Select();

    // UID FETCH 1:* (UID RFC822.SIZE): every message's UID and size, sorted
    // by UID, into GetMessages. Sends nothing for an empty mailbox. With
    // `fingerprints`, INTERNALDATE and the Message-ID field
    // (BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)]) come in the same command, and
    // each message gets its fingerprint.
    bool ListMessages(bool fingerprints = false);

    // The header fields From and Subject of the messages with the given
    // UIDs, with BODY.PEEK so that no message is marked \Seen: one UID FETCH
    // over the whole set (several when the set is long). Each message's
    // header block is handed to onHeader as it arrives, so the session holds
    // one at a time; UIDs the caller did not ask for are not handed on. With
    // `fingerprints`, the same command asks RFC822.SIZE, INTERNALDATE and the
    // Message-ID field too, and the listed messages get their fingerprints.
    using CHeaderCallback = std::function<void(std::uint32_t uid, std::string_view header)>;
    bool FetchHeaders(const std::vector<std::uint32_t>& uids, const CHeaderCallback& onHeader,
                      bool fingerprints = false);

    // The fingerprints of the listed messages with the given UIDs: UID FETCH
    // set (UID RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS
    // (MESSAGE-ID)]), as few commands as the set allows.
    bool FetchFingerprints(const std::vector<std::uint32_t>& uids);

    // Deletes exactly the messages with these UIDs: SELECT INBOX when it was
    // only examined (refused when its UIDVALIDITY is no longer the one the
    // UIDs came with), UID STORE set +FLAGS.SILENT (\Deleted), then UID
    // EXPUNGE set where the server offers UIDPLUS (RFC 4315). Without it,
    // EXPUNGE would also remove the messages another client marked
    // \Deleted: UID SEARCH DELETED first (NOT UID set where the set goes in
    // one command), and EXPUNGE only when no message but these is marked;
    // else the messages stay marked (LeftMarked) and Delete succeeds.
    bool Delete(const std::vector<std::uint32_t>& uids);
    // After a Delete that succeeded: whether its messages were only marked
    // \Deleted, and left for a client to expunge with the others.
    bool LeftMarked() const { return m_leftMarked; }

    // LOGOUT; on success the connection is closed. Once LOGOUT has gone
    // out, a server that ends the stream (after its BYE or without one, and
    // without its tagged OK) has logged us out too: success as well.
    bool Logout();

    // IDLE (RFC 2177) on the opened mailbox: refused unsent when the server
    // does not offer it. StartIdle returns once the server accepted.
    bool StartIdle();
    // Waits up to `milliseconds` (0: no limit) for an EXISTS that raises the
    // message count; other responses (EXPUNGE, flag changes, "still here")
    // are taken and the wait goes on. Sleeps in poll() on the socket and the
    // thread's stop descriptor. On TimedOut the session still idles: renew
    // with StopIdle and StartIdle, or go on waiting.
    EIdleEvent WaitIdle(std::uint32_t milliseconds);
    // Sends DONE and reads the end of the IDLE command.
    bool StopIdle();

    bool HasCapability(std::string_view name) const;
    bool CanIdle() const { return HasCapability("IDLE"); }

    std::string GetErrorText() const { return m_lastError; }
    EMailFailure GetLastFailure() const { return m_lastFailure; }
    // What more is known of the last failure (CMailConnection::
    // GetFailureCause for the connection's steps; NoStartTls when the server
    // said no to STARTTLS).
    EMailFailureCause GetFailureCause() const { return m_lastCause; }
    // From the last Examine or Select; EXISTS and EXPUNGE keep the count.
    std::uint32_t GetUidValidity() const { return m_uidValidity; }
    std::uint32_t GetUidNext() const { return m_uidNext; }
    std::uint32_t GetMessageCount() const { return m_exists; }
    const std::vector<SMessage>& GetMessages() const { return m_messages; }
    const std::vector<std::string>& GetCapabilities() const { return m_capabilities; }

    // The text of step `index` (EStep) in the user's language; empty when out of range.
    static std::string GetErrorTableText(int index);

private:
    enum class EState { Closed, NotAuthenticated, Authenticated, Selected, Idling };

    // Connects and reads the greeting; STARTTLS and the handshake when asked.
    bool Connect();
    bool StartTlsCommand();
    // LOGIN (or AUTHENTICATE PLAIN), or the token's AUTHENTICATE, as the
    // connection's sign-in asks.
    bool Authenticate(const CSecret& secret);
    bool AuthenticateOAuth(const CSecret& token);
    bool LoginCommand(const CSecret& password);
    bool AuthenticatePlain(const CSecret& password);
    // After a tagged OK to LOGIN or AUTHENTICATE: the logged-in state and the
    // capabilities its response code names, if any.
    void EnterAuthenticatedState(const CImapResponse& tagged);
    bool OpenInbox(bool readWrite);
    // The fingerprint of listed message `uid`, from a FETCH response's items
    // that hold the Message-ID block; nothing when the UID is not listed or
    // the items lack what a fingerprint is made of.
    void TakeFingerprint(std::uint32_t uid, const std::vector<CImapValue>& items);
    // The fingerprint that a FETCH response's items give `message` (whose
    // size they also gave); 0 when they lack an item it is made of.
    static std::uint64_t FingerprintOf(const std::vector<CImapValue>& items,
                                       const SMessage& message);
    // The end of a session that sent LOGOUT: the connection goes, whatever
    // else the server would have said.
    bool EndAfterLogout();
    bool ExpungeSet(const std::string& uidSet);

    std::string NextTag();
    bool SendLine(int step, std::string_view line);
    // Sends "tag command" and reads to the tagged end; each untagged
    // response that is not common business goes to onUntagged.
    using CUntaggedHandler = std::function<void(const CImapResponse&)>;
    bool RunCommand(int step, const std::string& command, const CUntaggedHandler& onUntagged,
                    CImapResponse* taggedOut = nullptr);
    // Reads responses until the tagged one for `tag` (or, with
    // `continuation`, until a continuation request). With `continued` as
    // well, either ends the read, and *continued tells which it was.
    bool ReadUntil(int step, const std::string& tag, bool continuation,
                   const CUntaggedHandler& onUntagged, CImapResponse& tagged,
                   bool* continued = nullptr);
    // The business of any untagged response: counts, capabilities, BYE.
    void TakeCommon(const CImapResponse& response);
    void SetCapabilities(std::string_view words);
    void SetCapabilities(const std::vector<CImapValue>& values);

    bool FailOutOfStep(int step, EMailFailure failure);
    bool Fail(int step, EMailFailure failure);

    CMailConnection& m_connection;
    EState m_state = EState::Closed;
    unsigned m_tag = 0;
    std::string m_idleTag;
    bool m_bye = false;
    std::vector<std::string> m_capabilities; // upper case
    bool m_haveCapabilities = false;
    bool m_readWrite = false;
    bool m_leftMarked = false;
    std::uint32_t m_uidValidity = 0;
    std::uint32_t m_uidNext = 0;
    std::uint32_t m_exists = 0;
    // The UIDVALIDITY the listed UIDs belong to; Delete holds to it.
    std::uint32_t m_listedUidValidity = 0;
    std::vector<SMessage> m_messages;
    std::string m_lastError;
    EMailFailure m_lastFailure = EMailFailure::None;
    EOAuthRefusal m_tokenRefusal = EOAuthRefusal::None;
    EMailFailureCause m_lastCause = EMailFailureCause::None;
    CImapResponse m_response;
    // Reads m_connection; holds what came past the last response.
    CImapResponseReader m_reader{m_connection};
};
