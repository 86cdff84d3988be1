#include "TrayE2EFixture.h"
#include "servers/ClosedPort.h"
#include "servers/DovecotServer.h"
#include "servers/ScriptedLineServer.h"
#include "settings/Accounts.h"
#include "settings/ImapMailRecord.h"
#include "settings/MailRecord.h"
#include "settings/NotifyMode.h"
#include "settings/Options.h"
#include "support/BackgroundProcess.h"
#include "support/DesktopDriver.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"
#include "support/XDisplay.h"
#include "ui/UiTexts.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

namespace {

using namespace std::chrono_literals;
using CRect = CDesktopDriver::CRect;

TEST_F(TrayE2ETest, CheckNowFromTheMenuFindsMailBlinksAndExitPrunes)
{
    CDovecotServer dovecot;
    std::string error;
    ASSERT_TRUE(dovecot.Start("bob", "pop-secret", error)) << error;
    ASSERT_TRUE(dovecot.Deliver("From: ann@example.org\r\nSubject: first\r\n\r\nhello\r\n", error))
        << error;
    ASSERT_TRUE(
        dovecot.Deliver("From: ben@example.org\r\nSubject: second\r\n\r\nhi there\r\n", error))
        << error;
    StoreAccount("Home", dovecot.Port(), "bob", "pop-secret");
    StoreSettings("/bin/true", false);
    {
        CMailRecord gone("Gone"); // an account removed since its last check
        gone.SetCurrentListing({500, 600});
        ASSERT_TRUE(gone.Save());
    }

    StartTrayHost();
    StartPostlark();
    CRect icon;
    ASSERT_TRUE(WaitForIcon(icon)) << "no icon appeared in the tray";
    const CDesktopDriver::CImage stopped = m_driver.Capture(icon);
    ASSERT_GT(stopped.width, 0);
    EXPECT_EQ(stopped.CountRed(), 0) << "the stopped picture has no red mark";

    CRect menu;
    ASSERT_TRUE(OpenMenu(icon, menu)) << "no menu after a right click";
    // With one account: Launch Mailer, then a plain Check Now.
    m_driver.Keys({"Down", "Down", "Return"});

    ASSERT_TRUE(CDesktopDriver::WaitUntil([] { return !StoredListing("Home").empty(); }, 60s))
        << "the check stored no listing for Home";
    EXPECT_EQ(StoredListing("Home").size(), 2u);

    // With the popup window off, new mail makes the icon alternate between
    // the red exclamation mark and the plain envelope.
    bool sawMark = false;
    bool sawPlain = false;
    EXPECT_TRUE(CDesktopDriver::WaitUntil(
        [&] {
            const CDesktopDriver::CImage frame = m_driver.Capture(icon);
            if (frame.CountRed() > 4)
                sawMark = true;
            else if (frame.width > 0 && !(frame == stopped))
                sawPlain = true;
            return sawMark && sawPlain;
        },
        20s));
    EXPECT_TRUE(sawMark) << "the new-mail picture never showed";
    EXPECT_TRUE(sawPlain) << "the blink's plain envelope never showed";

    ASSERT_TRUE(ChooseExit(icon)) << "postlark did not end after Exit";
    EXPECT_EQ(m_postlark.ExitCode(), 0);
    EXPECT_TRUE(StoredListing("Gone").empty());
    EXPECT_EQ(StoredListing("Home").size(), 2u);
    EXPECT_TRUE(m_driver.VisibleWindows("postlark").empty());
}

TEST_F(TrayE2ETest, MenuFollowsTheLocale)
{
    StoreAccount("Home", 110, "bob", "x");
    StoreAccount("Work", 110, "ann", "y");
    StoreSettings("/bin/true", true);
    StartTrayHost();

    CDesktopDriver::CImage pictures[2];
    const char* locales[2] = {"C.UTF-8", "zh_CN.UTF-8"};
    const char* files[2] = {"tray-menu-en.png", "tray-menu-zh_CN.png"};
    for (int i = 0; i < 2; ++i) {
        SetLanguage(locales[i]);
        StartPostlark();
        CRect icon;
        ASSERT_TRUE(WaitForIcon(icon)) << locales[i];
        CRect menu;
        ASSERT_TRUE(OpenMenu(icon, menu)) << locales[i];
        // Open the Check Now sub-menu with the two aliases.
        m_driver.Keys({"Down", "Down", "Right"});
        std::vector<CRect> popups;
        ASSERT_TRUE(CDesktopDriver::WaitUntil(
            [&] {
                popups.clear();
                for (const CRect& rect : m_driver.VisibleWindows("postlark")) {
                    if (rect.width > 40)
                        popups.push_back(rect);
                }
                return popups.size() == 2;
            },
            10s))
            << locales[i];
        CRect all = popups[0];
        for (const CRect& rect : popups) {
            const int right = std::max(all.x + all.width, rect.x + rect.width);
            const int bottom = std::max(all.y + all.height, rect.y + rect.height);
            all.x = std::min(all.x, rect.x);
            all.y = std::min(all.y, rect.y);
            all.width = right - all.x;
            all.height = bottom - all.y;
        }
        // Include the icon, so the picture shows where the menu comes from.
        all.y = 0;
        all.height = std::max(all.height + menu.y, icon.y + icon.height);
        all.width = std::max(all.width, icon.x + icon.width - all.x + 4);
        pictures[i] = m_driver.Capture(menu);
        EXPECT_TRUE(m_driver.SavePng(all, ScreenshotPath(files[i])));
        m_driver.Keys({"Escape", "Escape"});
        ASSERT_TRUE(ChooseExit(icon)) << locales[i];
        EXPECT_EQ(m_postlark.ExitCode(), 0);
    }
    // The same menu, other captions (the Chinese font is taller, so the
    // sizes may differ too).
    ASSERT_GT(pictures[0].width, 0);
    ASSERT_GT(pictures[1].width, 0);
    EXPECT_FALSE(pictures[0] == pictures[1]);
}

// The first start, with no account stored, opens the preferences beside the
// icon; closed, they leave the program running with its menu.
TEST_F(TrayE2ETest, TheFirstStartOpensThePreferences)
{
    StoreSettings("/bin/true", false);
    StartTrayHost();
    StartPostlark();
    CRect icon;
    ASSERT_TRUE(WaitForIcon(icon));
    const std::string title = UiText(EUiText::PreferencesCaption).toStdString();
    std::vector<std::string> sheets;
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [&] {
            sheets = m_driver.WindowIdsNamed(title, true);
            return !sheets.empty();
        },
        30s))
        << "no preferences at the first start";
    m_driver.FocusAndKeys(sheets.front(), {"Escape"});
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [&] { return m_driver.WindowIdsNamed(title, true).empty(); }, 20s));
    ASSERT_TRUE(ChooseExit(icon));
    EXPECT_EQ(m_postlark.ExitCode(), 0);
}

