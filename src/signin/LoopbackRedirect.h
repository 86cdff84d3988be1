#pragma once

#include "signin/OAuthSettings.h"

#include <chrono>
#include <map>
#include <string>

// Where the browser comes back after a sign-in: a listening socket on
// 127.0.0.1 at a port the system picks (RFC 8252 section 7.3), the redirect
// URI "http://127.0.0.1:PORT/". Only a GET of "/" with a query counts as the
// authorization server's answer; other requests (a favicon) get 404, and
// each request is bounded in size and in the time it takes to arrive.
// Nothing that came in is ever sent back.
//
// Made, used and destroyed on one thread (the sign-in's).
class CLoopbackRedirect
{
public:
    enum class EWait {
        Answered, // `fields` holds the query's fields; Reply() must follow
        TimedOut,
        Stopped,
        Failed, // the socket failed
    };

    explicit CLoopbackRedirect(const SOAuthSettings& settings);
    ~CLoopbackRedirect();
    CLoopbackRedirect(const CLoopbackRedirect&) = delete;
    CLoopbackRedirect& operator=(const CLoopbackRedirect&) = delete;

    bool IsListening() const { return m_listen >= 0; }
    unsigned Port() const { return m_port; }
    std::string RedirectUri() const;

    // Waits until the browser brings an answer, `deadline` passes or the
    // thread's stop is raised.
    EWait Wait(std::chrono::steady_clock::time_point deadline,
               std::map<std::string, std::string>& fields);
    // Answers the request Wait() returned with a page of ours, and closes it.
    void Reply(bool signedIn);

private:
    // Reads one request head from `connection`; false when it is too long,
    // too slow, or not there.
    bool ReadHead(int connection, std::chrono::steady_clock::time_point deadline,
                  std::string& head) const;

    const SOAuthSettings m_settings;
    int m_listen = -1;
    int m_pending = -1; // the connection whose answer Reply() sends
    unsigned m_port = 0;
};
