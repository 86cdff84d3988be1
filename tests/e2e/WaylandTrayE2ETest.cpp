#include "servers/ScriptedLineServer.h"
#include "settings/Accounts.h"
#include "settings/NewMailPlacement.h"
#include "settings/NotifyMode.h"
#include "settings/Options.h"
#include "support/BackgroundProcess.h"
#include "support/DesktopDriver.h"
#include "support/EngineFixture.h"
#include "support/TempHome.h"
#include "support/VirtualPointer.h"
#include "support/WaylandDesktop.h"
#include "tray/TrayTexts.h"
#include "ui/UiTexts.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
using namespace script;

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// What Qt appends to window titles that do not end with the display name.
const std::string kDisplayNameSuffix = " \xe2\x80\x94 Postlark";

// One entry of a dbusmenu layout, as GetLayout gives it.
struct CMenuNode
{
    int id = 0;
    QVariantMap properties;
    std::vector<CMenuNode> children;

    bool IsSeparator() const { return properties.value("type").toString() == "separator"; }
    bool IsEnabled() const { return properties.value("enabled", true).toBool(); }
    // The label as a host shows it: '_' marks the mnemonic, "__" is one '_'.
    std::string Label() const
    {
        const QString raw = properties.value("label").toString();
        QString shown;
        for (int i = 0; i < raw.size(); ++i) {
            if (raw[i] == '_' && i + 1 < raw.size())
                ++i;
            shown += raw[i];
        }
        return shown.toStdString();
    }
};

void ReadNode(const QDBusArgument& arg, CMenuNode& node)
{
    arg.beginStructure();
    arg >> node.id >> node.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        CMenuNode childNode;
        ReadNode(child.variant().value<QDBusArgument>(), childNode);
        node.children.push_back(std::move(childNode));
    }
    arg.endArray();
    arg.endStructure();
}

// A menu in one line: items split by " | ", "-" for a separator, " (off)"
// after a greyed item, a sub-menu's items in "[...]" split by ", ".
std::string Describe(const std::vector<CMenuNode>& items, const char* split)
{
    std::string text;
    for (const CMenuNode& item : items) {
        if (!text.empty())
            text += split;
        if (item.IsSeparator()) {
            text += "-";
            continue;
        }
        text += item.Label();
        if (!item.IsEnabled())
            text += " (off)";
        if (item.properties.value("children-display").toString() == "submenu")
            text += " > [" + Describe(item.children, ", ") + "]";
    }
    return text;
}

const CMenuNode* FindLabel(const std::vector<CMenuNode>& items, const std::string& label)
{
    for (const CMenuNode& item : items) {
        if (!item.IsSeparator() && item.Label() == label)
            return &item;
        if (const CMenuNode* found = FindLabel(item.children, label))
            return found;
    }
    return nullptr;
}

// A picture grim took as binary PPM ("P6"), or empty.
struct CPicture
{
    int width = 0, height = 0;
    std::string rgb;

    static CPicture Read(const std::string& path)
    {
        CPicture picture;
        std::ifstream in(path, std::ios::binary);
        std::string magic;
        int depth = 0;
        if (!(in >> magic >> picture.width >> picture.height >> depth) || magic != "P6")
            return {};
        in.get();
        picture.rgb.assign(std::istreambuf_iterator<char>(in), {});
        if (picture.rgb.size() != static_cast<std::size_t>(picture.width * picture.height * 3))
            return {};
        return picture;
    }

    // The columns holding pixels unlike the one at the top left (the bar's
    // background): first and last, or -1.
    std::pair<int, int> ForegroundColumns() const
    {
        std::pair<int, int> span{-1, -1};
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y) {
                int diff = 0;
                for (int c = 0; c < 3; ++c)
                    diff += std::abs(static_cast<unsigned char>(rgb[(y * width + x) * 3 + c]) -
                                     static_cast<unsigned char>(rgb[c]));
                if (diff > 60) {
                    if (span.first < 0)
                        span.first = x;
                    span.second = x;
                    break;
                }
            }
        }
        return span;
    }
};

// Counts the item's NewIcon signals.
class CSignalCounter : public QObject
{
    Q_OBJECT

public:
    int m_count = 0;

public slots:
    void OnSignal() { ++m_count; }
};