TEST_F(TrayE2ETest, HelpOpensThePageInTheUserLanguage)
{
    // The desktop's opener, replaced by one that notes what it was asked to open.
    const std::string bin = m_home.Root() + "/bin";
    const std::string opened = m_home.Root() + "/opened.txt";
    std::filesystem::create_directories(bin);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened << "'\n";
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    ::setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
    SetLanguage("zh_CN.UTF-8");

    StartTrayHost();
    // An account, so that the first start's preferences do not open.
    StoreAccount("Home", 110, "bob", "x");
    StartPostlark();
    CRect icon;
    ASSERT_TRUE(WaitForIcon(icon));
    CRect menu;
    ASSERT_TRUE(OpenMenu(icon, menu));
    // No mail client and one account: the first enabled items are Check
    // Now, Auto Check, Preferences... and Help.
    m_driver.Keys({"Down", "Down", "Down", "Down", "Return"});
    ASSERT_TRUE(CDesktopDriver::WaitUntil([&] { return !ReadWholeFile(opened).empty(); }, 20s));
    const std::string url = ReadWholeFile(opened);
    EXPECT_EQ(url.rfind("file:///", 0), 0u) << url;
    EXPECT_NE(url.find("/help/postlark.zh_CN.html"), std::string::npos) << url;
    // The program goes on; the test's end stops it.
    EXPECT_TRUE(m_postlark.IsRunning());
}

