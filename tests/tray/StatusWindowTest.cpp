#include "tray/StatusWindow.h"

#include "QtTestApp.h"
#include "servers/ClosedPort.h"
#include "support/EngineFixture.h"
#include "tray/TrayCommand.h"
#include "tray/TrayController.h"
#include "tray/TrayPicture.h"
#include "tray/TrayTexts.h"
#include "ui/AboutBox.h"
#include "ui/PreferencesSheet.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>

namespace {

using namespace script;

QString Text(ETrayText id)
{
    return QString::fromStdString(TrayText(id));
}

template <class TWindow>
TWindow* VisibleWindowOf()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<TWindow*>(widget); window != nullptr && window->isVisible())
            return window;
    }
    return nullptr;
}

// The tray controller where the desktop has no tray (the offscreen platform
// has none): the status window stands in for the icon. Against the scripted
// POP3 server and a throw-away store.
class StatusWindowTest : public EngineTest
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
        g_modalCount = 0;
    }

    // Started without a tray, its window shown at once, as a second start
    // of the program would have it.
    CTrayController& NoTrayController(const COptions& options = COptions())
    {
        SaveOptions(options);
        m_controller = std::make_unique<CTrayController>();
        EXPECT_TRUE(m_controller->Create(false));
        m_controller->OnShowRequested();
        return *m_controller;
    }

    CStatusWindow& Window() { return *m_controller->StatusWindow(); }

    // The account list as lines of "alias | state | new".
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        QTreeWidget& list = Window().Accounts();
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list.topLevelItem(i);
            rows.push_back(
                (item->text(0) + " | " + item->text(1) + " | " + item->text(3)).toStdString());
        }
        return rows;
    }

    bool FinishCheck()
    {
        const bool ended =
            ProcessEventsUntil([this] { return !m_controller->CheckCycle().IsCheckRunning(); });
        m_controller->Shell().RunQueued();
        QCoreApplication::processEvents();
        return ended;
    }

    std::unique_ptr<CTrayController> m_controller;
};

// After the wait for a tray, the window lists the accounts (aliases as they
// are written, never markup) and offers the menu's commands for the state:
// Check Now with two accounts is the sub-menu, Stop is not there while
// stopped, Launch Mailer is greyed without a mail client.
TEST_F(StatusWindowTest, WithoutATrayTheWindowComesAfterTheWaitWithAccountsAndCommands)
{
    AddAccount("Home", 1);
    AddAccount("R&D <b>x</b>", 2);
    SaveOptions(COptions());
    m_controller = std::make_unique<CTrayController>();
    ASSERT_TRUE(m_controller->Create(false));
    EXPECT_TRUE(m_controller->IsWaitingForTray());
    EXPECT_FALSE(m_controller->TrayIcon().IsEnabled());
    EXPECT_EQ(m_controller->StatusWindow(), nullptr);
    ASSERT_TRUE(ProcessEventsUntil([this] {
        return m_controller->StatusWindow() != nullptr && m_controller->StatusWindow()->isVisible();
    }));
    EXPECT_FALSE(m_controller->IsWaitingForTray());

    EXPECT_EQ(Window().windowTitle(), Text(ETrayText::StatusCaption));
    const std::string notChecked = TrayText(ETrayText::StatusNotChecked);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Home | " + notChecked + " | ",
                                                "R&D <b>x</b> | " + notChecked + " | "}));
    EXPECT_TRUE(Window().StateText().startsWith(Text(ETrayText::StatusStopped)));
    EXPECT_TRUE(Window().findChild<QLabel*>(QStringLiteral("noTrayNote"))->isVisibleTo(&Window()));

    struct Expected
    {
        int command;
        ETrayText caption;
        bool enabled;
    };
    for (const Expected& e : {Expected{COMMAND_LAUNCH_MAILER, ETrayText::MenuLaunchMailer, false},
                              Expected{COMMAND_AUTO_CHECK, ETrayText::MenuAutoCheck, true},
                              Expected{COMMAND_PREFERENCES, ETrayText::MenuPreferences, true},
                              Expected{COMMAND_HELP, ETrayText::MenuHelp, true},
                              Expected{COMMAND_ABOUT, ETrayText::MenuAbout, true},
                              Expected{COMMAND_EXIT, ETrayText::MenuExit, true}}) {
        QPushButton* button = Window().CommandButton(e.command);
        ASSERT_NE(button, nullptr) << TrayText(e.caption);
        EXPECT_EQ(button->text(), Text(e.caption));
        EXPECT_EQ(button->isEnabled(), e.enabled) << TrayText(e.caption);
    }
    EXPECT_EQ(Window().CommandButton(COMMAND_STOP), nullptr);
    QPushButton* checkNow = Window().CommandButton(COMMAND_ALL_ACCOUNTS);
    ASSERT_NE(checkNow, nullptr);
    EXPECT_EQ(checkNow->text(), Text(ETrayText::MenuCheckNow));
    ASSERT_NE(checkNow->menu(), nullptr);
    QStringList entries;
    for (QAction* action : checkNow->menu()->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(entries, (QStringList{Text(ETrayText::MenuAllAccounts), QStringLiteral("-"),
                                    QStringLiteral("Home"), QStringLiteral("R&&D <b>x</b>")}));
}

