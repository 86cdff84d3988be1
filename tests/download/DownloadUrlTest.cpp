#include "download/DownloadUrl.h"

#include <gtest/gtest.h>

namespace {

TEST(DownloadUrlTest, OnlyHttpHttpsAndFtpAreAccepted)
{
    struct Case
    {
        std::string strUrl;
        bool bAccepted;
        const char* pScheme;
    };
    const Case cases[] = {
        {"http://example.org/a.zip", true, "http"},
        {"https://example.org/a.zip", true, "https"},
        {"ftp://example.org/pub/a.zip", true, "ftp"},
        {"HTTP://EXAMPLE.ORG/A.ZIP", true, "http"},
        {"http://127.0.0.1:8080/", true, "http"},
        {"http://[::1]:8080/x", true, "http"},
        {"file:///etc/passwd", false, ""},
        {"file://localhost/etc/passwd", false, ""},
        {"data:text/plain,hello", false, ""},
        {"javascript:alert(1)", false, ""},
        {"gopher://example.org/1", false, ""},
        {"sftp://example.org/x", false, ""},
        {"ftps://example.org/x", false, ""},
        {"dict://example.org/x", false, ""},
        {"ldap://example.org/x", false, ""},
        {"/etc/passwd", false, ""},
        {"etc/passwd", false, ""},
        {"example.org/a.zip", false, ""},
        {"", false, ""},
        {"http://", false, ""},
        {"http:///etc/passwd", false, ""},
        {"http://example.org/a b.zip", false, ""},
        {"http://example.org/a\nb.zip", false, ""},
        {" http://example.org/a.zip", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strUrl);
        CDownloadUrl url;
        EXPECT_EQ(CDownloadUrl::Parse(c.strUrl, url), c.bAccepted);
        EXPECT_EQ(url.Scheme(), c.pScheme);
        EXPECT_EQ(url.Full(), c.bAccepted ? c.strUrl : std::string());
    }
}

TEST(DownloadUrlTest, DisplayFormHasNoUserNameOrPassword)
{
    struct Case
    {
        std::string strUrl;
        std::string strDisplay;
        std::string strLastSegment;
    };
    const Case cases[] = {
        {"http://example.org/dir/a.zip", "http://example.org/dir/a.zip", "a.zip"},
        {"http://bob:s3cret@example.org/a.zip", "http://example.org/a.zip", "a.zip"},
        {"ftp://anonymous@ftp.example.org/pub/x.tar", "ftp://ftp.example.org/pub/x.tar", "x.tar"},
        {"https://u:p%40ss@example.org:8443/d/?q=1#f", "https://example.org:8443/d/?q=1#f", ""},
        {"http://example.org", "http://example.org/", ""},
        {"http://example.org/a%2Fb", "http://example.org/a%2Fb", "a%2Fb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strUrl);
        CDownloadUrl url;
        ASSERT_TRUE(CDownloadUrl::Parse(c.strUrl, url));
        EXPECT_EQ(url.Display(), c.strDisplay);
        EXPECT_EQ(CDownloadUrl::DisplayForm(c.strUrl), c.strDisplay);
        EXPECT_EQ(url.LastSegment(), c.strLastSegment);
        EXPECT_EQ(url.Display().find("s3cret"), std::string::npos);
    }
}

} // namespace