// Where no browser opens the help page (xdg-open finds none and says so),
// the page opens in a help window of the program's own.
TEST_F(TrayE2ETest, HelpWithoutABrowserOpensTheHelpWindow)
{
    const std::string bin = m_home.Root() + "/bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin + "/xdg-open")
        << "#!/bin/sh\necho 'xdg-open: no method available' >&2\nexit 3\n";
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    ::setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);

    StartTrayHost();
    // An account, so that the first start's preferences do not open.
    StoreAccount("Home", 110, "bob", "x");
    StartPostlark();
    CRect icon;
    ASSERT_TRUE(WaitForIcon(icon));
    CRect menu;
    ASSERT_TRUE(OpenMenu(icon, menu));
    m_driver.Keys({"Down", "Down", "Down", "Down", "Return"}); // Help
    std::vector<std::string> windows;
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [&] {
            windows = m_driver.WindowIdsNamed(UiText(EUiText::HelpCaption).toStdString(), true);
            return !windows.empty();
        },
        20s))
        << "no help window";
    const CRect shape = m_driver.Geometry(windows.front());
    EXPECT_GT(shape.width, 300);
    EXPECT_GT(shape.height, 300);
    // The help window is no box: the menu still offers every command.
    m_driver.FocusAndKeys(windows.front(), {"Escape"});
    ASSERT_TRUE(ChooseExit(icon));
    EXPECT_EQ(m_postlark.ExitCode(), 0);
}

// While a window of the program is open the menu stays empty, but a click
// on the icon brings the window back: here the preferences, minimised
// through the window manager. The right button does the same (the
// controller's tests); it is left out here because in the X11 tray, after
// a right click while the menu is kept empty, the first right click once
// the sheet has closed opens no menu (the next one does).
TEST_F(TrayE2ETest, AClickOnTheIconBringsBackTheMinimisedPreferences)
{
    StartWindowManager();
    StartTrayHost();
    // An account, so that the first start's preferences do not open.
    StoreAccount("Home", 110, "bob", "x");
    StartPostlark();
    CRect icon;
    ASSERT_TRUE(WaitForIcon(icon));
    CRect menu;
    ASSERT_TRUE(OpenMenu(icon, menu));
    // No mail client and one account: Preferences... comes after Check Now
    // and Auto Check.
    m_driver.Keys({"Down", "Down", "Down", "Return"});
    const std::string title = UiText(EUiText::PreferencesCaption).toStdString();
    std::vector<std::string> sheets;
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [&] {
            sheets = m_driver.WindowIdsNamed(title, true);
            return !sheets.empty();
        },
        20s))
        << "no preferences";
    const std::string sheet = sheets.front();

    m_driver.Minimise(sheet);
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [&] { return m_driver.WindowIdsNamed(title, true).empty(); }, 10s))
        << "the window manager did not minimise the preferences";
    // A left click in the X11 tray (which alone does nothing) brings it back.
    m_driver.Click(icon.x + icon.width / 2, icon.y + icon.height / 2, 1);
    EXPECT_TRUE(CDesktopDriver::WaitUntil(
        [&] { return !m_driver.WindowIdsNamed(title, true).empty(); }, 20s))
        << "the click did not bring the preferences back";
    for (const std::string& id : m_driver.VisibleWindowIds("postlark"))
        EXPECT_NE(m_driver.WindowType(id), "POPUP_MENU")
            << "a menu showed while the sheet was open";

    m_driver.FocusAndKeys(sheet, {"Escape"});
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [&] { return m_driver.WindowIdsNamed(title, true).empty(); }, 10s))
        << "Escape did not close the preferences; windows:\n"
        << DescribeWindows();
    ASSERT_TRUE(ChooseExit(icon)) << "postlark did not end after Exit";
    EXPECT_EQ(m_postlark.ExitCode(), 0);
}

TEST_F(TrayE2ETest, WaitsForATrayThatAppearsAfterIt)
{
    // An account, so that the first start's preferences do not open.
    StoreAccount("Home", 110, "bob", "x");
    StartPostlark();
    // postlark has looked for a tray, found none and says it waits.
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [this] {
            return ReadWholeFile(m_strLogDir + "/postlark.log").find("waiting") !=
                       std::string::npos ||
                   !m_postlark.IsRunning();
        },
        20s));
    ASSERT_TRUE(m_postlark.IsRunning());
    StartTrayHost();
    CRect icon;
    ASSERT_TRUE(WaitForIcon(icon, 20s)) << "the icon did not appear once the tray came";
    ASSERT_TRUE(ChooseExit(icon));
    EXPECT_EQ(m_postlark.ExitCode(), 0);
}

