#pragma once

#include "engine/MailboxResult.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CMailHeader;

// What an account check asks of the mailbox of one account, whichever
// protocol reads it (CPop3Mailbox, CImapMailbox): log in and open the
// mailbox, list its messages and decide which are new, fetch header blocks,
// delete, log out.
//
// Messages are named by their number in this session's listing, 1 to
// GetMessageCount(): for POP3 the message numbers of RFC 1939, for IMAP the
// position in the listing ordered by UID (which is the message's sequence
// number when it was listed). Each implementation turns them into what its
// protocol needs, so IMAP reads and deletes by UID and never by a sequence
// number that another client's EXPUNGE may have moved.
//
// Every step returns what it came to (CMailboxResult): on failure, its kind
// and the text of the step that failed, for the caller's message box. Owned
// by one account check and used only on its thread.
class CMailboxSession
{
public:
    // A header block of message `number`, already split into fields; null
    // when the block could not be read as header fields.
    using CHeaderCallback = std::function<void(int number, CMailHeader* header)>;

    virtual ~CMailboxSession() = default;

    // Before Open: how long each network wait may last (0: no limit), and a
    // point past which no wait goes on; the deadline may be moved on later.
    virtual void SetTimeout(std::uint32_t milliseconds) = 0;
    virtual void SetDeadline(std::chrono::steady_clock::time_point deadline) = 0;

    // Connects, logs in and opens the mailbox (POP3: USER, PASS, STAT; IMAP:
    // the greeting, CAPABILITY, STARTTLS, LOGIN, EXAMINE INBOX).
    virtual CMailboxResult Open() = 0;

    // The messages in the mailbox: after Open what the server reported;
    // after ListNew the numbers that the listing gave.
    virtual int GetMessageCount() const = 0;

    // Lists the messages with what tells them apart from one check to the
    // next (POP3: the UIDL ids where usable, else the sizes; IMAP: the UIDs
    // and UIDVALIDITY), decides which are new against the record the last
    // check of `alias` stored, and stores this listing for the next check
    // before it returns: whatever happens later, these messages are not new
    // again. The records are loaded and saved under the account's record
    // lock (CAccountRecordLock), so that a check of the same account by
    // another thread or program sees this listing. An empty mailbox is not
    // listed (nothing is sent), but its empty listing is stored all the
    // same: the next check then knows that what it finds arrived since this
    // one. Fails when the listing failed, or when the check was stopped
    // while it waited for that lock; the stored record is untouched then.
    virtual CMailboxResult ListNew(const std::string& alias) = 0;
    // After ListNew: how many messages are new, and whether message `number` is.
    virtual int GetNewCount() const = 0;
    virtual bool IsNew(int number) const = 0;
    // After ListNew: whether there was no earlier listing of the account to
    // compare with (none stored, a damaged one, or for IMAP one of another
    // UIDVALIDITY), so that every message counts as new without being known
    // to have arrived since an earlier check: the account's first check, or
    // one whose record was lost.
    virtual bool IsFirstListing() const = 0;
    // After ListNew: what names message `number` from one check to the next
    // (what the download agent keeps of the messages it handed on), at most
    // 80 bytes from 0x21 to 0x7E: "u:" and its UIDL id, "i:", UIDVALIDITY,
    // ":" and UID. Empty where the server gives no id for it (POP3 without a
    // usable UIDL listing).
    virtual std::string GetMessageKey(int number) const = 0;

    // After ListNew and FetchHeaders, before the new mail is announced:
    // adds to the stored record what the listing did not give but the next
    // check may need (IMAP: the fingerprints of the messages that lack one,
    // which recognise them should the server change UIDVALIDITY), fetching
    // what the header fetch did not bring. Fails when that fetch failed; the
    // record then stays as ListNew stored it, and the next check asks again.
    virtual CMailboxResult CompleteRecord() = 0;

    // False when a reply was left half-read and nothing more can be sent:
    // the check then fetches nothing, deletes nothing and does not log out.
    virtual bool IsInStep() const = 0;

    // The header blocks of the given messages (ascending numbers); onHeader
    // runs for each one as it arrives, in no promised order. Fails when the
    // fetch failed; the headers before the failure have been handed on, and
    // the session is ready for what follows (unless the check was stopped).
    virtual CMailboxResult FetchHeaders(const std::vector<int>& numbers,
                                        const CHeaderCallback& onHeader) = 0;

    // Deletes the given messages on the server, exactly these. Failures are
    // not reported: a message that could not be deleted is still there at
    // the next check. Gives what the user must be told when the messages
    // could only be marked, not removed (in the user's language); else
    // nothing.
    virtual std::string Delete(const std::vector<int>& numbers) = 0;

    // Ends the session (POP3 QUIT, IMAP LOGOUT); POP3 removes what was
    // deleted only here.
    virtual CMailboxResult Logout() = 0;
};
