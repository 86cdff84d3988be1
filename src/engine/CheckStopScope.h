#pragma once

#include "base/PendingRequest.h"
#include "mail/transport/StopSignal.h"
#include "settings/SecretKeyring.h"
#include "settings/StoreDatabase.h"

// For its lifetime, every wait of the calling thread that a stopped check
// must not sit out ends as soon as `stop` is raised: socket waits and name
// lookups (CThreadStopScope), store waits (CStoreWaitScope), the desktop
// keyring's calls (CKeyringStopScope) and requests to
// the main thread (CPendingRequest, once WakeAllForStop has woken them). Stop
// and Exit wait on the main thread for the check's threads, so none of these
// may hold them up. The check thread and each account thread install one;
// scopes nest. `stop` must outlive the scope.
class CCheckStopScope
{
public:
    explicit CCheckStopScope(const CStopSignal& stop)
        : m_sockets(stop)
        , m_store(&IsStopRaised)
        , m_requests(&IsStopRaised)
        , m_keyring(stop.GetDescriptor())
    {}

private:
    // First: the other two ask IsStopRaised, which reads this thread's signal.
    CThreadStopScope m_sockets;
    CStoreWaitScope m_store;
    CPendingRequest::CGiveUpScope m_requests;
    CKeyringStopScope m_keyring;
};