// A check's error box has an empty caption: its title bar shows the
// program's display name alone, exactly "Postlark" (without a display name
// Qt fills an empty title with the lower-case application name).
// An account's error box is titled with the account, and the title bar
// adds the program's name.
TEST_F(TrayE2ETest, ErrorBoxTitleBarNamesTheAccountAndTheProgram)
{
    CClosedPort closed;
    ASSERT_NE(closed.Port(), 0u);
    StoreAccount("Home", closed.Port(), "bob", "pw");
    COptions options;
    options.SetMailClient("/bin/true");
    options.m_ignoreErrors = false;
    options.Save();

    StartTrayHost();
    StartPostlark();
    CRect icon;
    ASSERT_TRUE(WaitForIcon(icon)) << "no icon appeared in the tray";
    CRect menu;
    ASSERT_TRUE(OpenMenu(icon, menu));
    m_driver.Keys({"Down", "Down", "Return"}); // Check Now

    // The box: postlark's one dialog window (the menu is a pop-up menu, the
    // icon a plain window).
    const auto findBox = [this] {
        for (const std::string& id : m_driver.VisibleWindowIds("postlark")) {
            if (m_driver.WindowType(id) == "DIALOG")
                return id;
        }
        return std::string();
    };
    std::string box;
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [&] {
            box = findBox();
            return !box.empty();
        },
        60s))
        << "no error box";
    // What title bars show (_NET_WM_NAME): the alias, then the display name.
    EXPECT_EQ(m_driver.WindowName(box), "Home \u2014 Postlark");
    m_driver.FocusAndKeys(box, {"Return"});
    ASSERT_TRUE(CDesktopDriver::WaitUntil([&] { return findBox().empty(); }, 20s))
        << "the box did not close";
    ASSERT_TRUE(ChooseExit(icon));
    EXPECT_EQ(m_postlark.ExitCode(), 0);
}

// Pixels of the failing mark's amber in `image`.
int CountAmber(const CDesktopDriver::CImage& image)
{
    int amber = 0;
    for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        amber += image.rgb[i] > 200 && image.rgb[i + 1] > 120 && image.rgb[i + 1] < 200 &&
                 image.rgb[i + 2] < 80;
    return amber;
}

// With "Ignore errors" on, as it is by default, failing accounts show no
// box, but the icon is marked and its tool-tip names each account and why:
// a refused password, and a port where nothing listens. The pictures for
// the README, in English and in Chinese.
TEST_F(TrayE2ETest, PicturesOfTheToolTipOfFailingAccounts)
{
    const char* locales[2] = {"C.UTF-8", "zh_CN.UTF-8"};
    const char* files[2] = {"tray-tooltip-failing-en.png", "tray-tooltip-failing-zh_CN.png"};
    StartTrayHost();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(locales[i]);
        SetLanguage(locales[i]);
        ASSERT_TRUE(CAccounts().Save());
        CScriptedLineServer home({Server("+OK ready\r\n"), Client("USER bob\r\n"),
                                  Server("+OK\r\n"), Client("PASS pw\r\n"),
                                  Server("-ERR [AUTH] invalid password\r\n")});
        CClosedPort closed;
        StoreAccount("Home", home.Port(), "bob", "pw");
        StoreAccount("Work", closed.Port(), "ann", "pw");
        StoreSettings("/bin/true", false);
        // The tool-tip alone: no notice of the failures beside it.
        CNotifyMode notify;
        ASSERT_TRUE(notify.Load());
        notify.m_desktopNotification = false;
        ASSERT_TRUE(notify.Save());

        StartPostlark();
        CRect icon;
        ASSERT_TRUE(WaitForIcon(icon));
        EXPECT_EQ(CountAmber(m_driver.Capture(icon)), 0) << "marked before any check";
        CRect menu;
        ASSERT_TRUE(OpenMenu(icon, menu));
        // Check Now's sub-menu, and in it All Accounts.
        m_driver.Keys({"Down", "Down", "Right", "Return"});
        ASSERT_TRUE(home.WaitUntilFinished());
        ASSERT_TRUE(
            CDesktopDriver::WaitUntil([&] { return CountAmber(m_driver.Capture(icon)) > 2; }, 30s))
            << "the icon shows no failing mark";

        // Pointing at the icon shows its tool-tip: a window of postlark's
        // of the tool-tip kind.
        // (The pointer is still where the menu was opened: off the icon
        // first, then onto it in two moves, so that it enters the icon anew
        // and moves inside it, which is what wakes a tool-tip.)
        m_driver.MoveMouse(icon.x + 300, icon.y + 300);
        m_driver.MoveMouse(icon.x + 2, icon.y + 2);
        m_driver.MoveMouse(icon.x + icon.width / 2, icon.y + icon.height / 2);
        CRect tip;
        ASSERT_TRUE(CDesktopDriver::WaitUntil(
            [&] {
                for (const std::string& id : m_driver.VisibleWindowIds("postlark")) {
                    if (m_driver.WindowType(id) == "TOOLTIP") {
                        tip = m_driver.Geometry(id);
                        return tip.width > 60;
                    }
                }
                return false;
            },
            20s))
            << "no tool-tip; postlark's windows: " << [&] {
                   std::string list;
                   for (const std::string& id : m_driver.VisibleWindowIds("postlark")) {
                       const CRect r = m_driver.Geometry(id);
                       list += id + " " + m_driver.WindowType(id) + " " + std::to_string(r.x) +
                               "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
                               std::to_string(r.height) + "; ";
                   }
                   return list;
               }();
        // The icon and its tool-tip together.
        CRect all = tip;
        const int right = std::max(tip.x + tip.width, icon.x + icon.width);
        const int bottom = std::max(tip.y + tip.height, icon.y + icon.height);
        all.x = std::max(0, std::min(tip.x, icon.x) - 4);
        all.y = std::max(0, std::min(tip.y, icon.y) - 4);
        all.width = right - all.x + 4;
        all.height = bottom - all.y + 4;
        EXPECT_TRUE(m_driver.SavePng(all, ScreenshotPath(files[i])));
        m_driver.MoveMouse(icon.x + 400, icon.y + 300);
        ASSERT_TRUE(ChooseExit(icon));
        EXPECT_EQ(m_postlark.ExitCode(), 0);
    }
}

