#include "tray/QtShell.h"

#include "QtTestApp.h"
#include "base/PendingRequest.h"
#include "engine/CheckState.h"
#include "engine/CheckStopScope.h"
#include "tray/TrayIcon.h"
#include "tray/TrayPicture.h"
#include "tray/TrayTexts.h"
#include "tray/UrlHandOff.h"

#include <QImage>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class QtShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        ASSERT_TRUE(m_tray.Create("first", PICTURE_STOPPED, nullptr));
    }

    CTrayIcon m_tray;
    CUrlHandOff m_ui;
    CQtShell m_shell{m_tray, m_ui};
};

TEST_F(QtShellTest, RequestsFromAnotherThreadWaitForTheMainThreadAndKeepTheirOrder)
{
    std::thread checkThread([this] {
        m_shell.OnStateChanged(Checking);
        m_shell.StartTimer(ECycleTimer::AutoCheck, std::chrono::minutes(15));
        m_shell.OnStateChanged(Sleeping);
    });
    checkThread.join();
    // Nothing happens off the main thread.
    EXPECT_EQ(m_tray.GetIconId(), PICTURE_STOPPED);
    EXPECT_FALSE(m_shell.IsTimerActive(ECycleTimer::AutoCheck));
    EXPECT_FALSE(m_shell.IsBlinking(CTrayPresenter::EBlink::Check));

    // A request the main thread makes itself comes after everything queued
    // before it: the auto-check timer the check thread started is stopped,
    // not started again afterwards, and the check's blink, begun and ended
    // in the order asked, is over.
    m_shell.StopTimer(ECycleTimer::AutoCheck);
    m_shell.OnStateChanged(Stopped);
    EXPECT_FALSE(m_shell.IsTimerActive(ECycleTimer::AutoCheck));
    EXPECT_FALSE(m_shell.IsBlinking(CTrayPresenter::EBlink::Check));
    EXPECT_EQ(m_tray.GetIconId(), PICTURE_STOPPED);
    EXPECT_EQ(m_tray.GetTooltipText().toStdString(), TrayText(ETrayText::TipStopped));

    // And nothing is left over for the event loop to replay later.
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_shell.IsTimerActive(ECycleTimer::AutoCheck));
    EXPECT_EQ(m_tray.GetIconId(), PICTURE_STOPPED);
}

TEST_F(QtShellTest, TimersTickOnTheMainThreadWithTheirIds)
{
    std::vector<ECycleTimer> ticks;
    const auto mainThread = std::this_thread::get_id();
    bool offThread = false;
    m_shell.SetTimerHandler([&](ECycleTimer timer) {
        ticks.push_back(timer);
        offThread |= std::this_thread::get_id() != mainThread;
    });
    std::thread([this] {
        m_shell.StartTimer(ECycleTimer::WakeCheck, std::chrono::milliseconds(20));
    }).join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return ticks.size() >= 2; }));
    EXPECT_FALSE(offThread);
    EXPECT_EQ(ticks.front(), ECycleTimer::WakeCheck);
    EXPECT_EQ(m_shell.TimerPeriod(ECycleTimer::WakeCheck), std::chrono::milliseconds(20));

    // Starting a running timer restarts it with the new period.
    m_shell.StartTimer(ECycleTimer::WakeCheck, std::chrono::milliseconds(500));
    EXPECT_EQ(m_shell.TimerPeriod(ECycleTimer::WakeCheck), std::chrono::milliseconds(500));
    m_shell.StopTimer(ECycleTimer::WakeCheck);
    EXPECT_FALSE(m_shell.IsTimerActive(ECycleTimer::WakeCheck));
}

