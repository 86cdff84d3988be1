// The whole lookup of a server from an e-mail address, against servers of
// the test's own on 127.0.0.1: an HTTPS server (with a test CA the lookup is
// told to trust) that the provider's names lead to, and a name server that
// answers SRV questions. Nothing of the Internet is asked.
#include "discovery/ServerLookup.h"

#include "discovery/LookupStop.h"
#include "discovery/SrvLookup.h"
#include "download/HttpTestServer.h"
#include "servers/SrvNameServer.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {

using EProtocol = SFoundServer::EProtocol;
using ESecurity = SFoundServer::ESecurity;
using ESource = SFoundServer::ESource;

const char* const kConfigPath = "/mail/config-v1.1.xml";
const char* const kWellKnownPath = "/.well-known/autoconfig/mail/config-v1.1.xml";

std::string Document(const std::string& host, int port, const char* socketType)
{
    return "<?xml version=\"1.0\"?><clientConfig version=\"1.1\"><emailProvider id=\"x\">"
           "<incomingServer type=\"imap\"><hostname>" +
           host + "</hostname><port>" + std::to_string(port) + "</port><socketType>" + socketType +
           "</socketType><username>%EMAILADDRESS%</username></incomingServer>"
           "</emailProvider></clientConfig>";
}

class ServerLookupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_certificates.Make(error)) << error;
        ASSERT_TRUE(m_certificates.Issue(
            "provider", "DNS:autoconfig.example.org,DNS:example.org,DNS:autoconfig.srv.example",
            error))
            << error;
        ASSERT_TRUE(m_https.IsListening());
        ASSERT_TRUE(
            m_https.EnableTls(m_certificates.Cert("provider"), m_certificates.Key("provider")));
        ASSERT_FALSE(m_dns.Address().empty());
        const std::string to = ":443:127.0.0.1:" + std::to_string(m_https.Port());
        m_settings.certificateAuthorities = m_certificates.Ca();
        m_settings.connectTo = {"autoconfig.example.org" + to, "example.org" + to,
                                "autoconfig.srv.example" + to, "srv.example" + to};
        m_settings.nameServer = m_dns.Address();
        m_settings.dnsTimeoutSeconds = 1;
        m_settings.dnsAttempts = 1;
        m_settings.connectTimeoutMs = 3000;
        m_settings.fetchTimeoutMs = 5000;
    }

    std::optional<SFoundServer> Run(const char* address)
    {
        const std::optional<SEmailAddress> parsed = ParseEmailAddress(address);
        EXPECT_TRUE(parsed.has_value()) << address;
        if (!parsed)
            return std::nullopt;
        CLookupStop stop;
        return CServerLookup::Run(*parsed, m_settings, stop);
    }

    CTempHome m_home;
    CTestCertificates m_certificates{m_home.Root()};
    CHttpTestServer m_https;
    CSrvNameServer m_dns;
    SLookupSettings m_settings;
};

// RFC 2782: the lowest priority first, and within one the heaviest first; a
// target of "." offers nothing.
TEST_F(ServerLookupTest, SrvRecordsComeInTheOrderToTryThem)
{
    m_dns.Serve("_imaps._tcp.srv.example", {{10, 0, 993, "b.srv.example"},
                                            {5, 1, 993, "a.srv.example"},
                                            {5, 9, 1993, "C.Srv.Example"},
                                            {20, 0, 0, "."}});
    const std::vector<SSrvRecord> records = QuerySrvRecords("_imaps._tcp.srv.example", m_settings);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], (SSrvRecord{5, 9, 1993, "c.srv.example"}));
    EXPECT_EQ(records[1], (SSrvRecord{5, 1, 993, "a.srv.example"}));
    EXPECT_EQ(records[2], (SSrvRecord{10, 0, 993, "b.srv.example"}));
    EXPECT_EQ(records[3], (SSrvRecord{20, 0, 0, ""}));
    EXPECT_TRUE(QuerySrvRecords("_imaps._tcp.none.example", m_settings).empty());
}