// An SSL/TLS account whose server hangs up while the new-mail window is open
// (servers log idle sessions out; the window keeps the session open while it
// is shown). Delete then sends DELE, which still goes out, and QUIT, which
// meets a connection the server has reset: postlark lives on, and the check
// ends with QUIT's own text.
TEST_F(TrayE2ETest, ServerThatHangsUpWhileTheNewMailWindowIsOpenFailsTheCheckNotTheProgram)
{
    CTestCertificates certificates(m_home.Root());
    std::string error;
    ASSERT_TRUE(certificates.Make(error)) << error;
    ::setenv("SSL_CERT_FILE", certificates.Ca().c_str(), 1);
    CScriptedLineServer server(
        {Server("+OK ready\r\n"), Client("USER bob\r\n"), Server("+OK\r\n"),
         Client("PASS pop-secret\r\n"), Server("+OK logged in\r\n"), Client("STAT \r\n"),
         Server("+OK 1 120\r\n"), Client("LIST \r\n"), Server("+OK\r\n1 120\r\n.\r\n"),
         Client("UIDL\r\n"), Server("+OK\r\n1 uid-1\r\n.\r\n"), Client("TOP 1 0\r\n"),
         Server("+OK\r\nFrom: ann@example.org\r\nSubject: first\r\n\r\n.\r\n"), HangUp()});
    ASSERT_TRUE(server.ServeTls(certificates.Cert("good"), certificates.Key("good")));
    StoreAccount("Home", server.Port(), "bob", "pop-secret", CAccount::SecuritySslTls);
    // A mail client that leaves a mark: "Launch mailer" must not be what
    // closes the window.
    const std::string mark = m_home.Root() + "/mailer-ran";
    const std::string mailer = m_home.Root() + "/mailer.sh";
    std::ofstream(mailer) << "#!/bin/sh\ntouch '" << mark << "'\n";
    std::filesystem::permissions(mailer, std::filesystem::perms::owner_all);
    StoreSettings(mailer, true, true);

    StartTrayHost();
    StartPostlark();
    CRect icon;
    ASSERT_TRUE(WaitForIcon(icon)) << "no icon appeared in the tray";
    CRect menu;
    ASSERT_TRUE(OpenMenu(icon, menu));
    m_driver.Keys({"Down", "Down", "Return"}); // Check Now

    std::vector<std::string> windows;
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [&] {
            windows = m_driver.WindowIdsNamed("Home", true);
            return !windows.empty();
        },
        60s))
        << "no new-mail window";
    ASSERT_TRUE(server.WaitUntilFinished()) << "the server did not hang up";
    EXPECT_TRUE(server.Problems().empty()) << server.Problems().front();

    // Tab from "Launch mailer" to the list (its first row becomes current),
    // Space ticks that row, Tab to Delete, Space presses it.
    m_driver.FocusAndKeys(windows.front(), {"Tab", "space", "Tab", "space"});

    // With "Ignore errors" on (the default) the failure shows no box; the
    // log names the account, QUIT's own text and the kind: the server hung
    // up, which is no failure of TLS.
    const std::string log = m_strLogDir + "/postlark.log";
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [&] {
            return !m_postlark.IsRunning() ||
                   ReadWholeFile(log).find("postlark: Home: ") != std::string::npos;
        },
        30s));
    ASSERT_TRUE(m_postlark.IsRunning()) << "postlark ended: exit code " << m_postlark.ExitCode()
                                        << ", signal " << m_postlark.EndingSignal();
    EXPECT_NE(
        ReadWholeFile(log).find("postlark: Home: Error while QUITting! (connection failed)\n"),
        std::string::npos)
        << ReadWholeFile(log);
    EXPECT_FALSE(std::filesystem::exists(mark)) << "the window was closed by Launch mailer";
    EXPECT_TRUE(m_driver.WindowIdsNamed("Home", true).empty());

    ASSERT_TRUE(ChooseExit(icon)) << "postlark did not end after Exit";
    EXPECT_EQ(m_postlark.ExitCode(), 0);
    EXPECT_EQ(m_postlark.EndingSignal(), 0);
}