// The real postlark as a StatusNotifierItem on a real Wayland desktop: a
// headless sway, waybar as the tray host, a private session bus. The test
// talks to the item and its menu over D-Bus as a host does, and watches
// sway's window tree.
class WaylandTrayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "wayland-tray-test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr)
            new QCoreApplication(argc, argv);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "C.UTF-8", 1);

        std::string error;
        bool swayUnavailable = false;
        if (!m_desktop.Start(m_home.Root(), error, swayUnavailable)) {
            if (swayUnavailable)
                GTEST_SKIP() << "no Wayland desktop on this machine: " << error;
            FAIL() << error;
        }
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(m_desktop.BusAddress()),
                                          QStringLiteral("desktop-%1").arg(++s_nConnection)));
        ASSERT_TRUE(m_bus->isConnected()) << m_bus->lastError().message().toStdString();
    }

    void TearDown() override
    {
        m_postlark.Stop();
        if (HasFailure()) {
            for (const char* log : {"postlark.log", "waybar.log", "sway.log"})
                std::cerr << "--- " << log << ":\n"
                          << ReadWholeFile(m_desktop.LogDir() + "/" + log) << "\n";
        }
        if (m_bus)
            QDBusConnection::disconnectFromBus(m_bus->name());
    }

    void StartBar()
    {
        std::string error;
        ASSERT_TRUE(m_desktop.StartBar(error)) << error;
    }

    // Starts postlark as the desktop's user, on a copy of the program that
    // user can reach wherever the build tree is.
    void StartPostlark()
    {
        const std::string bin = m_home.Root() + "/bin";
        std::filesystem::create_directories(bin);
        std::filesystem::copy_file(POSTLARK_PATH, bin + "/postlark",
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(m_desktop.GiveToUser(m_home.Root()));
        m_item.clear();
        ASSERT_TRUE(m_desktop.StartProgram(m_postlark, bin + "/postlark", {},
                                           m_desktop.LogDir() + "/postlark.log"));
    }

    // Waits until the watcher lists an item of postlark's; its bus name.
    bool WaitForItem(std::chrono::milliseconds limit = 30s)
    {
        return CDesktopDriver::WaitUntil(
            [this] {
                for (const QString& entry :
                     WatcherProperty("RegisteredStatusNotifierItems").toStringList()) {
                    const QString service = entry.section('/', 0, 0);
                    if (m_bus->interface()->servicePid(service).value() ==
                        static_cast<uint>(m_postlark.Pid())) {
                        m_item = service;
                        return true;
                    }
                }
                return false;
            },
            limit);
    }

    QVariant Get(const QString& service, const QString& path, const QString& interface,
                 const char* name)
    {
        QDBusMessage get =
            QDBusMessage::createMethodCall(service, path, kProperties, QStringLiteral("Get"));
        get << interface << QString::fromLatin1(name);
        const QDBusMessage reply = m_bus->call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    QVariant WatcherProperty(const char* name)
    {
        return Get(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher, name);
    }

    QVariant ItemProperty(const char* name)
    {
        return Get(m_item, QStringLiteral("/StatusNotifierItem"), kItemInterface, name);
    }

    QDBusMessage Call(const QString& path, const QString& interface, const char* method,
                      const QVariantList& args)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(m_item, path, interface, QString::fromLatin1(method));
        call.setArguments(args);
        return m_bus->call(call, QDBus::Block, 5000);
    }

    QString MenuPath() { return ItemProperty("Menu").value<QDBusObjectPath>().path(); }

    // The menu as a host reads it when it is about to show it.
    std::vector<CMenuNode> Menu()
    {
        const QString path = MenuPath();
        Call(path, kMenuInterface, "AboutToShow", {0});
        const QDBusMessage reply = Call(path, kMenuInterface, "GetLayout", {0, -1, QStringList()});
        CMenuNode root;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
            ReadNode(reply.arguments()[1].value<QDBusArgument>(), root);
        return root.children;
    }

    // Clicks the item with that label, as a host does when it is chosen.
    bool Choose(const std::string& label)
    {
        const std::vector<CMenuNode> menu = Menu();
        const CMenuNode* item = FindLabel(menu, label);
        if (item == nullptr)
            return false;
        const QDBusMessage reply = Call(MenuPath(), kMenuInterface, "Event",
                                        {item->id, QStringLiteral("clicked"),
                                         QVariant::fromValue(QDBusVariant(QVariant(0))), 0u});
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    // The title of the item's tool-tip.
    std::string Tip()
    {
        const QVariant value = ItemProperty("ToolTip");
        if (!value.canConvert<QDBusArgument>())
            return {};
        const QDBusArgument arg = value.value<QDBusArgument>();
        QString iconName, title, text;
        arg.beginStructure();
        arg >> iconName;
        arg.beginArray();
        while (!arg.atEnd()) {
            int w = 0, h = 0;
            QByteArray bytes;
            arg.beginStructure();
            arg >> w >> h >> bytes;
            arg.endStructure();
        }
        arg.endArray();
        arg >> title >> text;
        arg.endStructure();
        return title.toStdString();
    }

    // The item's pictures, all sizes, as one run of bytes.
    QByteArray IconPixels()
    {
        const QVariant value = ItemProperty("IconPixmap");
        QByteArray all;
        if (!value.canConvert<QDBusArgument>())
            return all;
        const QDBusArgument arg = value.value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            int w = 0, h = 0;
            QByteArray bytes;
            arg.beginStructure();
            arg >> w >> h >> bytes;
            arg.endStructure();
            all += bytes;
        }
        arg.endArray();
        return all;
    }

    bool WaitForTip(ETrayText tip)
    {
        return CDesktopDriver::WaitUntil([&] { return Tip() == TrayText(tip); }, 20s);
    }

    // Runs the test's event loop (D-Bus signals) until `condition` holds.
    template <class Condition>
    static bool PumpUntil(Condition condition, std::chrono::milliseconds limit)
    {
        return CDesktopDriver::WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                return condition();
            },
            limit);
    }

    // A window of sway's tree with this title. Qt appends the application's
    // display name to a title that does not already end with it.
    bool HasWindow(const std::string& title)
    {
        const std::string tree = m_desktop.Tree();
        const std::string name = "\"name\": \"" + title;
        return tree.find(name + "\"") != std::string::npos ||
               tree.find(name + kDisplayNameSuffix + "\"") != std::string::npos;
    }

    // Whether sway shows the window titled `title` now (a window moved to
    // the scratchpad is in the tree, but not visible).
    bool IsWindowVisible(const std::string& title)
    {
        const std::string tree = m_desktop.Tree();
        for (const std::string& name : {title, title + kDisplayNameSuffix}) {
            const std::size_t at = tree.find("\"name\": \"" + name + "\"");
            if (at == std::string::npos)
                continue;
            const std::size_t visible = tree.find("\"visible\": ", at);
            return visible != std::string::npos && tree.compare(visible + 11, 4, "true") == 0;
        }
        return false;
    }

    bool CloseWindow(const std::string& title)
    {
        return m_desktop
                   .Run(FindProgram("swaymsg"),
                        {"[title=\"^" + title + "(" + kDisplayNameSuffix + ")?$\"]", "kill"})
                   .nExitCode == 0;
    }

    static void StoreAccount(const std::string& alias, unsigned port)
    {
        CAccounts accounts;
        ASSERT_TRUE(accounts.Load());
        CAccount account;
        account.SetAlias(alias);
        account.SetServer("127.0.0.1");
        account.SetPort(static_cast<std::int32_t>(port));
        account.SetUser("u");
        account.SetPassword("p");
        accounts.Add(account);
        ASSERT_TRUE(accounts.Save());
    }

    static void StoreSettings(const std::string& mailClient, bool popupWindow)
    {
        COptions options;
        options.SetMailClient(mailClient);
        options.Save(); // false only for the autostart entry it has nothing to remove
        CNotifyMode notify;
        notify.m_popupWindow = popupWindow;
        notify.m_showSubject = true;
        ASSERT_TRUE(notify.Save());
    }

    // A mail client that leaves a mark when it runs, a line each time.
    std::string MarkingClient()
    {
        const std::string script = m_home.Root() + "/mailer.sh";
        std::ofstream(script) << "#!/bin/sh\necho ran >> '" << MarkPath() << "'\n";
        ::chmod(script.c_str(), 0755);
        return script;
    }
    std::string MarkPath() const { return m_home.Root() + "/mailer-ran"; }
    std::size_t MailerRuns() const
    {
        const std::string marks = ReadWholeFile(MarkPath());
        return static_cast<std::size_t>(std::count(marks.begin(), marks.end(), '\n'));
    }

    // Where the pictures go: $POSTLARK_SCREENSHOT_DIR, else the build tree.
    static std::string ScreenshotPath(const std::string& name)
    {
        const char* dir = std::getenv("POSTLARK_SCREENSHOT_DIR");
        const std::string folder = dir && *dir ? dir : SCREENSHOT_DIR;
        std::filesystem::create_directories(folder);
        return folder + "/" + name;
    }

    static inline int s_nConnection = 0;
    CTempHome m_home;
    CWaylandDesktop m_desktop;
    std::unique_ptr<QDBusConnection> m_bus;
    CBackgroundProcess m_postlark;
    QString m_item;
};

