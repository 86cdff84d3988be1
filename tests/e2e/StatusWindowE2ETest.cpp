#include "TrayE2EFixture.h"
#include "servers/ClosedPort.h"
#include "servers/ScriptedLineServer.h"
#include "support/EngineFixture.h"
#include "support/PrivateBus.h"
#include "tray/TrayTexts.h"
#include "ui/UiTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
using namespace script;

// The real postlark on an X display without a tray (Xvfb, no trayer): the
// status window stands in for the icon. Driven with xdotool's keys, the
// way a keyboard user reaches its buttons; its first command that can be
// chosen has the focus when it opens.
class StatusWindowE2ETest : public TrayE2ETest
{
protected:
    // The visible status window, in either language; empty when there is
    // none. The program picks its language from the environment the test
    // gives it, not from the test's own. Its title is read from
    // _NET_WM_NAME (xdotool's getwindowname), where it is UTF-8 and followed
    // by the display name; xdotool's search by name reads WM_NAME, where Qt
    // writes a Chinese title as Latin-1.
    std::string StatusWindow() const
    {
        for (const std::string& id : m_driver.VisibleWindowIds("postlark")) {
            const std::string name = m_driver.WindowName(id);
            for (const auto language :
                 {CStringTable::ELanguage::English, CStringTable::ELanguage::SimplifiedChinese}) {
                const std::string title = TrayText(ETrayText::StatusCaption, language);
                if (name == title || name == title + " \xe2\x80\x94 Postlark")
                    return id;
            }
        }
        return {};
    }

    bool WaitForStatusWindow(std::string& id, std::chrono::milliseconds limit = 30s)
    {
        return CDesktopDriver::WaitUntil(
            [&] {
                id = StatusWindow();
                return !id.empty();
            },
            limit);
    }

    bool WaitForNoStatusWindow()
    {
        return CDesktopDriver::WaitUntil([this] { return StatusWindow().empty(); }, 20s);
    }

    // Exit: from the first command, backwards past the greyed Launch Mailer,
    // the focus wraps round to the last, Exit.
    bool ExitFromTheWindow(const std::string& id)
    {
        m_driver.FocusAndKeys(id, {"shift+Tab", "space"});
        return m_postlark.WaitForExit(30s);
    }

    std::string Log() const { return ReadWholeFile(m_strLogDir + "/postlark.log"); }
};

// No tray: the window shows after the wait, with the account; Check Now in
// it checks against the server and the new-mail window opens; Exit ends
// the program.
TEST_F(StatusWindowE2ETest, WithoutATrayTheStatusWindowTakesTheTraysCommands)
{
    CScriptedLineServer server(Join(
        {Login("bob", "pw"), StatList({120, 340}), Top(1, "first"), Top(2, "second"), Quit()}));
    StoreAccount("Home", server.Port(), "bob", "pw");
    StoreSettings("", true);

    StartPostlark();
    std::string window;
    ASSERT_TRUE(WaitForStatusWindow(window)) << "no status window";
    EXPECT_NE(Log().find("showing the status window"), std::string::npos) << Log();
    EXPECT_TRUE(m_driver.VisibleWindows("panel").empty());

    // Launch Mailer is greyed (no mail client): Check Now has the focus.
    m_driver.FocusAndKeys(window, {"space"});
    std::vector<std::string> newMail;
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [&] {
            newMail = m_driver.WindowIdsNamed("Home", true);
            return !newMail.empty();
        },
        60s))
        << "no new-mail window after Check Now";
    m_driver.FocusAndKeys(newMail.front(), {"Escape"});
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_TRUE(server.Problems().empty()) << server.Problems().front();
    EXPECT_TRUE(m_postlark.IsRunning());

    ASSERT_TRUE(ExitFromTheWindow(window)) << "Exit did not end the program";
    EXPECT_EQ(m_postlark.ExitCode(), 0);
}

// A panel with a tray that starts later takes over: the icon appears, the
// window goes, and the menu works as ever.
TEST_F(StatusWindowE2ETest, ATrayThatComesLaterTakesOver)
{
    // An account, so that the first start's preferences do not open.
    StoreAccount("Home", 110, "bob", "x");
    StartPostlark();
    std::string window;
    ASSERT_TRUE(WaitForStatusWindow(window));
    StartTrayHost();
    CRect icon;
    ASSERT_TRUE(WaitForIcon(icon, 20s)) << "no icon once the tray came";
    EXPECT_TRUE(WaitForNoStatusWindow()) << "the status window stayed";
    EXPECT_NE(Log().find("the icon takes over"), std::string::npos) << Log();
    ASSERT_TRUE(ChooseExit(icon));
    EXPECT_EQ(m_postlark.ExitCode(), 0);
}

// One instance: a second start ends at once with 0 and the first shows its
// window again (closed by the user before), through the session bus where
// there is one, else through the lock in the runtime folder.
class SecondStartTest : public StatusWindowE2ETest, public ::testing::WithParamInterface<bool>
{};

