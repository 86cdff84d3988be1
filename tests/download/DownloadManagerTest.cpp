#include "DownloadFixture.h"
#include "FtpTestServer.h"
#include "download/DownloadFolder.h"
#include "download/DownloadNotice.h"
#include "servers/ClosedPort.h"
#include "support/ProcessRun.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>
#include <utility>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

using CReply = CHttpTestServer::CReply;
using ECut = CHttpTestServer::ECut;

class DownloadManagerTest : public DownloadTest
{
protected:
    // A reply that sends its first 100 bytes and then holds until Release().
    static CReply Held(std::size_t size, unsigned seed)
    {
        CReply reply = Body(Bytes(size, seed));
        reply.cut = ECut::Hold;
        reply.cutAt = 100;
        return reply;
    }
};

TEST_F(DownloadManagerTest, SavesUnderTheNameFromTheAddressWithTheRightBytes)
{
    struct Case
    {
        std::string path;
        std::string body;
        std::string name;
    };
    const Case cases[] = {
        {"/files/report.pdf", Bytes(200000, 1), "report.pdf"},
        {"/files/empty.txt", "", "empty.txt"},
        {"/files/with%20space.bin", Bytes(100, 2), "with space.bin"},
        {"/files/q.zip?x=1&y=2", Bytes(5000, 3), "q.zip"},
    };
    auto manager = MakeManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_server.Route(c.path, Body(c.body));
        const int id = manager->Start(m_server.Url(c.path), "a comment");
        ASSERT_NE(id, 0);
        ASSERT_TRUE(m_recorder.WaitForResults(static_cast<std::size_t>(id)));
        const CDownloadResult result = m_recorder.ResultFor(id);
        EXPECT_EQ(result.outcome, EDownloadOutcome::Finished);
        EXPECT_EQ(result.error, EDownloadError::None);
        EXPECT_EQ(result.fileName, c.name);
        EXPECT_EQ(result.path, m_folder + "/" + c.name);
        EXPECT_EQ(result.bytes, c.body.size());
        EXPECT_EQ(ReadWholeFile(m_folder + "/" + c.name), c.body);
    }
    EXPECT_EQ(FilesIn(m_folder),
              (std::set<std::string>{"report.pdf", "empty.txt", "with space.bin", "q.zip"}))
        << "no partial file is left";
}

TEST_F(DownloadManagerTest, OriginWithoutPasswordAndCommentAreKeptInExtendedAttributes)
{
    ASSERT_TRUE(CDownloadFolder::Ensure(m_folder));
    if (!KeepsUserXattrs(m_folder))
        GTEST_SKIP() << "the file system under " << m_folder << " keeps no user attributes";
    m_server.Route("/a.txt", Body("hello"));
    auto manager = MakeManager();
    const std::string url =
        "http://bob:s3cret@127.0.0.1:" + std::to_string(m_server.Port()) + "/a.txt";
    const int id = manager->Start(url, "Launched by Postlark at : Wed Nov 08 2000");
    ASSERT_TRUE(m_recorder.WaitForResults(1));
    const CDownloadResult result = m_recorder.ResultFor(id);
    ASSERT_EQ(result.outcome, EDownloadOutcome::Finished);
    EXPECT_THAT(m_server.LastRequestHead(), ::testing::HasSubstr("Authorization: Basic "))
        << "the user name and password are used for the transfer";
    EXPECT_EQ(ReadXattr(result.path, "user.xdg.origin.url"), m_server.Url("/a.txt"));
    EXPECT_EQ(ReadXattr(result.path, "user.xdg.comment"),
              "Launched by Postlark at : Wed Nov 08 2000");
    EXPECT_EQ(result.displayUrl, m_server.Url("/a.txt"));
    EXPECT_EQ(CDownloadNotice::Make(result).body.find("s3cret"), std::string::npos);
}

