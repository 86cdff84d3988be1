#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;

// A small HTTP/1.1 server inside the test process, on 127.0.0.1 at a free
// port, for download tests. Each path has a canned reply; a reply can stop
// part-way through its body and either hang up (a transfer that fails in the
// middle) or hold until the test calls Release() (a slow transfer). Every
// connection is served on its own thread and closed after one reply. Paths
// without a reply get 404.
//
// With EnableTls it speaks HTTPS with the given certificate instead (OpenSSL);
// a client that refuses the certificate never gets as far as a request.
//
// Made, configured and read by the test's thread; the accept loop and the
// connections run on the server's threads. The routes, the request log and
// the gate are shared and guarded by one mutex.
class CHttpTestServer
{
public:
    enum class ECut {
        None,  // the whole body
        Close, // cutAt bytes of the body, then hang up
        Hold,  // cutAt bytes, then wait for Release() (at most 30 s), then the rest
    };

    struct CReply
    {
        int status = 200;
        std::vector<std::string> headers; // "Name: value"
        std::string body;
        bool declareLength = true; // send Content-Length
        ECut cut = ECut::None;
        std::size_t cutAt = 0;
    };

    // A request as a handler sees it: its method, target and body (read
    // after the head for Content-Length bytes, at most 1 MiB).
    struct CRequest
    {
        std::string method;
        std::string target;
        std::string body;
    };
    // Answers every request in place of the routes; called on a connection's
    // thread, so it guards what it shares.
    using CHandler = std::function<CReply(const CRequest&)>;

    CHttpTestServer();
    ~CHttpTestServer();
    CHttpTestServer(const CHttpTestServer&) = delete;
    CHttpTestServer& operator=(const CHttpTestServer&) = delete;

    bool IsListening() const { return m_listenFd >= 0; }
    unsigned Port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;

    // Serves HTTPS from now on; false when the files cannot be used.
    bool EnableTls(const std::string& certificateFile, const std::string& keyFile);
    // "https://127.0.0.1:<port>" + path.
    std::string TlsUrl(const std::string& path) const;

    void Route(const std::string& path, CReply reply);
    // A redirection (302) from `path` to `location`.
    void Redirect(const std::string& path, const std::string& location);
    // From now on every request goes to `handler`.
    void Handle(CHandler handler);
    // Lets held replies go on.
    void Release();
    // Request targets received so far, in order.
    std::vector<std::string> Requests() const;
    // The request head (request line and headers) of the latest request.
    std::string LastRequestHead() const;

private:
    void AcceptLoop();
    void Serve(int handle);
    // One connection's reads and writes, over TLS when it has an SSL object.
    struct CConnection
    {
        int socketFd;
        ssl_st* ssl;
    };
    static long Receive(CConnection& connection, char* buffer, std::size_t size);
    static bool SendAll(CConnection& connection, const char* data, std::size_t size);

    int m_listenFd = -1;
    int m_wakeFd = -1; // eventfd that ends the accept loop
    unsigned m_port = 0;
    std::thread m_acceptThread;
    ssl_ctx_st* m_tls = nullptr; // set before any connection, then only read

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<std::string, CReply> m_routes;
    CHandler m_handler;
    std::vector<std::string> m_requests;
    std::string m_lastHead;
    bool m_isReleased = false;
    bool m_stopping = false;
    std::vector<std::thread> m_connections;
};
