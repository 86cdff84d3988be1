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
// ones being those whose UIDs the last check did not see (all of them when
// UIDVALIDITY changed); the From and Subject fields of a set of messages in
// one UID FETCH with BODY.PEEK, so that no message is marked \Seen; deleting
// by UID (SELECT, UID STORE +FLAGS.SILENT (\Deleted), UID EXPUNGE or
// EXPUNGE); LOGOUT.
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
    void Delete(const std::vector<int>& numbers) override;
    CMailboxResult Logout() override;

private:
    // The UID of message `number` of the listing; 0 when there is none.
    std::uint32_t UidOf(int number) const;
    // The number of the message with this UID in the listing; 0 when none.
    int NumberOf(std::uint32_t uid) const;
    // The session's last failure, with its text.
    CMailboxResult Failed() const;

    CMailConnection m_connection;
    CImapSession m_session{m_connection};
    bool m_listed = false;
    std::vector<std::uint32_t> m_uids; // of the listing, ascending
    std::vector<bool> m_new;           // entry i: whether message i + 1 is new
    int m_newCount = 0;
    bool m_firstListing = true;
};