TEST_F(DownloadManagerTest, ANameInUseGetsANumberAndNothingIsOverwritten)
{
    ASSERT_TRUE(CDownloadFolder::Ensure(m_folder));
    std::ofstream(m_folder + "/data.csv") << "the user's own file";
    const std::string body = Bytes(3000, 4);
    m_server.Route("/data.csv", Body(body));
    auto manager = MakeManager();
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(manager->Start(m_server.Url("/data.csv"), ""), i);
        ASSERT_TRUE(m_recorder.WaitForResults(static_cast<std::size_t>(i)));
    }
    std::vector<std::string> names;
    for (const CDownloadResult& result : m_recorder.Results())
        names.push_back(result.fileName);
    EXPECT_THAT(names, ElementsAre("data (1).csv", "data (2).csv", "data (3).csv"));
    EXPECT_EQ(ReadWholeFile(m_folder + "/data.csv"), "the user's own file");
    for (const std::string& name : names)
        EXPECT_EQ(ReadWholeFile(m_folder + "/" + name), body) << name;
    EXPECT_EQ(FilesIn(m_folder).size(), 4u);
}

TEST_F(DownloadManagerTest, SeveralDownloadsRunAtOnceAndNeverShareAName)
{
    const std::string body = Bytes(50000, 5);
    CReply slow = Body(body);
    slow.cut = ECut::Hold;
    slow.cutAt = 1000;
    m_server.Route("/same.bin", slow);
    auto manager = MakeManager();
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(manager->Start(m_server.Url("/same.bin"), ""));
    // All three are part-way through at the same time before any may end.
    for (int id : ids)
        ASSERT_TRUE(m_recorder.WaitForBytes(id, 1000));
    EXPECT_EQ(manager->RunningCount(), 3);
    EXPECT_THAT(m_recorder.Results(), IsEmpty());
    m_server.Release();
    ASSERT_TRUE(m_recorder.WaitForResults(3));
    EXPECT_EQ(FilesIn(m_folder),
              (std::set<std::string>{"same.bin", "same (1).bin", "same (2).bin"}));
    for (const std::string& name : FilesIn(m_folder))
        EXPECT_EQ(ReadWholeFile(m_folder + "/" + name), body) << name;
}

TEST_F(DownloadManagerTest, HostileNamesLandSafelyInsideTheDownloadFolder)
{
    struct Case
    {
        std::string request; // what the address asks for
        std::string route;   // what reaches the server
        std::vector<std::string> headers;
        std::string name;
    };
    const Case cases[] = {
        {"/a/../../x.txt", "/x.txt", {}, "x.txt"},
        {"/.bashrc", "/.bashrc", {}, "bashrc"},
        {"/dir%2Fevil.sh", "/dir%2Fevil.sh", {}, "dir_evil.sh"},
        {"/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd", "/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd", {}, "etc_passwd"},
        {"/-rf", "/-rf", {}, "rf"},
        {"/ctl%0A%00name", "/ctl%0A%00name", {}, "ctl__name"},
        {"/dir/", "/dir/", {}, "download"},
        {"/cd1",
         "/cd1",
         {"Content-Disposition: attachment; filename=\"../../escape.txt\""},
         "escape.txt"},
        {"/cd2", "/cd2", {"Content-Disposition: attachment; filename=.profile"}, "profile"},
        {"/cd3",
         "/cd3",
         {"Content-Disposition: attachment; filename*=UTF-8''..%2F..%2Fdeep%2Fevil"},
         "deep_evil"},
        {"/cd4",
         "/cd4",
         {"content-disposition: attachment; filename=\"/etc/shadow\""},
         "etc_shadow"},
        {"/cd5", "/cd5", {"Content-Disposition: inline"}, "cd5"},
        {"/cd6", "/cd6", {"Content-Disposition: attachment; filename=\"\""}, "cd6"},
    };
    auto manager = MakeManager();
    std::set<std::string> expected;
    int started = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        m_server.Route(c.route, Body("payload " + c.name, c.headers));
        const int id = manager->Start(m_server.Url(c.request), "");
        ASSERT_NE(id, 0);
        ++started;
        ASSERT_TRUE(m_recorder.WaitForResults(static_cast<std::size_t>(started)));
        const CDownloadResult result = m_recorder.ResultFor(id);
        EXPECT_EQ(result.outcome, EDownloadOutcome::Finished);
        EXPECT_EQ(result.fileName, c.name);
        EXPECT_EQ(ReadWholeFile(m_folder + "/" + c.name), "payload " + c.name);
        expected.insert(c.name);
    }
    EXPECT_EQ(FilesIn(m_folder), expected);
    // Nothing was written anywhere else in the throw-away home.
    std::set<std::string> tree = TreeBelow(m_home.Root());
    std::set<std::string> expectedTree = {"dl"};
    for (const std::string& name : expected)
        expectedTree.insert("dl/" + name);
    EXPECT_EQ(tree, expectedTree);
}