struct MenuCase
{
    const char* name;
    std::vector<std::string> aliases;
    bool mailClient;
    // The menu in Stopped, in Sleeping (after Auto Check), in Checking.
    const char* stopped;
    const char* sleeping;
    const char* checking;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MenuCase& c, std::ostream* os)
{
    *os << c.name;
}

class WaylandMenuTest : public WaylandTrayTest, public ::testing::WithParamInterface<MenuCase>
{};

TEST_P(WaylandMenuTest, ExportedMenuFollowsTheStateAccountsAndMailClient)
{
    const MenuCase& c = GetParam();
    // Servers that greet and then say nothing: a check stays in Checking
    // until Stop.
    std::vector<std::unique_ptr<CScriptedLineServer>> servers;
    for (const std::string& alias : c.aliases) {
        servers.push_back(std::make_unique<CScriptedLineServer>(
            CScriptedLineServer::CScript{Server("+OK ready\r\n"), Stall()}));
        StoreAccount(alias, servers.back()->Port());
    }
    StoreSettings(c.mailClient ? MarkingClient() : "", false);
    StartBar();
    StartPostlark();
    ASSERT_TRUE(WaitForItem()) << "postlark registered no item with the watcher";
    ASSERT_EQ(MenuPath().toStdString(), "/MenuBar") << "the item exports no menu";

    ASSERT_TRUE(WaitForTip(ETrayText::TipStopped));
    EXPECT_EQ(Describe(Menu(), " | "), c.stopped);

    ASSERT_TRUE(Choose("Auto Check"));
    ASSERT_TRUE(WaitForTip(ETrayText::TipSleeping));
    EXPECT_EQ(Describe(Menu(), " | "), c.sleeping);

    ASSERT_TRUE(Choose(c.aliases.size() >= 2 ? "All Accounts" : "Check Now"));
    ASSERT_TRUE(WaitForTip(ETrayText::TipChecking));
    EXPECT_EQ(Describe(Menu(), " | "), c.checking);

    ASSERT_TRUE(Choose("Stop"));
    ASSERT_TRUE(WaitForTip(ETrayText::TipStopped));
    for (const auto& server : servers)
        EXPECT_EQ(server->ConnectionCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaylandMenuTest,
    ::testing::Values(
        MenuCase{"OneAccountNoMailClient",
                 {"Home"},
                 false,
                 "Launch Mailer (off) | - | Check Now | Auto Check | - | Preferences... | Help | "
                 "About... | - | Exit",
                 "Launch Mailer (off) | - | Check Now | Stop | - | Preferences... (off) | Help | "
                 "About... | - | Exit",
                 "Launch Mailer (off) | - | Check Now (off) | Stop | - | Preferences... (off) | "
                 "Help | About... | - | Exit"},
        // Aliases show as written, whatever the host takes for a mnemonic.
        MenuCase{
            "TwoAccountsWithMailClient",
            {"Home", "R&D_2"},
            true,
            "Launch Mailer | - | Check Now > [All Accounts, -, Home, R&D_2] | Auto Check | - | "
            "Preferences... | Help | About... | - | Exit",
            "Launch Mailer | - | Check Now > [All Accounts, -, Home, R&D_2] | Stop | - | "
            "Preferences... (off) | Help | About... | - | Exit",
            "Launch Mailer | - | Check Now (off) > [All Accounts, -, Home, R&D_2] | Stop | - | "
            "Preferences... (off) | Help | About... | - | Exit"}),
    [](const auto& info) { return std::string(info.param.name); });

// "Check Now" chosen in the host's menu checks the account: the icon blinks
// while the check runs (the item announces each new picture), and the
// new-mail window opens on the Wayland desktop; closing it ends the check.
TEST_F(WaylandTrayTest, CheckNowFromTheExportedMenuBlinksAndOpensTheNewMailWindow)
{
    CScriptedLineServer server(
        Join({Login(), StatList({120, 340}), Top(1, "first"), Top(2, "second"), Quit()}));
    StoreAccount("Home", server.Port());
    StoreSettings("", true);
    // Where the window was last on X11. Wayland neither places it there nor
    // tells where the compositor put it: the stored place must survive.
    CNewMailPlacement placement;
    placement.m_words = {123, 45, 520, 310, 40, 110};
    ASSERT_TRUE(placement.Save("Home"));
    StartBar();
    StartPostlark();
    ASSERT_TRUE(WaitForItem());
    ASSERT_TRUE(WaitForTip(ETrayText::TipStopped));
    const QByteArray stopped = IconPixels();
    ASSERT_FALSE(stopped.isEmpty()) << "the item has no picture";

    CSignalCounter newIcons;
    ASSERT_TRUE(m_bus->connect(m_item, QStringLiteral("/StatusNotifierItem"), kItemInterface,
                               QStringLiteral("NewIcon"), &newIcons, SLOT(OnSignal())));
    ASSERT_TRUE(Choose("Check Now"));

    // The check holds its session open while the window is shown, so it is
    // still Checking then, and its picture keeps changing: the checking
    // face, then the stopped one, and again.
    ASSERT_TRUE(CDesktopDriver::WaitUntil([this] { return HasWindow("Home"); }, 60s))
        << "no new-mail window in sway's tree:\n"
        << m_desktop.Tree();
    EXPECT_EQ(Tip(), TrayText(ETrayText::TipChecking));
    std::set<QByteArray> pictures;
    EXPECT_TRUE(PumpUntil(
        [&] {
            pictures.insert(IconPixels());
            return pictures.size() >= 2 && newIcons.m_count >= 2;
        },
        10s))
        << "pictures seen: " << pictures.size() << ", NewIcon signals: " << newIcons.m_count;
    pictures.erase(stopped);
    EXPECT_FALSE(pictures.empty()) << "the checking picture never showed";

    ASSERT_TRUE(CloseWindow("Home"));
    EXPECT_TRUE(server.WaitUntilFinished());
    EXPECT_TRUE(server.Problems().empty()) << server.Problems().front();
    EXPECT_TRUE(WaitForTip(ETrayText::TipStopped));

    // The store is read once postlark has ended (it is the other user's).
    ASSERT_TRUE(Choose("Exit"));
    ASSERT_TRUE(m_postlark.WaitForExit(20s));
    CNewMailPlacement saved;
    ASSERT_TRUE(saved.Load("Home"));
    EXPECT_EQ(saved.m_words[0], 123u);
    EXPECT_EQ(saved.m_words[1], 45u);
    EXPECT_GT(saved.m_words[2], 0u) << "the size was not saved";
}

// A StatusNotifierItem host sends a primary click as one activation: with a
// mail client set, that launches it (the X11 tray's double click).
TEST_F(WaylandTrayTest, PrimaryClickLaunchesTheMailClientUnlessABoxIsOpen)
{
    // A mail client that adds a line each time it runs.
    const std::string runs = m_home.Root() + "/mailer-runs";
    const std::string mailer = m_home.Root() + "/mailer-count.sh";
    std::ofstream(mailer) << "#!/bin/sh\necho ran >> '" << runs << "'\n";
    ::chmod(mailer.c_str(), 0755);
    const auto runCount = [&] {
        const std::string text = ReadWholeFile(runs);
        return std::count(text.begin(), text.end(), '\n');
    };
    StoreSettings(mailer, false);
    StartBar();
    // An account, so that the first start's preferences do not open.
    StoreAccount("Home", 110);
    StartPostlark();
    ASSERT_TRUE(WaitForItem());
    // The host is to send a primary click as an activation, not open the menu.
    EXPECT_EQ(ItemProperty("ItemIsMenu").toBool(), false);
    const auto activate = [this] {
        const QDBusMessage reply =
            Call(QStringLiteral("/StatusNotifierItem"), kItemInterface, "Activate", {10, 10});
        return reply.type() == QDBusMessage::ReplyMessage;
    };

    const std::string about = UiText(EUiText::AboutCaption).toStdString();
    ASSERT_TRUE(Choose("About..."));
    ASSERT_TRUE(CDesktopDriver::WaitUntil([&] { return HasWindow(about); }, 30s));
    ASSERT_TRUE(activate()); // ignored: the about box is open
    ASSERT_TRUE(CloseWindow(about));
    ASSERT_TRUE(CDesktopDriver::WaitUntil([&] { return !HasWindow(about); }, 20s));

    ASSERT_TRUE(activate());
    EXPECT_TRUE(CDesktopDriver::WaitUntil([&] { return runCount() >= 1; }, 20s))
        << "the mail client did not run";
    // The click made while the box was open, had it counted, ran first.
    EXPECT_FALSE(CDesktopDriver::WaitUntil([&] { return runCount() >= 2; }, 2s))
        << "a click made while the about box was open launched the mail client";
}

// With the popup window off, new mail makes the item blink (the red mark,
// then the plain envelope) with the new-mail tool-tip until the mail client
// is launched, here with a primary click.
TEST_F(WaylandTrayTest, NewMailBlinksTheItemUntilAPrimaryClickLaunchesTheMailClient)
{
    CScriptedLineServer server(Join({Login(), StatList({200}), Top(1, "hello"), Quit()}));
    StoreAccount("Home", server.Port());
    StoreSettings(MarkingClient(), false);
    StartBar();
    StartPostlark();
    ASSERT_TRUE(WaitForItem());
    ASSERT_TRUE(WaitForTip(ETrayText::TipStopped));
    const QByteArray stopped = IconPixels();

    ASSERT_TRUE(Choose("Check Now"));
    ASSERT_TRUE(server.WaitUntilFinished());
    ASSERT_TRUE(WaitForTip(ETrayText::TipNewMail));
    std::set<QByteArray> pictures;
    EXPECT_TRUE(CDesktopDriver::WaitUntil(
        [&] {
            pictures.insert(IconPixels());
            return pictures.size() >= 2;
        },
        10s));
    EXPECT_EQ(pictures.count(stopped), 0u) << "the blink showed the stopped picture";

    ASSERT_EQ(
        Call(QStringLiteral("/StatusNotifierItem"), kItemInterface, "Activate", {1, 1}).type(),
        QDBusMessage::ReplyMessage);
    EXPECT_TRUE(
        CDesktopDriver::WaitUntil([this] { return std::filesystem::exists(MarkPath()); }, 20s));
    EXPECT_TRUE(WaitForTip(ETrayText::TipStopped));
    EXPECT_TRUE(CDesktopDriver::WaitUntil([&] { return IconPixels() == stopped; }, 10s));
    // And it stays so: the blink has ended.
    EXPECT_FALSE(CDesktopDriver::WaitUntil([&] { return IconPixels() != stopped; }, 2s));
}

// At log-in the program may start before the panel: it waits, and once a
// host has registered with the watcher, its item is there.
TEST_F(WaylandTrayTest, WaitsForATrayHostThatComesAfterIt)
{
    // An account, so that the first start's preferences do not open.
    StoreAccount("Home", 110);
    StartPostlark();
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [this] {
            return ReadWholeFile(m_desktop.LogDir() + "/postlark.log").find("waiting") !=
                       std::string::npos ||
                   !m_postlark.IsRunning();
        },
        20s));
    ASSERT_TRUE(m_postlark.IsRunning());
    StartBar();
    EXPECT_TRUE(WaitForItem(20s)) << "no item once the host came";
    EXPECT_TRUE(m_postlark.IsRunning());
}

