#pragma once

#include "signin/BrowserSignIn.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The "browser" of the sign-in tests: handed the authorization address, it
// follows it on a thread of its own with libcurl the way a browser would
// (the authorization server over HTTPS, trusting the test's CA, then its
// redirection back to the loopback address), and keeps the last page and
// address it reached. Before that it may send the loopback address requests
// of its own (a favicon, a huge one); after it, it runs the test's `after`
// (to raise a stop, say).
//
// Opened on the sign-in's thread; the walk runs on the browser's thread;
// the results are read once Done() (guarded by one mutex).
class CTestBrowser : public CBrowserOpener
{
public:
    explicit CTestBrowser(std::string certificateAuthorities);
    ~CTestBrowser() override;

    bool Open(const std::string& address) override;

    // Addresses to get at the loopback port before following the sign-in:
    // each a path and query after "http://127.0.0.1:PORT".
    std::vector<std::string> straysFirst;
    // Before following the address: a connection to the loopback port that
    // sends nothing and stays open until the walk ends.
    bool silentConnectionFirst = false;
    // Run on the browser's thread after the walk.
    std::function<void()> after;

    // Waits (at most 60 s) for the walk to end.
    bool WaitUntilDone();
    std::string OpenedAddress() const;
    std::string LastPage() const;
    long LastStatus() const;
    std::vector<long> StrayStatuses() const;
    int OpenCount() const;

private:
    void Walk(const std::string& address);

    const std::string m_authorities;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_isDone = false;
    int m_opened = 0;
    std::string m_address;
    std::string m_page;
    long m_status = 0;
    std::vector<long> m_strayStatuses;
};
