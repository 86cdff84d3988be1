#include "tray/TrayController.h"

#include "QtTestApp.h"
#include "servers/ClosedPort.h"
#include "settings/Accounts.h"
#include "settings/StoreKey.h"
#include "support/EngineFixture.h"
#include "tray/TrayCommand.h"
#include "tray/TrayPicture.h"
#include "tray/TrayTexts.h"
#include "ui/AboutBox.h"
#include "ui/AccountDialog.h"
#include "ui/DialogHooks.h"
#include "ui/PreferencesSheet.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using namespace script;

std::vector<QDialog*> VisibleAboutBoxes()
{
    std::vector<QDialog*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<CAboutBox*>(widget) != nullptr && widget->isVisible())
            boxes.push_back(static_cast<QDialog*>(widget));
    }
    return boxes;
}

// The visible top-level window titled `title` (a new-mail window shows its
// account's alias), or null.
QWidget* VisibleWindow(const QString& title)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == title)
            return widget;
    }
    return nullptr;
}

// The tray controller with the real Qt shell on the offscreen platform, against
// the scripted POP3 server and a throw-away store.
class TrayControllerTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        TestApp();
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "C", 1);
    }

    void TearDown() override
    {
        if (m_controller)
            m_controller->CheckCycle().StopCheck();
    }

    CTrayController& Controller(const COptions& options = COptions())
    {
        SaveOptions(options);
        m_controller = std::make_unique<CTrayController>();
        EXPECT_TRUE(m_controller->Create());
        return *m_controller;
    }

    std::string Tip() const { return m_controller->TrayIcon().GetTooltipText().toStdString(); }
    int Icon() const { return m_controller->TrayIcon().GetIconId(); }
    bool TimerOn(ECycleTimer timer) const { return m_controller->Shell().IsTimerActive(timer); }
    bool Blinking(CTrayPresenter::EBlink blink) const
    {
        return m_controller->Shell().IsBlinking(blink);
    }

    // Runs the event loop until the check thread has ended and its last
    // requests have been carried out.
    bool FinishCheck()
    {
        const bool ended =
            ProcessEventsUntil([this] { return !m_controller->CheckCycle().IsCheckRunning(); });
        m_controller->Shell().RunQueued();
        return ended;
    }

    // A server with two new messages for account "Home" (nothing stored yet).
    std::unique_ptr<CScriptedLineServer> NewMailServer()
    {
        auto server = std::make_unique<CScriptedLineServer>(
            Join({Login(), StatList({100, 200}), Top(1, "one"), Top(2, "two"), Quit()}));
        AddAccount("Home", server->Port());
        CNotifyMode notify;
        notify.m_popupWindow = false;
        notify.m_showSubject = true;
        SaveNotifyMode(notify);
        return server;
    }

    static COptions WithMailClient(const std::string& path)
    {
        COptions options;
        options.SetMailClient(path);
        return options;
    }

    // A mail client that leaves a mark when it runs.
    std::string MarkingClient()
    {
        const std::string script = m_home.Root() + "/mailer.sh";
        std::ofstream(script) << "#!/bin/sh\ntouch '" << MarkPath() << "'\n";
        ::chmod(script.c_str(), 0755);
        return script;
    }
    std::string MarkPath() const { return m_home.Root() + "/mailer-ran"; }

    std::unique_ptr<CTrayController> m_controller;
};

struct StartCase
{
    bool autoCheck;
    CheckerState state;
    int icon;
    ETrayText tip;
    bool timer;
};

class TrayControllerStartTest : public TrayControllerTest,
                                public ::testing::WithParamInterface<StartCase>
{};

