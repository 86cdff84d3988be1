#pragma once

#include "servers/ScriptedLineServer.h"
#include "settings/Accounts.h"
#include "settings/MailRecord.h"
#include "settings/NotifyMode.h"
#include "settings/Options.h"
#include "support/BackgroundProcess.h"
#include "support/DesktopDriver.h"
#include "support/TempHome.h"
#include "support/XDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

// The real postlark on a real X display (Xvfb) with a real tray host
// (trayer), driven with the mouse and keyboard through xdotool and watched
// through screenshots and its store. Each test starts its own X server, tray
// host and, where mail is needed, Dovecot.
class TrayE2ETest : public ::testing::Test
{
protected:
    using CRect = CDesktopDriver::CRect;
    using seconds = std::chrono::seconds;

    void SetUp() override
    {
        m_strLogDir = m_home.Root() + "/logs";
        std::filesystem::create_directories(m_strLogDir);
        std::string error;
        ASSERT_TRUE(m_driver.Check(error)) << error;
        ASSERT_TRUE(m_display.Start(m_strLogDir, error)) << error;
        ::setenv("DISPLAY", m_display.Name().c_str(), 1);
        // The real platform, no desktop's tray protocol but the X one.
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // A runtime folder of the test's own: the program's one-instance lock
        // lives there, and tests running at the same time never meet.
        const std::string runtime = m_home.Root() + "/run";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        SetLanguage("C.UTF-8");
    }

    void TearDown() override
    {
        m_postlark.Stop();
        m_trayHost.Stop();
        m_windowManager.Stop();
        if (HasFailure()) {
            for (const char* log :
                 {"postlark.log", "trayer.log", "second.log", "openbox.log", "xvfb.log"})
                std::cerr << "--- " << log << ":\n"
                          << ReadWholeFile(m_strLogDir + "/" + log) << "\n";
        }
    }

    static void SetLanguage(const char* locale)
    {
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", locale, 1);
    }