TEST_P(SecondStartTest, ASecondStartShowsTheFirstsStatusWindowAndEnds)
{
    CPrivateBus bus;
    if (GetParam()) {
        std::string error;
        ASSERT_TRUE(bus.Start(m_home.Root(), error)) << error;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    }
    // An account, so that the first start's preferences do not open.
    StoreAccount("Home", 110, "bob", "x");
    StartPostlark();
    std::string window;
    ASSERT_TRUE(WaitForStatusWindow(window));
    // Escape closes it; the program goes on.
    m_driver.FocusAndKeys(window, {"Escape"});
    ASSERT_TRUE(WaitForNoStatusWindow());
    ASSERT_TRUE(m_postlark.IsRunning());

    EXPECT_EQ(StartAgain(), 0);
    EXPECT_TRUE(WaitForStatusWindow(window, 20s)) << "the first did not show its window";
    EXPECT_TRUE(m_postlark.IsRunning());
    EXPECT_EQ(ReadWholeFile(m_strLogDir + "/second.log").find("did not answer"), std::string::npos);
    // The lock is there either way; the socket beside it answers.
    EXPECT_TRUE(std::filesystem::exists(m_home.Root() + "/run/postlark.lock"));

    ASSERT_TRUE(ExitFromTheWindow(window));
    EXPECT_EQ(m_postlark.ExitCode(), 0);
    // Once it has ended, the next start is the first again.
    StartPostlark();
    EXPECT_TRUE(WaitForStatusWindow(window));
    ASSERT_TRUE(ExitFromTheWindow(window));
}

INSTANTIATE_TEST_SUITE_P(Bus, SecondStartTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "SessionBus" : "NoBus"; });

// With a tray, a second start opens the preferences of the first (stopped).
TEST_F(StatusWindowE2ETest, ASecondStartWithATrayOpensThePreferences)
{
    CPrivateBus bus;
    std::string error;
    ASSERT_TRUE(bus.Start(m_home.Root(), error)) << error;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    StartTrayHost();
    // An account, so that the first start's preferences do not open.
    StoreAccount("Home", 110, "bob", "x");
    StartPostlark();
    CRect icon;
    ASSERT_TRUE(WaitForIcon(icon));

    EXPECT_EQ(StartAgain(), 0);
    const std::string title = UiText(EUiText::PreferencesCaption).toStdString();
    std::vector<std::string> sheets;
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [&] {
            sheets = m_driver.WindowIdsNamed(title, true);
            return !sheets.empty();
        },
        20s))
        << "no preferences after the second start";
    EXPECT_TRUE(StatusWindow().empty());
    m_driver.FocusAndKeys(sheets.front(), {"Escape"});
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [&] { return m_driver.WindowIdsNamed(title, true).empty(); }, 10s));
    ASSERT_TRUE(ChooseExit(icon));
    EXPECT_EQ(m_postlark.ExitCode(), 0);
}

// The pictures for the README: the status window after a check of two
// accounts, one with new mail and one whose server refuses the connection,
// in English and in Chinese.
TEST_F(StatusWindowE2ETest, PicturesOfTheStatusWindow)
{
    const char* locales[2] = {"C.UTF-8", "zh_CN.UTF-8"};
    const char* files[2] = {"status-window-en.png", "status-window-zh_CN.png"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(locales[i]);
        SetLanguage(locales[i]);
        ASSERT_TRUE(CAccounts().Save());
        const auto size = static_cast<std::uint32_t>(120 + i);
        CScriptedLineServer server(Join({Login("bob", "pw"), StatList({size, size + 200}),
                                         Top(1, "first"), Top(2, "second"), Quit()}));
        CClosedPort closed;
        StoreAccount("Home", server.Port(), "bob", "pw");
        StoreAccount("Work", closed.Port(), "ann", "pw");
        StoreSettings("/bin/true", false);
        StartPostlark();
        std::string window;
        ASSERT_TRUE(WaitForStatusWindow(window));
        // Launch Mailer has the focus; Check Now is the next button, a small
        // menu with two accounts, whose first entry checks both. The keys
        // for the menu wait for it: before it is there, they would move the
        // focus along the buttons instead.
        m_driver.FocusAndKeys(window, {"Tab", "space"});
        ASSERT_TRUE(CDesktopDriver::WaitUntil(
            [&] {
                // The menu: a window of postlark's beside the status window,
                // wider than the icon would be, and no tool-tip.
                for (const std::string& id : m_driver.VisibleWindowIds("postlark")) {
                    if (id != window && m_driver.Geometry(id).width > 60 &&
                        m_driver.WindowType(id) != "TOOLTIP")
                        return true;
                }
                return false;
            },
            20s))
            << "Check Now did not open its menu";
        m_driver.Keys({"Down", "Return"});
        ASSERT_TRUE(CDesktopDriver::WaitUntil(
            [&] { return Log().find("postlark: Work: ") != std::string::npos; }, 60s))
            << "Work was not checked";
        ASSERT_TRUE(server.WaitUntilFinished());
        // The window shows the outcome once the check has ended; the next
        // look finds it settled.
        CDesktopDriver::CImage last;
        ASSERT_TRUE(CDesktopDriver::WaitUntil(
            [&] {
                const CDesktopDriver::CImage now = m_driver.Capture(m_driver.Geometry(window));
                const bool same = now.width > 0 && now == last;
                last = now;
                return same;
            },
            20s));
        EXPECT_TRUE(m_driver.SavePng(m_driver.Geometry(window), ScreenshotPath(files[i])));
        m_driver.FocusAndKeys(window, {"Escape"});
        ASSERT_TRUE(WaitForNoStatusWindow());
        m_postlark.Stop();
    }
}

} // namespace