TEST_P(TrayControllerStartTest, FirstStateFollowsEnterAutoCheckWhenStart)
{
    COptions options;
    options.m_autoCheck = GetParam().autoCheck;
    options.m_interval = 7;
    CTrayController& controller = Controller(options);
    EXPECT_EQ(controller.CheckCycle().GetState(), GetParam().state);
    EXPECT_EQ(Icon(), GetParam().icon);
    EXPECT_EQ(Tip(), TrayText(GetParam().tip));
    EXPECT_EQ(TimerOn(ECycleTimer::AutoCheck), GetParam().timer);
    if (GetParam().timer) {
        EXPECT_EQ(controller.Shell().TimerPeriod(ECycleTimer::AutoCheck), std::chrono::minutes(7));
    }
    // No check at start-up.
    EXPECT_FALSE(controller.CheckCycle().IsCheckRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Options, TrayControllerStartTest,
    ::testing::Values(StartCase{false, Stopped, PICTURE_STOPPED, ETrayText::TipStopped, false},
                      StartCase{true, Sleeping, PICTURE_SLEEPING, ETrayText::TipSleeping, true}));

TEST_F(TrayControllerTest, LaunchMailerWhenStoppedEndsTheNewMailBlinkAndStartsTheClient)
{
    auto server = NewMailServer();
    CTrayController& controller = Controller(WithMailClient(MarkingClient()));
    controller.OnCommand(COMMAND_CHECK_NOW);
    ASSERT_TRUE(FinishCheck());
    ASSERT_TRUE(Blinking(CTrayPresenter::EBlink::NewMail));
    EXPECT_EQ(Icon(), PICTURE_NEWMAIL);
    EXPECT_EQ(Tip(), TrayText(ETrayText::TipNewMail));
    EXPECT_EQ(controller.CheckCycle().NewMailCount(), 2u);

    QFileSystemWatcher watcher({QString::fromStdString(m_home.Root())});
    controller.OnCommand(COMMAND_LAUNCH_MAILER);
    EXPECT_FALSE(Blinking(CTrayPresenter::EBlink::NewMail));
    EXPECT_EQ(Icon(), PICTURE_STOPPED);
    EXPECT_EQ(Tip(), TrayText(ETrayText::TipStopped));
    EXPECT_EQ(controller.CheckCycle().NewMailCount(), 0u);
    EXPECT_TRUE(controller.CheckCycle().IsMailerLaunched());
    EXPECT_TRUE(ProcessEventsUntil([this] { return std::filesystem::exists(MarkPath()); }));
}

// A mail client that names nothing that can run: a box names it, and the
// new-mail blink and count stay, for the menu and for a double click alike.
// A command found on PATH is started with its arguments.
TEST_F(TrayControllerTest, LaunchMailerThatCannotStartKeepsTheBlinkAndTheCount)
{
    std::vector<QString> boxes;
    CDialogHooks::SetMessageHandler(
        [&boxes](QWidget*, const QString&, const QString& text) { boxes.push_back(text); });
    auto server = NewMailServer();
    CTrayController& controller = Controller(WithMailClient("no-such-mailer-7f3a -mail"));
    controller.OnCommand(COMMAND_CHECK_NOW);
    ASSERT_TRUE(FinishCheck());
    ASSERT_TRUE(Blinking(CTrayPresenter::EBlink::NewMail));

    controller.OnCommand(COMMAND_LAUNCH_MAILER);
    controller.OnIconActivated(QSystemTrayIcon::DoubleClick);
    CDialogHooks::SetMessageHandler(nullptr);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("no-such-mailer-7f3a -mail")))
        << boxes[0].toStdString();
    EXPECT_TRUE(Blinking(CTrayPresenter::EBlink::NewMail));
    EXPECT_EQ(Tip(), TrayText(ETrayText::TipNewMail));
    EXPECT_EQ(controller.CheckCycle().NewMailCount(), 2u);
    EXPECT_FALSE(controller.CheckCycle().IsMailerLaunched());

    // The same client by name, from a folder on PATH, with an argument.
    const std::string bin = m_home.Root() + "/bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin + "/marking-mailer")
        << "#!/bin/sh\n[ \"$1\" = -mail ] && touch '" << MarkPath() << "'\n";
    ::chmod((bin + "/marking-mailer").c_str(), 0755);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    SaveOptions(WithMailClient("marking-mailer -mail"));
    controller.OnCommand(COMMAND_LAUNCH_MAILER);
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_FALSE(Blinking(CTrayPresenter::EBlink::NewMail));
    EXPECT_EQ(Icon(), PICTURE_STOPPED);
    EXPECT_EQ(controller.CheckCycle().NewMailCount(), 0u);
    EXPECT_TRUE(controller.CheckCycle().IsMailerLaunched());
    EXPECT_TRUE(ProcessEventsUntil([this] { return std::filesystem::exists(MarkPath()); }));
}

TEST_F(TrayControllerTest, LaunchMailerWhenSleepingShowsSleepingAndKeepsTheAutoCheckTimer)
{
    auto server = NewMailServer();
    CTrayController& controller = Controller();
    controller.OnCommand(COMMAND_AUTO_CHECK);
    controller.OnCommand(COMMAND_CHECK_NOW);
    ASSERT_TRUE(FinishCheck());
    ASSERT_TRUE(Blinking(CTrayPresenter::EBlink::NewMail));
    EXPECT_EQ(controller.CheckCycle().GetState(), Sleeping);

    // No client set: the blink and the count are cleared all the same.
    controller.OnCommand(COMMAND_LAUNCH_MAILER);
    EXPECT_FALSE(Blinking(CTrayPresenter::EBlink::NewMail));
    EXPECT_TRUE(TimerOn(ECycleTimer::AutoCheck));
    EXPECT_EQ(Icon(), PICTURE_SLEEPING);
    EXPECT_EQ(Tip(), TrayText(ETrayText::TipSleeping));
    EXPECT_EQ(controller.CheckCycle().NewMailCount(), 0u);
}

