// The new-mail window on the offscreen platform: its two forms, its rows,
// Delete and the numbers it hands back, Launch mailer, the auto-close and the
// stored geometry.
#include "ui/NewMailWindow.h"

#include "NewMailTest.h"
#include "settings/NewMailPlacement.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"
#include "ui/DialogHooks.h"
#include "ui/UiPicture.h"

#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTreeWidget>

#include <memory>
#include <string>

namespace {

const std::vector<CRow> kThreeRows = {
    {4, "Ann <ann@example.org>", "Minutes of Monday", false},
    {5, "Bob <bob@example.org>", "Lunch?", true},
    {6, "carol@example.org", "Re: Lunch?", true},
};

void Tick(CNewMailWindow& dlg, int row, bool on)
{
    Part<QTreeWidget>(dlg, "messageList")
        ->topLevelItem(row)
        ->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

} // namespace

struct FormCase
{
    bool showSubject;
    bool allowDelete;
    bool listForm;
    bool deleteShown;
    bool checkable;
    int column0;
};

class NewMailFormTest : public CNewMailTest, public ::testing::WithParamInterface<FormCase>
{};

// "Show subject" picks the form; "Allow delete" adds check boxes and Delete,
// and sets the default width of the mark column.
TEST_P(NewMailFormTest, FormFollowsNotifyMode)
{
    const FormCase c = GetParam();
    m_window.showSubject = c.showSubject;
    m_window.allowDelete = c.allowDelete;
    auto list = MakeList("home", 2, kThreeRows);
    CNewMailWindow dlg(*list, m_window);
    dlg.show();

    EXPECT_EQ(dlg.IsListForm(), c.listForm);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("home"));
    EXPECT_EQ(Part<QLabel>(dlg, "countLabel")->text(), QStringLiteral("2 new mail(s) arrived!"));
    EXPECT_EQ(Part<QPushButton>(dlg, "launchButton")->text(), QStringLiteral("Launch mailer"));
    EXPECT_TRUE(Part<QPushButton>(dlg, "launchButton")->isDefault());
    if (!c.listForm) {
        EXPECT_EQ(Part<QTreeWidget>(dlg, "messageList"), nullptr);
        EXPECT_EQ(Part<QPushButton>(dlg, "deleteButton"), nullptr);
        // Fixed size: nothing to drag.
        EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
        EXPECT_FALSE(dlg.isSizeGripEnabled());
        return;
    }
    ASSERT_NE(Part<QTreeWidget>(dlg, "messageList"), nullptr);
    EXPECT_TRUE(dlg.isSizeGripEnabled());
    EXPECT_EQ(Part<QPushButton>(dlg, "deleteButton")->isVisible(), c.deleteShown);
    EXPECT_FALSE(Part<QPushButton>(dlg, "deleteButton")->isEnabled());
    EXPECT_EQ(Part<QTreeWidget>(dlg, "messageList")->columnWidth(0), c.column0);
    // Without a stored size the sender column fits the widest sender.
    const QTreeWidget* view = Part<QTreeWidget>(dlg, "messageList");
    EXPECT_GE(view->columnWidth(1), 100);
    for (int i = 0; i < view->topLevelItemCount(); ++i)
        EXPECT_GE(view->columnWidth(1),
                  view->fontMetrics().horizontalAdvance(view->topLevelItem(i)->text(1)))
            << i;
    EXPECT_EQ(Part<QTreeWidget>(dlg, "messageList")->headerItem()->text(1), QStringLiteral("From"));
    EXPECT_EQ(Part<QTreeWidget>(dlg, "messageList")->headerItem()->text(2),
              QStringLiteral("Subject"));
    for (int i = 0; i < Part<QTreeWidget>(dlg, "messageList")->topLevelItemCount(); ++i)
        EXPECT_EQ((Part<QTreeWidget>(dlg, "messageList")->topLevelItem(i)->flags() &
                   Qt::ItemIsUserCheckable) != 0,
                  c.checkable)
            << i;
}

INSTANTIATE_TEST_SUITE_P(Forms, NewMailFormTest,
                         ::testing::Values(FormCase{false, false, false, false, false, 0},
                                           FormCase{false, true, false, false, false, 0},
                                           FormCase{true, false, true, false, false, 20},
                                           FormCase{true, true, true, true, true, 40}));

using NewMailWindowTest = CNewMailTest;

