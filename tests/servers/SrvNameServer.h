#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A name server for tests on 127.0.0.1 (UDP, a port the kernel picks) that
// answers SRV questions from records the test gives it: the records of a
// name in the order given, and "no such name" (NXDOMAIN) for every other
// name or type. What the lookup under test is pointed at instead of the
// system's resolver.
//
// Made, fed and read on the test's thread; it answers on a thread of its
// own. The records and the questions heard are guarded by one mutex.
class CSrvNameServer
{
public:
    struct CRecord
    {
        int priority = 0;
        int weight = 0;
        int port = 0;
        std::string target; // "." for "not offered here"
    };

    CSrvNameServer();
    ~CSrvNameServer();
    CSrvNameServer(const CSrvNameServer&) = delete;
    CSrvNameServer& operator=(const CSrvNameServer&) = delete;

    // "127.0.0.1:PORT"; empty when no socket could be made.
    std::string Address() const;
    // The SRV records of `name` (no final dot, any case).
    void Serve(const std::string& name, std::vector<CRecord> records);
    // The names asked for, in the order the questions came.
    std::vector<std::string> Questions() const;

private:
    void Run();
    std::string Answer(const std::string& query);

    int m_socket = -1;
    int m_stop = -1;
    unsigned m_port = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<CRecord>> m_records;
    std::vector<std::string> m_questions;
    std::thread m_thread;
};
