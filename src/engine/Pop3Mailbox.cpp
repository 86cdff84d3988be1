#include "engine/Pop3Mailbox.h"

#include "mail/decode/MailHeader.h"
#include "mail/pop3/Pop3Pipeline.h"
#include "mail/transport/StopSignal.h"
#include "settings/MailIdRecord.h"
#include "settings/MailRecord.h"

#include <algorithm>
#include <cstdint>

namespace {

// A failed command after which the connection is gone: the server closed it,
// it broke, it timed out or the user stopped the check.
bool IsConnectionLost(EMailFailure failure)
{
    switch (failure) {
    case EMailFailure::ConnectionLost:
    case EMailFailure::TimedOut:
    case EMailFailure::Stopped:
    case EMailFailure::PeerClosed:
    case EMailFailure::Tls: return true;
    default: return false;
    }
}

// Decides how many messages at the end of the listing are new, and saves what
// the next check compares with, before any header is fetched: whatever
// happens from here on, these messages are not new at the next check.
//
// The size record is written on every such check. The ids decide when the
// server gave one valid, distinct id per message and the previous check left
// ids to compare with; otherwise the sizes decide, as they do for a server
// without UIDL. Ids that could not be had are forgotten: the next check with
// ids would otherwise compare with ids older than the sizes it replaces, and
// announce again what the sizes announced in between.
int CountNewMessages(const std::string& alias, const CPop3Session& session, bool bHaveIds,
                     int total)
{
    CMailRecord sizes(alias);
    sizes.Load();
    sizes.SetCurrentListing(session.GetMessageSizes());
    std::uint32_t count = sizes.CountNew();

    CMailIdRecord ids(alias);
    if (bHaveIds &&
        CMailIdRecord::IsUsableListing(session.GetMessageIds(), static_cast<std::size_t>(total))) {
        ids.SetCurrentIds(session.GetMessageIds());
        if (ids.Load() && !ids.GetStoredIds().empty())
            count = ids.CountNew();
        ids.Save();
    } else {
        ids.Forget();
    }
    sizes.Save();
    return static_cast<int>(std::min<std::uint32_t>(count, INT32_MAX));
}

} // namespace

CPop3Mailbox::CPop3Mailbox(SMailServer server)
    : m_connection(std::move(server))
{}

bool CPop3Mailbox::Fail()
{
    m_strError = m_session.GetErrorText();
    return false;
}

bool CPop3Mailbox::Open()
{
    if (!m_session.Login() || !m_session.Stat())
        return Fail();
    return true;
}

bool CPop3Mailbox::ListNew(const std::string& strAlias)
{
    if (!m_session.List())
        return Fail();
    // UIDL is optional (RFC 1939, section 7): a server that refuses it, or
    // answers it with something that is no usable listing, is counted by
    // sizes, silently. Only a lost connection fails the check.
    const bool bHaveIds = m_session.Uidl();
    if (!bHaveIds) {
        if (IsConnectionLost(m_session.GetLastFailure()))
            return Fail();
        m_bInStep = m_session.GetLastFailure() != EMailFailure::ReplyTooLong;
    }
    m_nNewCount = CountNewMessages(strAlias, m_session, bHaveIds, m_session.GetMessageCount());
    return true;
}

std::size_t CPop3Mailbox::WindowFor(std::size_t count)
{
    if (count <= PIPELINE_ABOVE)
        return 1;
    if (!m_bCapaAsked) {
        m_bCapaAsked = true;
        m_session.Capa();
    }
    return m_session.CanPipeline() ? CPop3Pipeline::WINDOW_COMMANDS : 1;
}

bool CPop3Mailbox::FetchHeaders(const std::vector<int>& arrNumbers, const CHeaderCallback& onHeader)
{
    if (arrNumbers.empty() || !m_bInStep)
        return true;
    CPop3Pipeline tops(m_session, WindowFor(arrNumbers.size()));
    std::size_t nextToAsk = 0;
    for (int number : arrNumbers) {
        while (nextToAsk < arrNumbers.size() && tops.HasRoom())
            tops.QueueTop(arrNumbers[nextToAsk++], 0);
        if (!tops.ReadReply()) {
            Fail();
            // Stopped by the user: nothing more goes to the server. Otherwise
            // the replies to TOPs sent ahead are read and dropped, so that
            // QUIT reads its own.
            if (!IsStopRaised())
                tops.DiscardReplies();
            return false;
        }
        CMailHeader header;
        onHeader(number, m_session.ParseHeaders(header) ? &header : nullptr);
    }
    return true;
}

void CPop3Mailbox::Delete(const std::vector<int>& arrNumbers)
{
    // DELE only marks; the server removes the messages at QUIT. Their
    // results are not looked at.
    if (!m_bInStep)
        return;
    CPop3Pipeline deletes(m_session, WindowFor(arrNumbers.size()));
    std::size_t nextToAsk = 0;
    for (std::size_t k = 0; k < arrNumbers.size(); ++k) {
        while (nextToAsk < arrNumbers.size() && deletes.HasRoom())
            deletes.QueueDele(arrNumbers[nextToAsk++]);
        deletes.ReadReply();
    }
}

bool CPop3Mailbox::Logout()
{
    // Out of step, QUIT would read the rest of an earlier reply as its own:
    // the session's destructor closes the connection instead, and the server
    // deletes nothing.
    if (!m_bInStep)
        return true;
    return m_session.Quit() || Fail();
}