// RFC 6186: IMAP before POP3, TLS before STARTTLS; a server of the plain
// services is proposed with STARTTLS, never in plain text; "." and
// impossible ports are passed over.
TEST_F(ServerLookupTest, SrvServicesArePreferredImapFirstAndTlsFirst)
{
    m_dns.Serve("_pop3s._tcp.srv.example", {{0, 0, 995, "pop.srv.example"}});
    m_dns.Serve("_imap._tcp.srv.example",
                {{0, 0, 143, "imap.srv.example"}, {1, 0, 0, "bad.srv.example"}});
    m_dns.Serve("_pop3._tcp.srv.example", {{0, 0, 110, "pop.srv.example"}});
    m_dns.Serve("_imaps._tcp.srv.example", {{0, 0, 0, "."}});
    const std::optional<SEmailAddress> address = ParseEmailAddress("ann@srv.example");
    ASSERT_TRUE(address);
    CLookupStop stop;
    const std::vector<SFoundServer> servers = FindServersBySrv(*address, m_settings, stop);
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[0], (SFoundServer{EProtocol::Imap, ESecurity::StartTls, "imap.srv.example",
                                        143, "ann@srv.example", ESource::DnsSrv}));
    EXPECT_EQ(servers[1], (SFoundServer{EProtocol::Pop3, ESecurity::SslTls, "pop.srv.example", 995,
                                        "ann@srv.example", ESource::DnsSrv}));
    EXPECT_EQ(servers[2], (SFoundServer{EProtocol::Pop3, ESecurity::StartTls, "pop.srv.example",
                                        110, "ann@srv.example", ESource::DnsSrv}));
    EXPECT_EQ(m_dns.Questions(),
              (std::vector<std::string>{"_imaps._tcp.srv.example", "_imap._tcp.srv.example",
                                        "_pop3s._tcp.srv.example", "_pop3._tcp.srv.example"}));
}

// The ways in turn: the table answers for a large provider without asking
// anyone; else the provider's autoconfig host, then its well-known place;
// then SRV. The first that finds a server decides.
TEST_F(ServerLookupTest, EachWayIsAskedOnlyWhenThoseBeforeItFoundNothing)
{
    // A large provider: nothing is asked.
    const std::optional<SFoundServer> gmail = Run("ann@gmail.com");
    ASSERT_TRUE(gmail);
    EXPECT_EQ(gmail->source, ESource::Provider);
    EXPECT_TRUE(m_https.Requests().empty());
    EXPECT_TRUE(m_dns.Questions().empty());

    // The autoconfig host has the document.
    m_https.Route(kConfigPath, {200, {}, Document("imap.example.org", 993, "SSL")});
    m_dns.Serve("_imaps._tcp.example.org", {{0, 0, 993, "srv-imap.example.org"}});
    const std::optional<SFoundServer> own = Run("ann@example.org");
    ASSERT_TRUE(own);
    EXPECT_EQ(*own, (SFoundServer{EProtocol::Imap, ESecurity::SslTls, "imap.example.org", 993,
                                  "ann@example.org", ESource::Autoconfig}));
    EXPECT_NE(m_https.LastRequestHead().find("Host: autoconfig.example.org"), std::string::npos)
        << m_https.LastRequestHead();
    EXPECT_TRUE(m_dns.Questions().empty());

    // Only the well-known place has one: asked second, on the domain itself.
    m_https.Route(kConfigPath, {404, {}, "no"});
    m_https.Route(kWellKnownPath, {200, {}, Document("mx.example.org", 143, "STARTTLS")});
    const std::optional<SFoundServer> known = Run("ann@example.org");
    ASSERT_TRUE(known);
    EXPECT_EQ(known->host, "mx.example.org");
    EXPECT_EQ(known->security, ESecurity::StartTls);
    const std::vector<std::string> requests = m_https.Requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[requests.size() - 2], kConfigPath);
    EXPECT_EQ(requests.back(), kWellKnownPath);
    EXPECT_NE(m_https.LastRequestHead().find("Host: example.org"), std::string::npos);

    // No document that offers a usable server: SRV decides.
    m_https.Route(kWellKnownPath, {200, {}, Document("plain.example.org", 143, "plain")});
    const std::optional<SFoundServer> bySrv = Run("ann@example.org");
    ASSERT_TRUE(bySrv);
    EXPECT_EQ(*bySrv, (SFoundServer{EProtocol::Imap, ESecurity::SslTls, "srv-imap.example.org", 993,
                                    "ann@example.org", ESource::DnsSrv}));

    // Nothing anywhere: no usable document, no SRV record.
    EXPECT_FALSE(Run("ann@srv.example"));
}

