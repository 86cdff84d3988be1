#pragma once

#include "engine/MailboxSession.h"
#include "mail/imap/ImapSession.h"
#include "mail/transport/MailConnection.h"

#include <cstdint>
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
    bool Open() override;
    int GetMessageCount() const override;
    bool ListNew(const std::string& strAlias) override;
    int GetNewCount() const override { return m_nNewCount; }
    bool IsNew(int nNumber) const override;
    // A response left half-read closes the connection in the session itself.
    bool IsInStep() const override { return true; }
    bool FetchHeaders(const std::vector<int>& arrNumbers, const CHeaderCallback& onHeader) override;
    void Delete(const std::vector<int>& arrNumbers) override;
    bool Logout() override;
    std::string GetErrorText() const override { return m_session.GetErrorText(); }

private:
    // The UID of message nNumber of the listing; 0 when there is none.
    std::uint32_t UidOf(int nNumber) const;
    // The number of the message with this UID in the listing; 0 when none.
    int NumberOf(std::uint32_t nUid) const;

    CMailConnection m_connection;
    CImapSession m_session{m_connection};
    bool m_bListed = false;
    std::vector<std::uint32_t> m_aUids; // of the listing, ascending
    std::vector<bool> m_aNew;           // entry i: whether message i + 1 is new
    int m_nNewCount = 0;
};
