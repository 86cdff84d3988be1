#include "tray/DesktopNotifier.h"

#include "QtTestApp.h"
#include "engine/NewMailList.h"
#include "servers/ClosedPort.h"
#include "settings/Accounts.h"
#include "support/BackgroundProcess.h"
#include "support/DesktopDriver.h"
#include "support/EngineFixture.h"
#include "support/PrivateBus.h"
#include "support/ProcessRun.h"
#include "support/XDisplay.h"
#include "tray/TrayController.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>

using ::testing::ElementsAre;
using namespace script;

namespace {

// dunstctl with `args`, found on PATH.
CProcessResult RunTool(const std::string& program, const std::vector<std::string>& args)
{
    return RunProcess(FindProgram(program), args);
}

// One Notify call as a bus monitor saw it, and the id the server answered.
struct CNotifyCall
{
    QString app;
    unsigned replaces = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QJsonObject hints; // name -> {"type", "data"}
    int timeout = 0;
    unsigned id = 0; // 0 until the reply was seen
};

// The desktop of this test process: a session bus of its own, an X display
// and on it dunst, the notification server, with `busctl monitor` writing
// every message of the bus as JSON, and a dmenu stand-in that picks from
// dunst's action menu the line the test names. Started once per process;
// QtDBus's session bus is this one.
class CNotificationDesktop
{
public:
    bool Start(std::string& error)
    {
        char dirTemplate[] = "/tmp/postlark-notify-XXXXXX";
        if (::mkdtemp(dirTemplate) == nullptr) {
            error = "mkdtemp failed";
            return false;
        }
        m_dir = dirTemplate;
        if (!m_bus.Start(m_dir, error) || !m_display.Start(m_dir, error))
            return false;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.Address().c_str(), 1);
        ::setenv("DISPLAY", m_display.Name().c_str(), 1);

        const std::string monitor = FindProgram("busctl");
        const std::string dunst = FindProgram("dunst");
        if (monitor.empty() || dunst.empty() || FindProgram("dunstctl").empty()) {
            error = "busctl, dunst or dunstctl is missing (scripts/install-deps.sh installs them)";
            return false;
        }
        if (!m_monitor.Start(monitor, {"--address=" + m_bus.Address(), "monitor", "--json=short"},
                             MonitorLog()))
            return false;
        // busctl says so on its standard error (the same log) once it listens.
        if (!CDesktopDriver::WaitUntil(
                [this] {
                    return ReadWholeFile(MonitorLog()).find("Monitoring") != std::string::npos;
                },
                std::chrono::seconds(20))) {
            error = "busctl monitor did not start; see " + MonitorLog();
            return false;
        }

        const std::string menu = m_dir + "/dmenu.sh";
        std::ofstream(menu) << "#!/bin/sh\n"
                            << "grep -F -m1 -- \"$(cat '" << ChoiceFile() << "')\"\n";
        ::chmod(menu.c_str(), 0755);
        std::ofstream(m_dir + "/dunstrc") << "[global]\n"
                                          << "    timeout = 0\n" // until closed
                                          << "    markup = full\n"
                                          << "    history_length = 50\n"
                                          << "    dmenu = " << menu << "\n";
        if (!m_dunst.Start(dunst, {"-config", m_dir + "/dunstrc"}, m_dir + "/dunst.log"))
            return false;
        return true;
    }

    std::string MonitorLog() const { return m_dir + "/monitor.log"; }
    std::string ChoiceFile() const { return m_dir + "/choice"; }
    const std::string& Dir() const { return m_dir; }

