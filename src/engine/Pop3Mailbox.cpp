#include "engine/Pop3Mailbox.h"

#include "engine/AccountRecordLock.h"
#include "engine/TokenLogin.h"
#include "mail/decode/MailHeader.h"
#include "mail/pop3/Pop3Pipeline.h"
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

// What the records made of a listing: how many messages at its end are new,
// and whether an earlier listing was there to compare with.
struct SCount
{
    int newCount = 0;
    bool firstListing = true;
};

// Decides how many messages at the end of the listing are new, and saves what
// the next check compares with, before any header is fetched: whatever
// happens from here on, these messages are not new at the next check.
//
// The size record is written on every such check. The ids decide when the
// server gave one valid, distinct id per message and the previous check left
// ids to compare with; otherwise the sizes decide, as they do for a server
// without UIDL (`haveIds`: the ids of the session are such a listing). Ids
// that could not be had are forgotten: the next check with
// ids would otherwise compare with ids older than the sizes it replaces, and
// announce again what the sizes announced in between.
SCount CountNewMessages(const std::string& alias, const CPop3Session& session, bool haveIds)
{
    SCount result;
    CMailRecord sizes(alias);
    result.firstListing = !sizes.Load();
    sizes.SetCurrentListing(session.GetMessageSizes());
    std::uint32_t count = sizes.CountNew();

    CMailIdRecord ids(alias);
    if (haveIds) {
        ids.SetCurrentIds(session.GetMessageIds());
        if (ids.Load() && !ids.GetStoredIds().empty()) {
            count = ids.CountNew();
            result.firstListing = false;
        }
        ids.Save();
    } else {
        ids.Forget();
    }
    sizes.Save();
    result.newCount = static_cast<int>(std::min<std::uint32_t>(count, INT32_MAX));
    return result;
}

} // namespace

CPop3Mailbox::CPop3Mailbox(SMailServer server, std::unique_ptr<CTokenSource> tokens)
    : m_tokens(std::move(tokens))
    , m_connection(std::move(server))
{}

CMailboxResult CPop3Mailbox::Failed() const
{
    return CMailboxResult::Failed(m_session.GetLastFailure(), m_session.GetErrorText(),
                                  m_session.GetFailureCause());
}

CMailboxResult CPop3Mailbox::Open()
{
    if (CMailboxResult login = LogIn(m_tokens.get(), m_connection, m_session); !login.Ok())
        return login;
    if (!m_session.Stat())
        return Failed();
    return {};
}

CMailboxResult CPop3Mailbox::ListNew(const std::string& alias)
{
    // An empty mailbox has nothing to list: its listing, and its (no) ids,
    // are empty.
    bool haveIds = true;
    if (m_session.GetMessageCount() > 0) {
        if (!m_session.List())
            return Failed();
        // UIDL is optional (RFC 1939, section 7): a server that refuses it,
        // or answers it with something that is no usable listing, is counted
        // by sizes, silently. Only a lost connection fails the check.
        haveIds = m_session.Uidl();
        if (!haveIds) {
            if (IsConnectionLost(m_session.GetLastFailure()))
                return Failed();
            m_inStep = m_session.GetLastFailure() != EMailFailure::ReplyTooLong;
        }
    }
    m_haveIds = haveIds && CMailIdRecord::IsUsableListing(
                               m_session.GetMessageIds(),
                               static_cast<std::size_t>(m_session.GetMessageCount()));
    // From loading the records to saving them: a check of the same account
    // by another thread or program then sees this one's listing.
    const CAccountRecordLock lock(alias);
    if (lock.IsStopped())
        return CMailboxResult::Failed(EMailFailure::Stopped, {});
    const SCount counted = CountNewMessages(alias, m_session, m_haveIds);
    m_newCount = counted.newCount;
    m_firstListing = counted.firstListing;
    return {};
}

std::string CPop3Mailbox::GetMessageKey(int number) const
{
    const std::vector<std::string>& ids = m_session.GetMessageIds();
    if (!m_haveIds || number < 1 || static_cast<std::size_t>(number) > ids.size())
        return {};
    return "u:" + ids[static_cast<std::size_t>(number - 1)];
}

std::size_t CPop3Mailbox::WindowFor(std::size_t count)
{
    if (count <= PIPELINE_ABOVE)
        return 1;
    if (!m_capaAsked) {
        m_capaAsked = true;
        m_session.Capa();
    }
    return m_session.CanPipeline() ? CPop3Pipeline::WINDOW_COMMANDS : 1;
}

CMailboxResult CPop3Mailbox::FetchHeaders(const std::vector<int>& numbers,
                                          const CHeaderCallback& onHeader)
{
    if (numbers.empty() || !m_inStep)
        return {};
    CPop3Pipeline tops(m_session, WindowFor(numbers.size()));
    std::size_t nextToAsk = 0;
    for (int number : numbers) {
        while (nextToAsk < numbers.size() && tops.HasRoom())
            tops.QueueTop(numbers[nextToAsk++], 0);
        if (!tops.ReadReply()) {
            const CMailboxResult failed = Failed();
            // Stopped by the user: nothing more goes to the server. Otherwise
            // the replies to TOPs sent ahead are read and dropped, so that
            // QUIT reads its own.
            if (failed.Failure().kind != ECheckFailure::Stopped)
                tops.DiscardReplies();
            return failed;
        }
        CMailHeader header;
        onHeader(number, m_session.ParseHeaders(header) ? &header : nullptr);
    }
    return {};
}

std::string CPop3Mailbox::Delete(const std::vector<int>& numbers)
{
    // DELE only marks; the server removes the messages at QUIT. Their
    // results are not looked at.
    if (!m_inStep)
        return {};
    CPop3Pipeline deletes(m_session, WindowFor(numbers.size()));
    std::size_t nextToAsk = 0;
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        while (nextToAsk < numbers.size() && deletes.HasRoom())
            deletes.QueueDele(numbers[nextToAsk++]);
        deletes.ReadReply();
    }
    return {};
}

CMailboxResult CPop3Mailbox::Logout()
{
    // Out of step, QUIT would read the rest of an earlier reply as its own:
    // the session's destructor closes the connection instead, and the server
    // deletes nothing.
    if (!m_inStep || m_session.Quit())
        return {};
    return Failed();
}
