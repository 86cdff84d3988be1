#include "download/DownloaderDispatch.h"

#include "DownloadFixture.h"

#include <gmock/gmock.h>

using ::testing::IsEmpty;
using namespace std::chrono;

namespace {

TEST(DownloaderDispatchCommentTest, EnglishDateAfterTheFixedPrefix)
{
    struct Case
    {
        year_month_day date;
        const char* expected;
    };
    const Case cases[] = {
        {2000y / November / 8d, "Launched by Postlark at : Wed Nov 08 2000"},
        {1970y / January / 1d, "Launched by Postlark at : Thu Jan 01 1970"},
        {2024y / February / 29d, "Launched by Postlark at : Thu Feb 29 2024"},
        {1999y / December / 31d, "Launched by Postlark at : Fri Dec 31 1999"},
        {2026y / June / 14d, "Launched by Postlark at : Sun Jun 14 2026"},
        {2038y / January / 19d, "Launched by Postlark at : Tue Jan 19 2038"},
        {2001y / September / 15d, "Launched by Postlark at : Sat Sep 15 2001"},
        {2010y / March / 22d, "Launched by Postlark at : Mon Mar 22 2010"},
        {2015y / May / 5d, "Launched by Postlark at : Tue May 05 2015"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDownloaderDispatch::MakeComment(c.date), c.expected);
}

TEST(DownloaderDispatchCommentTest, TodayIsALocalDate)
{
    const std::string comment = CDownloaderDispatch::MakeComment(CDownloaderDispatch::LocalToday());
    // "Launched by Postlark at : " + "Www Mmm dd yyyy"
    ASSERT_EQ(comment.size(), std::string(CDownloaderDispatch::kCommentPrefix).size() + 15);
    EXPECT_THAT(comment,
                ::testing::MatchesRegex("Launched by Postlark at : "
                                        "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
                                        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                        "[0-3][0-9] [0-9]{4}"));
}

using DownloaderDispatchTest = DownloadTest;

TEST_F(DownloaderDispatchTest, SubmitUrlStartsTheDownloadWithTheCommentInTheFile)
{
    m_server.Route("/notes.txt", Body("notes"));
    auto manager = MakeManager();
    CDownloaderDispatch dispatch(*manager);
    ASSERT_TRUE(dispatch.HandOff(m_server.Url("/notes.txt"), 2000y / November / 8d));
    ASSERT_TRUE(m_recorder.WaitForResults(1));
    const CDownloadResult result = m_recorder.Results()[0];
    ASSERT_EQ(result.outcome, EDownloadOutcome::Finished);
    EXPECT_EQ(ReadWholeFile(result.path), "notes");
    if (KeepsUserXattrs(m_folder)) {
        const auto comment = ReadXattr(result.path, "user.xdg.comment");
        ASSERT_TRUE(comment.has_value());
        EXPECT_TRUE(comment->ends_with("Wed Nov 08 2000")) << *comment;
    }

    EXPECT_FALSE(
        dispatch.SubmitUrl("file:///etc/passwd", "c", CDownloaderDispatch::kDownloadPage, "", 0));
    EXPECT_FALSE(dispatch.HandOff("javascript:alert(1)"));
    EXPECT_EQ(m_server.Requests().size(), 1u);
}

TEST_F(DownloaderDispatchTest, HandOffReturnsWhileASlowDownloadIsStillRunning)
{
    const std::string body = Bytes(80000, 12);
    CHttpTestServer::CReply slow = Body(body);
    slow.cut = CHttpTestServer::ECut::Hold;
    slow.cutAt = 20000;
    m_server.Route("/slow.tar", slow);
    auto manager = MakeManager();
    CDownloaderDispatch dispatch(*manager);

    // The server holds the transfer until released: the hand-off can only
    // have returned while the download was unfinished.
    ASSERT_TRUE(dispatch.HandOff(m_server.Url("/slow.tar")));
    EXPECT_THAT(m_recorder.Results(), IsEmpty());
    ASSERT_TRUE(m_recorder.WaitForBytes(1, 20000));
    EXPECT_EQ(manager->RunningCount(), 1);
    EXPECT_EQ(FilesIn(m_folder), std::set<std::string>{"slow.tar.part"});

    m_server.Release();
    ASSERT_TRUE(m_recorder.WaitForResults(1));
    EXPECT_EQ(m_recorder.Results()[0].outcome, EDownloadOutcome::Finished);
    EXPECT_EQ(ReadWholeFile(m_folder + "/slow.tar"), body);
    EXPECT_EQ(FilesIn(m_folder), std::set<std::string>{"slow.tar"});
}

} // namespace