TEST_F(TrayControllerTest, LaunchMailerDuringACheckLeavesItsBlinkAndPreventsTheNewMailBlink)
{
    auto server = NewMailServer();
    // With a sound to play, the account check waits on the main thread after
    // counting its new mail: this test holds it there by not running the
    // event loop.
    CNotifyMode notify;
    notify.m_popupWindow = false;
    notify.m_playWav = true;
    notify.SetWavFile("/nonexistent.wav");
    SaveNotifyMode(notify);
    CTrayController& controller = Controller();

    controller.OnCommand(COMMAND_CHECK_NOW);
    ASSERT_TRUE(server->WaitForCommand("TOP 2 0\r\n"));
    ASSERT_EQ(controller.CheckCycle().GetState(), Checking);
    controller.Shell().RunQueued();
    ASSERT_TRUE(Blinking(CTrayPresenter::EBlink::Check));
    const int iconBefore = Icon();

    controller.OnCommand(COMMAND_LAUNCH_MAILER);
    EXPECT_EQ(Icon(), iconBefore);
    EXPECT_EQ(Tip(), TrayText(ETrayText::TipChecking));
    EXPECT_TRUE(Blinking(CTrayPresenter::EBlink::Check));
    EXPECT_TRUE(controller.CheckCycle().IsMailerLaunched());

    ASSERT_TRUE(FinishCheck());
    EXPECT_EQ(controller.CheckCycle().GetState(), Stopped);
    EXPECT_FALSE(Blinking(CTrayPresenter::EBlink::NewMail));
    EXPECT_EQ(Icon(), PICTURE_STOPPED);
    EXPECT_EQ(Tip(), TrayText(ETrayText::TipStopped));
}

TEST_F(TrayControllerTest, StopDuringTheNewMailBlinkStopsAutoCheckButTheBlinkGoesOn)
{
    auto server = NewMailServer();
    CTrayController& controller = Controller();
    controller.OnCommand(COMMAND_AUTO_CHECK);
    controller.OnCommand(COMMAND_CHECK_NOW);
    ASSERT_TRUE(FinishCheck());
    ASSERT_TRUE(Blinking(CTrayPresenter::EBlink::NewMail));
    ASSERT_TRUE(TimerOn(ECycleTimer::AutoCheck));

    controller.OnCommand(COMMAND_STOP);
    EXPECT_EQ(controller.CheckCycle().GetState(), Stopped);
    EXPECT_EQ(Icon(), PICTURE_STOPPED);
    EXPECT_EQ(Tip(), TrayText(ETrayText::TipStopped));
    EXPECT_FALSE(TimerOn(ECycleTimer::AutoCheck));
    EXPECT_TRUE(Blinking(CTrayPresenter::EBlink::NewMail));

    // The next tick of the blink brings the new-mail pictures back.
    EXPECT_TRUE(ProcessEventsUntil([this] { return Icon() != PICTURE_STOPPED; }, 5000));
    EXPECT_TRUE(Icon() == PICTURE_NEWMAIL || Icon() == PICTURE_NEWMAIL_BLINK) << Icon();
    const int first = Icon();
    EXPECT_TRUE(ProcessEventsUntil([&] { return Icon() != first; }, 5000));
    EXPECT_TRUE(Icon() == PICTURE_NEWMAIL || Icon() == PICTURE_NEWMAIL_BLINK) << Icon();
}

TEST_F(TrayControllerTest, StopDuringACheckEndsItAndStaysStopped)
{
    CScriptedLineServer server({Server("+OK ready\r\n"), Client("USER u\r\n"), Stall()});
    AddAccount("Home", server.Port());
    CTrayController& controller = Controller();
    controller.OnCommand(COMMAND_AUTO_CHECK);
    controller.OnCommand(COMMAND_CHECK_NOW);
    ASSERT_TRUE(server.WaitForCommand("USER u\r\n"));

    // The check began in Sleeping, so its own end re-arms the auto-check
    // timer; Stop comes after that and has the last word.
    controller.OnCommand(COMMAND_STOP);
    EXPECT_FALSE(controller.CheckCycle().IsCheckRunning());
    EXPECT_EQ(controller.CheckCycle().GetState(), Stopped);
    QCoreApplication::processEvents();
    EXPECT_FALSE(TimerOn(ECycleTimer::AutoCheck));
    EXPECT_FALSE(Blinking(CTrayPresenter::EBlink::Check));
    EXPECT_EQ(Icon(), PICTURE_STOPPED);
    EXPECT_EQ(Tip(), TrayText(ETrayText::TipStopped));
    // The stopped check shows no error box.
    EXPECT_EQ(controller.Shell().ErrorBoxCount(), 0);
}