// Row i is entry i: the sender's name, subject, and the mark only on new rows;
// mail text that looks like markup is shown as the characters it is.
TEST_F(NewMailWindowTest, RowsShowEntriesAsPlainText)
{
    m_window.showSubject = true;
    auto list = MakeList("<i>work</i>", 1,
                         {{1, "\"Ann <b>Example</b>\" <ann@example.org>", "<b>x</b>", false},
                          {2, "<img src=\"http://127.0.0.1/x.png\">",
                           "caf\xc3\xa9 \xe4\xbd\xa0\xe5\xa5\xbd", true}});
    CNewMailWindow dlg(*list, m_window);
    dlg.show();

    QTreeWidget* view = Part<QTreeWidget>(dlg, "messageList");
    ASSERT_EQ(view->topLevelItemCount(), 2);
    // The display name without its quotes.
    EXPECT_EQ(view->topLevelItem(0)->text(1), QStringLiteral("Ann <b>Example</b>"));
    EXPECT_EQ(view->topLevelItem(0)->text(2), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(view->topLevelItem(1)->text(1),
              QStringLiteral("<img src=\"http://127.0.0.1/x.png\">"));
    EXPECT_EQ(view->topLevelItem(1)->text(2),
              QString::fromUtf8("caf\xc3\xa9 \xe4\xbd\xa0\xe5\xa5\xbd"));
    EXPECT_TRUE(view->topLevelItem(0)->icon(0).isNull());
    EXPECT_FALSE(view->topLevelItem(1)->icon(0).isNull());
    // Item views draw their text plainly; the labels are told to.
    EXPECT_EQ(Part<QLabel>(dlg, "countLabel")->textFormat(), Qt::PlainText);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("<i>work</i>"));
}

// Delete is enabled exactly while a row is ticked, and hands back the ticked
// rows' message numbers, in row order, ending the window.
TEST_F(NewMailWindowTest, DeleteHandsBackTickedNumbers)
{
    m_window.showSubject = true;
    m_window.allowDelete = true;
    auto list = MakeList("home", 2, kThreeRows);
    CNewMailWindow dlg(*list, m_window);
    int launches = 0;
    dlg.SetMailerLauncher([&launches] { ++launches; });
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();

    QPushButton* del = Part<QPushButton>(dlg, "deleteButton");
    EXPECT_FALSE(del->isEnabled());
    Tick(dlg, 1, true);
    EXPECT_TRUE(del->isEnabled());
    Tick(dlg, 1, false);
    EXPECT_FALSE(del->isEnabled());
    Tick(dlg, 2, true);
    Tick(dlg, 0, true);
    EXPECT_TRUE(del->isEnabled());
    Tick(dlg, 0, false);
    EXPECT_TRUE(del->isEnabled());
    Tick(dlg, 0, true);

    QTest::mouseClick(del, Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.DeleteNumbers(), (std::vector<int>{4, 6}));
    // Deleting is not launching.
    EXPECT_EQ(launches, 0);
}

// Ending the window any other way hands back nothing, ticked rows or not.
TEST_F(NewMailWindowTest, EscapeHandsBackNothing)
{
    m_window.showSubject = true;
    m_window.allowDelete = true;
    auto list = MakeList("home", 2, kThreeRows);
    CNewMailWindow dlg(*list, m_window);
    dlg.show();
    Tick(dlg, 1, true);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(dlg.DeleteNumbers().empty());
}

