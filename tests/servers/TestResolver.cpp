/*
 * Stands in for the process's name resolver. Install registers a callback that holds a shared
 * pointer to the resolver and passes every lookup to Resolve. Resolve marks the resolver as asked
 * and wakes WaitUntilAsked, then answers with the loopback address or with failure. For Never, it
 * first blocks on the same condition variable until OpenGate.
 */
#include "servers/TestResolver.h"

#include <chrono>

CTestResolver::CTestResolver(EAnswer eAnswer)
    : m_eAnswer(eAnswer)
{}

void CTestResolver::Install(const std::shared_ptr<CTestResolver>& pResolver)
{
    // The host name is ignored, so every name gets the same answer.
    SetNameResolver([pResolver](const std::string& /*strHost*/, unsigned nPort, int nType,
                                std::vector<CResolvedAddress>& arrAddresses) {
        return pResolver->Resolve(nPort, nType, arrAddresses);
    });
}

void CTestResolver::Uninstall()
{
    SetNameResolver({});
}

bool CTestResolver::WaitUntilAsked()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate also catches a lookup that arrived before the wait began.
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_bAsked; });
}

void CTestResolver::OpenGate()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
    }
    m_changed.notify_all();
}

bool CTestResolver::Resolve(unsigned nPort, int nType, std::vector<CResolvedAddress>& arrAddresses)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bAsked = true;
    m_changed.notify_all();
    if (m_eAnswer == EAnswer::Never)
        m_changed.wait(lock, [&] { return m_bOpen; });
    if (m_eAnswer == EAnswer::Unknown)
        return false;
    // What a name server answers for a host on the loopback address.
    return ResolveNumeric("127.0.0.1", nPort, nType, arrAddresses);
}
