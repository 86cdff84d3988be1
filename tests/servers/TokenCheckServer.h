#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A small OAuth 2.0 token introspection endpoint (RFC 7662) for Dovecot's
// oauth2 passdb, inside the test process on 127.0.0.1 at a free port: each
// POST carries "token=..." in its form body, and the answer is
// {"active":true,"username":USER} for a token the test made active, else
// {"active":false}. One connection at a time, closed after its answer.
//
// Made and configured by the test's thread; the accept loop runs on a thread
// of its own. The active tokens and the log of tokens asked about are
// guarded by one mutex.
class CTokenCheckServer
{
public:
    explicit CTokenCheckServer(std::string user);
    ~CTokenCheckServer();
    CTokenCheckServer(const CTokenCheckServer&) = delete;
    CTokenCheckServer& operator=(const CTokenCheckServer&) = delete;

    bool IsListening() const { return m_listen >= 0; }
    unsigned Port() const { return m_port; }
    // "http://127.0.0.1:<port>/introspect"
    std::string Url() const;

    // The tokens that are active from now on; every other one is not.
    void SetActiveTokens(std::set<std::string> tokens);
    // Every token asked about, in order.
    std::vector<std::string> AskedTokens() const;

private:
    void Serve();
    void Answer(int connection);

    const std::string m_user;
    int m_listen = -1;
    int m_stop = -1;
    unsigned m_port = 0;
    mutable std::mutex m_mutex;
    std::set<std::string> m_active;
    std::vector<std::string> m_asked;
    std::thread m_thread;
};