// What the check thread reports reaches the tray's presenter on the main
// thread, and its blink ticks there, alternating the two new-mail pictures.
TEST_F(QtShellTest, NewMailWaitingBlinksTheIconOnTheMainThread)
{
    std::thread([this] {
        m_shell.OnStateChanged(Checking);
        m_shell.OnStateChanged(Stopped);
        m_shell.OnNewMailWaiting(true);
    }).join();
    ASSERT_TRUE(ProcessEventsUntil([this] { return m_tray.GetIconId() != PICTURE_STOPPED; }));
    EXPECT_EQ(m_tray.GetTooltipText().toStdString(), TrayText(ETrayText::TipNewMail));
    EXPECT_TRUE(m_shell.IsBlinking(CTrayPresenter::EBlink::NewMail));
    std::vector<int> seen;
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            if (seen.empty() || seen.back() != m_tray.GetIconId())
                seen.push_back(m_tray.GetIconId());
            return seen.size() >= 3;
        },
        5000));
    for (int icon : seen)
        EXPECT_TRUE(icon == PICTURE_NEWMAIL || icon == PICTURE_NEWMAIL_BLINK) << icon;

    m_shell.OnNewMailWaiting(false);
    EXPECT_FALSE(m_shell.IsBlinking(CTrayPresenter::EBlink::NewMail));
    EXPECT_EQ(m_tray.GetIconId(), PICTURE_STOPPED);
    EXPECT_EQ(m_tray.GetTooltipText().toStdString(), TrayText(ETrayText::TipStopped));
}

TEST_F(QtShellTest, ErrorBoxIsShownOnTheMainThreadAsPlainTextWhileTheAccountThreadWaits)
{
    std::atomic<bool> returned{false};
    // Server text that looks like markup must be shown as written.
    const std::string text = "-ERR <b>mailbox</b> &amp; locked";
    std::thread accountThread([&] {
        m_shell.ShowErrorBox("Home\nWork", CCheckFailure{ECheckFailure::Protocol, text});
        returned = true;
    });

    ASSERT_TRUE(ProcessEventsUntil([] { return VisibleBoxes().size() == 1; }));
    QMessageBox* box = VisibleBoxes().front();
    EXPECT_EQ(box->text().toStdString(), text);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // The title names the account; a line break in an alias is no title's.
    EXPECT_EQ(box->windowTitle().toStdString(), "Home?Work");
    EXPECT_FALSE(returned);
    ClickAsUser(box->button(QMessageBox::Ok));
    ASSERT_TRUE(ProcessEventsUntil([&] { return returned.load(); }));
    accountThread.join();
    EXPECT_EQ(m_shell.ErrorBoxCount(), 1);
    EXPECT_TRUE(ProcessEventsUntil([] { return VisibleBoxes().empty(); }));
}

// Where the failure's text alone misleads, a second line says more: each
// thing known of a failure has its line, and a failure of which nothing more
// is known has none.
TEST_F(QtShellTest, ErrorBoxSaysMoreOnASecondLineWhereTheTextMisleads)
{
    const struct
    {
        ECheckCause cause;
        ETrayText hint;
    } cases[] = {
        {ECheckCause::NameNotFound, ETrayText::HintNameNotFound},
        {ECheckCause::ConnectionRefused, ETrayText::HintConnectionRefused},
        {ECheckCause::NotTls, ETrayText::HintNotTls},
        {ECheckCause::NoStartTls, ETrayText::HintNoStartTls},
    };
    std::vector<std::string> seen;
    for (const auto& c : cases) {
        const std::string text = "Server can not be connected!";
        std::thread accountThread([&] {
            m_shell.ShowErrorBox("Work",
                                 CCheckFailure{ECheckFailure::ConnectionLost, text, c.cause});
        });
        ASSERT_TRUE(ProcessEventsUntil([] { return VisibleBoxes().size() == 1; }));
        QMessageBox* box = VisibleBoxes().front();
        EXPECT_EQ(box->text().toStdString(), text + "\n" + TrayText(c.hint));
        EXPECT_EQ(box->windowTitle().toStdString(), "Work");
        seen.push_back(box->text().toStdString());
        ClickAsUser(box->button(QMessageBox::Ok));
        accountThread.join();
        ASSERT_TRUE(ProcessEventsUntil([] { return VisibleBoxes().empty(); }));
    }
    // Each says something of its own.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());

    std::thread plain([&] {
        m_shell.ShowErrorBox("Work",
                             CCheckFailure{ECheckFailure::LoginRefused, "Invalid user name!"});
    });
    ASSERT_TRUE(ProcessEventsUntil([] { return VisibleBoxes().size() == 1; }));
    EXPECT_EQ(VisibleBoxes().front()->text(), QStringLiteral("Invalid user name!"));
    ClickAsUser(VisibleBoxes().front()->button(QMessageBox::Ok));
    plain.join();
    EXPECT_TRUE(ProcessEventsUntil([] { return VisibleBoxes().empty(); }));
}