    // The Notify calls on the bus so far, with their replies.
    std::vector<CNotifyCall> NotifyCalls() const
    {
        std::vector<CNotifyCall> calls;
        std::map<std::pair<QString, qint64>, std::size_t> bySerial;
        std::istringstream log(ReadWholeFile(MonitorLog()));
        for (std::string line; std::getline(log, line);) {
            const QJsonObject message =
                QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            const QJsonArray data = message.value("payload").toObject().value("data").toArray();
            const QString type = message.value("type").toString();
            if (type == "method_call" && message.value("member").toString() == "Notify" &&
                data.size() == 8) {
                CNotifyCall call;
                call.app = data[0].toString();
                call.replaces = static_cast<unsigned>(data[1].toDouble());
                call.icon = data[2].toString();
                call.summary = data[3].toString();
                call.body = data[4].toString();
                for (const QJsonValue& action : data[5].toArray())
                    call.actions << action.toString();
                call.hints = data[6].toObject();
                call.timeout = data[7].toInt();
                bySerial[{message.value("sender").toString(),
                          message.value("cookie").toInteger()}] = calls.size();
                calls.push_back(call);
            } else if (type == "method_return" && data.size() == 1) {
                const auto found = bySerial.find({message.value("destination").toString(),
                                                  message.value("reply_cookie").toInteger()});
                if (found != bySerial.end())
                    calls[found->second].id = static_cast<unsigned>(data[0].toDouble());
            }
        }
        return calls;
    }

    // dunst's own record of a notification, by id, from its history (the
    // notifications closed so far): field name -> value.
    static QJsonObject HistoryEntry(unsigned id)
    {
        const CProcessResult history = RunTool("dunstctl", {"history"});
        const QJsonArray entries =
            QJsonDocument::fromJson(QByteArray::fromStdString(history.strOut))
                .object()
                .value("data")
                .toArray()
                .at(0)
                .toArray();
        for (const QJsonValue& entry : entries) {
            const QJsonObject fields = entry.toObject();
            if (fields.value("id").toObject().value("data").toInt() == static_cast<int>(id))
                return fields;
        }
        return {};
    }

    static int Displayed()
    {
        return std::stoi("0" + RunTool("dunstctl", {"count", "displayed"}).strOut);
    }

private:
    std::string m_dir;
    CPrivateBus m_bus;
    CXDisplay m_display;
    CBackgroundProcess m_monitor;
    CBackgroundProcess m_dunst;
};

// A notification server of the test's own for what dunst does not do: it
// sends ActionInvoked to every client of the bus, as several desktops' servers
// do, not only to the notification's sender. Ids count from 40.
class CBroadcastingServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit CBroadcastingServer(const QDBusConnection& bus)
        : m_bus(bus)
    {}

    void Invoke(uint id, const QString& key)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QLatin1String(CDesktopNotifier::kPath), QLatin1String(CDesktopNotifier::kInterface),
            QStringLiteral("ActionInvoked"));
        signal << id << key;
        m_bus.send(signal);
    }

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout)
    {
        (void)app, (void)replaces, (void)icon, (void)summary, (void)body, (void)actions;
        (void)hints, (void)timeout;
        return m_nextId++;
    }

private:
    QDBusConnection m_bus;
    uint m_nextId = 40;
};

CNotificationDesktop* g_pDesktop = nullptr;
std::string g_strDesktopError;