    void StartTrayHost()
    {
        const std::string trayer = FindProgram("trayer");
        ASSERT_FALSE(trayer.empty())
            << "trayer is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(m_trayHost.Start(trayer,
                                     {"--edge", "top", "--align", "right", "--widthtype", "pixel",
                                      "--width", "200", "--height", "24", "--SetDockType", "true"},
                                     m_strLogDir + "/trayer.log"));
        ASSERT_TRUE(CDesktopDriver::WaitUntil(
            [this] { return !m_driver.VisibleWindows("panel").empty(); }, seconds(20)))
            << "the tray host did not show its panel";
    }

    // A window manager that minimises windows (openbox); the tests without
    // one see windows exactly where the program puts them.
    void StartWindowManager()
    {
        const std::string openbox = FindProgram("openbox");
        ASSERT_FALSE(openbox.empty())
            << "openbox is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(m_windowManager.Start(openbox, {"--sm-disable"}, m_strLogDir + "/openbox.log"));
        // openbox announces itself on the root window once it manages windows.
        ASSERT_TRUE(CDesktopDriver::WaitUntil(
            [this] { return m_driver.WindowManagerName() == "Openbox"; }, seconds(20)))
            << "openbox did not start";
    }

    // Starts the program a second time, as from the application grid, and
    // waits for it to end; its exit code, or -1 when it did not end.
    int StartAgain()
    {
        CBackgroundProcess second;
        if (!second.Start(POSTLARK_PATH, {}, m_strLogDir + "/second.log"))
            return -1;
        if (!second.WaitForExit(seconds(30))) {
            second.Stop();
            return -1;
        }
        return second.ExitCode();
    }

    void StartPostlark()
    {
        ASSERT_TRUE(m_postlark.Start(POSTLARK_PATH, {}, m_strLogDir + "/postlark.log"));
    }

    // The icon in the tray: postlark's small window inside the panel.
    bool WaitForIcon(CRect& icon, std::chrono::milliseconds limit = seconds(30))
    {
        return CDesktopDriver::WaitUntil(
            [&] {
                for (const CRect& rect : m_driver.VisibleWindows("postlark")) {
                    if (rect.width <= 32 && rect.height <= 32) {
                        icon = rect;
                        return true;
                    }
                }
                return false;
            },
            limit);
    }

    // The tray menus of postlark shown now: its windows wider than the
    // icon, but for balloon messages (the new-mail notice where no
    // notification server runs), which are tool-tip windows beside the icon.
    std::vector<CRect> VisibleMenus() const
    {
        std::vector<CRect> menus;
        for (const std::string& id : m_driver.VisibleWindowIds("postlark")) {
            const CRect rect = m_driver.Geometry(id);
            if (rect.width > 60 && m_driver.WindowType(id) != "TOOLTIP")
                menus.push_back(rect);
        }
        return menus;
    }

    // Right-clicks the icon and waits for the menu; its place on the screen.
    bool OpenMenu(const CRect& icon, CRect& menu)
    {
        // A menu that is still closing would take the keys meant for the new one.
        if (!CDesktopDriver::WaitUntil([this] { return VisibleMenus().empty(); }, seconds(10))) {
            ADD_FAILURE() << "a window of postlark stays open:\n" << DescribeWindows();
            return false;
        }
        m_driver.Click(icon.x + icon.width / 2, icon.y + icon.height / 2, 3);
        const bool shown = CDesktopDriver::WaitUntil(
            [&] {
                const std::vector<CRect> menus = VisibleMenus();
                if (menus.empty())
                    return false;
                menu = menus.front();
                return true;
            },
            seconds(10));
        if (!shown)
            ADD_FAILURE() << "no menu; running " << m_postlark.IsRunning() << "; windows:\n"
                          << DescribeWindows();
        return shown;
    }

    // postlark's visible windows, one a line: id, type, place and size.
    std::string DescribeWindows() const
    {
        std::string text;
        for (const std::string& id : m_driver.VisibleWindowIds("postlark")) {
            const CRect rect = m_driver.Geometry(id);
            text += id + " " + m_driver.WindowType(id) + " " + std::to_string(rect.width) + "x" +
                    std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
                    std::to_string(rect.y) + "\n";
        }
        return text;
    }

    bool ChooseExit(const CRect& icon)
    {
        CRect menu;
        if (!OpenMenu(icon, menu))
            return false;
        // Up from no selection lands on the last item, Exit.
        m_driver.Keys({"Up", "Return"});
        return m_postlark.WaitForExit(seconds(30));
    }

    static void StoreAccount(const std::string& alias, unsigned port, const std::string& user,
                             const std::string& password,
                             std::int32_t security = CAccount::SecurityNone)
    {
        CAccounts accounts;
        ASSERT_TRUE(accounts.Load());
        CAccount account;
        account.SetAlias(alias);
        account.SetServer("127.0.0.1");
        account.SetPort(static_cast<std::int32_t>(port));
        account.SetUser(user);
        account.SetPassword(password);
        account.SetSecurity(security);
        accounts.Add(account);
        ASSERT_TRUE(accounts.Save());
    }

    static void StoreSettings(const std::string& mailClient, bool popupWindow,
                              bool allowDelete = false)
    {
        COptions options;
        options.SetMailClient(mailClient);
        options.Save(); // false only for the autostart entry it has nothing to remove
        CNotifyMode notify;
        notify.m_popupWindow = popupWindow;
        notify.m_showSubject = true;
        notify.m_allowDelete = allowDelete;
        ASSERT_TRUE(notify.Save());
    }

    static std::vector<std::uint32_t> StoredListing(const std::string& alias)
    {
        CMailRecord record(alias);
        record.Load();
        return record.GetStoredSizes();
    }

    // Where the menu pictures go: $POSTLARK_SCREENSHOT_DIR, else the build tree.
    static std::string ScreenshotPath(const std::string& name)
    {
        const char* dir = std::getenv("POSTLARK_SCREENSHOT_DIR");
        const std::string folder = dir && *dir ? dir : SCREENSHOT_DIR;
        std::filesystem::create_directories(folder);
        return folder + "/" + name;
    }

    CTempHome m_home;
    std::string m_strLogDir;
    CDesktopDriver m_driver;
    CXDisplay m_display;
    CBackgroundProcess m_trayHost;
    CBackgroundProcess m_windowManager;
    CBackgroundProcess m_postlark;
};
