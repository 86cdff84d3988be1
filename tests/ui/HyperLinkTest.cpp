// The link control and the about box: colours, tool-tips, fitting, opening,
// and the box for a failed open.
#include "ui/HyperLink.h"

#include "NewMailTest.h"
#include "base/StringTable.h"
#include "ui/AboutBox.h"
#include "ui/UiTexts.h"

#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Runs `trigger`, which opens a modal box; gives the box's title and text
// and closes it.
std::pair<QString, QString> CaptureBox(const std::function<void()>& trigger)
{
    std::pair<QString, QString> shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = {box->windowTitle(), box->text()};
            box->close();
        }
    });
    closer.start(10);
    trigger();
    return shown;
}

void Hover(CHyperLink& link, bool enter)
{
    if (enter) {
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&link, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&link, &event);
    }
}

// When a modal box closes, Qt may send an Enter event to the widget under
// its idea of the pointer, and a link then rightly shows its hover colour.
// Delivers what is pending and, if the link did get the pointer, checks the
// hover colour and moves the pointer off again, so that the colour beneath
// (link or visited) can be checked whichever way the events went.
void LeaveIfEntered(CHyperLink& link, const QColor& hover)
{
    QApplication::processEvents();
    if (!link.IsMouseOver())
        return;
    EXPECT_EQ(link.CurrentColour(), hover);
    Hover(link, false);
    EXPECT_FALSE(link.IsMouseOver());
}

} // namespace

using HyperLinkTest = CNewMailTest;

struct ReasonCase
{
    int code;
    const char* reason;
};

// Every code has its reason; any other code names itself.
TEST_F(HyperLinkTest, ErrorTextsByCode)
{
    const ReasonCase cases[] = {
        {0, "The operating system is out\nof memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied\naccess to the specified file."},
        {8, "There was not enough memory to complete the operation."},
        {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        {26, "A sharing violation occurred. "},
        {27, "The filename association is\nincomplete or invalid."},
        {28, "The DDE transaction could not\nbe completed because the request timed out."},
        {29, "The DDE transaction failed."},
        {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere "
             "being processed."},
        {31, "There is no application associated\nwith the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
        {1, "Unknown Error (1) occurred."},
        {-7, "Unknown Error (-7) occurred."},
    };
    for (const ReasonCase& c : cases) {
        EXPECT_EQ(CHyperLink::OpenErrorText(c.code),
                  QStringLiteral("Unable to open hyperlink:\n\n") + QString::fromUtf8(c.reason))
            << c.code;
    }
    // The same English texts in the Chinese table.
    for (unsigned id = static_cast<unsigned>(EUiText::LinkOpenFailed);
         id <= static_cast<unsigned>(EUiText::LinkErrorUnknown); ++id)
        EXPECT_EQ(UiTexts().Get(id, CStringTable::ELanguage::SimplifiedChinese),
                  UiTexts().Get(id, CStringTable::ELanguage::English))
            << id;
}

// Opening a local file that is not there fails before the desktop is asked;
// a target the desktop cannot open gives "no application associated".
TEST_F(HyperLinkTest, OpenTargetCodes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CHyperLink link(QStringLiteral("x"));
    std::vector<QUrl> asked;
    bool accept = false;
    link.SetOpener([&](const QUrl& url) {
        asked.push_back(url);
        return accept;
    });
    EXPECT_EQ(link.OpenTarget(QUrl::fromLocalFile(dir.filePath("missing.html")).toString()), 2);
    EXPECT_EQ(link.OpenTarget(QUrl::fromLocalFile(dir.filePath("no/such/page.html")).toString()),
              3);
    EXPECT_EQ(link.OpenTarget(QString()), 2);
    EXPECT_TRUE(asked.empty());

    EXPECT_EQ(link.OpenTarget(QStringLiteral("postlark.example.org")), 31);
    accept = true;
    EXPECT_EQ(link.OpenTarget(QStringLiteral("mailto:a@example.org?subject=Hi%20there")), 33);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].scheme(), QStringLiteral("http"));
    EXPECT_EQ(asked[0].host(), QStringLiteral("postlark.example.org"));
    EXPECT_EQ(asked[1].scheme(), QStringLiteral("mailto"));
}

