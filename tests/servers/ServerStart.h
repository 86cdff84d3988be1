#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// How the launchers of the real test servers (Dovecot, the Mailutils
// daemons) bring one up: on loopback ports found free, then waiting until
// it greets. Used by the test's thread that owns the server.

// One try at starting the server on `ports`: writes its configuration,
// starts it and waits for its greeting (WaitForGreetings). On failure sets
// `error`, and `portTaken` when the server could not bind a port.
using CStartAttempt =
    std::function<bool(const std::vector<unsigned>& ports, std::string& error, bool& portTaken)>;

// Runs `attempt` with `count` different loopback ports that were free a
// moment ago. Another process may take one between our look and the
// server's bind, so a taken port means a new try with new ports, three at
// the most. False with the reason in `error`.
bool StartOnFreePorts(std::size_t count, const CStartAttempt& attempt, std::string& error);

// A port and how the line a server greets with on it begins ("+OK", "* OK").
using CGreeting = std::pair<unsigned, std::string>;

// Waits up to 20 s until the server process `pid` greets on every port of
// `greetings` (asked in order). Should the process end first, it is reaped
// and `pid` becomes 0, and `portTaken` says whether its log tells of a
// port in use. On failure `error` names the server `name` and shows the
// end of its log, `logTail()`.
bool WaitForGreetings(pid_t& pid, const std::vector<CGreeting>& greetings, const std::string& name,
                      const std::function<std::string()>& logTail, std::string& error,
                      bool& portTaken);
