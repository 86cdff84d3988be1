#pragma once

#include "engine/MailboxSession.h"
#include "mail/pop3/Pop3Session.h"
#include "mail/transport/MailConnection.h"

#include <cstddef>

// The mailbox of a POP3 account (RFC 1939) for the account check: USER,
// PASS and STAT to open it; LIST and UIDL to list it, the new messages
// being the last ones of the listing whose ids (or, without usable ids,
// sizes) the last check did not see; TOP n 0 for headers and DELE to
// delete, sent ahead of their replies where the server lists PIPELINING
// and a run is long; QUIT.
//
// Owned by one account check, on its thread.
class CPop3Mailbox : public CMailboxSession
{
public:
    // CAPA is asked only when more TOP or DELE commands than this are about
    // to go: it costs a round trip of its own, and a check of a few messages
    // gains little from sending them ahead. Short checks, the usual ones,
    // keep the plain dialogue.
    static constexpr std::size_t PIPELINE_ABOVE = 8;

    explicit CPop3Mailbox(SMailServer server);

    void SetTimeout(std::uint32_t milliseconds) override { m_connection.SetTimeout(milliseconds); }
    void SetDeadline(std::chrono::steady_clock::time_point deadline) override
    {
        m_connection.SetDeadline(deadline);
    }
    CMailboxResult Open() override;
    int GetMessageCount() const override { return m_session.GetMessageCount(); }
    CMailboxResult ListNew(const std::string& alias) override;
    int GetNewCount() const override { return m_newCount; }
    // The new messages are the last GetNewCount() of the listing.
    bool IsNew(int number) const override
    {
        return number > m_session.GetMessageCount() - m_newCount;
    }
    bool IsFirstListing() const override { return m_firstListing; }
    std::string GetMessageKey(int number) const override;
    bool IsInStep() const override { return m_inStep; }
    CMailboxResult FetchHeaders(const std::vector<int>& numbers,
                                const CHeaderCallback& onHeader) override;
    // The UIDL or size record is whole once ListNew has stored it.
    CMailboxResult CompleteRecord() override { return {}; }
    std::string Delete(const std::vector<int>& numbers) override;
    CMailboxResult Logout() override;

private:
    // The pipeline window for a run of `count` commands: 1 for lock-step.
    // Asks CAPA once per session, the first time a run longer than
    // PIPELINE_ABOVE comes; a server that answers -ERR or lists no
    // PIPELINING gets its commands one by one.
    std::size_t WindowFor(std::size_t count);
    // The session's last failure, with its text.
    CMailboxResult Failed() const;

    CMailConnection m_connection;
    CPop3Session m_session{m_connection};
    int m_newCount = 0;
    bool m_firstListing = true;
    // The listing gave one usable id per message (GetMessageKey names them).
    bool m_haveIds = false;
    // False once a reply was left half-read: the next reply read on this
    // connection would be the rest of it, so no further command is sent.
    bool m_inStep = true;
    bool m_capaAsked = false;
};