TEST_F(TrayControllerTest, AutoCheckUsesTheIntervalStoredSinceStartUp)
{
    COptions options;
    options.m_interval = 15;
    CTrayController& controller = Controller(options);
    ASSERT_EQ(controller.CheckCycle().GetState(), Stopped);

    options.m_interval = 3; // changed in the preferences after start-up
    SaveOptions(options);
    controller.OnCommand(COMMAND_AUTO_CHECK);
    EXPECT_EQ(controller.CheckCycle().GetState(), Sleeping);
    EXPECT_EQ(Icon(), PICTURE_SLEEPING);
    EXPECT_EQ(Tip(), TrayText(ETrayText::TipSleeping));
    ASSERT_TRUE(TimerOn(ECycleTimer::AutoCheck));
    EXPECT_EQ(controller.Shell().TimerPeriod(ECycleTimer::AutoCheck), std::chrono::minutes(3));
    EXPECT_FALSE(controller.CheckCycle().IsCheckRunning());
}

TEST_F(TrayControllerTest, AccountCommandChecksThatAccountOnly)
{
    CScriptedLineServer first({});
    CScriptedLineServer second(Join({Login(), StatList({}), Quit()}));
    AddAccount("Home", first.Port());
    AddAccount("Work", second.Port());
    CTrayController& controller = Controller();
    controller.OnCommand(COMMAND_ACCOUNT_FIRST + 1);
    EXPECT_EQ(controller.CheckCycle().GetCheckTarget(), 1);
    ASSERT_TRUE(FinishCheck());
    EXPECT_TRUE(second.WaitUntilFinished());
    EXPECT_EQ(first.ConnectionCount(), 0);
    EXPECT_EQ(second.ConnectionCount(), 1);
}

struct DoubleClickCase
{
    const char* name;
    bool client;
    int modal;
    QSystemTrayIcon::ActivationReason reason;
    bool launches;
};

class TrayControllerClickTest : public TrayControllerTest,
                                public ::testing::WithParamInterface<DoubleClickCase>
{};

TEST_P(TrayControllerClickTest, DoubleClickLaunchesTheClientOnlyWhenSetAndNothingIsOpen)
{
    const DoubleClickCase& c = GetParam();
    auto server = NewMailServer();
    CTrayController& controller =
        Controller(c.client ? WithMailClient(MarkingClient()) : COptions());
    controller.OnCommand(COMMAND_CHECK_NOW);
    ASSERT_TRUE(FinishCheck());
    ASSERT_EQ(controller.CheckCycle().NewMailCount(), 2u);
    g_modalCount = c.modal;
    controller.OnIconActivated(c.reason);
    g_modalCount = 0;
    EXPECT_EQ(controller.CheckCycle().IsMailerLaunched(), c.launches);
    EXPECT_EQ(controller.CheckCycle().NewMailCount(), c.launches ? 0u : 2u);
    if (c.launches) {
        EXPECT_TRUE(ProcessEventsUntil([this] { return std::filesystem::exists(MarkPath()); }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrayControllerClickTest,
    ::testing::Values(DoubleClickCase{"WithClient", true, 0, QSystemTrayIcon::DoubleClick, true},
                      DoubleClickCase{"NoClient", false, 0, QSystemTrayIcon::DoubleClick, false},
                      DoubleClickCase{"WhileABoxIsOpen", true, 1, QSystemTrayIcon::DoubleClick,
                                      false},
                      DoubleClickCase{"SingleClick", true, 0, QSystemTrayIcon::Trigger, false},
                      DoubleClickCase{"MiddleClick", true, 0, QSystemTrayIcon::MiddleClick, false}),
    [](const auto& info) { return std::string(info.param.name); });

// While a box or window is open a click on the icon runs nothing; it brings
// the open windows forward, a minimised one restored, whichever button it
// was (the right one's menu stays empty meanwhile).
class TrayControllerRaiseTest
    : public TrayControllerTest,
      public ::testing::WithParamInterface<QSystemTrayIcon::ActivationReason>
{};

TEST_P(TrayControllerRaiseTest, ClickWhileAWindowIsOpenBringsItForward)
{
    AddAccount("Home", 1);
    CTrayController& controller = Controller(WithMailClient(MarkingClient()));
    controller.OnCommand(COMMAND_ABOUT);
    ASSERT_EQ(VisibleAboutBoxes().size(), 1u);
    QDialog* about = VisibleAboutBoxes().front();
    about->showMinimized();
    ASSERT_TRUE(about->isMinimized());

    controller.OnIconActivated(GetParam());
    EXPECT_FALSE(about->isMinimized());
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(ProcessEventsUntil([about] { return QApplication::activeWindow() == about; }));
    EXPECT_FALSE(controller.CheckCycle().IsMailerLaunched());
    about->close();
}

INSTANTIATE_TEST_SUITE_P(Reasons, TrayControllerRaiseTest,
                         ::testing::Values(QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick,
                                           QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick));

TEST_F(TrayControllerTest, MenuWhileTheAboutBoxIsOpenIsEmptyShowsNothingAndRunsNothing)
{
    AddAccount("Home", 1);
    CTrayController& controller = Controller();
    QMenu* menu = controller.TrayIcon().Menu();
    ASSERT_NE(menu, nullptr);
    // A command chosen before the box opened, arriving after it did.
    QAction* autoCheck = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->data().toInt() == COMMAND_AUTO_CHECK)
            autoCheck = action;
    }
    ASSERT_NE(autoCheck, nullptr);

    // The about box is an ordinary window: the command returns at once.
    controller.OnCommand(COMMAND_ABOUT);
    ASSERT_EQ(VisibleAboutBoxes().size(), 1u);
    EXPECT_EQ(g_modalCount, 1);
    autoCheck->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.CheckCycle().GetState(), Stopped);

    // A right click in the X11 tray: Qt pops the menu up, which is filled
    // on aboutToShow; with the box open it stays empty and does not show.
    menu->popup(QPoint(10, 10));
    EXPECT_TRUE(menu->actions().isEmpty());
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    VisibleAboutBoxes().front()->close();
    EXPECT_EQ(g_modalCount, 0);
    EXPECT_TRUE(ProcessEventsUntil([] { return VisibleAboutBoxes().empty(); }));
    menu->popup(QPoint(10, 10));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(menu->actions().isEmpty());
    menu->close();
}

