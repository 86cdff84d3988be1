#include "mail/transport/NameResolver.h"

#include "mail/transport/SocketCalls.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>

namespace {

// The resolver that lookups start with, behind a mutex: a test may replace
// it while sockets of other threads start lookups. Each lookup takes its own
// reference, so a replacement never pulls a function from under a thread
// that is still running it.
struct CResolverSlot
{
    std::mutex mutex;
    std::shared_ptr<const FResolveName> pResolve;
};

CResolverSlot& ResolverSlot()
{
    // Never destroyed: a detached lookup may outlive the end of main().
    static CResolverSlot* s_pSlot = new CResolverSlot;
    return *s_pSlot;
}

std::shared_ptr<const FResolveName> CurrentResolver()
{
    CResolverSlot& slot = ResolverSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.pResolve)
        slot.pResolve = std::make_shared<const FResolveName>(ResolveWithSystem);
    return slot.pResolve;
}

bool Resolve(const std::string& strHost, unsigned nPort, int nType, int nFlags,
             std::vector<CResolvedAddress>& arrAddresses)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = nType;
    hints.ai_flags = AI_NUMERICSERV | nFlags;
    addrinfo* pResults = nullptr;
    if (getaddrinfo(strHost.c_str(), std::to_string(nPort).c_str(), &hints, &pResults) != 0 ||
        pResults == nullptr)
        return false;
    arrAddresses.clear();
    for (const addrinfo* pEntry = pResults; pEntry != nullptr; pEntry = pEntry->ai_next) {
        if ((pEntry->ai_family != AF_INET && pEntry->ai_family != AF_INET6) ||
            pEntry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        CResolvedAddress address;
        address.nFamily = pEntry->ai_family;
        std::memcpy(&address.address, pEntry->ai_addr, pEntry->ai_addrlen);
        address.nLength = pEntry->ai_addrlen;
        arrAddresses.push_back(address);
    }
    freeaddrinfo(pResults);
    return !arrAddresses.empty();
}

} // namespace

bool ResolveWithSystem(const std::string& strHost, unsigned nPort, int nType,
                       std::vector<CResolvedAddress>& arrAddresses)
{
    return Resolve(strHost, nPort, nType, 0, arrAddresses);
}

bool ResolveNumeric(const std::string& strHost, unsigned nPort, int nType,
                    std::vector<CResolvedAddress>& arrAddresses)
{
    // AI_NUMERICHOST never asks a name service, so it cannot block.
    return Resolve(strHost, nPort, nType, AI_NUMERICHOST, arrAddresses);
}

void SetNameResolver(FResolveName fnResolve)
{
    CResolverSlot& slot = ResolverSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.pResolve = fnResolve ? std::make_shared<const FResolveName>(std::move(fnResolve))
                              : std::shared_ptr<const FResolveName>();
}

// Shared by the waiting thread and the helper thread; freed by whichever
// lets go last. The descriptor lives exactly as long.
struct CNameLookup::CState
{
    std::mutex mutex;
    bool bAnswered = false;
    bool bResolved = false;
    std::vector<CResolvedAddress> arrAddresses;
    int hSignal = -1;

    ~CState()
    {
        if (hSignal >= 0)
            SocketCalls::Close(hSignal);
    }
};

CNameLookup::CNameLookup() = default;

CNameLookup::~CNameLookup() = default;

bool CNameLookup::Start(const std::string& strHost, unsigned nPort, int nType)
{
    auto pState = std::make_shared<CState>();
    pState->hSignal = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (pState->hSignal < 0)
        return false;
    std::shared_ptr<const FResolveName> pResolve = CurrentResolver();
    try {
        std::thread([pState, pResolve, strHost, nPort, nType] {
            std::vector<CResolvedAddress> arrAddresses;
            bool bResolved = false;
            try {
                bResolved = (*pResolve)(strHost, nPort, nType, arrAddresses);
            } catch (...) {
                // A resolver that throws has not resolved the name; an
                // exception must not end the process from a detached thread.
                bResolved = false;
            }
            {
                std::lock_guard<std::mutex> lock(pState->mutex);
                pState->bAnswered = true;
                pState->bResolved = bResolved;
                pState->arrAddresses = std::move(arrAddresses);
            }
            const std::uint64_t nOne = 1;
            (void)SocketCalls::Write(pState->hSignal, &nOne, sizeof nOne);
        }).detach();
    } catch (const std::system_error& error) {
        errno = error.code().value() != 0 ? error.code().value() : EAGAIN;
        return false;
    }
    m_pState = std::move(pState);
    return true;
}

int CNameLookup::GetDescriptor() const
{
    return m_pState ? m_pState->hSignal : -1;
}

bool CNameLookup::IsAnswered() const
{
    if (!m_pState)
        return false;
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    return m_pState->bAnswered;
}

bool CNameLookup::TakeAnswer(std::vector<CResolvedAddress>& arrAddresses)
{
    if (!m_pState)
        return false;
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    if (!m_pState->bAnswered || !m_pState->bResolved)
        return false;
    arrAddresses = std::move(m_pState->arrAddresses);
    return true;
}
