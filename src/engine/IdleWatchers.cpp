#include "engine/IdleWatchers.h"

#include "mail/transport/StopSignal.h"
#include "settings/Accounts.h"

namespace {

std::vector<CAccount> WatchableAccounts(const CAccounts& accounts)
{
    std::vector<CAccount> arrAccounts;
    for (int i = 0; i < accounts.GetCount(); ++i) {
        const CAccount& account = *accounts.GetAt(i);
        if (CIdleWatchers::IsWatchable(account))
            arrAccounts.push_back(account);
    }
    return arrAccounts;
}

bool SameConnection(const CAccount& a, const CAccount& b)
{
    return a.GetAlias() == b.GetAlias() && a.GetServer() == b.GetServer() &&
           a.GetPort() == b.GetPort() && a.GetUser() == b.GetUser() &&
           a.GetPassword() == b.GetPassword() && a.GetSecurity() == b.GetSecurity();
}

} // namespace

CIdleWatchers::CIdleWatchers(CIdleWatcher::CNewMailHandler onNewMail)
    : m_onNewMail(std::move(onNewMail))
{}

CIdleWatchers::~CIdleWatchers()
{
    Stop();
}

bool CIdleWatchers::IsWatchable(const CAccount& account)
{
    // A damaged security setting must not be guessed at (it could send the
    // password in the clear), and an unreadable password is not sent.
    return account.GetProtocol() == CAccount::ProtocolImap &&
           CAccount::IsKnownSecurity(account.GetSecurity()) && !account.IsPasswordUnreadable();
}

void CIdleWatchers::Start(const CAccounts& accounts, const SIdleTiming& timing)
{
    Stop();
    auto pStop = std::make_unique<CStopSignal>();
    // Without its descriptor a watcher could not be woken for a stop.
    if (!pStop->IsUsable())
        return;
    std::vector<CAccount> arrAccounts = WatchableAccounts(accounts);
    std::vector<std::unique_ptr<CIdleWatcher>> arrWatchers;
    for (const CAccount& account : arrAccounts)
        arrWatchers.push_back(std::make_unique<CIdleWatcher>(account, timing, *pStop, m_onNewMail));
    for (auto& pWatcher : arrWatchers)
        pWatcher->Start();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pStop = std::move(pStop);
    m_arrWatchers = std::move(arrWatchers);
    m_arrAccounts = std::move(arrAccounts);
}

void CIdleWatchers::Stop()
{
    std::unique_ptr<CStopSignal> pStop;
    std::vector<std::unique_ptr<CIdleWatcher>> arrWatchers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pStop = std::move(m_pStop);
        arrWatchers = std::move(m_arrWatchers);
        m_arrAccounts.clear();
    }
    if (!pStop)
        return;
    // Joined outside the lock: a check that asks Covers meanwhile gets an answer.
    pStop->Raise();
    arrWatchers.clear(); // each joins its thread
}

bool CIdleWatchers::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pStop != nullptr;
}

bool CIdleWatchers::Matches(const CAccounts& accounts) const
{
    const std::vector<CAccount> arrAccounts = WatchableAccounts(accounts);
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::equal(arrAccounts.begin(), arrAccounts.end(), m_arrAccounts.begin(),
                      m_arrAccounts.end(), SameConnection);
}

bool CIdleWatchers::Covers(const std::string& strAlias) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& pWatcher : m_arrWatchers)
        if (pWatcher->GetAlias() == strAlias)
            return pWatcher->CoversMailbox();
    return false;
}

void CIdleWatchers::NoteCheckStarted(const std::string& strAlias)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& pWatcher : m_arrWatchers)
        if (pWatcher->GetAlias() == strAlias)
            pWatcher->NoteCheckStarted();
}

std::vector<std::string> CIdleWatchers::IdlingAliases() const
{
    std::vector<std::string> arrAliases;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& pWatcher : m_arrWatchers)
        if (pWatcher->IsIdling())
            arrAliases.push_back(pWatcher->GetAlias());
    return arrAliases;
}