// The menu is filled afresh each time it is about to show; the command
// chosen in it runs after the menu's own handling has returned.
TEST_F(TrayControllerTest, MenuFollowsTheStateAndItsCommandRunsAfterwards)
{
    AddAccount("Home", 1);
    CTrayController& controller = Controller();
    QMenu* menu = controller.TrayIcon().Menu();
    ASSERT_NE(menu, nullptr);
    const auto find = [menu](int id) -> QAction* {
        for (QAction* action : menu->actions()) {
            if (action->data().toInt() == id)
                return action;
        }
        return nullptr;
    };
    emit menu->aboutToShow();
    ASSERT_NE(find(COMMAND_AUTO_CHECK), nullptr);
    EXPECT_EQ(find(COMMAND_STOP), nullptr);

    find(COMMAND_AUTO_CHECK)->trigger();
    EXPECT_EQ(controller.CheckCycle().GetState(), Stopped) << "the command ran inside the menu";
    EXPECT_TRUE(ProcessEventsUntil([&] { return controller.CheckCycle().GetState() == Sleeping; }));

    emit menu->aboutToShow();
    EXPECT_EQ(find(COMMAND_AUTO_CHECK), nullptr);
    ASSERT_NE(find(COMMAND_STOP), nullptr);
    EXPECT_FALSE(find(COMMAND_PREFERENCES)->isEnabled());

    // A second account, stored meanwhile: Check Now becomes the sub-menu.
    AddAccount("Work", 2);
    emit menu->aboutToShow();
    EXPECT_EQ(find(COMMAND_CHECK_NOW), nullptr);
    ASSERT_NE(menu->actions()[2]->menu(), nullptr);
    EXPECT_EQ(menu->actions()[2]->menu()->actions().size(), 4);
    // Only the one sub-menu lives on: the ones of earlier fillings are gone.
    EXPECT_EQ(menu->findChildren<QMenu*>().size(), 1);
}

// With the about box open, the new-mail windows of a check take the user's
// clicks: "Launch mailer" in one starts the client, Delete in the other
// deletes on the server. A second About... brings the open box forward
// instead of opening another.
TEST_F(TrayControllerTest, AboutBoxLeavesTheNewMailWindowsWorking)
{
    CScriptedLineServer home(Join({Login(), StatList({100}), Top(1, "one"), Quit()}));
    CScriptedLineServer work(Join({Login(),
                                   StatList({100, 200}),
                                   Top(1, "one"),
                                   Top(2, "two"),
                                   {Client("DELE 2\r\n"), Server("+OK\r\n")},
                                   Quit()}));
    AddAccount("Home", home.Port());
    AddAccount("Work", work.Port());
    CNotifyMode notify;
    notify.m_popupWindow = true;
    notify.m_showSubject = true;
    notify.m_allowDelete = true;
    SaveNotifyMode(notify);
    CTrayController& controller = Controller(WithMailClient(MarkingClient()));

    controller.OnCommand(COMMAND_ABOUT);
    ASSERT_EQ(VisibleAboutBoxes().size(), 1u);
    QDialog* about = VisibleAboutBoxes().front();
    controller.OnCommand(COMMAND_ABOUT);
    EXPECT_EQ(VisibleAboutBoxes().size(), 1u);
    EXPECT_EQ(g_modalCount, 1);

    controller.OnCommand(COMMAND_CHECK_NOW);
    QWidget* homeWnd = nullptr;
    QWidget* workWnd = nullptr;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        homeWnd = VisibleWindow("Home");
        workWnd = VisibleWindow("Work");
        return homeWnd != nullptr && workWnd != nullptr;
    }));
    EXPECT_EQ(g_modalCount, 3);

    auto* list = workWnd->findChild<QTreeWidget*>(QStringLiteral("messageList"));
    ASSERT_NE(list, nullptr);
    list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    ClickAsUser(workWnd->findChild<QPushButton*>(QStringLiteral("deleteButton")));
    ClickAsUser(homeWnd->findChild<QPushButton*>(QStringLiteral("launchButton")));
    EXPECT_TRUE(ProcessEventsUntil([this] { return std::filesystem::exists(MarkPath()); }))
        << "Launch mailer did nothing";
    ASSERT_TRUE(FinishCheck());
    EXPECT_TRUE(work.WaitUntilFinished());
    EXPECT_TRUE(work.Problems().empty()) << work.Problems().front();
    EXPECT_TRUE(home.Problems().empty()) << home.Problems().front();
    EXPECT_TRUE(controller.CheckCycle().IsMailerLaunched());

    // The about box stayed open all along and still counts.
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(g_modalCount, 1);
    ClickAsUser(about->findChild<QPushButton*>());
    EXPECT_EQ(g_modalCount, 0);
}