// The about box and the preferences sheet open as windows of their own on
// Wayland. While one is open the tray takes no command: the menu a host
// reads is empty.
TEST_F(WaylandTrayTest, AboutAndPreferencesOpenOnWaylandAndEmptyTheMenuMeanwhile)
{
    StartBar();
    // An account, so that the first start's preferences do not open.
    StoreAccount("Home", 110);
    StartPostlark();
    ASSERT_TRUE(WaitForItem());
    const std::vector<CMenuNode> full = Menu();
    const CMenuNode* exitItem = FindLabel(full, "Exit");
    ASSERT_NE(exitItem, nullptr);
    const int exitId = exitItem->id;

    for (EUiText caption : {EUiText::AboutCaption, EUiText::PreferencesCaption}) {
        const std::string title = UiText(caption).toStdString();
        SCOPED_TRACE(title);
        ASSERT_TRUE(Choose(caption == EUiText::AboutCaption ? "About..." : "Preferences..."));
        ASSERT_TRUE(CDesktopDriver::WaitUntil([&] { return HasWindow(title); }, 30s))
            << m_desktop.Tree();
        EXPECT_TRUE(Menu().empty()) << Describe(Menu(), " | ");
        // A host that still shows the menu it read before: Exit does nothing.
        Call(MenuPath(), kMenuInterface, "Event",
             {exitId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QVariant(0))),
              0u});
        ASSERT_TRUE(CloseWindow(title));
        ASSERT_TRUE(CDesktopDriver::WaitUntil([&] { return !HasWindow(title); }, 20s));
        EXPECT_TRUE(m_postlark.IsRunning());
        EXPECT_TRUE(CDesktopDriver::WaitUntil([&] { return !Menu().empty(); }, 10s));
    }
    ASSERT_TRUE(Choose("Exit"));
    EXPECT_TRUE(m_postlark.WaitForExit(20s));
    EXPECT_EQ(m_postlark.ExitCode(), 0);
}

