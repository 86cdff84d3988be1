#include "engine/ImapMailbox.h"

#include "engine/AccountRecordLock.h"
#include "engine/TokenLogin.h"
#include "mail/decode/MailHeader.h"
#include "mail/imap/ImapTexts.h"
#include "settings/ImapMailRecord.h"

#include <algorithm>
#include <string>

namespace {

// A header block that holds no field at all: what BODY[HEADER.FIELDS (FROM
// SUBJECT)] gives for a message that has neither (RFC 3501, section 6.4.5:
// the fields asked for, then the blank line), or NIL.
bool HoldsNoField(std::string_view block)
{
    return block.find_first_not_of("\r\n") == std::string_view::npos;
}

} // namespace

CImapMailbox::CImapMailbox(SMailServer server, std::unique_ptr<CTokenSource> tokens)
    : m_tokens(std::move(tokens))
    , m_connection(std::move(server))
{}

CMailboxResult CImapMailbox::Failed() const
{
    return CMailboxResult::Failed(m_session.GetLastFailure(), m_session.GetErrorText(),
                                  m_session.GetFailureCause());
}

CMailboxResult CImapMailbox::Open()
{
    if (CMailboxResult login = LogIn(m_tokens.get(), m_connection, m_session); !login.Ok())
        return login;
    if (!m_session.Examine())
        return Failed();
    return {};
}

int CImapMailbox::GetMessageCount() const
{
    if (m_listed)
        return static_cast<int>(m_uids.size());
    return static_cast<int>(std::min<std::uint32_t>(m_session.GetMessageCount(), INT32_MAX));
}

CMailboxResult CImapMailbox::ListNew(const std::string& alias)
{
    // Every message's fingerprint in the listing itself where the record
    // cannot give the old ones': one command, whatever the mailbox holds. A
    // look without the record's lock, which is not held across the listing:
    // a record another check saves meanwhile at worst leaves fingerprints
    // for CompleteRecord to fetch.
    CImapMailRecord earlier(alias);
    earlier.Load();
    const bool fingerprintAll = earlier.GetStoredUidValidity() != m_session.GetUidValidity() ||
                                !earlier.HasStoredFingerprints();
    if (!m_session.ListMessages(fingerprintAll))
        return Failed();
    m_uids.clear();
    for (const CImapSession::SMessage& message : m_session.GetMessages())
        m_uids.push_back(message.nUid); // ascending, no repeats: the session sorted them
    m_listed = true;

    // From loading the record to saving it: a check of the same account by
    // another thread or program then sees this one's listing.
    const CAccountRecordLock lock(alias);
    if (lock.IsStopped())
        return CMailboxResult::Failed(EMailFailure::Stopped, {});
    CImapMailRecord record(alias);
    record.Load();
    m_fingerprints = record.StoredFingerprintsOf(m_session.GetUidValidity(), m_uids);
    m_learnt = false;
    TakeFingerprints();
    m_alias = alias;
    m_uidValidity = m_session.GetUidValidity();
    record.SetCurrentListing(m_uidValidity, m_uids, m_fingerprints);
    const std::vector<std::uint32_t> fresh = record.NewUids();
    m_firstListing = record.IsFirstCheck();
    record.Save();
    m_learnt = false;

    m_new.assign(m_uids.size(), false);
    for (std::uint32_t uid : fresh) {
        const int number = NumberOf(uid);
        if (number > 0)
            m_new[static_cast<std::size_t>(number - 1)] = true;
    }
    m_newCount = static_cast<int>(std::count(m_new.begin(), m_new.end(), true));
    return {};
}

bool CImapMailbox::TakeFingerprints()
{
    // The session's listing is the one m_uids was made from: entry for entry.
    const std::vector<CImapSession::SMessage>& messages = m_session.GetMessages();
    bool any = false;
    for (std::size_t i = 0; i < m_fingerprints.size() && i < messages.size(); ++i) {
        if (m_fingerprints[i] == 0 && messages[i].nFingerprint != 0) {
            m_fingerprints[i] = messages[i].nFingerprint;
            any = true;
        }
    }
    m_learnt = m_learnt || any;
    return any;
}