// An IMAP account on a server with IDLE, the checker sleeping with an hour's
// interval: a message delivered into the maildir while the account idles
// shows the new-mail window without any check being asked for.
TEST_F(TrayE2ETest, ADeliveryIntoAnIdlingImapAccountShowsTheNewMailWindow)
{
    CDovecotServer dovecot;
    dovecot.EnableImap();
    std::string error;
    ASSERT_TRUE(dovecot.Start("bob", "imap-secret", error)) << error;
    StoreAccount("Box", dovecot.ImapPort(), "bob", "imap-secret");
    {
        CAccounts accounts;
        ASSERT_TRUE(accounts.Load());
        CAccount account;
        ASSERT_TRUE(accounts.GetAccount(0, account));
        account.SetProtocol(CAccount::ProtocolImap);
        ASSERT_TRUE(accounts.SetAccount(0, account));
        ASSERT_TRUE(accounts.Save());
    }
    StoreSettings("/bin/true", true);
    {
        COptions options;
        ASSERT_TRUE(options.Load());
        options.m_autoCheck = true;
        options.m_interval = 60;
        options.Save();
    }

    StartTrayHost();
    StartPostlark();
    CRect icon;
    ASSERT_TRUE(WaitForIcon(icon)) << "no icon appeared in the tray";

    // A delivery before the connection idles raises no EXISTS, and one
    // whose notice is still on its way when the window shows would open a
    // second window later and empty the menu that Exit is chosen from. So:
    // wait until Dovecot itself says the connection idles, then deliver once.
    ASSERT_TRUE(CDesktopDriver::WaitUntil([&] { return dovecot.IdlingImapSessions() == 1; }, 60s))
        << "the account did not begin to idle";
    ASSERT_TRUE(dovecot.Deliver("From: ann@example.org\r\nSubject: idle\r\n\r\nhello\r\n", error))
        << error;
    std::vector<std::string> windows;
    CDesktopDriver::WaitUntil(
        [&] {
            windows = m_driver.WindowIdsNamed("Box", true);
            return !windows.empty();
        },
        60s);
    ASSERT_FALSE(windows.empty()) << "no new-mail window after a delivery while idling";
    EXPECT_TRUE(m_postlark.IsRunning());

    // Exit ends the idle connection at once, and the program with it.
    m_driver.FocusAndKeys(windows.front(), {"Escape"});
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [&] { return m_driver.WindowIdsNamed("Box", true).empty(); }, 10s));
    ASSERT_TRUE(ChooseExit(icon)) << "postlark did not end after Exit";
    EXPECT_EQ(m_postlark.ExitCode(), 0);
}