// "Launch mailer" ends the window and runs the tray's launcher (which clears
// the new-mail count; see tray_controller_test); with no launcher and no mail client
// set nothing is started.
TEST_F(NewMailWindowTest, LaunchMailerEndsTheWindowAndRunsTheLauncher)
{
    for (const bool withLauncher : {false, true}) {
        SCOPED_TRACE(withLauncher);
        m_window.showSubject = false;
        m_window.mailClient = "";
        auto list = MakeList("home", 7, {});
        CNewMailWindow dlg(*list, m_window);
        int launches = 0;
        if (withLauncher)
            dlg.SetMailerLauncher([&launches] { ++launches; });
        dlg.show();
        QTest::mouseClick(Part<QPushButton>(dlg, "launchButton"), Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(launches, withLauncher ? 1 : 0);
        EXPECT_TRUE(dlg.DeleteNumbers().empty());
    }
}

// The list has grid lines: a line under every row across the columns and
// one at the right edge of every column.
TEST_F(NewMailWindowTest, ListHasGridLines)
{
    m_window.showSubject = true;
    m_window.allowDelete = false;
    auto list = MakeList("home", 2, kThreeRows);
    CNewMailWindow dlg(*list, m_window);
    dlg.show();
    auto* view = Part<QTreeWidget>(dlg, "messageList");
    view->clearSelection();
    const QImage image = view->viewport()->grab().toImage();
    const QRgb grid = view->palette().color(QPalette::Mid).rgb();
    ASSERT_NE(grid, view->palette().color(QPalette::Base).rgb());
    const QHeaderView* header = view->header();
    const QRect row = view->visualItemRect(view->topLevelItem(1));
    for (const int column : {1, 2}) {
        SCOPED_TRACE(column);
        const int left = header->sectionViewportPosition(column);
        const int right = left + header->sectionSize(column) - 1;
        EXPECT_EQ(image.pixel(left + 3, row.bottom()), grid) << "line under the row";
        EXPECT_EQ(image.pixel(right, row.top() + 2), grid) << "line at the column's edge";
        EXPECT_NE(image.pixel(right - 1, row.top() + 2), grid) << "a line, not a fill";
    }
}

// Without the tray's launcher the window starts its mail client itself; one
// that names nothing that can run is reported in a box that names it.
TEST_F(NewMailWindowTest, LaunchMailerThatCannotStartSaysSo)
{
    std::vector<QString> boxes;
    CDialogHooks::SetMessageHandler(
        [&boxes](QWidget*, const QString&, const QString& text) { boxes.push_back(text); });
    m_window.showSubject = false;
    m_window.mailClient = "no-such-mailer-7f3a";
    auto list = MakeList("home", 7, {});
    CNewMailWindow dlg(*list, m_window);
    dlg.show();
    QTest::mouseClick(Part<QPushButton>(dlg, "launchButton"), Qt::LeftButton);
    CDialogHooks::SetMessageHandler(nullptr);
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("no-such-mailer-7f3a")));
}

// The auto-close waits a twentieth of the interval: 45 s for 15 minutes; a
// 1-minute interval is waited out for real and ends the window with 0.
TEST_F(NewMailWindowTest, AutoCloseAfterTwentiethOfInterval)
{
    auto list = MakeList("home", 1, {});
    m_window.intervalMinutes = 15;
    {
        CNewMailWindow dlg(*list, m_window);
        EXPECT_EQ(dlg.CloseDelayMs(), 45000);
        dlg.show();
        EXPECT_FALSE(dlg.IsCloseTimerActive());
    }
    m_window.intervalMinutes = 1;
    CNewMailWindow dlg(*list, m_window);
    int launches = 0;
    dlg.SetMailerLauncher([&launches] { ++launches; });
    EXPECT_EQ(dlg.CloseDelayMs(), 3000);
    dlg.SetAutoClose(true);
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();
    EXPECT_TRUE(dlg.IsCloseTimerActive());
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(launches, 0) << "closing by itself is not launching";
}

// The icon alternates between its two pictures every half second, starting
// (phase false) with the letter that carries the red mark, 144.
TEST_F(NewMailWindowTest, IconBlinksStartingWithTheMarkedLetter)
{
    const auto picture = [](int id) {
        return QIcon(QStringLiteral(":/icons/%1.svg").arg(id)).pixmap(32, 32).toImage();
    };
    const QImage marked = picture(PICTURE_NEWMAIL_WINDOW);
    const QImage plain = picture(PICTURE_NEWMAIL_WINDOW_BLINK);
    ASSERT_NE(marked, plain);
    auto list = MakeList("home", 1, {});
    CNewMailWindow dlg(*list, m_window);
    dlg.show();
    const auto shown = [&dlg] { return Part<QLabel>(dlg, "iconLabel")->pixmap().toImage(); };
    EXPECT_EQ(shown(), marked);
    EXPECT_FALSE(dlg.BlinkPhase());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.BlinkPhase(); }, 5000));
    EXPECT_EQ(shown(), marked) << "the first tick (phase false) shows 144";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.BlinkPhase(); }, 5000));
    EXPECT_EQ(shown(), plain) << "the second tick (phase true) shows 145";
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.BlinkPhase(); }, 5000));
    EXPECT_EQ(shown(), marked);
}