// Check Now in the window checks both accounts: the one with mail shows how
// many it found, the one whose server refuses the connection says why, and
// the state line tells of the mail waiting for the mail program. Auto Check
// turns into Stop, as in the menu.
TEST_F(StatusWindowTest, CommandsRunAndTheRowsShowEachAccountsOutcome)
{
    CScriptedLineServer server(
        Join({Login(), StatList({100, 200}), Top(1, "one"), Top(2, "two"), Quit()}));
    CClosedPort closed;
    ASSERT_NE(closed.Port(), 0u);
    AddAccount("Home", server.Port());
    AddAccount("Work", closed.Port());
    CNotifyMode notify;
    notify.m_popupWindow = false;
    notify.m_showSubject = true;
    SaveNotifyMode(notify);
    CTrayController& controller = NoTrayController();
    ASSERT_TRUE(Window().isVisible());

    QPushButton* checkNow = Window().CommandButton(COMMAND_ALL_ACCOUNTS);
    ASSERT_NE(checkNow, nullptr);
    checkNow->menu()->actions().front()->trigger(); // All Accounts
    const std::string ok = "Home | " + TrayText(ETrayText::StatusOk) + " | 2";
    const std::string failed = TrayText(ETrayText::StatusFailed);
    const std::string failedStart = "Work | " + failed.substr(0, failed.find("%1"));
    std::vector<std::string> rows;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        rows = Rows();
        return rows.size() == 2 && rows[0] == ok && rows[1].rfind(failedStart, 0) == 0;
    })) << (rows.size() == 2 ? rows[0] + "\n" + rows[1] : "");
    ASSERT_TRUE(FinishCheck());
    EXPECT_TRUE(server.WaitUntilFinished());
    // The reason in our own words: nothing listens on the closed port.
    EXPECT_EQ(rows[1],
              "Work | " +
                  CStringTable::Format(failed, TrayText(ETrayText::ReasonConnectionRefused),
                                       std::string()) +
                  " | 0");
    // The server's words and the second line on pointing at it.
    const QString detail = Window().Accounts().topLevelItem(1)->toolTip(1);
    EXPECT_TRUE(detail.contains(
        QString::fromStdString(TrayText(ETrayText::HintConnectionRefused)).toHtmlEscaped()))
        << detail.toStdString();
    EXPECT_TRUE(Window().StateText().contains(Text(ETrayText::StatusNewMail).arg(2)))
        << Window().StateText().toStdString();
    EXPECT_FALSE(Window().Accounts().topLevelItem(0)->text(2).isEmpty()) << "no time of check";

    ClickAsUser(Window().CommandButton(COMMAND_AUTO_CHECK));
    ASSERT_TRUE(ProcessEventsUntil([&] { return controller.CheckCycle().GetState() == Sleeping; }));
    EXPECT_EQ(Window().CommandButton(COMMAND_AUTO_CHECK), nullptr);
    ASSERT_NE(Window().CommandButton(COMMAND_STOP), nullptr);
    EXPECT_FALSE(Window().CommandButton(COMMAND_PREFERENCES)->isEnabled());
    EXPECT_TRUE(Window().StateText().startsWith(Text(ETrayText::StatusSleeping)));
}

