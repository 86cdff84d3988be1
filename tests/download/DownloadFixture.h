#pragma once

#include "DownloadRecorder.h"
#include "FolderListing.h"
#include "HttpTestServer.h"
#include "download/DownloadManager.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

// A download folder in a throw-away home, a local HTTP server, and a
// recorder for what the downloader reports. Proxies from the environment
// are switched off: every request goes straight to 127.0.0.1.
class DownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        ASSERT_TRUE(m_server.IsListening());
    }

    // A manager saving into m_folder; `adjust` may change its settings.
    template <typename Adjust>
    std::unique_ptr<CDownloadManager> MakeManager(Adjust adjust)
    {
        CDownloadSettings settings = m_recorder.Settings(m_folder);
        adjust(settings);
        return std::make_unique<CDownloadManager>(std::move(settings));
    }
    std::unique_ptr<CDownloadManager> MakeManager()
    {
        return MakeManager([](CDownloadSettings&) {});
    }

    static std::string Bytes(std::size_t size, unsigned seed)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xff);
        return bytes;
    }

    static CHttpTestServer::CReply Body(std::string body, std::vector<std::string> headers = {})
    {
        CHttpTestServer::CReply reply;
        reply.body = std::move(body);
        reply.headers = std::move(headers);
        return reply;
    }

    CTempHome m_home;
    const std::string m_folder = m_home.Root() + "/dl";
    // Declared before the managers that tests make, so it outlives them.
    CDownloadRecorder m_recorder;
    CHttpTestServer m_server;
};