// Two failing accounts: each box is an ordinary window, and OK on the one
// that opened first releases that account's thread (it logs off and the
// check goes on) while the other box is still open; then the other.
TEST_F(TrayControllerTest, ErrorBoxesOfTwoFailingAccountsReleaseTheirThreadsInTheOrderClosed)
{
    CScriptedLineServer home(
        {Server("+OK ready\r\n"), Client("USER u\r\n"), Server("-ERR no such user\r\n")});
    CScriptedLineServer work(Join({Login(), {Client("STAT \r\n"), Server("-ERR busy\r\n")}}));
    AddAccount("Home", home.Port());
    AddAccount("Work", work.Port());
    COptions options;
    options.m_ignoreErrors = false;
    CTrayController& controller = Controller(options);
    controller.OnCommand(COMMAND_CHECK_NOW);

    // Which box opens first depends on the two servers; take them in that order.
    std::vector<QMessageBox*> order;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        for (QMessageBox* box : VisibleBoxes()) {
            if (std::find(order.begin(), order.end(), box) == order.end())
                order.push_back(box);
        }
        return order.size() == 2;
    }));
    EXPECT_EQ(g_modalCount, 2);
    const auto serverOf = [&](QMessageBox* box) {
        return box->text() == QStringLiteral("Invalid user name!") ? &home : &work;
    };
    CScriptedLineServer* first = serverOf(order[0]);
    CScriptedLineServer* second = serverOf(order[1]);
    ASSERT_NE(first, second);
    const QString secondText = order[1]->text();

    ClickAsUser(order[0]->button(QMessageBox::Ok));
    // The first account thread ends its check without the main thread.
    EXPECT_TRUE(first->WaitUntilFinished()) << "the first box did not release its account";
    EXPECT_NE(VisibleBox(secondText), nullptr);
    EXPECT_TRUE(controller.CheckCycle().IsCheckRunning());
    EXPECT_EQ(g_modalCount, 1);

    ClickAsUser(VisibleBox(secondText)->button(QMessageBox::Ok));
    ASSERT_TRUE(FinishCheck());
    EXPECT_TRUE(second->WaitUntilFinished());
    EXPECT_EQ(g_modalCount, 0);
    EXPECT_EQ(controller.Shell().ErrorBoxCount(), 2);
}

TEST_F(TrayControllerTest, MenuShowsTheRulesWithBoldDefaultAndAliasesAsWritten)
{
    AddAccount("Home", 1);
    AddAccount("R&D", 2);
    AddAccount("<i>x</i>", 3);
    CTrayController& controller = Controller();
    controller.OnCommand(COMMAND_AUTO_CHECK);
    QMenu* menu = controller.TrayIcon().Menu();
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 10);
    EXPECT_EQ(menu->defaultAction(), actions[0]);
    EXPECT_FALSE(actions[0]->isEnabled()); // no mail client
    EXPECT_EQ(actions[0]->data().toInt(), COMMAND_LAUNCH_MAILER);
    QMenu* sub = actions[2]->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->isEnabled());
    const QList<QAction*> subActions = sub->actions();
    ASSERT_EQ(subActions.size(), 5);
    EXPECT_EQ(subActions[0]->data().toInt(), COMMAND_ALL_ACCOUNTS);
    EXPECT_EQ(subActions[3]->text(), QStringLiteral("R&&D")); // shown as "R&D", no mnemonic
    EXPECT_EQ(subActions[4]->text(), QStringLiteral("<i>x</i>"));
    EXPECT_EQ(subActions[4]->data().toInt(), COMMAND_ACCOUNT_FIRST + 2);
    EXPECT_EQ(actions[3]->data().toInt(), COMMAND_STOP);
    EXPECT_FALSE(actions[5]->isEnabled()); // Preferences while sleeping
}

