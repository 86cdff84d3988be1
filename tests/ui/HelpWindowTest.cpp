#include "ui/HelpWindow.h"

#include "UiTest.h"
#include "base/HelpLocator.h"
#include "ui/DesktopActions.h"
#include "ui/UiTexts.h"

#include <QDesktopServices>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBrowser>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

namespace {

// Receives what is handed to the desktop for one URL scheme.
class CUrlRecorder : public QObject
{
    Q_OBJECT

public:
    std::vector<QUrl> m_urls;

public slots:
    void Open(const QUrl& url) { m_urls.push_back(url); }
};

class HelpWindowTest : public CUiTest
{
protected:
    ~HelpWindowTest() override
    {
        if (CHelpWindow* window = CHelpWindow::Instance())
            delete window;
    }

    static CHelpWindow* VisibleHelpWindow()
    {
        CHelpWindow* window = CHelpWindow::Instance();
        return window != nullptr && window->isVisible() ? window : nullptr;
    }

    // A help folder of the test's own with two pages.
    std::string MakePages()
    {
        const std::string dir = m_home.Root() + "/help";
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/one.html")
            << "<html><body><h1 id=\"top\">One</h1><a href=\"two.html#end\">two</a>"
               "<a href=\"#top\">top</a><a href=\"https://example.org/x\">web</a>"
               "<a href=\"../secret.html\">outside</a></body></html>";
        std::ofstream(dir + "/two.html")
            << "<html><body><h1>Two</h1><p id=\"end\">end</p></body></html>";
        std::ofstream(m_home.Root() + "/secret.html") << "<html><body>secret</body></html>";
        return dir;
    }
};

// Links between the help pages and to a place in a page are followed in the
// window; a web link goes to the desktop; a local file outside the help
// folder is not opened at all.
TEST_F(HelpWindowTest, FollowsLinksWithinTheHelpAndHandsTheRestToTheDesktop)
{
    const std::string dir = MakePages();
    CUrlRecorder web;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &web, "Open");
    CHelpWindow& window = CHelpWindow::Show(QString::fromStdString(dir + "/one.html"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), UiText(EUiText::HelpCaption));
    EXPECT_EQ(window.Source().fileName(), QStringLiteral("one.html"));
    EXPECT_TRUE(window.Browser().toPlainText().contains(QStringLiteral("One")));

    window.OnLink(QUrl(QStringLiteral("two.html#end")));
    EXPECT_EQ(window.Source().fileName(), QStringLiteral("two.html"));
    EXPECT_EQ(window.Source().fragment(), QStringLiteral("end"));
    EXPECT_TRUE(window.Browser().toPlainText().contains(QStringLiteral("Two")));
    EXPECT_TRUE(window.Browser().isBackwardAvailable());

    window.Browser().backward();
    EXPECT_EQ(window.Source().fileName(), QStringLiteral("one.html"));
    window.OnLink(QUrl(QStringLiteral("#top")));
    EXPECT_EQ(window.Source().fileName(), QStringLiteral("one.html"));
    EXPECT_EQ(window.Source().fragment(), QStringLiteral("top"));

