#include "download/DownloadNotice.h"

#include "download/DownloadTexts.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Language = CStringTable::ELanguage;

CDownloadResult Finished()
{
    CDownloadResult result;
    result.outcome = EDownloadOutcome::Finished;
    result.fileName = "report (1).pdf";
    result.folder = "/home/u/Downloads";
    result.path = "/home/u/Downloads/report (1).pdf";
    result.displayUrl = "http://example.org/report.pdf";
    return result;
}

CDownloadResult Failed(EDownloadError error)
{
    CDownloadResult result;
    result.outcome = EDownloadOutcome::Failed;
    result.error = error;
    result.fileName = "report.pdf";
    result.folder = "/home/u/Downloads";
    result.displayUrl = "http://example.org/report.pdf?token=abc";
    return result;
}

TEST(DownloadNoticeTest, NamesTheFileInBothLanguages)
{
    struct Case
    {
        CDownloadResult result;
        Language language;
        const char* title;
        const char* body;
    };
    const Case cases[] = {
        {Finished(), Language::English, "Download finished",
         "report (1).pdf was saved in /home/u/Downloads."},
        {Finished(), Language::SimplifiedChinese, "下载完成",
         "report (1).pdf 已保存到 /home/u/Downloads."},
        {Failed(EDownloadError::Broken), Language::English, "Download failed",
         "report.pdf was not downloaded: the transfer broke off."},
        {Failed(EDownloadError::RedirectScheme), Language::SimplifiedChinese, "下载失败",
         "report.pdf 未能下载: 重定向到了不允许的地址."},
    };
    for (const Case& c : cases) {
        const CDownloadNotice notice = CDownloadNotice::Make(c.result, c.language);
        EXPECT_EQ(notice.title, c.title);
        EXPECT_EQ(notice.body, c.body);
    }
}

TEST(DownloadNoticeTest, EveryReasonHasItsOwnTextInBothTablesAndNoAddress)
{
    const EDownloadError errors[] = {
        EDownloadError::Scheme,      EDownloadError::TooMany,   EDownloadError::Connect,
        EDownloadError::ServerError, EDownloadError::Broken,    EDownloadError::TooLarge,
        EDownloadError::Write,       EDownloadError::Redirects, EDownloadError::RedirectScheme,
        EDownloadError::Tls,         EDownloadError::Cancelled, EDownloadError::Other,
    };
    std::set<EDownloadText> reasons;
    for (const EDownloadError error : errors) {
        const EDownloadText reason = CDownloadNotice::ReasonId(error);
        const unsigned id = static_cast<unsigned>(reason);
        EXPECT_TRUE(reasons.insert(reason).second) << "reason " << id << " used twice";
        for (const Language language : {Language::English, Language::SimplifiedChinese}) {
            EXPECT_FALSE(DownloadText(reason, language).empty()) << id;
            const CDownloadNotice notice = CDownloadNotice::Make(Failed(error), language);
            EXPECT_EQ(notice.body.find("example.org"), std::string::npos)
                << "no address in " << notice.body;
            EXPECT_EQ(notice.body.find("token"), std::string::npos);
        }
    }
    for (EDownloadText text : {EDownloadText::FinishedTitle, EDownloadText::FailedTitle,
                               EDownloadText::Saved, EDownloadText::NotSaved}) {
        EXPECT_FALSE(DownloadText(text, Language::English).empty()) << static_cast<unsigned>(text);
        EXPECT_FALSE(DownloadText(text, Language::SimplifiedChinese).empty())
            << static_cast<unsigned>(text);
    }
}

TEST(DownloadNoticeTest, PlaceholdersInAFileNameStayAsTheyAre)
{
    CDownloadResult result = Finished();
    result.fileName = "%2 and %1.txt";
    EXPECT_EQ(CDownloadNotice::Make(result, Language::English).body,
              "%2 and %1.txt was saved in /home/u/Downloads.");
}

TEST(DownloadNoticeTest, CancelledDownloadsAreNotShown)
{
    CDownloadResult cancelled = Failed(EDownloadError::Cancelled);
    cancelled.outcome = EDownloadOutcome::Cancelled;
    EXPECT_FALSE(CDownloadNotice::IsShown(cancelled));
    EXPECT_TRUE(CDownloadNotice::IsShown(Finished()));
    EXPECT_TRUE(CDownloadNotice::IsShown(Failed(EDownloadError::Broken)));
    CDownloadResult refused = Failed(EDownloadError::Scheme);
    refused.outcome = EDownloadOutcome::Refused;
    EXPECT_TRUE(CDownloadNotice::IsShown(refused));
}

} // namespace
