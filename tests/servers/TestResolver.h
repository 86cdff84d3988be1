#pragma once

#include "mail/transport/NameResolver.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A name server for tests, installed as the process's resolver: it answers
// every name with the loopback address, says no name resolves, or never
// answers (as a dead name server) until the test opens its gate. Shared by
// the test and the lookup threads, which may outlive the socket that started
// them; the destructor of the installing test restores the system's resolver.
class CTestResolver
{
public:
    enum class EAnswer { Loopback, Unknown, Never };

    explicit CTestResolver(EAnswer eAnswer);

    // Makes pResolver the resolver of every later lookup.
    static void Install(const std::shared_ptr<CTestResolver>& pResolver);
    // Puts the system's resolver back.
    static void Uninstall();

    // Waits until a lookup has reached the resolver; false after 20 seconds.
    bool WaitUntilAsked();
    // Lets lookups that never answer return (as a dead name server finally
    // does); their answers then go to whoever still waits, or nowhere.
    void OpenGate();

private:
    bool Resolve(unsigned nPort, int nType, std::vector<CResolvedAddress>& arrAddresses);

    const EAnswer m_eAnswer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bAsked = false;
    bool m_bOpen = false;
};