// While an account fails, every picture carries the mark in its upper right
// corner, and the rest of the picture is the same.
TEST_F(QtShellTest, TheFailingMarkIsDrawnOverEveryPicture)
{
    for (int picture : {PICTURE_STOPPED, PICTURE_SLEEPING, PICTURE_CHECKING, PICTURE_NEWMAIL,
                        PICTURE_NEWMAIL_BLINK}) {
        for (int size : {16, 32}) {
            const QImage plain = CTrayIcon::LoadIcon(picture).pixmap(size, size).toImage();
            const QImage marked = CTrayIcon::LoadIcon(picture, true).pixmap(size, size).toImage();
            ASSERT_EQ(plain.size(), marked.size());
            int cornerChanged = 0;
            int elsewhereChanged = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    if (plain.pixel(x, y) == marked.pixel(x, y))
                        continue;
                    // The mark stands in the upper right quarter (its
                    // smoothed edge a pixel over).
                    if (x >= size * 7 / 16 && y <= size / 2)
                        ++cornerChanged;
                    else
                        ++elsewhereChanged;
                }
            }
            EXPECT_GT(cornerChanged, size * size / 32) << picture << " at " << size;
            EXPECT_EQ(elsewhereChanged, 0) << picture << " at " << size;
        }
    }
}

// The boxes of two accounts are open at once; OK on the one that opened first
// releases its own account thread at once while the other box stays open and
// its thread waits on, and then the second goes the same way.
TEST_F(QtShellTest, ErrorBoxesOfTwoAccountsEachReleaseOnlyTheirOwnThread)
{
    std::atomic<bool> firstReturned{false};
    std::atomic<bool> secondReturned{false};
    std::thread firstThread([&] {
        m_shell.ShowErrorBox("Home", CCheckFailure{ECheckFailure::Protocol, "Invalid user name!"});
        firstReturned = true;
    });
    ASSERT_TRUE(ProcessEventsUntil([] { return VisibleBox("Invalid user name!") != nullptr; }));
    std::thread secondThread([&] {
        m_shell.ShowErrorBox("Home", CCheckFailure{ECheckFailure::Protocol, "LIST failed!"});
        secondReturned = true;
    });
    ASSERT_TRUE(ProcessEventsUntil([] { return VisibleBox("LIST failed!") != nullptr; }));

    ClickAsUser(VisibleBox("Invalid user name!")->button(QMessageBox::Ok));
    ASSERT_TRUE(ProcessEventsUntil([&] { return firstReturned.load(); }))
        << "the first box did not take its OK while the second was open";
    firstThread.join();
    EXPECT_FALSE(secondReturned);
    ASSERT_NE(VisibleBox("LIST failed!"), nullptr);

    ClickAsUser(VisibleBox("LIST failed!")->button(QMessageBox::Ok));
    ASSERT_TRUE(ProcessEventsUntil([&] { return secondReturned.load(); }));
    secondThread.join();
    EXPECT_TRUE(ProcessEventsUntil([] { return VisibleBoxes().empty(); }));
}

