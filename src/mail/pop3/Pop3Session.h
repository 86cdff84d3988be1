#pragma once

#include "mail/pop3/ReplyReader.h"
#include "mail/transport/MailFailure.h"
#include "mail/transport/OAuthSasl.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CMailConnection;
class CMailHeader;
class CSecret;

// One POP3 conversation (RFC 1939) with the server of one account, for one
// check: greeting, USER and PASS, STAT, LIST, UIDL, TOP n 0 for chosen
// messages, DELE on the user's request, QUIT. Each operation is lock-step: one
// command, then its reply, read up to its line end (or terminating line)
// however many reads it takes, within fixed bounds. CAPA tells whether the
// server takes pipelined commands; CPop3Pipeline then sends TOP and DELE
// ahead of their replies and reads those replies through this session. Every operation returns
// false on failure and leaves a fixed English text for the caller's message box; the session itself
// shows nothing. The connection (socket, TLS, STLS switch, time-outs, the password until
// the login sends it) is a CMailConnection that the session borrows; the session
// holds the grammar: commands, replies, their bounds and error texts.
//
// Owned by the account check and used only on its thread; the new-mail
// window that sends DELE borrows it on that same thread. Sessions of parallel
// account checks share nothing; the stop they heed is their thread's
// (CThreadStopScope).
class CPop3Session
{
public:
    // Each command's index into the error table; it also selects how its
    // reply is handled.
    enum EReply : int {
        REPLY_CONNECT = 0,
        REPLY_USER = 1,
        REPLY_PASS = 2,
        REPLY_STAT = 3,
        REPLY_LIST = 4,
        REPLY_RETR = 5,
        REPLY_DELE = 6,
        REPLY_LAST = 7,
        REPLY_RSET = 8,
        REPLY_TOP = 9,
        REPLY_NOOP = 10,
        REPLY_QUIT = 11,
        REPLY_STLS = 12, // RFC 2595: upgrade to TLS before the login
        REPLY_UIDL = 13, // RFC 1939, section 7: the unique-id listing
        REPLY_CAPA = 14, // RFC 2449, section 5: the capability list
        REPLY_AUTH = 15, // RFC 5034: SASL, here with an OAuth 2.0 access token
        REPLY_COUNT = 16,
    };

    // Bounds on what a server can make us hold. Whatever it sends, one
    // session keeps at most a few MB of sizes, under 30 MB of ids and one
    // header block at a time.
    //
    // A single-line reply, and the first line of a multi-line one, with its
    // line end. RFC 2449, section 4 keeps it within 512 octets; a few KiB
    // leave room for servers that say more.
    static constexpr std::size_t SINGLE_LINE_LIMIT = 4096;
    // One line of a LIST or UIDL listing with its CR LF ("number size" or
    // "number id": a few dozen bytes; RFC 2449's 512 octets at most).
    static constexpr std::size_t LISTING_LINE_LIMIT = 512;
    // Entries a listing may hold beyond STAT's message count. Within one
    // session the maildrop does not change (RFC 1939, section 8), so a
    // listing should never exceed the count; a few more are tolerated, never
    // more. A listing is thus at most (count + slack) lines of at most
    // LISTING_LINE_LIMIT bytes.
    static constexpr std::size_t LISTING_SLACK = 8;
    // The most sizes one LIST may hold (4 MB); a mailbox with more messages
    // is not listed (List fails with nothing sent).
    static constexpr std::size_t LIST_ENTRY_LIMIT = 1000000;
    // RFC 1939, section 7: a unique id is 1 to 70 characters 0x21 to 0x7E.
    static constexpr std::size_t UNIQUE_ID_MAX = 70;
    // The most ids one UIDL listing may hold. An id kept costs up to about
    // 110 bytes, so this keeps the listing under 30 MB; a larger mailbox is
    // not asked for its ids (Uidl fails with nothing sent) and its caller
    // goes by sizes instead.
    static constexpr std::size_t UIDL_ENTRY_LIMIT = 250000;
    // A header block beyond 1 MiB, with its terminating line, is no mail
    // anyone wants announced; only the block of the last TOP is kept.
    static constexpr std::size_t TOP_REPLY_LIMIT = std::size_t{1} << 20;
    // Lines a CAPA reply may hold. RFC 2449 names about a dozen
    // capabilities and servers list a few more; each line is bounded by
    // LISTING_LINE_LIMIT.
    static constexpr std::size_t CAPA_LINE_LIMIT = 64;
    // A formatted command plus its terminating NUL must fit.
    static constexpr std::size_t COMMAND_BUFFER_SIZE = 512;

    // On `connection`, which must outlive the session. A failure of the
    // connection's own (a time-out, the deadline, a stop) fails the command
    // under way with its own text.
    explicit CPop3Session(CMailConnection& connection);
    // Closes the connection without QUIT: the server then keeps the messages
    // that DELE marked (RFC 1939, section 6: deletions happen only in the
    // UPDATE state that QUIT enters).
    ~CPop3Session();
    CPop3Session(const CPop3Session&) = delete;
    CPop3Session& operator=(const CPop3Session&) = delete;