// Place, size and the first two column widths are stored per alias when the
// window ends and restored by the next window of that alias.
TEST_F(NewMailWindowTest, GeometryRoundTrip)
{
    m_window.showSubject = true;
    m_window.allowDelete = true;
    auto list = MakeList("home", 2, kThreeRows);
    {
        CNewMailWindow dlg(*list, m_window);
        dlg.show();
        dlg.move(40, 50);
        dlg.resize(420, 310);
        Part<QTreeWidget>(dlg, "messageList")->setColumnWidth(0, 33);
        Part<QTreeWidget>(dlg, "messageList")->setColumnWidth(1, 150);
        dlg.reject();
    }
    CNewMailPlacement stored;
    ASSERT_TRUE(stored.Load("home"));
    EXPECT_EQ(stored.m_words, (std::vector<std::uint32_t>{40, 50, 420, 310, 33, 150}));
    // As stored: one word list, a 16-bit count of 6, then six little-endian words.
    CStoreKey key;
    ASSERT_TRUE(key.Open(EStoreRoot::User, kDlgSizeKey));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(key.ReadBinary("home", bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{6, 0,    40, 0, 0, 0,  50, 0, 0, 0,   0xA4, 1, 0,
                                                0, 0x36, 1,  0, 0, 33, 0,  0, 0, 150, 0,    0, 0}));

    CNewMailWindow again(*list, m_window);
    again.show();
    EXPECT_EQ(again.pos(), QPoint(40, 50));
    EXPECT_EQ(again.size(), QSize(420, 310));
    EXPECT_EQ(Part<QTreeWidget>(again, "messageList")->columnWidth(0), 33);
    EXPECT_EQ(Part<QTreeWidget>(again, "messageList")->columnWidth(1), 150);

    // Another alias has its own value, or none: then the window fits its
    // few rows, at least at its smallest size.
    auto other = MakeList("work", 1, kThreeRows);
    CNewMailWindow fresh(*other, m_window);
    EXPECT_GE(fresh.width(), CNewMailWindow::kMinWidth);
    EXPECT_EQ(fresh.height(), CNewMailWindow::kMinHeight);
    EXPECT_EQ(Part<QTreeWidget>(fresh, "messageList")->columnWidth(0), 40);
    EXPECT_GE(Part<QTreeWidget>(fresh, "messageList")->columnWidth(1), 100);
    CNewMailPlacement none;
    EXPECT_FALSE(none.Load("work"));

    // A stored value that is not six words counts as none.
    CNewMailPlacement five;
    five.m_words = {10, 10, 500, 400, 60};
    ASSERT_TRUE(five.Save("club"));
    auto club = MakeList("club", 1, kThreeRows);
    CNewMailWindow damaged(*club, m_window);
    EXPECT_EQ(damaged.size(), fresh.size());
    EXPECT_EQ(Part<QTreeWidget>(damaged, "messageList")->columnWidth(1),
              Part<QTreeWidget>(fresh, "messageList")->columnWidth(1));
}

struct StoredCase
{
    std::vector<std::uint32_t> words;
    QSize size;
    int column0;
    int column1;
};

class NewMailStoredTest : public CNewMailTest, public ::testing::WithParamInterface<StoredCase>
{};

// Stored sizes below the minimum come back as the minimum (compared as
// unsigned, so -1 is large, not small); zero column widths as the defaults.
TEST_P(NewMailStoredTest, StoredValuesAreCorrected)
{
    const StoredCase c = GetParam();
    m_window.showSubject = true;
    CNewMailPlacement placement;
    placement.m_words = c.words;
    ASSERT_TRUE(placement.Save("home"));
    auto list = MakeList("home", 1, kThreeRows);
    CNewMailWindow dlg(*list, m_window);
    dlg.show();
    EXPECT_EQ(dlg.size(), c.size);
    EXPECT_EQ(Part<QTreeWidget>(dlg, "messageList")->columnWidth(0), c.column0);
    EXPECT_EQ(Part<QTreeWidget>(dlg, "messageList")->columnWidth(1), c.column1);
}

INSTANTIATE_TEST_SUITE_P(
    Stored, NewMailStoredTest,
    ::testing::Values(StoredCase{{10, 10, 100, 0, 0, 0}, QSize(275, 232), 20, 100},
                      StoredCase{{10, 10, 275, 232, 25, 80}, QSize(275, 232), 25, 80},
                      StoredCase{{10, 10, 274, 231, 0, 0}, QSize(275, 232), 20, 100},
                      StoredCase{{10, 10, 500, 400, 0, 0}, QSize(500, 400), 20, 100}));