// The documents come over HTTPS that verifies, within their bounds, or not
// at all: a certificate nobody vouches for, a redirection to plain HTTP, a
// document too large, an error status, a document that stalls past the
// fetch's time. Then SRV decides.
TEST_F(ServerLookupTest, AnAutoconfigDocumentIsTakenOnlyOverVerifiedHttpsWithinBounds)
{
    m_dns.Serve("_imaps._tcp.example.org", {{0, 0, 993, "srv-imap.example.org"}});
    const std::string document = Document("imap.example.org", 993, "SSL");
    struct Case
    {
        const char* why;
        CHttpTestServer::CReply reply;
        bool trustTheCa;
        std::size_t maxBytes;
        long fetchTimeoutMs = 5000;
    };
    // A document whose body stops part-way and never goes on.
    CHttpTestServer::CReply stalled{200, {}, document};
    stalled.cut = CHttpTestServer::ECut::Hold;
    stalled.cutAt = 20;
    const Case cases[] = {
        {"the certificate's CA is not trusted", {200, {}, document}, false, 64 * 1024},
        {"a redirection to plain HTTP",
         {302, {"Location: http://autoconfig.example.org/mail/config-v1.1.xml"}, ""},
         true,
         64 * 1024},
        {"a document past the bound", {200, {}, document}, true, document.size() - 1},
        {"a document past the bound, without its length",
         {200, {}, document, false},
         true,
         document.size() - 1},
        {"an error status with a document", {500, {}, document}, true, 64 * 1024},
        {"a document that does not come in time", stalled, true, 64 * 1024, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        m_https.Route(kConfigPath, c.reply);
        m_https.Route(kWellKnownPath, c.reply);
        SLookupSettings settings = m_settings;
        if (!c.trustTheCa)
            settings.certificateAuthorities.clear();
        settings.maxDocumentBytes = c.maxBytes;
        settings.fetchTimeoutMs = c.fetchTimeoutMs;
        std::swap(settings, m_settings);
        const std::optional<SFoundServer> found = Run("ann@example.org");
        std::swap(settings, m_settings);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->source, ESource::DnsSrv);
        EXPECT_EQ(found->host, "srv-imap.example.org");
    }
    // The same document, served as it should be, is taken.
    m_https.Route(kConfigPath, {200, {}, document});
    const std::optional<SFoundServer> found = Run("ann@example.org");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->source, ESource::Autoconfig);
}

// Started, the lookup answers on its own thread; cancelled, it ends its
// network wait at once and never answers.
TEST_F(ServerLookupTest, StartAnswersOnItsThreadAndCancelDropsTheAnswer)
{
    std::mutex mutex;
    std::condition_variable changed;
    int answers = 0;
    std::optional<SFoundServer> answer;
    const auto done = [&](const std::optional<SFoundServer>& server) {
        std::lock_guard<std::mutex> lock(mutex);
        ++answers;
        answer = server;
        changed.notify_all();
    };

    m_https.Route(kConfigPath, {200, {}, Document("imap.example.org", 993, "SSL")});
    CServerLookup lookup(m_settings);
    EXPECT_FALSE(lookup.Start("not an address", done));
    ASSERT_TRUE(lookup.Start("ann@example.org", done));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return answers == 1; }));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->host, "imap.example.org");
    }

    // A server that holds its reply: the lookup waits in the fetch until
    // cancelled, which ends the wait; no answer comes, not even later.
    CHttpTestServer::CReply held{200, {}, Document("late.example.org", 993, "SSL")};
    held.cut = CHttpTestServer::ECut::Hold;
    held.cutAt = 10;
    m_https.Route(kConfigPath, held);
    const std::size_t before = m_https.Requests().size();
    ASSERT_TRUE(lookup.Start("bob@example.org", done));
    const auto asked = std::chrono::steady_clock::now() + 30s;
    while (m_https.Requests().size() == before && std::chrono::steady_clock::now() < asked) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, 10ms);
    }
    ASSERT_GT(m_https.Requests().size(), before) << "the lookup never asked";
    lookup.Cancel();
    m_https.Release();
    // Another lookup after it answers; the cancelled one never did.
    m_https.Route(kConfigPath, {200, {}, Document("next.example.org", 993, "SSL")});
    ASSERT_TRUE(lookup.Start("cy@example.org", done));
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return answers >= 2; }));
    EXPECT_EQ(answers, 2);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->host, "next.example.org");
}

} // namespace