TEST_F(StatusWindowTest, ExitEndsTheProgramAndCloseOnlyHidesTheWindow)
{
    AddAccount("Home", 1);
    CTrayController& controller = NoTrayController();
    bool exitRequested = false;
    QObject::connect(&controller, &CTrayController::ExitRequested, [&] { exitRequested = true; });

    // Closing (or Escape) hides it; the program goes on, and a later start
    // brings it back.
    QTest::keyClick(&Window(), Qt::Key_Escape);
    EXPECT_FALSE(Window().isVisible());
    EXPECT_FALSE(exitRequested);
    controller.OnShowRequested();
    EXPECT_TRUE(Window().isVisible());

    ClickAsUser(Window().CommandButton(COMMAND_EXIT));
    EXPECT_TRUE(ProcessEventsUntil([&] { return exitRequested; }));
    EXPECT_FALSE(Window().isVisible());
}

// While a box or window of the program is open no command runs, as the
// tray's menu stays empty then; a click brings that window forward instead,
// also when it was minimised.
TEST_F(StatusWindowTest, WhileAWindowIsOpenACommandBringsItForwardInstead)
{
    AddAccount("Home", 1);
    CTrayController& controller = NoTrayController();
    bool exitRequested = false;
    QObject::connect(&controller, &CTrayController::ExitRequested, [&] { exitRequested = true; });
    ClickAsUser(Window().CommandButton(COMMAND_ABOUT));
    CAboutBox* about = nullptr;
    ASSERT_TRUE(ProcessEventsUntil([&] { return (about = VisibleWindowOf<CAboutBox>()); }));
    about->showMinimized();
    ASSERT_TRUE(about->isMinimized());

    ClickAsUser(Window().CommandButton(COMMAND_EXIT));
    QCoreApplication::processEvents();
    EXPECT_TRUE(ProcessEventsUntil([&] { return !about->isMinimized(); }));
    EXPECT_FALSE(exitRequested);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(g_modalCount, 1);

    about->close();
    ClickAsUser(Window().CommandButton(COMMAND_EXIT));
    EXPECT_TRUE(ProcessEventsUntil([&] { return exitRequested; }));
}

// A tray that appears takes over: the icon shows the state the checker is
// in, with its menu, and the window goes.
TEST_F(StatusWindowTest, ATrayThatAppearsTakesOverFromTheWindow)
{
    AddAccount("Home", 1);
    COptions options;
    options.m_autoCheck = true;
    CTrayController& controller = NoTrayController(options);
    ASSERT_TRUE(Window().isVisible());
    EXPECT_FALSE(controller.TrayIcon().IsEnabled());
    EXPECT_TRUE(Window().StateText().startsWith(Text(ETrayText::StatusSleeping)));

    controller.OnTrayAppeared();
    EXPECT_TRUE(controller.TrayIcon().IsEnabled());
    EXPECT_EQ(controller.TrayIcon().GetIconId(), PICTURE_SLEEPING);
    EXPECT_EQ(controller.TrayIcon().GetTooltipText(), Text(ETrayText::TipSleeping));
    EXPECT_FALSE(Window().isVisible());
    ASSERT_NE(controller.TrayIcon().Menu(), nullptr);
    EXPECT_FALSE(controller.TrayIcon().Menu()->actions().isEmpty());
}

// A later start with a tray there: the preferences while stopped (the only
// state in which the menu offers them), else the status window, without the
// note about a missing tray; the open windows first while one is open.
TEST_F(StatusWindowTest, ALaterStartWithATrayOpensThePreferencesOrTheWindow)
{
    AddAccount("Home", 1);
    SaveOptions(COptions());
    m_controller = std::make_unique<CTrayController>();
    ASSERT_TRUE(m_controller->Create(true));
    CTrayController& controller = *m_controller;

    bool sawSheet = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* sheet = VisibleWindowOf<CPreferencesSheet>()) {
            sawSheet = true;
            sheet->reject();
        }
    });
    closer.start(20);
    controller.OnShowRequested(); // returns once the sheet is closed
    closer.stop();
    EXPECT_TRUE(sawSheet);
    EXPECT_EQ(controller.StatusWindow(), nullptr);

    controller.OnCommand(COMMAND_AUTO_CHECK);
    controller.OnShowRequested();
    ASSERT_NE(controller.StatusWindow(), nullptr);
    EXPECT_TRUE(Window().isVisible());
    EXPECT_FALSE(Window().findChild<QLabel*>(QStringLiteral("noTrayNote"))->isVisibleTo(&Window()));

    controller.OnCommand(COMMAND_ABOUT);
    CAboutBox* about = VisibleWindowOf<CAboutBox>();
    ASSERT_NE(about, nullptr);
    about->showMinimized();
    controller.OnShowRequested();
    EXPECT_TRUE(ProcessEventsUntil([&] { return !about->isMinimized(); }));
    about->close();
}

} // namespace