// The list form cannot be made smaller than 275 x 232; the small form keeps
// its size and stores only its place.
TEST_F(NewMailWindowTest, MinimumSizeAndSmallFormPlacement)
{
    m_window.showSubject = true;
    auto list = MakeList("home", 1, kThreeRows);
    {
        CNewMailWindow dlg(*list, m_window);
        dlg.show();
        dlg.resize(100, 100);
        EXPECT_EQ(dlg.size(), QSize(275, 232));
    }

    m_window.showSubject = false;
    auto small = MakeList("tiny", 1, {});
    QSize fixed;
    {
        CNewMailWindow dlg(*small, m_window);
        dlg.show();
        fixed = dlg.size();
        dlg.move(70, 80);
        dlg.resize(600, 600);
        EXPECT_EQ(dlg.size(), fixed);
        dlg.reject();
    }
    CNewMailPlacement stored;
    ASSERT_TRUE(stored.Load("tiny"));
    EXPECT_EQ(stored.m_words, (std::vector<std::uint32_t>{70, 80, 0, 0, 0, 0}));
    CNewMailWindow again(*small, m_window);
    again.show();
    EXPECT_EQ(again.pos(), QPoint(70, 80));
    EXPECT_EQ(again.size(), fixed);
}

namespace {

// Rows of mail whose senders and subjects are long, as real ones are.
std::vector<CRow> LongRows(int count, int firstNew)
{
    static std::vector<std::string> texts; // kept for the rows' pointers
    texts.clear();
    texts.reserve(static_cast<std::size_t>(count) * 2);
    std::vector<CRow> rows;
    for (int i = 0; i < count; ++i) {
        texts.push_back("\"Somebody With A Long Name " + std::to_string(i) + "\" <somebody" +
                        std::to_string(i) + "@example.org>");
        texts.push_back("Re: the quarterly report of the committee, draft " + std::to_string(i));
    }
    for (int i = 0; i < count; ++i)
        rows.push_back(CRow{i + 1, texts[static_cast<std::size_t>(2 * i)].c_str(),
                            texts[static_cast<std::size_t>(2 * i + 1)].c_str(), i >= firstNew});
    return rows;
}

} // namespace

// Without a stored size the list form is as large as its rows need, within
// the screen: every sender and subject shows whole where the screen allows,
// and a long list stops short of the screen's height. A stored size wins.
TEST_F(NewMailWindowTest, DefaultSizeFitsTheRowsWithinTheScreen)
{
    m_window.showSubject = true;
    m_window.allowDelete = true;
    auto few = MakeList("home", 3, LongRows(3, 0));
    CNewMailWindow dlg(*few, m_window);
    dlg.show();
    QTreeWidget* view = Part<QTreeWidget>(dlg, "messageList");
    const QRect screen = dlg.screen()->availableGeometry();
    EXPECT_GT(dlg.width(), CNewMailWindow::kMinWidth);
    EXPECT_LE(dlg.width(), screen.width());
    const QFontMetrics metrics = view->fontMetrics();
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        EXPECT_GE(view->columnWidth(1), metrics.horizontalAdvance(view->topLevelItem(i)->text(1)))
            << "sender " << i << " is cut";
        EXPECT_GE(view->columnWidth(2), metrics.horizontalAdvance(view->topLevelItem(i)->text(2)))
            << "subject " << i << " is cut";
        EXPECT_TRUE(view->viewport()->rect().contains(view->visualItemRect(view->topLevelItem(i))))
            << "row " << i << " is out of sight";
    }

    auto many = MakeList("work", 200, LongRows(200, 0));
    CNewMailWindow tall(*many, m_window);
    tall.show();
    EXPECT_GT(tall.height(), CNewMailWindow::kMinHeight);
    EXPECT_LE(tall.height(), screen.height());

    CNewMailPlacement placement;
    placement.m_words = {10, 10, 300, 250, 30, 120};
    ASSERT_TRUE(placement.Save("club"));
    auto stored = MakeList("club", 3, LongRows(3, 0));
    CNewMailWindow remembered(*stored, m_window);
    remembered.show();
    EXPECT_EQ(remembered.size(), QSize(300, 250));
    EXPECT_EQ(Part<QTreeWidget>(remembered, "messageList")->columnWidth(1), 120);
}