// A stop releases the waiting account thread without the main thread, and
// its open box closes when the main thread gets back to its events.
TEST_F(QtShellTest, StopReleasesTheWaiterAndClosesItsOpenBox)
{
    CStopSignal stop;
    std::thread accountThread([&] {
        const CCheckStopScope stopScope(stop);
        m_shell.ShowErrorBox("Home", CCheckFailure{ECheckFailure::Protocol, "TOP failed!"});
    });
    ASSERT_TRUE(ProcessEventsUntil([] { return VisibleBox("TOP failed!") != nullptr; }));
    stop.Raise();
    CPendingRequest::WakeAllForStop();
    accountThread.join();
    EXPECT_TRUE(ProcessEventsUntil([] { return VisibleBoxes().empty(); }));
}

TEST_F(QtShellTest, RequestAbandonedOnStopIsNeverShown)
{
    CStopSignal stop;
    std::thread accountThread([&] {
        const CCheckStopScope stopScope(stop);
        m_shell.ShowErrorBox("Home", CCheckFailure{ECheckFailure::Protocol, "-ERR too late"});
    });
    // The main thread is busy (as in Stop, which waits for the check): it
    // raises the stop and the account thread gives up without being served.
    stop.Raise();
    CPendingRequest::WakeAllForStop();
    accountThread.join();

    // When the main thread gets back to its event loop, the stale request is dropped.
    QTest::qWait(100);
    EXPECT_TRUE(VisibleBoxes().empty());
    EXPECT_EQ(m_shell.ErrorBoxCount(), 0);
}

TEST(TrayIcon, CutsTooltipsAfter63CharactersAndChangesNothingOnceRemoved)
{
    TestApp();
    CTrayIcon tray;
    EXPECT_FALSE(tray.SetIcon(PICTURE_NEWMAIL));
    ASSERT_TRUE(tray.Create(std::string(70, 'x'), PICTURE_STOPPED, nullptr));
    EXPECT_EQ(tray.GetTooltipText(), QString(63, QLatin1Char('x')));

    // Characters, not bytes: 70 Chinese characters keep 63 of them.
    QString chinese;
    for (int i = 0; i < 70; ++i)
        chinese += QChar(0x4E00 + i);
    EXPECT_TRUE(tray.SetTooltipText(chinese.toStdString()));
    EXPECT_EQ(tray.GetTooltipText(), chinese.left(63));

    // The picture changes alone; the tool-tip stays.
    EXPECT_TRUE(tray.SetIcon(PICTURE_NEWMAIL));
    EXPECT_EQ(tray.GetIconId(), PICTURE_NEWMAIL);
    EXPECT_EQ(tray.GetTooltipText(), chinese.left(63));

    tray.RemoveIcon();
    tray.RemoveIcon();
    EXPECT_FALSE(tray.IsEnabled());
    EXPECT_FALSE(tray.SetIcon(PICTURE_SLEEPING));
    EXPECT_FALSE(tray.SetTooltipText(std::string("x")));
}

TEST(TrayIcon, EveryPictureIsDrawnAtTraySizes)
{
    TestApp();
    for (int id : {PICTURE_CHECKING, PICTURE_SLEEPING, PICTURE_STOPPED, PICTURE_NEWMAIL,
                   PICTURE_NEWMAIL_BLINK}) {
        const QIcon icon = CTrayIcon::LoadIcon(id);
        ASSERT_FALSE(icon.isNull()) << id;
        for (int size : {16, 22, 24}) {
            const QImage image = icon.pixmap(size, size).toImage();
            EXPECT_EQ(image.width(), size) << id;
            // Not blank: the envelope's outline is there.
            int dark = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    dark += qAlpha(image.pixel(x, y)) > 200 && qGray(image.pixel(x, y)) < 100;
            EXPECT_GT(dark, size) << id << " at " << size;
        }
    }
    EXPECT_TRUE(CTrayIcon::LoadIcon(999).isNull());
}

} // namespace