TEST_F(DownloadManagerTest, RefusedAddressesDownloadNothing)
{
    const std::string port = std::to_string(m_server.Port());
    m_server.Route("/x", Body("x"));
    const std::string urls[] = {
        "file:///etc/passwd",
        "file://127.0.0.1/etc/passwd",
        "data:text/plain,hello",
        "javascript:alert(1)",
        "/etc/passwd",
        "x",
        "127.0.0.1:" + port + "/x",
        "gopher://127.0.0.1:" + port + "/x",
        "dict://127.0.0.1:" + port + "/x",
        "",
    };
    auto manager = MakeManager();
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(manager->Start(url, ""), 0);
    }
    const auto results = m_recorder.Results();
    ASSERT_EQ(results.size(), std::size(urls)) << "each refusal is reported";
    for (const CDownloadResult& result : results) {
        EXPECT_EQ(result.outcome, EDownloadOutcome::Refused);
        EXPECT_EQ(result.error, EDownloadError::Scheme);
    }
    EXPECT_THAT(m_server.Requests(), IsEmpty());
    EXPECT_THAT(FilesIn(m_folder), IsEmpty());
}

TEST_F(DownloadManagerTest, FailuresLeaveNoFileBehind)
{
    CClosedPort closed;
    ASSERT_NE(closed.Port(), 0u);
    CReply cut = Body(Bytes(3000, 6));
    cut.cut = ECut::Close;
    cut.cutAt = 1000;
    m_server.Route("/cut.bin", cut);
    CReply missing;
    missing.status = 404;
    missing.body = "no such file";
    m_server.Route("/missing.bin", missing);
    CReply broken;
    broken.status = 500;
    broken.body = "oops";
    m_server.Route("/error.bin", broken);
    m_server.Redirect("/to-file", "file:///etc/passwd");
    m_server.Redirect("/to-gopher", "gopher://127.0.0.1:1/x");
    m_server.Redirect("/loop", "/loop");
    for (int i = 0; i < 6; ++i)
        m_server.Redirect("/hop" + std::to_string(i), "/hop" + std::to_string(i + 1));
    m_server.Route("/hop6", Body("six hops away"));
    m_server.Route("/big.bin", Body(Bytes(5000, 7)));
    CReply bigUndeclared = Body(Bytes(5000, 8));
    bigUndeclared.declareLength = false;
    m_server.Route("/big-undeclared.bin", bigUndeclared);

    struct Case
    {
        std::string url;
        EDownloadError error;
    };
    const Case cases[] = {
        {m_server.Url("/cut.bin"), EDownloadError::Broken},
        {m_server.Url("/missing.bin"), EDownloadError::ServerError},
        {m_server.Url("/error.bin"), EDownloadError::ServerError},
        {m_server.Url("/to-file"), EDownloadError::RedirectScheme},
        {m_server.Url("/to-gopher"), EDownloadError::RedirectScheme},
        {m_server.Url("/loop"), EDownloadError::Redirects},
        {m_server.Url("/hop0"), EDownloadError::Redirects},
        {m_server.Url("/big.bin"), EDownloadError::TooLarge},
        {m_server.Url("/big-undeclared.bin"), EDownloadError::TooLarge},
        {"http://127.0.0.1:" + std::to_string(closed.Port()) + "/x.bin", EDownloadError::Connect},
    };
    auto manager = MakeManager([](CDownloadSettings& settings) { settings.maxBytes = 4096; });
    int started = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const int id = manager->Start(c.url, "");
        ASSERT_NE(id, 0);
        ++started;
        ASSERT_TRUE(m_recorder.WaitForResults(static_cast<std::size_t>(started)));
        const CDownloadResult result = m_recorder.ResultFor(id);
        EXPECT_EQ(result.outcome, EDownloadOutcome::Failed);
        EXPECT_EQ(static_cast<int>(result.error), static_cast<int>(c.error));
        EXPECT_TRUE(result.path.empty());
        EXPECT_THAT(FilesIn(m_folder), IsEmpty());
    }
    const std::vector<std::string> requests = m_server.Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/hop5"), 1);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/hop6"), 0)
        << "the sixth redirection is not followed";
}