// Two accounts' windows never open exactly over each other: the second
// steps down and right from the first, with or without a stored place, and
// a third from the second. The place each one stores is its own.
TEST_F(NewMailWindowTest, WindowsOfTwoAccountsCascade)
{
    m_window.showSubject = true;
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored places" : "no stored place");
        for (const char* alias : {"home", "work", "club"}) {
            CNewMailPlacement same;
            same.m_words = {50, 60, 300, 250, 20, 100};
            if (stored) {
                ASSERT_TRUE(same.Save(alias));
            }
        }
        auto home = MakeList("home", 1, kThreeRows);
        auto work = MakeList("work", 1, kThreeRows);
        auto club = MakeList("club", 1, kThreeRows);
        auto first = std::make_unique<CNewMailWindow>(*home, m_window);
        first->show();
        if (stored) {
            EXPECT_EQ(first->pos(), QPoint(50, 60));
        }
        CNewMailWindow second(*work, m_window);
        second.show();
        const QPoint step = second.pos() - first->pos();
        EXPECT_GT(step.x(), 0);
        EXPECT_EQ(step.x(), step.y());
        CNewMailWindow third(*club, m_window);
        third.show();
        EXPECT_EQ(third.pos() - second.pos(), step);
        // A window opened after the first one closed takes its place.
        first->reject();
        first.reset();
        auto again = MakeList("home", 1, kThreeRows);
        CNewMailWindow fourth(*again, m_window);
        fourth.show();
        EXPECT_NE(fourth.pos(), second.pos());
        EXPECT_NE(fourth.pos(), third.pos());
    }
}

// In "All" the older messages come first: the list opens with the first new
// one at its top, not at the oldest message.
TEST_F(NewMailWindowTest, AllModeOpensAtTheFirstNewMessage)
{
    m_window.showSubject = true;
    auto list = MakeList("home", 2, LongRows(60, 58));
    CNewMailWindow dlg(*list, m_window);
    dlg.show();
    QTreeWidget* view = Part<QTreeWidget>(dlg, "messageList");
    const QRect firstNew = view->visualItemRect(view->topLevelItem(58));
    EXPECT_TRUE(view->viewport()->rect().contains(firstNew));
    EXPECT_FALSE(view->viewport()->rect().intersects(view->visualItemRect(view->topLevelItem(0))));

    // Only new messages: the list opens at its top.
    auto onlyNew = MakeList("work", 60, LongRows(60, 0));
    CNewMailWindow top(*onlyNew, m_window);
    top.show();
    QTreeWidget* topView = Part<QTreeWidget>(top, "messageList");
    EXPECT_EQ(topView->visualItemRect(topView->topLevelItem(0)).top(), 0);
}

// Every row is as high as a full one: the mark, the check box and a line of
// text with its descenders, and the grid line below, also where the first
// row, whose height all rows share, has no mark.
TEST_F(NewMailWindowTest, EveryRowIsFullHeight)
{
    m_window.showSubject = true;
    for (const bool allowDelete : {false, true}) {
        m_window.allowDelete = allowDelete;
        for (const int firstNew : {0, 1}) {
            SCOPED_TRACE(std::string(allowDelete ? "check boxes, " : "") +
                         (firstNew == 0 ? "new row first" : "old row first"));
            auto list = MakeList("home", 1,
                                 {{1, "Ann", "gjpqy", firstNew == 0},
                                  {2, "Bob", "gjpqy", true},
                                  {3, "Cy", "gjpqy", false}});
            CNewMailWindow dlg(*list, m_window);
            dlg.show();
            QTreeWidget* view = Part<QTreeWidget>(dlg, "messageList");
            const int indicator = view->style()->pixelMetric(QStyle::PM_IndicatorHeight);
            for (int i = 0; i < view->topLevelItemCount(); ++i) {
                const int height = view->visualItemRect(view->topLevelItem(i)).height();
                EXPECT_GE(height, view->fontMetrics().height() + 1) << "row " << i;
                EXPECT_GE(height, view->iconSize().height() + 1) << "row " << i;
                EXPECT_GE(height, indicator + 1) << "row " << i;
            }
        }
    }
}
