#pragma once

#include "mail/pop3/ReplyReader.h"
#include "mail/transport/NotifySocket.h"
#include "mail/transport/TlsStreamLayer.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CMailHeader;

// One POP3 conversation (RFC 1939) with the server of one account, for one
// check: greeting, USER and PASS, STAT, LIST, UIDL, TOP n 0 for chosen
// messages, DELE on the user's request, QUIT. Each operation is lock-step: one
// command, then its reply, read up to its line end (or terminating line)
// however many reads it takes, within fixed bounds. CAPA tells whether the
// server takes pipelined commands; CPop3Pipeline then sends TOP and DELE
// ahead of their replies and reads those replies through this session. Every operation returns
// false on failure and leaves a fixed English text for the caller's message box; the session itself
// shows nothing.
//
// Owned by the account check and used only on its thread; the new-mail
// window that sends DELE borrows it on that same thread. Sessions of parallel
// account checks share nothing but the stop flag, which they only read.
class CPop3Session
{
public:
    // Which way the last failed operation failed. The user sees only the
    // operation's error text; this keeps apart what the caller may treat
    // differently: a server that said no is not a connection that broke.
    enum class EFailure {
        None,
        Transport,    // connect, send or receive failed: time-out, stop, socket error
        PeerClosed,   // the server closed the connection before its reply was complete
        ServerError,  // the server answered -ERR
        Refused,      // an argument cannot go on the wire, or the mailbox is too
                      // large to list; nothing was sent
        ReplyTooLong, // a reply grew past its bound: a line too long, a listing
                      // with too many entries, a header block too large
        Tls,          // the TLS layer failed: certificate, handshake or record
        Malformed,    // a listing line is not what the command's listing holds
    };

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
        REPLY_COUNT = 15,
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

    // Makes the socket at once. When that fails the session still exists and
    // its Connect fails with "Server can not be connected!".
    CPop3Session(const std::string& strServer, int nPort, const std::string& strUser,
                 const std::string& strPassword);
    // Closes the connection without QUIT: the server then keeps the messages
    // that DELE marked (RFC 1939, section 6: deletions happen only in the
    // UPDATE state that QUIT enters).
    ~CPop3Session();
    CPop3Session(const CPop3Session&) = delete;
    CPop3Session& operator=(const CPop3Session&) = delete;

    // How the connection is protected. The values are the ones accounts store.
    enum class ESecurity {
        Unknown = -1, // a damaged setting: Connect refuses it without connecting
        None = 0,     // plain POP3
        Implicit = 1, // TLS from the first byte (usually port 995)
        StartTls = 2, // STLS after the greeting; never goes on in plain text
    };
    // Before Login or Connect.
    void SetSecurity(ESecurity eSecurity) { m_eSecurity = eSecurity; }

    // How long each network wait may last, in milliseconds; 0 means no limit.
    void SetTimeout(std::uint32_t nMilliseconds);
    // A point past which no network wait goes on (CNotifySocket::SetDeadline):
    // the command then under way fails with its own text, as on a time-out.
    void SetDeadline(std::chrono::steady_clock::time_point deadline);
    // Puts a layer between the socket and the session's bytes (TLS later).
    void SetStreamLayer(std::unique_ptr<CStreamLayer> pLayer);

    // Connect to the account's server, then USER and PASS; stops at the first
    // failure.
    bool Login();
    // Connects and reads the greeting.
    bool Connect(const std::string& strServer, int nPort);
    bool User(const std::string& strUser);
    bool Pass(const std::string& strPassword);
    bool Stat();
    // Sends "LIST" and reads the scan listing: entry i of GetMessageSizes is
    // the size of message i + 1. The same rules as for Uidl: lines
    // "number size", numbers 1, 2, 3 ..., at most STAT's count (0 before any
    // STAT) plus LISTING_SLACK entries; the sizes stay empty after a
    // failure. A server leaves messages marked by DELE out of its listings
    // (RFC 1939, section 5), so LIST or UIDL after DELE in the same session
    // fails at the gap. A count beyond LIST_ENTRY_LIMIT is refused unsent.
    bool List();
    bool Dele(int nMessage);
    bool Top(int nMessage, int nLines);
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
    bool CanPipeline() const { return m_bPipelining; }

    // Hands the header block of the last successful TOP to header.Parse;
    // false when there is none.
    bool ParseHeaders(CMailHeader& header) const;

    std::string GetErrorText() const { return m_strLastError; }
    EFailure GetLastFailure() const { return m_eLastFailure; }
    int GetMessageCount() const { return m_nMessageCount; }
    const std::vector<std::uint32_t>& GetMessageSizes() const { return m_arrSizes; }
    // The unique ids of the last successful Uidl, one per message in order.
    const std::vector<std::string>& GetMessageIds() const { return m_arrIds; }
    // The header block of the last TOP: status line and terminating line
    // removed, every line still ending in CR LF, dot-stuffed lines as sent.
    const std::string& GetReplyText() const { return m_strReply; }

    // What the session holds of what the server sent, in bytes: bytes
    // received and not yet used, the sizes, the ids and the header block,
    // with the capacity reserved for them.
    std::size_t GetHeldBytes() const;

    // The fixed text of error table entry nIndex (EReply); empty when out of range.
    static std::string GetErrorTableText(int nIndex);

private:
    // Sends commands ahead of their replies and reads those replies with the
    // steps below.
    friend class CPop3Pipeline;

    // Puts a TLS layer for `strServer` under the session from the next byte on.
    void StartTls(const std::string& strServer);
    bool SendCommand(const char* pCommand, int nLength, int nIndex);
    // Reads the first line of a reply into strLine and checks it for -ERR.
    bool ReadStatus(int nIndex, bool bMultiLine, std::string_view& strLine);
    bool ReadSingleLine(int nIndex);
    // Reads listing lines up to the terminating line, handing each entry
    // (line end removed) and its expected message number to takeEntry,
    // which returns false for a malformed one.
    template <typename TTakeEntry>
    bool ReadListing(int nIndex, std::size_t nMaxEntries, TTakeEntry takeEntry);
    // Reads the header block of a TOP reply into m_strReply (bKeep), or
    // reads it to its end and drops it.
    bool ReadHeaderBlock(bool bKeep = true);
    // Fails a command whose reply was not read to its end, and drops the
    // connection.
    bool FailOutOfStep(int nIndex, EFailure eFailure);
    bool Fail(int nIndex, EFailure eFailure);

    std::string m_strServer;
    int m_nPort = 0;
    std::string m_strUser;
    std::string m_strPassword;
    int m_nMessageCount = 0;
    std::vector<std::uint32_t> m_arrSizes;
    std::vector<std::string> m_arrIds;
    std::string m_strLastError;
    EFailure m_eLastFailure = EFailure::None;
    ESecurity m_eSecurity = ESecurity::None;
    bool m_bPipelining = false;
    // The TLS layer the socket owns, while it has one; asked why a transfer failed.
    const CTlsStreamLayer* m_pTls = nullptr;
    std::string m_strReply;
    CNotifySocket m_socket;
    // Reads m_socket; holds what came past the last reply.
    CReplyReader m_reader{m_socket};
};