TEST_F(TrayControllerTest, ExitPrunesRecordsOfRemovedAliasesAndRemovesTheIcon)
{
    AddAccount("Home", 1);
    StoreListing("Home", {10, 20});
    StoreListing("Gone", {30});
    CTrayController& controller = Controller();
    bool exitRequested = false;
    QObject::connect(&controller, &CTrayController::ExitRequested, [&] { exitRequested = true; });

    controller.OnCommand(COMMAND_EXIT);
    EXPECT_TRUE(exitRequested);
    EXPECT_FALSE(controller.TrayIcon().IsEnabled());
    EXPECT_EQ(StoredListing("Home"), (std::vector<std::uint32_t>{10, 20}));
    EXPECT_TRUE(StoredListing("Gone").empty());
}

TEST_F(TrayControllerTest, ExitDuringAnErrorBoxRequestEndsWithoutShowingIt)
{
    // The server refuses the login; with errors not ignored, the account
    // thread asks the main thread for an error box. Exit comes first.
    CScriptedLineServer server(
        {Server("+OK ready\r\n"), Client("USER u\r\n"), Server("-ERR no such user\r\n")});
    AddAccount("Home", server.Port());
    COptions options;
    options.m_ignoreErrors = false;
    CTrayController& controller = Controller(options);
    controller.OnCommand(COMMAND_CHECK_NOW);
    ASSERT_TRUE(server.WaitForCommand("USER u\r\n"));

    controller.OnCommand(COMMAND_EXIT);
    EXPECT_FALSE(controller.CheckCycle().IsCheckRunning());
    QTest::qWait(100);
    EXPECT_TRUE(VisibleBoxes().empty());
    EXPECT_EQ(controller.Shell().ErrorBoxCount(), 0);
}

TEST_F(TrayControllerTest, StopAndExitWithAnErrorBoxOpenReturnAndCloseIt)
{
    for (const int command : {COMMAND_STOP, COMMAND_EXIT}) {
        SCOPED_TRACE(command == COMMAND_STOP ? "Stop" : "Exit");
        CScriptedLineServer server(
            {Server("+OK ready\r\n"), Client("USER u\r\n"), Server("-ERR no such user\r\n")});
        AddAccount("Home", server.Port());
        COptions options;
        options.m_ignoreErrors = false;
        CTrayController& controller = Controller(options);
        controller.OnCommand(COMMAND_CHECK_NOW);
        ASSERT_TRUE(ProcessEventsUntil([] { return VisibleBoxes().size() == 1; }));

        controller.OnCommand(command);
        EXPECT_FALSE(controller.CheckCycle().IsCheckRunning());
        EXPECT_EQ(g_modalCount, 0);
        EXPECT_TRUE(ProcessEventsUntil([] { return VisibleBoxes().empty(); }));
        m_controller.reset();
        ASSERT_TRUE(CAccounts().Save()); // no accounts for the next round
    }
}

} // namespace

namespace {

// Counts the program's own notices under `key`, whether the notification
// server took them or the tray's message had to stand in.
class CNoticeCounter
{
public:
    CNoticeCounter(CDesktopNotifier& notifier, const QString& key)
    {
        const auto count = [this, key](const QString& shown) {
            if (shown == key)
                ++m_count;
        };
        QObject::connect(&notifier, &CDesktopNotifier::NoticeDelivered, &m_context,
                         [count](const QString& shown, unsigned) { count(shown); });
        QObject::connect(&notifier, &CDesktopNotifier::NoticeFellBack, &m_context, count);
    }
    int Count() const { return m_count; }

private:
    QObject m_context;
    int m_count = 0;
};

CPreferencesSheet* VisibleSheet()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* sheet = qobject_cast<CPreferencesSheet*>(widget);
        if (sheet != nullptr && sheet->isVisible())
            return sheet;
    }
    return nullptr;
}

// "Ignore errors" (the default) shows no box, but the tray tells the truth:
// the tool-tip names the failing account and why, the icon is marked, and
// one notice says so when it starts failing; none while it keeps failing.
// It works again: the mark and the line go. Against a closed port and the
// scripted server.
TEST_F(TrayControllerTest, AFailingAccountShowsInTheToolTipTheMarkAndOneNotice)
{
    CClosedPort closed;
    AddAccount("Home", closed.Port());
    CTrayController& controller = Controller();
    CNoticeCounter notices(controller.Notifier(), QStringLiteral("failing Home"));
    EXPECT_FALSE(controller.TrayIcon().HasFailingMark());

    for (int round = 0; round < 2; ++round) {
        controller.OnCommand(COMMAND_CHECK_NOW);
        ASSERT_TRUE(FinishCheck());
        EXPECT_EQ(controller.Shell().ErrorBoxCount(), 0) << "Ignore errors shows no box";
        EXPECT_EQ(Tip(), TrayText(ETrayText::TipStopped) +
                             "\nHome: " + TrayText(ETrayText::ReasonConnectionRefused));
        EXPECT_TRUE(controller.TrayIcon().HasFailingMark());
        ASSERT_TRUE(ProcessEventsUntil([&] { return notices.Count() >= 1; }));
        EXPECT_EQ(notices.Count(), 1) << "round " << round;
    }

    // The server is there now: the account works again.
    CScriptedLineServer server(Join({Login(), StatList({}), Quit()}));
    CAccounts accounts;
    ASSERT_TRUE(accounts.Load());
    CAccount home = *accounts.GetAt(0);
    home.SetPort(static_cast<std::int32_t>(server.Port()));
    ASSERT_TRUE(accounts.SetAccount(0, home));
    ASSERT_TRUE(accounts.Save());
    controller.OnCommand(COMMAND_CHECK_NOW);
    ASSERT_TRUE(FinishCheck());
    EXPECT_EQ(Tip(), TrayText(ETrayText::TipStopped));
    EXPECT_FALSE(controller.TrayIcon().HasFailingMark());
    EXPECT_EQ(notices.Count(), 1);
}