// On a Wayland desktop without a tray host (sway without waybar) the status
// window stands in: it opens at the start; a second start shows
// the window again after the user closed it, and ends; a host that comes
// later takes over, and Exit in its menu ends the program. (Its commands,
// typed on the keyboard, are driven on X11, in status_window_e2e_test:
// sway gives a key typed with wtype to the focused window only, and a new
// window's focus comes late under load.)
TEST_F(WaylandTrayTest, WithoutATrayHostTheStatusWindowStandsInUntilOneComes)
{
    StoreAccount("Home", 110);
    StoreSettings("", false);
    StartPostlark();
    const std::string status = TrayText(ETrayText::StatusCaption);
    ASSERT_TRUE(CDesktopDriver::WaitUntil([&] { return HasWindow(status); }, 30s))
        << "no status window in sway's tree:\n"
        << m_desktop.Tree();

    // Closed by the user, it only hides; a second start brings it back.
    ASSERT_TRUE(CloseWindow(status));
    ASSERT_TRUE(CDesktopDriver::WaitUntil([&] { return !HasWindow(status); }, 20s));
    CBackgroundProcess second;
    ASSERT_TRUE(m_desktop.StartProgram(second, m_home.Root() + "/bin/postlark", {},
                                       m_desktop.LogDir() + "/second.log"));
    ASSERT_TRUE(second.WaitForExit(30s)) << "the second start did not end";
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_TRUE(CDesktopDriver::WaitUntil([&] { return HasWindow(status); }, 20s))
        << "the first did not show its window again";
    EXPECT_TRUE(m_postlark.IsRunning());

    StartBar();
    ASSERT_TRUE(WaitForItem(20s)) << "no item once the host came";
    EXPECT_TRUE(CDesktopDriver::WaitUntil([&] { return !HasWindow(status); }, 20s))
        << "the status window stayed";
    ASSERT_TRUE(Choose("Exit"));
    ASSERT_TRUE(m_postlark.WaitForExit(20s));
    EXPECT_EQ(m_postlark.ExitCode(), 0);
}