TEST_F(DownloadManagerTest, FtpDownloadsAreSavedAndABrokenOneLeavesNoFile)
{
    CFtpTestServer ftp;
    ASSERT_TRUE(ftp.IsListening());
    const std::string body = Bytes(40000, 13);
    ftp.AddFile("/pub/tool.tar", {body, false, 0});
    ftp.AddFile("/pub/cut.tar", {body, true, 10000});
    auto manager = MakeManager();
    const int whole = manager->Start(ftp.Url("/pub/tool.tar"), "");
    ASSERT_TRUE(m_recorder.WaitForResults(1));
    const int cut = manager->Start(ftp.Url("/pub/cut.tar"), "");
    ASSERT_TRUE(m_recorder.WaitForResults(2));

    EXPECT_EQ(m_recorder.ResultFor(whole).outcome, EDownloadOutcome::Finished);
    EXPECT_EQ(ReadWholeFile(m_folder + "/tool.tar"), body);
    const CDownloadResult broken = m_recorder.ResultFor(cut);
    EXPECT_EQ(broken.outcome, EDownloadOutcome::Failed);
    EXPECT_EQ(broken.error, EDownloadError::Broken);
    EXPECT_EQ(FilesIn(m_folder), std::set<std::string>{"tool.tar"});
    EXPECT_THAT(ftp.Commands(), ::testing::Contains("RETR cut.tar"));
}