// The tray controller with the real Qt shell and notifier against dunst, the
// scripted POP3 server and a throw-away store.
class DesktopNotifierTest : public EngineTest
{
protected:
    static void SetUpTestSuite()
    {
        g_pDesktop = new CNotificationDesktop;
        if (!g_pDesktop->Start(g_strDesktopError))
            return;
        TestApp();
        // dunst owns the name once it is ready for calls.
        QDBusServiceWatcher watcher(QLatin1String(CDesktopNotifier::kService),
                                    QDBusConnection::sessionBus());
        bool owned = false;
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered,
                         [&owned] { owned = true; });
        owned = owned || QDBusConnection::sessionBus().interface()->isServiceRegistered(
                             QLatin1String(CDesktopNotifier::kService));
        if (!ProcessEventsUntil([&owned] { return owned; }))
            g_strDesktopError = "dunst did not take the notification service";
    }

    static void TearDownTestSuite()
    {
        const std::string dir = g_pDesktop->Dir();
        delete g_pDesktop;
        g_pDesktop = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_TRUE(g_strDesktopError.empty()) << g_strDesktopError;
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "C", 1);
        RunTool("dunstctl", {"close-all"});
        m_callsBefore = g_pDesktop->NotifyCalls().size();
        // No new-mail window: the check ends without one.
        CNotifyMode notify;
        notify.m_popupWindow = false;
        SaveNotifyMode(notify);
    }

    void TearDown() override
    {
        if (m_controller)
            m_controller->CheckCycle().StopCheck();
    }

    CTrayController& Controller(const COptions& options)
    {
        SaveOptions(options);
        m_controller = std::make_unique<CTrayController>();
        EXPECT_TRUE(m_controller->Create());
        return *m_controller;
    }

    // Checks every account and waits until the server has answered the
    // notices of `expected` accounts.
    void CheckAndWaitForNotices(int expected)
    {
        QSignalSpy delivered(&m_controller->Notifier(), &CDesktopNotifier::Delivered);
        m_controller->CheckCycle().OnCheckNow();
        ASSERT_TRUE(
            ProcessEventsUntil([this] { return !m_controller->CheckCycle().IsCheckRunning(); }));
        ASSERT_TRUE(ProcessEventsUntil([&] { return delivered.count() >= expected; }));
        m_controller->Shell().RunQueued();
    }

    // The Notify calls this test made, once the monitor has seen `count`
    // of them answered.
    std::vector<CNotifyCall> Calls(std::size_t count)
    {
        std::vector<CNotifyCall> calls;
        const bool seen = CDesktopDriver::WaitUntil(
            [&] {
                calls = g_pDesktop->NotifyCalls();
                calls.erase(calls.begin(),
                            calls.begin() + static_cast<std::ptrdiff_t>(m_callsBefore));
                return calls.size() >= count && calls.back().id != 0;
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(seen) << "the monitor saw " << calls.size() << " calls";
        return calls;
    }

    static COptions WithMailClient(const std::string& path)
    {
        COptions options;
        options.SetMailClient(path);
        return options;
    }

    // A mail client that leaves a mark each time it runs.
    std::string MarkingClient()
    {
        const std::string script = m_home.Root() + "/mailer.sh";
        std::ofstream(script) << "#!/bin/sh\necho ran >> '" << MarkPath() << "'\n";
        ::chmod(script.c_str(), 0755);
        return script;
    }
    std::string MarkPath() const { return m_home.Root() + "/mailer-ran"; }
    int Launches() const
    {
        const std::string text = ReadWholeFile(MarkPath());
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    // Runs the event loop until the signals the bus has queued for this
    // process (ActionInvoked) have been handled: a call's reply comes after
    // everything the bus received before it.
    static void DrainBus()
    {
        QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.DBus"));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<CTrayController> m_controller;
    std::size_t m_callsBefore = 0;
};

// What dunst received: our name and icon, the summary, the senders and
// subjects with markup escaped, the category, the actions.
TEST_F(DesktopNotifierTest, TheServerGetsTheSummaryTheEscapedBodyAndTheActions)
{
    CScriptedLineServer server(
        Join({Login(), StatList({100, 200, 300}), Top(1, "<b>Win</b> & \"free\""),
              Top(2, "line one\r\n\tfolded <i>x</i>"), Top(3, "plain"), Quit()}));
    AddAccount("Home & Co", server.Port());
    Controller(WithMailClient(MarkingClient()));
    CheckAndWaitForNotices(1);
    ASSERT_TRUE(server.WaitUntilFinished());

    const std::vector<CNotifyCall> calls = Calls(1);
    ASSERT_EQ(calls.size(), 1u);
    const CNotifyCall& call = calls[0];
    EXPECT_EQ(call.app, "Postlark");
    EXPECT_EQ(call.replaces, 0u) << "the account's first notification";
    EXPECT_EQ(call.icon, "postlark");
    EXPECT_EQ(call.summary, QString::fromUtf8("3 new mail(s) \u2014 Home & Co"))
        << "the summary is plain text";
    EXPECT_EQ(call.body, "sender3@example.org: plain\n"
                         "sender2@example.org: line one folded &lt;i&gt;x&lt;/i&gt;\n"
                         "sender1@example.org: &lt;b&gt;Win&lt;/b&gt; &amp; \"free\"");
    EXPECT_THAT(call.actions, ElementsAre("default", "Launch mailer", "launch", "Launch mailer"));
    EXPECT_EQ(call.hints.value("category").toObject().value("data").toString(), "email.arrived");
    EXPECT_EQ(call.hints.value("desktop-entry").toObject().value("data").toString(), "postlark");
    EXPECT_EQ(call.timeout, -1);
    EXPECT_NE(call.id, 0u);
    EXPECT_EQ(m_controller->Notifier().NotificationId("Home & Co"), call.id);

    // dunst's own record of it, once closed.
    RunTool("dunstctl", {"close-all"});
    const QJsonObject stored = CNotificationDesktop::HistoryEntry(call.id);
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(stored.value("appname").toObject().value("data").toString(), "Postlark");
    EXPECT_EQ(stored.value("summary").toObject().value("data").toString(), call.summary);
    EXPECT_EQ(stored.value("body").toObject().value("data").toString(), call.body);
    EXPECT_EQ(stored.value("category").toObject().value("data").toString(), "email.arrived");
    EXPECT_TRUE(VisibleBoxes().empty());
}

// An account that starts failing is announced once, with why and what more
// is known, even where "Ignore errors" shows no box; it keeps failing
// without a second notice; the notice goes once the account works again.
TEST_F(DesktopNotifierTest, AnAccountThatStartsFailingIsAnnouncedOnceUntilItWorks)
{
    CClosedPort closed;
    AddAccount("Home", closed.Port());
    Controller(COptions());
    QSignalSpy delivered(&m_controller->Notifier(), &CDesktopNotifier::NoticeDelivered);
    const auto check = [this] {
        m_controller->CheckCycle().OnCheckNow();
        ASSERT_TRUE(
            ProcessEventsUntil([this] { return !m_controller->CheckCycle().IsCheckRunning(); }));
        m_controller->Shell().RunQueued();
    };
    check();
    ASSERT_TRUE(ProcessEventsUntil([&] { return delivered.count() == 1; }));
    std::vector<CNotifyCall> calls = Calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].summary, "Home cannot be checked");
    EXPECT_EQ(calls[0].body, "Home: the server refused the connection\nThe server's address "
                             "answered, but nothing listens on this port: is the port right?");
    EXPECT_TRUE(calls[0].actions.isEmpty());
    EXPECT_EQ(m_controller->Shell().ErrorBoxCount(), 0);
    EXPECT_EQ(CNotificationDesktop::Displayed(), 1);

    // Failing again: nothing new goes to the server before a notice of our
    // own that comes after the check.
    check();
    m_controller->Notifier().ShowNotice("marker", "after the second check", "-");
    calls = Calls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].summary, "after the second check");

    // It works again: the failure's notice is closed, the marker stays.
    CScriptedLineServer server(Join({Login(), StatList({}), Quit()}));
    CAccounts accounts;
    ASSERT_TRUE(accounts.Load());
    CAccount home = *accounts.GetAt(0);
    home.SetPort(static_cast<std::int32_t>(server.Port()));
    ASSERT_TRUE(accounts.SetAccount(0, home));
    ASSERT_TRUE(accounts.Save());
    check();
    EXPECT_TRUE(ProcessEventsUntil([] { return CNotificationDesktop::Displayed() == 1; }))
        << "the failure's notice is still shown";
}

