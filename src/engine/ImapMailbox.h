#pragma once

#include "engine/MailboxSession.h"
#include "mail/imap/ImapSession.h"
#include "mail/transport/MailConnection.h"

#include <cstdint>
#include <string>
#include <vector>

// The INBOX of an IMAP account (RFC 3501) for the account check: LOGIN (or
// AUTHENTICATE PLAIN) and EXAMINE, so that nothing of the mailbox changes
// while it is only looked at; the UIDs and sizes of all messages, the new
// ones being those whose UIDs the last check did not see; the From and
// Subject fields of a set of messages in one UID FETCH with BODY.PEEK, so
// that no message is marked \Seen; deleting by UID (SELECT, UID STORE
// +FLAGS.SILENT (\Deleted), UID EXPUNGE, or EXPUNGE where no other message
// is marked); LOGOUT.
//
// When UIDVALIDITY changed, the messages the last check saw are recognised
// by their fingerprints (ImapFingerprint.h), which the record keeps beside
// the UIDs: the listing asks every message's fingerprint when the record
// cannot give them (a first check, another UIDVALIDITY, a record without
// fingerprints); otherwise the record gives the old messages' and the new
// ones' come with their headers, or in one fetch of their own
// (CompleteRecord).
//
// Message n of the check is the n-th of the listing, ordered by UID; the
// listing keeps its UID.
//
// Owned by one account check, on its thread.
class CImapMailbox : public CMailboxSession
{
public:
    explicit CImapMailbox(SMailServer server);

    void SetTimeout(std::uint32_t milliseconds) override { m_connection.SetTimeout(milliseconds); }
    void SetDeadline(std::chrono::steady_clock::time_point deadline) override
    {
        m_connection.SetDeadline(deadline);
    }
    CMailboxResult Open() override;
    int GetMessageCount() const override;
    CMailboxResult ListNew(const std::string& alias) override;
    int GetNewCount() const override { return m_newCount; }
    bool IsNew(int number) const override;
    bool IsFirstListing() const override { return m_firstListing; }
    std::string GetMessageKey(int number) const override;
    // A response left half-read closes the connection in the session itself.
    bool IsInStep() const override { return true; }
    CMailboxResult FetchHeaders(const std::vector<int>& numbers,
                                const CHeaderCallback& onHeader) override;
    CMailboxResult CompleteRecord() override;
    std::string Delete(const std::vector<int>& numbers) override;
    CMailboxResult Logout() override;

private:
    // The UID of message `number` of the listing; 0 when there is none.
    std::uint32_t UidOf(int number) const;
    // The number of the message with this UID in the listing; 0 when none.
    int NumberOf(std::uint32_t uid) const;
    // The session's last failure, with its text.
    CMailboxResult Failed() const;
    // Takes the fingerprints the session has learnt for listed messages
    // that had none; whether any came.
    bool TakeFingerprints();

    CMailConnection m_connection;
    CImapSession m_session{m_connection};
    bool m_listed = false;
    std::vector<std::uint32_t> m_uids; // of the listing, ascending
    std::vector<bool> m_new;           // entry i: whether message i + 1 is new
    int m_newCount = 0;
    // What ListNew stored, for CompleteRecord: the account's alias, the
    // listing's UIDVALIDITY, a fingerprint per UID of the listing (0 for
    // none known) and whether any came after the record was stored.
    std::string m_alias;
    std::uint32_t m_uidValidity = 0;
    std::vector<std::uint64_t> m_fingerprints;
    bool m_learnt = false;
    bool m_firstListing = true;
};
