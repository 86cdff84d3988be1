#include "engine/ImapMailbox.h"

#include "mail/decode/MailHeader.h"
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

CImapMailbox::CImapMailbox(SMailServer server)
    : m_connection(std::move(server))
{}

CMailboxResult CImapMailbox::Failed() const
{
    return CMailboxResult::Failed(m_session.GetLastFailure(), m_session.GetErrorText(),
                                  m_session.GetFailureCause());
}

CMailboxResult CImapMailbox::Open()
{
    if (!m_session.Login() || !m_session.Examine())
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
    if (!m_session.ListMessages())
        return Failed();
    m_uids.clear();
    for (const CImapSession::SMessage& message : m_session.GetMessages())
        m_uids.push_back(message.nUid); // ascending, no repeats: the session sorted them
    m_listed = true;

    CImapMailRecord record(alias);
    record.Load();
    record.SetCurrentListing(m_session.GetUidValidity(), m_uids);
    const std::vector<std::uint32_t> fresh = record.NewUids();
    record.Save();

    m_new.assign(m_uids.size(), false);
    for (std::uint32_t uid : fresh) {
        const int number = NumberOf(uid);
        if (number > 0)
            m_new[static_cast<std::size_t>(number - 1)] = true;
    }
    m_newCount = static_cast<int>(std::count(m_new.begin(), m_new.end(), true));
    return {};
}

bool CImapMailbox::IsNew(int number) const
{
    return number >= 1 && static_cast<std::size_t>(number) <= m_new.size() &&
           m_new[static_cast<std::size_t>(number - 1)];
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
    for (int number : numbers) {
        if (const std::uint32_t uid = UidOf(number); uid != 0)
            uids.push_back(uid);
    }
    if (uids.empty())
        return {};
    // A message expunged by another client since the listing gives no
    // header and is left out.
    const bool fetched =
        m_session.FetchHeaders(uids, [&](std::uint32_t uid, std::string_view block) {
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
        });
    if (!fetched)
        return Failed();
    return {};
}

void CImapMailbox::Delete(const std::vector<int>& numbers)
{
    std::vector<std::uint32_t> uids;
    for (int number : numbers) {
        if (const std::uint32_t uid = UidOf(number); uid != 0)
            uids.push_back(uid);
    }
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    if (!uids.empty())
        m_session.Delete(uids);
}

CMailboxResult CImapMailbox::Logout()
{
    if (!m_session.Logout())
        return Failed();
    return {};
}