// A failed click shows the warning box with the reason and leaves the link
// unvisited; a successful one turns it to the visited colour.
TEST_F(HyperLinkTest, ClickReportsFailureOrMarksVisited)
{
    QTemporaryDir dir;
    CHyperLink link(QStringLiteral("missing page"));
    link.SetTarget(QUrl::fromLocalFile(dir.filePath("missing.html")).toString());
    link.SetLinkColours(Qt::blue, Qt::magenta, Qt::red);
    link.Attach();
    // Away from the pointer; when a box closes, Qt may still send the link
    // an Enter event (LeaveIfEntered).
    QCursor::setPos(0, 0);
    link.move(400, 300);
    link.show();

    const auto [title, text] = CaptureBox([&] { link.OnClicked(); });
    EXPECT_EQ(title, QStringLiteral("Postlark"));
    EXPECT_EQ(text,
              QStringLiteral("Unable to open hyperlink:\n\nThe specified file was not found."));
    LeaveIfEntered(link, Qt::red);
    EXPECT_FALSE(link.IsVisited());
    EXPECT_EQ(link.CurrentColour(), QColor(Qt::blue));
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(Qt::blue));

    link.SetTarget(QStringLiteral("postlark.example.org"));
    link.SetOpener([](const QUrl&) { return false; });
    const auto [title2, text2] = CaptureBox([&] { link.OnClicked(); });
    EXPECT_EQ(
        text2,
        QStringLiteral("Unable to open hyperlink:\n\nThere is no application associated\nwith the "
                       "given filename extension."));
    LeaveIfEntered(link, Qt::red);
    EXPECT_FALSE(link.IsVisited());
    EXPECT_EQ(link.CurrentColour(), QColor(Qt::blue));

    int opened = 0;
    link.SetOpener([&](const QUrl&) { return ++opened, true; });
    link.OnClicked();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(link.IsVisited());
    EXPECT_EQ(link.CurrentColour(), QColor(Qt::magenta));
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(Qt::magenta));
}

// The hover colour while the mouse is over the link, back to the link or
// visited colour when it leaves or the focus goes.
TEST_F(HyperLinkTest, HoverColour)
{
    CHyperLink link(QStringLiteral("text"));
    link.SetLinkColours(QColor(0, 0, 255), QColor(128, 0, 128), QColor(255, 0, 0));
    link.Attach();
    link.show();
    EXPECT_EQ(link.CurrentColour(), QColor(0, 0, 255));
    Hover(link, true);
    EXPECT_TRUE(link.IsMouseOver());
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(255, 0, 0));
    Hover(link, false);
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(0, 0, 255));
    link.MarkVisited(true);
    Hover(link, true);
    Hover(link, false);
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(128, 0, 128));
}

// Attaching underlines the text, shows the hand, takes the tip and fits the
// control to its text (wider or narrower than it was), keeping the side its
// alignment names; an empty target becomes the text.
TEST_F(HyperLinkTest, AttachFitsAndDecorates)
{
    QWidget parent;
    const QString text = QStringLiteral("a fairly long link text");
    for (const int startWidth : {10, 600}) {
        CHyperLink link(text, &parent);
        link.setGeometry(20, 30, startWidth, 40);
        link.SetLinkTip(QStringLiteral("tip"));
        link.Attach();
        const QSize textSize = link.fontMetrics().size(Qt::TextSingleLine, text);
        EXPECT_EQ(link.geometry(), QRect(QPoint(20, 30), textSize)) << startWidth;
        EXPECT_TRUE(link.font().underline());
        EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(link.toolTip(), QStringLiteral("tip"));
        EXPECT_EQ(link.Target(), text);
        EXPECT_EQ(link.textFormat(), Qt::PlainText);
    }
    CHyperLink right(text, &parent);
    right.setAlignment(Qt::AlignRight | Qt::AlignTop);
    right.setGeometry(20, 30, 600, 40);
    right.Attach();
    EXPECT_EQ(right.geometry().right(), 619);
    // Set after attaching: the target is also the tip.
    right.SetTarget(QStringLiteral("mailto:x@example.org"));
    EXPECT_EQ(right.toolTip(), QStringLiteral("mailto:x@example.org"));
}

// The about box: targets from the windows' words, each tip the link's own
// text, its colours, and both links unvisited in every new box.
TEST_F(HyperLinkTest, AboutBox)
{
    for (int round = 0; round < 2; ++round) {
        CAboutBox about;
        about.show();
        EXPECT_EQ(about.windowTitle(), QStringLiteral("About Postlark"));
        CHyperLink* web = Part<CHyperLink>(about, "webLink");
        CHyperLink* mail = Part<CHyperLink>(about, "mailLink");
        EXPECT_EQ(web->Target(), UiText(EUiText::AboutWebTarget));
        EXPECT_TRUE(mail->Target().startsWith(QStringLiteral("mailto:")));
        EXPECT_TRUE(mail->Target().contains(QStringLiteral("?subject=")));
        EXPECT_EQ(web->toolTip(), web->text());
        EXPECT_EQ(mail->toolTip(), mail->text());
        EXPECT_FALSE(web->IsVisited());
        EXPECT_EQ(web->CurrentColour(), QColor(0, 0, 255));
        Hover(*web, true);
        EXPECT_EQ(web->CurrentColour(), QColor(255, 0, 0));
        Hover(*web, false);
        web->SetOpener([](const QUrl&) { return true; });
        web->OnClicked();
        EXPECT_EQ(web->CurrentColour(), QColor(128, 0, 128));
    }
}