// The highest UID the last check of the IMAP account `alias` stored; 0
// before any.
std::uint32_t StoredTopUid(const std::string& alias)
{
    CImapMailRecord record(alias);
    if (!record.Load() || record.GetStoredRuns().empty())
        return 0;
    return record.GetStoredRuns().back().last;
}

// An IMAP account idling on Dovecot gets mail every two seconds, so IDLE
// starts a check of it every few seconds (their spacing), more often than
// the interval; a POP3 account beside it is still checked at the interval.
// The interval is shortened to 12 s through POSTLARK_TEST_INTERVAL_MS.
TEST_F(TrayE2ETest, APop3AccountBesideAnImapAccountThatGetsMailAllTheTimeIsStillChecked)
{
    CDovecotServer dovecot;
    dovecot.EnableImap();
    std::string error;
    ASSERT_TRUE(dovecot.Start("bob", "imap-secret", error)) << error;
    const CScriptedLineServer::CScript emptyMailbox = {
        Server("+OK ready\r\n"),       Client("USER ann\r\n"),      Server("+OK\r\n"),
        Client("PASS pop-secret\r\n"), Server("+OK logged in\r\n"), Client("STAT \r\n"),
        Server("+OK 0 0\r\n"),         Client("QUIT \r\n"),         Server("+OK bye\r\n")};
    CScriptedLineServer pop(emptyMailbox);
    for (int i = 0; i < 20; ++i)
        pop.AddConnection(emptyMailbox);
    StoreAccount("Box", dovecot.ImapPort(), "bob", "imap-secret");
    {
        CAccounts accounts;
        ASSERT_TRUE(accounts.Load());
        CAccount account;
        ASSERT_TRUE(accounts.GetAccount(0, account));
        account.SetProtocol(CAccount::ProtocolImap);
        ASSERT_TRUE(accounts.SetAccount(0, account));
        ASSERT_TRUE(accounts.Save());
    }
    StoreAccount("Pop", pop.Port(), "ann", "pop-secret");
    // No window: new mail makes the icon blink, and no check waits for anyone.
    StoreSettings("/bin/true", false);
    {
        COptions options;
        ASSERT_TRUE(options.Load());
        options.m_autoCheck = true;
        options.m_interval = 60;
        options.Save();
    }
    ::setenv("POSTLARK_TEST_INTERVAL_MS", "12000", 1);
    StartTrayHost();
    StartPostlark();
    ::unsetenv("POSTLARK_TEST_INTERVAL_MS");
    CRect icon;
    ASSERT_TRUE(WaitForIcon(icon)) << "no icon appeared in the tray";
    ASSERT_TRUE(CDesktopDriver::WaitUntil([&] { return dovecot.IdlingImapSessions() == 1; }, 60s))
        << "the account did not begin to idle";

    // A delivery every two seconds, until the interval has checked the POP3
    // account twice; the IMAP account's checks meanwhile each store a
    // higher UID.
    std::set<std::uint32_t> imapChecks;
    int delivered = 0;
    auto nextDelivery = std::chrono::steady_clock::now();
    const bool popChecked = CDesktopDriver::WaitUntil(
        [&] {
            if (std::chrono::steady_clock::now() >= nextDelivery) {
                EXPECT_TRUE(dovecot.Deliver("From: ann@example.org\r\nSubject: mail " +
                                                std::to_string(++delivered) + "\r\n\r\nhi\r\n",
                                            error))
                    << error;
                nextDelivery += 2s;
            }
            if (const std::uint32_t top = StoredTopUid("Box"); top != 0)
                imapChecks.insert(top);
            return pop.ConnectionCount() >= 2;
        },
        90s);
    EXPECT_TRUE(popChecked) << "the POP3 account was checked " << pop.ConnectionCount()
                            << " times while the IMAP account got " << delivered << " messages in "
                            << imapChecks.size() << " checks";
    EXPECT_GE(imapChecks.size(), 3u) << "the IMAP account's mail was not checked as it came";
    EXPECT_TRUE(m_postlark.IsRunning());
    ASSERT_TRUE(ChooseExit(icon)) << "postlark did not end after Exit";
    EXPECT_EQ(m_postlark.ExitCode(), 0);
    EXPECT_TRUE(pop.Problems().empty()) << pop.Problems().front();
}

} // namespace