// Each account has one notification: a later check replaces it under the
// same id; another account has its own.
TEST_F(DesktopNotifierTest, AnAccountsNextNoticeReplacesItsLastOne)
{
    CScriptedLineServer home(Join({Login(), StatList({100}), Top(1, "first"), Quit()}));
    home.AddConnection(Join({Login(), StatList({100, 200}), Top(2, "second"), Quit()}));
    CScriptedLineServer work(Join({Login(), StatList({150}), Top(1, "work"), Quit()}));
    work.AddConnection(Join({Login(), StatList({150}), Quit()}));
    AddAccount("Home", home.Port());
    AddAccount("Work", work.Port());
    Controller(COptions());
    CheckAndWaitForNotices(2);
    std::vector<CNotifyCall> calls = Calls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].replaces, 0u);
    EXPECT_EQ(calls[1].replaces, 0u);
    EXPECT_NE(calls[0].id, calls[1].id);
    EXPECT_TRUE(calls[0].actions.isEmpty()) << "no mail client: no action";
    EXPECT_EQ(CNotificationDesktop::Displayed(), 2);
    const unsigned homeId = m_controller->Notifier().NotificationId("Home");
    const unsigned workId = m_controller->Notifier().NotificationId("Work");
    ASSERT_NE(homeId, 0u);

    CheckAndWaitForNotices(1); // only Home has new mail
    ASSERT_TRUE(home.WaitUntilFinished());
    ASSERT_TRUE(work.WaitUntilFinished());
    calls = Calls(3);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].replaces, homeId);
    EXPECT_EQ(calls[2].id, homeId) << "the server kept the id";
    EXPECT_EQ(calls[2].summary, QString::fromUtf8("1 new mail(s) \u2014 Home"));
    EXPECT_EQ(calls[2].body, "sender2@example.org: second");
    EXPECT_EQ(m_controller->Notifier().NotificationId("Work"), workId);
    EXPECT_EQ(CNotificationDesktop::Displayed(), 2) << "replaced, not added";
}