    window.OnLink(QUrl(QStringLiteral("https://example.org/x")));
    window.OnLink(QUrl(QStringLiteral("../secret.html")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(web.m_urls.size(), 1u);
    EXPECT_EQ(web.m_urls[0], QUrl(QStringLiteral("https://example.org/x")));
    EXPECT_EQ(window.Source().fileName(), QStringLiteral("one.html"));
    EXPECT_FALSE(window.Browser().toPlainText().contains(QStringLiteral("secret")));

    // One window: showing another page brings the same window forward.
    EXPECT_EQ(&CHelpWindow::Show(QString::fromStdString(dir + "/two.html")), &window);
    EXPECT_EQ(window.Source().fileName(), QStringLiteral("two.html"));

    // Escape closes it, as it does a box; the next Help makes it anew.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return CHelpWindow::Instance() == nullptr; }, 10000));
}

// How the help page reaches the user: the desktop's browser through
// xdg-open where it works, else the help window, also where xdg-open is
// missing. The page is the one in the user's language, beside the program.
struct OpenCase
{
    const char* name;
    const char* opener; // the script that stands in for xdg-open; null: none on PATH
    bool window;
};

class HelpOpenTest : public HelpWindowTest, public ::testing::WithParamInterface<OpenCase>
{};

TEST_P(HelpOpenTest, WindowOnlyWhereNoBrowserOpensThePage)
{
    const std::string bin = m_home.Root() + "/bin";
    const std::string asked = m_home.Root() + "/asked";
    std::filesystem::create_directories(bin);
    if (GetParam().opener != nullptr) {
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << asked << "'\n"
                                         << GetParam().opener << "\n";
        ::chmod((bin + "/xdg-open").c_str(), 0755);
    }
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", bin.c_str(), 1);
    UseLanguage("zh_CN.UTF-8");
    const QPointer<QObject> opener = OpenHelpPage();
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(opener != nullptr, GetParam().opener != nullptr);
    // The outcome is known once xdg-open has ended and been dealt with.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener.isNull(); }, 30000));

    if (GetParam().opener != nullptr) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ReadWholeFile(asked).empty(); }, 30000));
        EXPECT_EQ(ReadWholeFile(asked).rfind("file:///", 0), 0u) << ReadWholeFile(asked);
    }
    if (GetParam().window) {
        ASSERT_TRUE(QTest::qWaitFor([] { return VisibleHelpWindow() != nullptr; }, 30000));
        EXPECT_EQ(VisibleHelpWindow()->Source().fileName(),
                  QString::fromStdString(
                      CHelpLocator::FileName(CStringTable::ELanguage::SimplifiedChinese)));
    } else {
        EXPECT_EQ(VisibleHelpWindow(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Openers, HelpOpenTest,
                         ::testing::Values(OpenCase{"BrowserOpensIt", "exit 0", false},
                                           OpenCase{"NoBrowserFound", "exit 3", true},
                                           OpenCase{"BrowserFailed", "exit 4", true},
                                           OpenCase{"NoXdgOpen", nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The help pages themselves: each link between them, or to a place in one,
// leads to a page that exists and a place that page has.
TEST(HelpPages, EveryLinkWithinTheHelpLeadsSomewhere)
{
    const std::filesystem::path dir = HELP_PAGES_DIR;
    const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    const QRegularExpression anchor(QStringLiteral("id=\"([^\"]*)\""));
    const auto read = [&](const std::string& name) {
        return QString::fromStdString(ReadWholeFile((dir / name).string()));
    };
    int links = 0;
    for (const std::string name : {"postlark.html", "postlark.zh_CN.html"}) {
        const QString page = read(name);
        ASSERT_FALSE(page.isEmpty()) << name;
        for (auto it = href.globalMatch(page); it.hasNext();) {
            const QUrl link(it.next().captured(1));
            if (!link.scheme().isEmpty())
                continue; // the web and mail, for the desktop
            ++links;
            const std::string target = link.path().isEmpty() ? name : link.path().toStdString();
            const QString targetPage = read(target);
            ASSERT_FALSE(targetPage.isEmpty()) << name << " links to a missing " << target;
            if (!link.fragment().isEmpty()) {
                std::set<QString> ids;
                for (auto at = anchor.globalMatch(targetPage); at.hasNext();)
                    ids.insert(at.next().captured(1));
                EXPECT_EQ(ids.count(link.fragment()), 1u)
                    << name << " links to #" << link.fragment().toStdString() << " of " << target;
            }
        }
    }
    EXPECT_GT(links, 10) << "the pages have lost their contents and links between them";
}

} // namespace

#include "HelpWindowTest.moc"
