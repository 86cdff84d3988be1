// The new-mail window asked for by account threads: shown on the main thread,
// several at once, each releasing only its own thread, and given up on Stop.
#include "ui/NewMailRequest.h"

#include "NewMailTest.h"
#include "base/PendingRequest.h"
#include "engine/CheckStopScope.h"
#include "ui/NewMailWindow.h"

#include <QPushButton>
#include <QTreeWidget>

#include <atomic>
#include <future>
#include <thread>

namespace {

// The open new-mail window of `alias`, or null.
CNewMailWindow* OpenWindow(const QString& alias)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dlg = qobject_cast<CNewMailWindow*>(widget);
        if (dlg != nullptr && dlg->isVisible() && dlg->windowTitle() == alias)
            return dlg;
    }
    return nullptr;
}

// An account thread of a check that `stop` stops, asking for the window of
// its list.
std::future<std::vector<int>> AskFromThread(QObject& context,
                                            std::shared_ptr<const CNewMailList> list,
                                            const SNewMailWindowOptions& window,
                                            const CStopSignal& stop)
{
    return std::async(std::launch::async, [&context, list, window, &stop] {
        const CCheckStopScope stopScope(stop);
        return CNewMailRequest::ShowAndWait(context, list, window, false, {});
    });
}

bool IsReady(const std::future<std::vector<int>>& future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

using NewMailRequestTest = CNewMailTest;

// Two account threads, two windows open at once; each thread is released by
// its own window, whatever the order, with its own ticked numbers.
TEST_F(NewMailRequestTest, WindowsOfTwoAccountsAreIndependent)
{
    m_window.showSubject = true;
    m_window.allowDelete = true;
    QObject context;
    auto homeList = MakeList(
        "home", 2, {{1, "a", "one", true}, {2, "b", "two", true}, {3, "c", "three", true}});
    auto workList = MakeList("work", 1, {{7, "d", "seven", true}});
    const CStopSignal stop;
    auto home = AskFromThread(context, homeList, m_window, stop);
    auto work = AskFromThread(context, workList, m_window, stop);

    CNewMailWindow* homeWnd = nullptr;
    CNewMailWindow* workWnd = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        homeWnd = OpenWindow("home");
        workWnd = OpenWindow("work");
        return homeWnd != nullptr && workWnd != nullptr;
    }));

    // The second window ends first and releases only its own thread.
    Part<QTreeWidget>(*workWnd, "messageList")->topLevelItem(0)->setCheckState(0, Qt::Checked);
    Part<QPushButton>(*workWnd, "deleteButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return IsReady(work); }));
    EXPECT_EQ(work.get(), std::vector<int>{7});
    EXPECT_FALSE(IsReady(home));
    EXPECT_NE(OpenWindow("home"), nullptr);

    Part<QTreeWidget>(*homeWnd, "messageList")->topLevelItem(0)->setCheckState(0, Qt::Checked);
    Part<QTreeWidget>(*homeWnd, "messageList")->topLevelItem(2)->setCheckState(0, Qt::Checked);
    Part<QPushButton>(*homeWnd, "deleteButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return IsReady(home); }));
    EXPECT_EQ(home.get(), (std::vector<int>{1, 3}));
}

// A stop releases the waiting thread at once with nothing to delete, and the
// window closes when the main thread gets back to its events.
TEST_F(NewMailRequestTest, StopGivesUpAndClosesWindow)
{
    m_window.showSubject = true;
    m_window.allowDelete = true;
    QObject context;
    auto list = MakeList("home", 1, {{1, "a", "one", true}});
    CStopSignal stop;
    auto waiter = AskFromThread(context, list, m_window, stop);
    CNewMailWindow* wnd = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (wnd = OpenWindow("home")) != nullptr; }));
    Part<QTreeWidget>(*wnd, "messageList")->topLevelItem(0)->setCheckState(0, Qt::Checked);

    stop.Raise();
    CPendingRequest::WakeAllForStop();
    // Released without the main thread's help.
    EXPECT_TRUE(waiter.get().empty());
    EXPECT_TRUE(QTest::qWaitFor([] { return OpenWindow("home") == nullptr; }));
}

// A request the main thread reaches only after the stop shows nothing.
TEST_F(NewMailRequestTest, RequestAfterStopShowsNothing)
{
    QObject context;
    auto list = MakeList("home", 1, {});
    CStopSignal stop;
    stop.Raise();
    auto waiter = AskFromThread(context, list, m_window, stop);
    EXPECT_TRUE(waiter.get().empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(OpenWindow("home"), nullptr);
}
