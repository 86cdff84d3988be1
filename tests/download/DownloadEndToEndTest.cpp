#include "DownloadRecorder.h"
#include "FolderListing.h"
#include "HttpTestServer.h"
#include "download/DownloadManager.h"
#include "download/DownloaderDispatch.h"
#include "support/EngineFixture.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace script;

namespace {

// The recording shell, whose URL hand-off also gives the URL to the real
// downloader, as the tray program's shell does. Called on account threads.
class CDownloadingShell : public CRecordingShell
{
public:
    explicit CDownloadingShell(CDownloadManager& manager)
        : m_dispatch(manager)
    {}

    void HandOffUrl(const std::string& url) override
    {
        CRecordingShell::HandOffUrl(url);
        m_dispatch.HandOff(url);
    }

private:
    CDownloaderDispatch m_dispatch;
};

class DownloadEndToEndTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        ASSERT_TRUE(m_http.IsListening());
        CNotifyMode notify;
        notify.m_popupWindow = false;
        SaveNotifyMode(notify);
        COptions options;
        options.m_downloadAgent = true;
        options.m_authority = true;
        options.SetAuthorityPassword("Sesame42");
        SaveOptions(options);
    }

    // Checks account `alias`, whose mailbox has grown by one message with
    // `subject`; the check has ended when this returns.
    void CheckNewMessage(CRecordingShell& shell, const std::string& alias,
                         const std::string& subject)
    {
        StoreListing(alias, {100});
        CScriptedLineServer pop3(Join({Login(), StatList({100, 200}), Top(2, subject), Quit()}));
        AddAccount(alias, pop3.Port());
        CCheckCycle cycle(shell, shell);
        RunCheck(cycle);
        ASSERT_TRUE(pop3.WaitUntilFinished());
        EXPECT_THAT(pop3.Problems(), ElementsAre());
    }

    std::string Authority() const { return "127.0.0.1:" + std::to_string(m_http.Port()); }

    const std::string m_folder = m_home.Root() + "/dl";
    CDownloadRecorder m_recorder; // outlives the managers of the tests
    CHttpTestServer m_http;
};

TEST_F(DownloadEndToEndTest, ANewCommandWithTheRightPasswordDownloadsTheFile)
{
    const std::string body = "#!/bin/sh\necho this file is only saved, never run\n";
    CHttpTestServer::CReply reply;
    reply.body = body;
    m_http.Route("/Pub/Tool.tar.gz", reply);
    // The same path in lower case is another file on this server, as on most.
    CHttpTestServer::CReply other;
    other.body = "another file";
    m_http.Route("/pub/tool.tar.gz", other);
    CDownloadManager manager(m_recorder.Settings(m_folder));
    CDownloadingShell shell(manager);

    // Prefix and option names are read without regard to case; the URL is
    // handed on with its letters as the subject writes them.
    CheckNewMessage(shell, "Home",
                    "%GRABBIT% -DL HTTP://" + Authority() + "/Pub/Tool.tar.gz -PSW sesame42");

    EXPECT_TRUE(shell.Has("handoff HTTP://" + Authority() + "/Pub/Tool.tar.gz"));
    ASSERT_TRUE(m_recorder.WaitForResults(1));
    const CDownloadResult result = m_recorder.Results()[0];
    EXPECT_EQ(result.outcome, EDownloadOutcome::Finished);
    EXPECT_EQ(result.fileName, "Tool.tar.gz");
    EXPECT_EQ(ReadWholeFile(m_folder + "/Tool.tar.gz"), body);
    EXPECT_EQ(FilesIn(m_folder), std::set<std::string>{"Tool.tar.gz"});
    EXPECT_THAT(m_http.Requests(), ElementsAre("/Pub/Tool.tar.gz"));
    if (KeepsUserXattrs(m_folder)) {
        const auto comment = ReadXattr(m_folder + "/Tool.tar.gz", "user.xdg.comment");
        ASSERT_TRUE(comment.has_value());
        EXPECT_THAT(*comment, ::testing::StartsWith("Launched by Postlark at : "));
    }
}

TEST_F(DownloadEndToEndTest, WithoutTheRightPasswordNothingIsFetched)
{
    CHttpTestServer::CReply reply;
    reply.body = "secret payload";
    m_http.Route("/x.bin", reply);
    const struct
    {
        const char* alias;
        std::string subject;
    } cases[] = {
        {"Wrong", "%grabbit% -dl http://" + Authority() + "/x.bin -psw sesame43"},
        {"Missing", "%grabbit% -dl http://" + Authority() + "/x.bin"},
        {"Empty", "%grabbit% -dl http://" + Authority() + "/x.bin -psw"},
    };
    {
        CDownloadManager manager(m_recorder.Settings(m_folder));
        CDownloadingShell shell(manager);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.alias);
            CheckNewMessage(shell, c.alias, c.subject);
        }
        EXPECT_FALSE(shell.Has("handoff"));
    } // the manager has joined every worker it had
    EXPECT_THAT(m_recorder.Results(), IsEmpty());
    EXPECT_THAT(m_http.Requests(), IsEmpty());
    EXPECT_THAT(FilesIn(m_folder), IsEmpty());
}

TEST_F(DownloadEndToEndTest, AHostileCommandDownloadsNothingOrOnlyASafeName)
{
    CHttpTestServer::CReply reply;
    reply.body = "harmless";
    reply.headers = {"Content-Disposition: attachment; filename=\"../../.bashrc\""};
    m_http.Route("/a", reply);
    {
        CDownloadManager manager(m_recorder.Settings(m_folder));
        CDownloadingShell shell(manager);
        CheckNewMessage(shell, "Refused", "%grabbit% -dl file:///etc/passwd -psw sesame42");
        CheckNewMessage(shell, "Renamed",
                        "%grabbit% -dl http://" + Authority() + "/a -psw sesame42");
        ASSERT_TRUE(m_recorder.WaitForResults(2));
    }
    const auto results = m_recorder.Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, EDownloadOutcome::Refused);
    EXPECT_EQ(results[1].outcome, EDownloadOutcome::Finished);
    EXPECT_EQ(FilesIn(m_folder), std::set<std::string>{"bashrc"});
    EXPECT_EQ(ReadWholeFile(m_folder + "/bashrc"), "harmless");
}

} // namespace