// The first start, with no account: the preferences open at the Accounts
// page. The first account added there and OK pressed is checked at once,
// automatic checking begins for this run, and the user is told; the stored
// options stay as they were.
TEST_F(TrayControllerTest, FirstStartOpensThePreferencesAndTheFirstAccountIsCheckedAtOnce)
{
    CScriptedLineServer server(
        Join({Login(), StatList({100, 200}), Top(1, "one"), Top(2, "two"), Quit()}));
    CNotifyMode notify;
    notify.m_popupWindow = false;
    SaveNotifyMode(notify);
    COptions options;
    options.m_interval = 7;
    CTrayController& controller = Controller(options);
    CNoticeCounter told(controller.Notifier(), QStringLiteral("first run"));
    ASSERT_TRUE(controller.OfferFirstRun());
    CPreferencesSheet* sheet = VisibleSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QTabWidget*>(QStringLiteral("pages"))->currentIndex(), 0);
    EXPECT_NE(g_modalCount, 0) << "the tray takes no command meanwhile";
    EXPECT_EQ(controller.CheckCycle().GetState(), Stopped);

    // Add: the account dialog, filled in and confirmed.
    bool entered = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CAccountDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        const std::pair<const char*, QString> fields[] = {
            {"aliasEdit", QStringLiteral("Home")},
            {"serverEdit", QStringLiteral("127.0.0.1")},
            {"portEdit", QString::number(server.Port())},
            {"userEdit", QStringLiteral("u")},
            {"passwordEdit", QStringLiteral("p")},
        };
        for (const auto& [name, text] : fields)
            dialog->findChild<QLineEdit*>(QLatin1String(name))->setText(text);
        dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        entered = true;
    });
    sheet->findChild<QPushButton*>(QStringLiteral("addButton"))->click();
    ASSERT_TRUE(entered);
    sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();

    ASSERT_TRUE(ProcessEventsUntil([&] { return controller.CheckCycle().NewMailCount() == 2u; }))
        << "the first account was not checked";
    ASSERT_TRUE(FinishCheck());
    EXPECT_TRUE(server.WaitUntilFinished());
    EXPECT_EQ(controller.CheckCycle().GetState(), Sleeping);
    EXPECT_TRUE(TimerOn(ECycleTimer::AutoCheck));
    EXPECT_EQ(controller.CheckCycle().NewMailCount(), 2u);
    ASSERT_TRUE(ProcessEventsUntil([&] { return told.Count() == 1; }));
    EXPECT_EQ(g_modalCount, 0);
    // The options are the user's: automatic checking at start stays off.
    EXPECT_FALSE(StoredOptions().m_autoCheck);
    EXPECT_EQ(StoredOptions().m_interval, 7);

    // With an account, no later start offers this again; nor do the
    // preferences that add a second one start anything.
    EXPECT_FALSE(controller.OfferFirstRun());
    EXPECT_EQ(VisibleSheet(), nullptr);
}

// Cancelled, the first start's preferences leave everything as it was: no
// account, nothing checked, the checker stopped.
TEST_F(TrayControllerTest, FirstStartCancelledStartsNothing)
{
    CTrayController& controller = Controller();
    CNoticeCounter told(controller.Notifier(), QStringLiteral("first run"));
    ASSERT_TRUE(controller.OfferFirstRun());
    CPreferencesSheet* sheet = VisibleSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    ASSERT_TRUE(ProcessEventsUntil([] { return VisibleSheet() == nullptr; }));
    EXPECT_EQ(g_modalCount, 0);
    EXPECT_EQ(controller.CheckCycle().GetState(), Stopped);
    EXPECT_FALSE(TimerOn(ECycleTimer::AutoCheck));
    EXPECT_EQ(told.Count(), 0);
    EXPECT_TRUE(controller.OfferFirstRun()) << "still no account";
}

} // namespace