bool CImapMailbox::IsNew(int number) const
{
    return number >= 1 && static_cast<std::size_t>(number) <= m_new.size() &&
           m_new[static_cast<std::size_t>(number - 1)];
}

std::string CImapMailbox::GetMessageKey(int number) const
{
    const std::uint32_t uid = UidOf(number);
    if (uid == 0)
        return {};
    return "i:" + std::to_string(m_session.GetUidValidity()) + ":" + std::to_string(uid);
}

std::uint32_t CImapMailbox::UidOf(int number) const
{
    if (number < 1 || static_cast<std::size_t>(number) > m_uids.size())
        return 0;
    return m_uids[static_cast<std::size_t>(number - 1)];
}

int CImapMailbox::NumberOf(std::uint32_t uid) const
{
    const auto it = std::lower_bound(m_uids.begin(), m_uids.end(), uid);
    if (it == m_uids.end() || *it != uid)
        return 0;
    return static_cast<int>(it - m_uids.begin()) + 1;
}

CMailboxResult CImapMailbox::FetchHeaders(const std::vector<int>& numbers,
                                          const CHeaderCallback& onHeader)
{
    std::vector<std::uint32_t> uids;
    bool lacking = false; // a fingerprint, which the same command then asks
    for (int number : numbers) {
        if (const std::uint32_t uid = UidOf(number); uid != 0) {
            uids.push_back(uid);
            lacking = lacking || m_fingerprints[static_cast<std::size_t>(number - 1)] == 0;
        }
    }
    if (uids.empty())
        return {};
    // A message expunged by another client since the listing gives no
    // header and is left out.
    const bool fetched = m_session.FetchHeaders(
        uids,
        [&](std::uint32_t uid, std::string_view block) {
            const int number = NumberOf(uid);
            if (number == 0)
                return;
            // CMailHeader reads a whole header as TOP gives it and wants a
            // line break inside the fields; the two fields asked for may be
            // one line, so an empty line goes first (it names no field).
            CMailHeader header;
            const bool parsed = HoldsNoField(block) || header.Parse("\r\n" + std::string(block));
            if (!parsed)
                header.Clear();
            onHeader(number, parsed ? &header : nullptr);
        },
        lacking);
    TakeFingerprints();
    if (!fetched)
        return Failed();
    return {};
}

CMailboxResult CImapMailbox::CompleteRecord()
{
    std::vector<std::uint32_t> lacking;
    for (std::size_t i = 0; i < m_uids.size() && i < m_fingerprints.size(); ++i) {
        if (m_fingerprints[i] == 0)
            lacking.push_back(m_uids[i]);
    }
    CMailboxResult result;
    if (!lacking.empty()) {
        if (!m_session.FetchFingerprints(lacking))
            result = Failed();
        TakeFingerprints();
    }
    if (!m_learnt)
        return result;
    // Into the record as it is stored now, which another check of the
    // account may have saved since ListNew: its listing stays, and only its
    // UIDs that lack a fingerprint get ours.
    const CAccountRecordLock lock(m_alias);
    if (lock.IsStopped())
        return result;
    CImapMailRecord record(m_alias);
    if (record.Load() && record.AddFingerprints(m_uidValidity, m_uids, m_fingerprints))
        record.Save();
    m_learnt = false;
    return result;
}

std::string CImapMailbox::Delete(const std::vector<int>& numbers)
{
    std::vector<std::uint32_t> uids;
    for (int number : numbers) {
        if (const std::uint32_t uid = UidOf(number); uid != 0)
            uids.push_back(uid);
    }
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    if (uids.empty() || !m_session.Delete(uids) || !m_session.LeftMarked())
        return {};
    return ImapText(EImapText::DeleteLeftMarked);
}

CMailboxResult CImapMailbox::Logout()
{
    if (!m_session.Logout())
        return Failed();
    return {};
}