// While a window of the program is open, the host's primary click
// (Activate on the item) takes no command: the mail client does not start.
// It asks the desktop to bring the open windows forward instead; whether
// a Wayland compositor does is its own choice (sway leaves a client that
// has no focus where it is), so that is shown on X11.
TEST_F(WaylandTrayTest, ActivateWhileAWindowIsOpenRunsNoCommand)
{
    StoreSettings(MarkingClient(), false);
    StartBar();
    // An account, so that the first start's preferences do not open.
    StoreAccount("Home", 110);
    StartPostlark();
    ASSERT_TRUE(WaitForItem());
    const std::string about = UiText(EUiText::AboutCaption).toStdString();
    ASSERT_TRUE(Choose("About..."));
    ASSERT_TRUE(CDesktopDriver::WaitUntil([&] { return IsWindowVisible(about); }, 30s))
        << m_desktop.Tree();

    ASSERT_EQ(
        Call(QStringLiteral("/StatusNotifierItem"), kItemInterface, "Activate", {10, 10}).type(),
        QDBusMessage::ReplyMessage);
    EXPECT_TRUE(Menu().empty());
    EXPECT_TRUE(IsWindowVisible(about)) << m_desktop.Tree();
    ASSERT_TRUE(CloseWindow(about));

    // With the box closed, the same click starts the mail client, once: a
    // run from the first click, started earlier, would have left its line
    // by the time this one has.
    ASSERT_TRUE(CDesktopDriver::WaitUntil([&] { return !Menu().empty(); }, 20s));
    ASSERT_EQ(
        Call(QStringLiteral("/StatusNotifierItem"), kItemInterface, "Activate", {10, 10}).type(),
        QDBusMessage::ReplyMessage);
    EXPECT_TRUE(CDesktopDriver::WaitUntil([&] { return MailerRuns() >= 1; }, 20s))
        << "the mail client did not run";
    EXPECT_EQ(MailerRuns(), 1u) << "the click while the box was open ran the mail client";
}