    // Connects to the server (with STLS where the connection's security asks
    // for it), reads the greeting, then USER and PASS; stops at the first
    // failure. The password is taken from the connection and wiped when
    // Login returns, whatever the outcome.
    //
    // A connection whose secret is an access token signs in with CAPA, then
    // AUTH OAUTHBEARER (or XOAUTH2 where CAPA's SASL line offers only that),
    // and only over TLS: on a plain connection Login refuses (Refused)
    // before it connects.
    bool Login();
    // After a refused AUTH, on the same connection: AUTH again with the
    // secret the connection holds now (CMailConnection::SetSecret).
    bool RetryLogin();
    // After a refused token: what the server's error challenge said (None
    // when it sent none).
    EOAuthRefusal GetTokenRefusal() const { return m_tokenRefusal; }
    bool Stat();
    // Sends "LIST" and reads the scan listing: entry i of GetMessageSizes is
    // the size of message i + 1. The same rules as for Uidl: lines
    // "number size", numbers 1, 2, 3 ..., at most STAT's count (0 before any
    // STAT) plus LISTING_SLACK entries; the sizes stay empty after a
    // failure. A server leaves messages marked by DELE out of its listings
    // (RFC 1939, section 5), so LIST or UIDL after DELE in the same session
    // fails at the gap. A count beyond LIST_ENTRY_LIMIT is refused unsent.
    bool List();
    bool Dele(int message);
    bool Top(int message, int lines);
    // Sends "UIDL" and reads the unique-id listing: entry i of
    // GetMessageIds is the id of message i + 1. Fails (and leaves the ids
    // empty) on -ERR, which a server without UIDL answers, on a malformed
    // line, on message numbers that do not run 1, 2, 3 ..., and on more
    // entries than STAT's count plus LISTING_SLACK. After -ERR or a
    // malformed listing the session goes on; after an oversized one (or a
    // broken connection) the connection is gone.
    bool Uidl();
    // On success the connection is closed; on failure it stays open until the
    // destructor.
    bool Quit();
    // Sends "CAPA" and reads the capability list (RFC 2449, section 5);
    // CanPipeline then tells whether PIPELINING was among the capabilities.
    // A server without CAPA answers -ERR: the session stays in step and
    // goes on without any capability. Any other failure (a lost connection,
    // a stop, a list beyond its bounds) closes the connection, so that the
    // next command fails at once, as it would have without CAPA.
    bool Capa();
    // Whether the last successful CAPA listed PIPELINING (RFC 2449, section
    // 6.6): the server then takes commands sent before the replies to
    // earlier ones. False until then.
    bool CanPipeline() const { return m_pipelining; }

    // Hands the header block of the last successful TOP to header.Parse;
    // false when there is none.
    bool ParseHeaders(CMailHeader& header) const;

    std::string GetErrorText() const { return m_lastError; }
    EMailFailure GetLastFailure() const { return m_lastFailure; }
    // What more is known of the last failure (CMailConnection::
    // GetFailureCause for the connection's steps; NoStartTls when the server
    // said no to STARTTLS).
    EMailFailureCause GetFailureCause() const { return m_lastCause; }
    int GetMessageCount() const { return m_messageCount; }
    const std::vector<std::uint32_t>& GetMessageSizes() const { return m_sizes; }
    // The unique ids of the last successful Uidl, one per message in order.
    const std::vector<std::string>& GetMessageIds() const { return m_ids; }
    // The header block of the last TOP: status line and terminating line
    // removed, every line still ending in CR LF, dot-stuffed lines as sent.
    const std::string& GetReplyText() const { return m_reply; }

    // What the session holds of what the server sent, in bytes: bytes
    // received and not yet used, the sizes, the ids and the header block,
    // with the capacity reserved for them.
    std::size_t GetHeldBytes() const;

    // The fixed text of error table entry `index` (EReply); empty when out of range.
    static std::string GetErrorTableText(int index);

private:
    // Sends commands ahead of their replies and reads those replies with the
    // steps below.
    friend class CPop3Pipeline;

    // Connects and reads the greeting; STLS and the handshake when asked.
    bool Connect();
    bool User(const std::string& user);
    bool Pass(std::string_view password);
    bool AuthOAuth(const CSecret& token);
    // One line of the AUTH exchange: its kind, and for a challenge the
    // base64 after "+ " (valid until the next read). Failed when no line
    // came or it was none of the three; the connection is then gone.
    enum class EAuthLine { Ok, Error, Challenge, Failed };
    EAuthLine ReadAuthLine(EAuthLine& kind, std::string_view* challenge = nullptr);
    bool SendCommand(std::string_view command, int index);
    // Reads the first line of a reply into line and checks it for -ERR.
    bool ReadStatus(int index, bool multiLine, std::string_view& line);
    bool ReadSingleLine(int index);
    // Reads listing lines up to the terminating line, handing each entry
    // (line end removed) and its expected message number to takeEntry,
    // which returns false for a malformed one.
    template <typename TTakeEntry>
    bool ReadListing(int index, std::size_t maxEntries, TTakeEntry takeEntry);
    // Reads the header block of a TOP reply into m_reply (keep), or reads
    // it to its end and drops it.
    bool ReadHeaderBlock(bool keep = true);
    // Fails a command whose reply was not read to its end, and drops the
    // connection.
    bool FailOutOfStep(int index, EMailFailure failure);
    bool Fail(int index, EMailFailure failure);

    CMailConnection& m_connection;
    int m_messageCount = 0;
    std::vector<std::uint32_t> m_sizes;
    std::vector<std::string> m_ids;
    std::string m_lastError;
    EMailFailure m_lastFailure = EMailFailure::None;
    EMailFailureCause m_lastCause = EMailFailureCause::None;
    bool m_pipelining = false;
    // The OAuth mechanisms CAPA's SASL line named.
    bool m_oauthBearer = false;
    bool m_xoauth2 = false;
    EOAuthRefusal m_tokenRefusal = EOAuthRefusal::None;
    std::string m_reply;
    // Reads m_connection; holds what came past the last reply.
    CReplyReader m_reader{m_connection};
};
