#include "engine/ImapMailbox.h"

#include "mail/decode/MailHeader.h"
#include "settings/ImapMailRecord.h"

#include <algorithm>
#include <string>

namespace {

// A header block that holds no field at all: what BODY[HEADER.FIELDS (FROM
// SUBJECT)] gives for a message that has neither (RFC 3501, section 6.4.5:
// the fields asked for, then the blank line), or NIL.
bool HoldsNoField(std::string_view strBlock)
{
    return strBlock.find_first_not_of("\r\n") == std::string_view::npos;
}

} // namespace

CImapMailbox::CImapMailbox(SMailServer server)
    : m_connection(std::move(server))
{}

bool CImapMailbox::Open()
{
    return m_session.Login() && m_session.Examine();
}

int CImapMailbox::GetMessageCount() const
{
    if (m_bListed)
        return static_cast<int>(m_aUids.size());
    return static_cast<int>(std::min<std::uint32_t>(m_session.GetMessageCount(), INT32_MAX));
}

bool CImapMailbox::ListNew(const std::string& strAlias)
{
    if (!m_session.ListMessages())
        return false;
    m_aUids.clear();
    for (const CImapSession::SMessage& message : m_session.GetMessages())
        m_aUids.push_back(message.nUid); // ascending, no repeats: the session sorted them
    m_bListed = true;

    CImapMailRecord record(strAlias);
    record.Load();
    record.SetCurrentListing(m_session.GetUidValidity(), m_aUids);
    const std::vector<std::uint32_t> fresh = record.NewUids();
    record.Save();

    m_aNew.assign(m_aUids.size(), false);
    for (std::uint32_t uid : fresh) {
        const int number = NumberOf(uid);
        if (number > 0)
            m_aNew[static_cast<std::size_t>(number - 1)] = true;
    }
    m_nNewCount = static_cast<int>(std::count(m_aNew.begin(), m_aNew.end(), true));
    return true;
}

bool CImapMailbox::IsNew(int nNumber) const
{
    return nNumber >= 1 && static_cast<std::size_t>(nNumber) <= m_aNew.size() &&
           m_aNew[static_cast<std::size_t>(nNumber - 1)];
}

std::uint32_t CImapMailbox::UidOf(int nNumber) const
{
    if (nNumber < 1 || static_cast<std::size_t>(nNumber) > m_aUids.size())
        return 0;
    return m_aUids[static_cast<std::size_t>(nNumber - 1)];
}

int CImapMailbox::NumberOf(std::uint32_t nUid) const
{
    const auto it = std::lower_bound(m_aUids.begin(), m_aUids.end(), nUid);
    if (it == m_aUids.end() || *it != nUid)
        return 0;
    return static_cast<int>(it - m_aUids.begin()) + 1;
}

bool CImapMailbox::FetchHeaders(const std::vector<int>& arrNumbers, const CHeaderCallback& onHeader)
{
    std::vector<std::uint32_t> uids;
    for (int number : arrNumbers) {
        if (const std::uint32_t uid = UidOf(number); uid != 0)
            uids.push_back(uid);
    }
    if (uids.empty())
        return true;
    // A message expunged by another client since the listing gives no
    // header and is left out.
    return m_session.FetchHeaders(uids, [&](std::uint32_t nUid, std::string_view strBlock) {
        const int number = NumberOf(nUid);
        if (number == 0)
            return;
        // CMailHeader reads a whole header as TOP gives it and wants a line
        // break inside the fields; the two fields asked for may be one line,
        // so an empty line goes first (it names no field).
        CMailHeader header;
        const bool bRead = HoldsNoField(strBlock) || header.Parse("\r\n" + std::string(strBlock));
        if (!bRead)
            header.Clear();
        onHeader(number, bRead ? &header : nullptr);
    });
}

void CImapMailbox::Delete(const std::vector<int>& arrNumbers)
{
    std::vector<std::uint32_t> uids;
    for (int number : arrNumbers) {
        if (const std::uint32_t uid = UidOf(number); uid != 0)
            uids.push_back(uid);
    }
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    if (!uids.empty())
        m_session.Delete(uids);
}

bool CImapMailbox::Logout()
{
    return m_session.Logout();
}