// The pictures for the README: the bar with the envelope in the tray, and
// the menu waybar draws from what the item exports, opened with a right
// click of a virtual mouse, in English and in Chinese.
TEST_F(WaylandTrayTest, PicturesOfTheTrayAndTheMenuItDraws)
{
    StoreAccount("Home", 110);
    StoreAccount("Work", 110);
    StoreSettings("/bin/true", true);
    StartBar();
    StartPostlark();
    ASSERT_TRUE(WaitForItem());
    ASSERT_TRUE(WaitForTip(ETrayText::TipStopped));

    // The icon, once waybar has drawn it: the only thing on the bar.
    const std::string barGeometry = "0,0 " + std::to_string(CWaylandDesktop::kWidth) + "x" +
                                    std::to_string(CWaylandDesktop::kBarHeight);
    const std::string ppm = m_desktop.LogDir() + "/look.ppm";
    std::pair<int, int> icon{-1, -1};
    ASSERT_TRUE(CDesktopDriver::WaitUntil(
        [&] {
            if (!m_desktop.Screenshot(barGeometry, ppm, "ppm"))
                return false;
            icon = CPicture::Read(ppm).ForegroundColumns();
            return icon.first >= 0;
        },
        20s))
        << "nothing on the bar";
    EXPECT_GT(icon.first, CWaylandDesktop::kWidth / 2) << "the tray is on the right";
    EXPECT_LE(icon.second - icon.first, 32);
    const int shotLeft = CWaylandDesktop::kWidth - 320;
    EXPECT_TRUE(m_desktop.Screenshot(std::to_string(shotLeft) + ",0 320x" +
                                         std::to_string(CWaylandDesktop::kBarHeight),
                                     ScreenshotPath("tray-bar-wayland.png")));

    // Where the menu will be: below the icon, to its left; the Check Now
    // sub-menu opens further left.
    const int menuLeft = CWaylandDesktop::kWidth - 400;
    const int menuHeight = CWaylandDesktop::kBarHeight + 260;
    const std::string area = std::to_string(menuLeft) + ",0 400x" + std::to_string(menuHeight);
    CVirtualPointer pointer;
    std::string error;
    ASSERT_TRUE(pointer.Connect(m_desktop.RuntimeDir(), m_desktop.WaylandDisplay(), error))
        << error;
    const auto look = [&] {
        m_desktop.Screenshot(area, ppm, "ppm");
        return CPicture::Read(ppm);
    };
    // Looks until the picture has changed and then stays the same; the last look.
    const auto settled = [&](const CPicture& from) {
        CPicture last;
        CDesktopDriver::WaitUntil(
            [&] {
                const CPicture now = look();
                const bool same = !now.rgb.empty() && now.rgb == last.rgb;
                last = now;
                return same && now.rgb != from.rgb;
            },
            10s);
        return last;
    };

    const char* locales[2] = {"C.UTF-8", "zh_CN.UTF-8"};
    const char* files[2] = {"tray-menu-wayland-en.png", "tray-menu-wayland-zh_CN.png"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(locales[i]);
        if (i > 0) {
            ASSERT_TRUE(Choose("Exit"));
            ASSERT_TRUE(m_postlark.WaitForExit(20s));
            ::setenv("LANG", locales[i], 1);
            StartPostlark();
            ASSERT_TRUE(WaitForItem());
            ASSERT_TRUE(CDesktopDriver::WaitUntil(
                [&] {
                    return m_desktop.Screenshot(barGeometry, ppm, "ppm") &&
                           CPicture::Read(ppm).ForegroundColumns().first >= 0;
                },
                20s));
        }
        ASSERT_TRUE(pointer.MoveTo(static_cast<std::uint32_t>((icon.first + icon.second) / 2),
                                   CWaylandDesktop::kBarHeight / 2, CWaylandDesktop::kWidth,
                                   CWaylandDesktop::kHeight));
        const CPicture before = look();
        ASSERT_FALSE(before.rgb.empty());

        ASSERT_TRUE(pointer.Click(CVirtualPointer::kRight));
        const CPicture menu = settled(before);
        ASSERT_NE(menu.rgb, before.rgb) << "waybar drew no menu";
        // The menu's top, left and right: where the picture changed.
        int top = -1, left = menu.width, right = -1;
        for (int y = 0; y < menu.height; ++y) {
            for (int x = 0; x < menu.width; ++x) {
                const auto at = static_cast<std::size_t>(y * menu.width + x) * 3;
                if (menu.rgb.compare(at, 3, before.rgb, at, 3) != 0) {
                    top = top < 0 ? y : top;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        ASSERT_GE(top, 0);
        // Check Now is the second row, below Launch Mailer and a separator;
        // resting on it opens its sub-menu with the two accounts, to the left.
        ASSERT_TRUE(pointer.MoveTo(static_cast<std::uint32_t>(menuLeft + right - 20),
                                   static_cast<std::uint32_t>(top + 46), CWaylandDesktop::kWidth,
                                   CWaylandDesktop::kHeight));
        EXPECT_TRUE(CDesktopDriver::WaitUntil(
            [&] { return look().ForegroundColumns().first < left - 20; }, 10s))
            << "no sub-menu opened";
        const CPicture open = settled(menu);
        EXPECT_TRUE(m_desktop.Screenshot(area, ScreenshotPath(files[i])));

        // A click on the empty desktop closes the menu.
        ASSERT_TRUE(pointer.MoveTo(20, CWaylandDesktop::kHeight - 20, CWaylandDesktop::kWidth,
                                   CWaylandDesktop::kHeight));
        ASSERT_TRUE(pointer.Click(CVirtualPointer::kLeft));
        settled(open);
    }
}

} // namespace

#include "WaylandTrayE2ETest.moc"