// The actions launch the mail client through the tray's Launch Mailer (which
// ends the blink and the count). Chosen from dunst's action menu, which lists
// every action of every open notification with its id. (dunst sends
// ActionInvoked to the notification's sender alone; servers that send it to
// every client are why the notifier acts only on its own ids.)
TEST_F(DesktopNotifierTest, ActionsLaunchTheMailClientAsTheTrayDoes)
{
    CScriptedLineServer server(
        Join({Login(), StatList({100, 200}), Top(1, "a"), Top(2, "b"), Quit()}));
    AddAccount("Home", server.Port());
    Controller(WithMailClient(MarkingClient()));
    CheckAndWaitForNotices(1);
    ASSERT_TRUE(server.WaitUntilFinished());
    ASSERT_EQ(m_controller->CheckCycle().NewMailCount(), 2u);
    ASSERT_TRUE(m_controller->Shell().IsBlinking(CTrayPresenter::EBlink::NewMail));
    const unsigned id = m_controller->Notifier().NotificationId("Home");
    ASSERT_NE(id, 0u);

    const auto choose = [](const std::string& line) {
        std::ofstream(g_pDesktop->ChoiceFile()) << line;
        const CProcessResult menu = RunTool("dunstctl", {"context"});
        ASSERT_EQ(menu.nExitCode, 0) << menu.strErr;
    };
    // Ours: the default action (a click on the notification), then "Launch mailer".
    choose("[" + std::to_string(id) + ",default]");
    EXPECT_TRUE(ProcessEventsUntil([this] { return Launches() == 1; }));
    EXPECT_EQ(m_controller->CheckCycle().NewMailCount(), 0u) << "launched as the tray launches it";
    EXPECT_FALSE(m_controller->Shell().IsBlinking(CTrayPresenter::EBlink::NewMail));
    choose("[" + std::to_string(id) + ",launch]");
    EXPECT_TRUE(ProcessEventsUntil([this] { return Launches() == 2; }));
    EXPECT_TRUE(VisibleBoxes().empty());
}