TEST_F(DownloadManagerTest, ACertificateThatDoesNotVerifyFailsTheDownload)
{
    // A self-signed certificate for 127.0.0.1, made with the openssl tool:
    // right for the host, but signed by no authority the system trusts.
    const std::string certificate = m_home.Root() + "/server.pem";
    const std::string key = m_home.Root() + "/server.key";
    const CProcessResult made =
        RunProcess("/usr/bin/openssl",
                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", certificate, "-days", "1", "-subj",
                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(made.nExitCode, 0) << made.strErr;
    CHttpTestServer https;
    ASSERT_TRUE(https.IsListening());
    ASSERT_TRUE(https.EnableTls(certificate, key));
    https.Route("/secret.bin", Body("never saved"));
    auto manager = MakeManager();
    const int id = manager->Start(https.TlsUrl("/secret.bin"), "");
    ASSERT_TRUE(m_recorder.WaitForResults(1));
    const CDownloadResult result = m_recorder.ResultFor(id);
    EXPECT_EQ(result.outcome, EDownloadOutcome::Failed);
    EXPECT_EQ(result.error, EDownloadError::Tls);
    EXPECT_THAT(https.Requests(), IsEmpty()) << "no request goes over an unverified connection";
    EXPECT_THAT(FilesIn(m_folder), IsEmpty());
}

TEST_F(DownloadManagerTest, RedirectionsAreFollowedUpToFiveAndTheFinalAddressNamesTheFile)
{
    for (int i = 0; i < 5; ++i)
        m_server.Redirect("/r" + std::to_string(i),
                          i == 4 ? "/final/name.txt" : "/r" + std::to_string(i + 1));
    m_server.Route("/final/name.txt", Body("arrived"));
    auto manager = MakeManager();
    const int id = manager->Start(m_server.Url("/r0"), "");
    ASSERT_TRUE(m_recorder.WaitForResults(1));
    const CDownloadResult result = m_recorder.ResultFor(id);
    EXPECT_EQ(result.outcome, EDownloadOutcome::Finished);
    EXPECT_EQ(result.fileName, "name.txt");
    EXPECT_EQ(ReadWholeFile(m_folder + "/name.txt"), "arrived");
    EXPECT_EQ(FilesIn(m_folder), std::set<std::string>{"name.txt"});
}

TEST_F(DownloadManagerTest, CancelAllEndsRunningDownloadsAndLeavesNoPartialFile)
{
    CReply slow = Body(Bytes(100000, 9));
    slow.cut = ECut::Hold;
    slow.cutAt = 30000;
    m_server.Route("/one.iso", slow);
    m_server.Route("/two.iso", slow);
    auto manager = MakeManager();
    const int one = manager->Start(m_server.Url("/one.iso"), "");
    const int two = manager->Start(m_server.Url("/two.iso"), "");
    ASSERT_TRUE(m_recorder.WaitForBytes(one, 30000));
    ASSERT_TRUE(m_recorder.WaitForBytes(two, 30000));
    EXPECT_EQ(FilesIn(m_folder), (std::set<std::string>{"one.iso.part", "two.iso.part"}))
        << "while running, only partial files";

    manager->CancelAll(); // the server still holds both transfers
    const auto results = m_recorder.Results();
    ASSERT_EQ(results.size(), 2u) << "every result is in when CancelAll returns";
    for (const CDownloadResult& result : results) {
        EXPECT_EQ(result.outcome, EDownloadOutcome::Cancelled);
        EXPECT_EQ(result.error, EDownloadError::Cancelled);
        EXPECT_FALSE(CDownloadNotice::IsShown(result));
    }
    EXPECT_THAT(FilesIn(m_folder), IsEmpty());
    EXPECT_EQ(manager->RunningCount(), 0);

    EXPECT_EQ(manager->Start(m_server.Url("/one.iso"), ""), 0) << "nothing starts after CancelAll";
    ASSERT_EQ(m_recorder.Results().size(), 3u);
    EXPECT_EQ(m_recorder.Results().back().outcome, EDownloadOutcome::Refused);
}

TEST_F(DownloadManagerTest, DestroyingTheManagerCancelsToo)
{
    CReply slow = Body(Bytes(100000, 10));
    slow.cut = ECut::Hold;
    slow.cutAt = 10000;
    m_server.Route("/slow.bin", slow);
    auto manager = MakeManager();
    const int id = manager->Start(m_server.Url("/slow.bin"), "");
    ASSERT_TRUE(m_recorder.WaitForBytes(id, 10000));
    manager.reset();
    ASSERT_EQ(m_recorder.Results().size(), 1u);
    EXPECT_EQ(m_recorder.Results()[0].outcome, EDownloadOutcome::Cancelled);
    EXPECT_THAT(FilesIn(m_folder), IsEmpty());
}

// Beyond the running limit downloads wait, in the order they came, and start
// as places free; only beyond the waiting limit is one refused.
TEST_F(DownloadManagerTest, DownloadsBeyondTheLimitWaitInOrderAndOnlyAFullQueueRefuses)
{
    m_server.Route("/a.bin", Held(10000, 11));
    for (const char* path : {"/b.bin", "/c.bin", "/d.bin"})
        m_server.Route(path, Body(path));
    auto manager = MakeManager([](CDownloadSettings& settings) {
        settings.maxRunning = 1;
        settings.maxWaiting = 2;
    });
    const int a = manager->Start(m_server.Url("/a.bin"), "");
    ASSERT_TRUE(m_recorder.WaitForBytes(a, 100));
    const int b = manager->Start(m_server.Url("/b.bin"), "");
    const int c = manager->Start(m_server.Url("/c.bin"), "");
    EXPECT_NE(b, 0);
    EXPECT_NE(c, 0);
    EXPECT_EQ(manager->RunningCount(), 1);
    EXPECT_EQ(manager->WaitingCount(), 2);
    EXPECT_THAT(m_recorder.Results(), IsEmpty()) << "waiting is no refusal";

    EXPECT_EQ(manager->Start(m_server.Url("/d.bin"), ""), 0) << "the queue is full";
    ASSERT_EQ(m_recorder.Results().size(), 1u);
    EXPECT_EQ(m_recorder.Results()[0].outcome, EDownloadOutcome::Refused);
    EXPECT_EQ(m_recorder.Results()[0].error, EDownloadError::TooMany);
    EXPECT_EQ(m_recorder.Results()[0].fileName, "d.bin");
    EXPECT_THAT(m_server.Requests(), ElementsAre("/a.bin")) << "nothing waiting has started";

    m_server.Release();
    ASSERT_TRUE(m_recorder.WaitForResults(4));
    for (const auto& [id, name] : {std::pair{a, "a.bin"}, {b, "b.bin"}, {c, "c.bin"}}) {
        const CDownloadResult result = m_recorder.ResultFor(id);
        EXPECT_EQ(result.outcome, EDownloadOutcome::Finished) << name;
        EXPECT_EQ(result.fileName, name);
    }
    EXPECT_THAT(m_server.Requests(), ElementsAre("/a.bin", "/b.bin", "/c.bin"))
        << "one at a time, in the order they came";
    EXPECT_EQ(ReadWholeFile(m_folder + "/c.bin"), "/c.bin");
    EXPECT_EQ(manager->WaitingCount(), 0);
    EXPECT_NE(manager->Start(m_server.Url("/d.bin"), ""), 0) << "ended downloads make room";
    ASSERT_TRUE(m_recorder.WaitForResults(5));
}

// At the limits a manager has unless told otherwise: eight run, a hundred
// wait, the next is refused, and every one taken in ends up downloaded.
TEST_F(DownloadManagerTest, EightRunAHundredWaitAndTheNextIsRefused)
{
    const CDownloadSettings defaults;
    const int taken = defaults.maxRunning + defaults.maxWaiting;
    ASSERT_EQ(taken, 108);
    auto manager = MakeManager();
    std::vector<int> ids;
    for (int i = 0; i < taken; ++i) {
        const std::string path = "/f" + std::to_string(i) + ".bin";
        m_server.Route(path, Held(1000, static_cast<unsigned>(i)));
        ids.push_back(manager->Start(m_server.Url(path), ""));
        ASSERT_NE(ids.back(), 0) << i;
    }
    EXPECT_EQ(manager->RunningCount(), 8);
    EXPECT_EQ(manager->WaitingCount(), 100);
    EXPECT_EQ(manager->Start(m_server.Url("/f0.bin"), ""), 0);
    ASSERT_EQ(m_recorder.Results().size(), 1u);
    EXPECT_EQ(m_recorder.Results()[0].error, EDownloadError::TooMany);

    m_server.Release();
    ASSERT_TRUE(m_recorder.WaitForResults(static_cast<std::size_t>(taken) + 1));
    for (int i = 0; i < taken; ++i) {
        const CDownloadResult result = m_recorder.ResultFor(ids[static_cast<std::size_t>(i)]);
        EXPECT_EQ(result.outcome, EDownloadOutcome::Finished) << i;
        EXPECT_EQ(result.fileName, "f" + std::to_string(i) + ".bin");
    }
    EXPECT_EQ(FilesIn(m_folder).size(), static_cast<std::size_t>(taken));
}

// Exit cancels what runs and drops what waits: every download taken in is
// reported once, nothing waiting is ever requested, nothing is left.
TEST_F(DownloadManagerTest, CancelAllAlsoEmptiesTheQueue)
{
    m_server.Route("/run.iso", Held(100000, 12));
    m_server.Route("/wait1.iso", Body("never"));
    m_server.Route("/wait2.iso", Body("never"));
    auto manager = MakeManager([](CDownloadSettings& settings) { settings.maxRunning = 1; });
    const int running = manager->Start(m_server.Url("/run.iso"), "");
    ASSERT_TRUE(m_recorder.WaitForBytes(running, 100));
    const int first = manager->Start(m_server.Url("/wait1.iso"), "");
    const int second = manager->Start(m_server.Url("/wait2.iso"), "");
    ASSERT_EQ(manager->WaitingCount(), 2);

    manager->CancelAll();
    ASSERT_EQ(m_recorder.Results().size(), 3u) << "every result is in when CancelAll returns";
    for (const auto& [id, name] :
         {std::pair{running, "run.iso"}, {first, "wait1.iso"}, {second, "wait2.iso"}}) {
        const CDownloadResult result = m_recorder.ResultFor(id);
        EXPECT_EQ(result.id, id) << name;
        EXPECT_EQ(result.outcome, EDownloadOutcome::Cancelled) << name;
        EXPECT_EQ(result.error, EDownloadError::Cancelled) << name;
        EXPECT_EQ(result.fileName, name);
        EXPECT_FALSE(CDownloadNotice::IsShown(result)) << name;
    }
    EXPECT_EQ(manager->WaitingCount(), 0);
    EXPECT_EQ(manager->RunningCount(), 0);
    EXPECT_THAT(m_server.Requests(), ElementsAre("/run.iso"));
    EXPECT_THAT(FilesIn(m_folder), IsEmpty());
}

// Account threads hand URLs over at the same moment while downloads end and
// waiting ones start on the workers.
TEST_F(DownloadManagerTest, StartsFromSeveralThreadsAtOnceAreAllTakenAndFinish)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    for (int i = 0; i < kThreads * kEach; ++i)
        m_server.Route("/t" + std::to_string(i) + ".txt", Body(std::to_string(i)));
    auto manager = MakeManager([](CDownloadSettings& settings) { settings.maxRunning = 2; });
    std::vector<std::vector<int>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kEach; ++k) {
                const std::string path = "/t" + std::to_string(t * kEach + k) + ".txt";
                ids[static_cast<std::size_t>(t)].push_back(manager->Start(m_server.Url(path), ""));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(m_recorder.WaitForResults(kThreads * kEach));
    std::set<int> distinct;
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kEach; ++k) {
            const int id = ids[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)];
            ASSERT_NE(id, 0);
            distinct.insert(id);
            const CDownloadResult result = m_recorder.ResultFor(id);
            EXPECT_EQ(result.outcome, EDownloadOutcome::Finished);
            EXPECT_EQ(ReadWholeFile(result.path), std::to_string(t * kEach + k));
        }
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(DownloadManagerTest, TheDownloadFolderDefaultsToTheUsersXdgFolderAndIsCreated)
{
    const std::string home = m_home.Root() + "/home";
    const std::string oldHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    std::filesystem::create_directories(m_home.ConfigHome());
    std::ofstream(m_home.ConfigHome() + "/user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    m_server.Route("/f.txt", Body("found"));
    auto manager = MakeManager([](CDownloadSettings& settings) { settings.folder.clear(); });
    const int id = manager->Start(m_server.Url("/f.txt"), "");
    const bool done = m_recorder.WaitForResults(1);
    setenv("HOME", oldHome.c_str(), 1);
    ASSERT_TRUE(done);
    const CDownloadResult result = m_recorder.ResultFor(id);
    EXPECT_EQ(result.folder, home + "/Fetched");
    EXPECT_EQ(ReadWholeFile(home + "/Fetched/f.txt"), "found");
}

} // namespace
