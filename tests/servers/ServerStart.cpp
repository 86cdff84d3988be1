/*
 * Brings up a real server on loopback ports. It retries with fresh ports when another process took
 * one first. Then it polls the ports until the server greets on each or its process exits.
 */
#include "servers/ServerStart.h"

#include "servers/ClosedPort.h"
#include "servers/ServerFiles.h"

#include <algorithm>
#include <chrono>
#include <sys/wait.h>

bool StartOnFreePorts(std::size_t count, const CStartAttempt& attempt, std::string& error)
{
    // There are at most three tries, and each one draws a fresh set of ports.
    for (int tries = 0; tries < 3; ++tries) {
        std::vector<unsigned> ports;
        while (ports.size() < count) {
            const unsigned port = FindFreeLoopbackPort();
            if (port == 0) {
                error = "no free port on 127.0.0.1";
                return false;
            }
            // A repeated port is dropped and the loop asks again, so count 2 with 5000 returned
            // twice needs a third lookup.
            if (std::find(ports.begin(), ports.end(), port) == ports.end())
                ports.push_back(port);
        }
        bool portTaken = false;
        if (attempt(ports, error, portTaken))
            return true;
        // Only a port-in-use failure earns another try; any other error is returned at once.
        if (!portTaken)
            return false;
    }
    return false;
}

bool WaitForGreetings(pid_t& pid, const std::vector<CGreeting>& greetings, const std::string& name,
                      const std::function<std::string()>& logTail, std::string& error,
                      bool& portTaken)
{
    using Clock = std::chrono::steady_clock;
    // The steady clock keeps the 20 s limit immune to wall-clock changes.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    std::string last;
    while (Clock::now() < deadline) {
        int status = 0;
        // WNOHANG checks without blocking and reaps a child that has already exited; pid becomes 0
        // to record that it is gone.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = 0;
            const std::string log = logTail();
            portTaken = log.find("Address already in use") != std::string::npos;
            error = name + " exited while starting; its log:\n" + log;
            return false;
        }
        // all_of stops at the first port not yet greeting, so last holds that port's reply.
        const bool greeted =
            std::all_of(greetings.begin(), greetings.end(), [&](const CGreeting& greeting) {
                last = ReadGreeting(greeting.first);
                // rfind at position 0 is a prefix test: "+OK ready" matches "+OK".
                return last.rfind(greeting.second, 0) == 0;
            });
        if (greeted)
            return true;
        PauseBriefly();
    }
    // front() is read here, so greetings must not be empty.
    error = name + " did not greet on port " + std::to_string(greetings.front().first) +
            " within 20 s (last: " + last + "); its log:\n" + logTail();
    return false;
}