// Without a notification server, or without a session bus at all, the notice
// goes to the fallback (the tray's message): no box, no error.
TEST_F(DesktopNotifierTest, WithoutAServerTheNoticeGoesToTheFallback)
{
    CPrivateBus empty;
    std::string error;
    const std::string dir = m_home.Root() + "/empty-bus";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(empty.Start(dir, error)) << error;

    CNewMailList list;
    CNewMailEntry entry;
    entry.m_bNew = true;
    entry.SetSender("a@example.org");
    entry.SetSubject("<b>hi</b>");
    list.Add(entry);
    const CNewMailNotice notice = CNewMailNotice::Make("Home", 1, list);

    struct Case
    {
        const char* why;
        std::string address;
    };
    for (const Case& c : {Case{"a bus without a server", empty.Address()},
                          Case{"no bus", "unix:path=" + dir + "/nothing-here"}}) {
        SCOPED_TRACE(c.why);
        const QString name = QString::fromLatin1(c.why);
        CDesktopNotifier notifier(
            QDBusConnection::connectToBus(QString::fromStdString(c.address), name));
        std::vector<std::pair<std::string, std::string>> shown;
        notifier.SetFallback([&shown](const std::string& title, const std::string& body) {
            shown.emplace_back(title, body);
        });
        notifier.SetMailerLauncher([] {});
        QSignalSpy fellBack(&notifier, &CDesktopNotifier::FellBack);
        notifier.Show(notice, true);
        EXPECT_TRUE(ProcessEventsUntil([&] { return fellBack.count() == 1; }));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, "1 new mail(s) \u2014 Home");
        EXPECT_EQ(shown[0].second, "a@example.org: <b>hi</b>") << "the tray escapes it itself";
        EXPECT_EQ(notifier.NotificationId("Home"), 0u);
        EXPECT_TRUE(VisibleBoxes().empty());
        QDBusConnection::disconnectFromBus(name);
    }
}

// ActionInvoked that a server sends to every client: only the actions of our
// own notifications that offered the mail client launch it.
TEST_F(DesktopNotifierTest, OnlyOurOwnNotificationsActionsLaunchWhereTheServerTellsEveryone)
{
    CPrivateBus bus;
    std::string error;
    const std::string dir = m_home.Root() + "/broadcast-bus";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(bus.Start(dir, error)) << error;
    const QString address = QString::fromStdString(bus.Address());
    QDBusConnection serverBus = QDBusConnection::connectToBus(address, QStringLiteral("server"));
    CBroadcastingServer server(serverBus);
    ASSERT_TRUE(serverBus.registerObject(QLatin1String(CDesktopNotifier::kPath), &server,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(QLatin1String(CDesktopNotifier::kService)));

    int launches = 0;
    {
        CDesktopNotifier notifier(QDBusConnection::connectToBus(address, QStringLiteral("client")));
        notifier.SetMailerLauncher([&launches] { ++launches; });
        QSignalSpy delivered(&notifier, &CDesktopNotifier::Delivered);
        CNewMailList list;
        notifier.Show(CNewMailNotice::Make("Home", 1, list), true);
        notifier.Show(CNewMailNotice::Make("Work", 1, list), false);
        ASSERT_TRUE(ProcessEventsUntil([&] { return delivered.count() == 2; }));
        ASSERT_EQ(notifier.NotificationId("Home"), 40u);
        ASSERT_EQ(notifier.NotificationId("Work"), 41u);

        server.Invoke(7, QStringLiteral("default"));  // another program's
        server.Invoke(41, QStringLiteral("default")); // ours, without actions
        server.Invoke(40, QStringLiteral("reply"));   // a key we never offered
        server.Invoke(40, QStringLiteral("launch"));
        // The signals arrive in order: when the last one has launched, the
        // others have been handled.
        ASSERT_TRUE(ProcessEventsUntil([&] { return launches >= 1; }));
        EXPECT_EQ(launches, 1);
        server.Invoke(40, QStringLiteral("default"));
        ASSERT_TRUE(ProcessEventsUntil([&] { return launches >= 2; }));
        EXPECT_EQ(launches, 2);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
}

} // namespace

#include "DesktopNotifierTest.moc"
