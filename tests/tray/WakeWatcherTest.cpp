#include "QtTestApp.h"
#include "support/BackgroundProcess.h"
#include "support/EngineFixture.h"
#include "support/PrivateBus.h"
#include "tray/TrayController.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

#include <filesystem>

using namespace script;

namespace {

// NetworkManager's numbers (NMState, NMConnectivityState).
constexpr uint kStateDisconnected = 20;
constexpr uint kStateConnectedGlobal = 70;
constexpr uint kConnectivityNone = 1;
constexpr uint kConnectivityFull = 4;

// The system bus of this test process: a bus of its own, on which
// fake_system_services stands in for logind and NetworkManager (the real
// ones cannot run here). Started once per process; QtDBus's system bus, and
// so QNetworkInformation's, is this one.
class CSystemServices
{
public:
    bool Start(std::string& error)
    {
        char dirTemplate[] = "/tmp/postlark-wake-XXXXXX";
        if (::mkdtemp(dirTemplate) == nullptr) {
            error = "mkdtemp failed";
            return false;
        }
        m_dir = dirTemplate;
        if (!m_bus.Start(m_dir, error))
            return false;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus.Address().c_str(), 1);
        // Online from the start, as most machines are.
        if (!m_services.Start(
                FAKE_SYSTEM_SERVICES_PATH,
                {std::to_string(kStateConnectedGlobal), std::to_string(kConnectivityFull)},
                m_dir + "/services.log")) {
            error = "fake_system_services did not start";
            return false;
        }
        return true;
    }

    ~CSystemServices()
    {
        m_services.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

private:
    std::string m_dir;
    CPrivateBus m_bus;
    CBackgroundProcess m_services;
};

CSystemServices* g_pServices = nullptr;
std::string g_strServicesError;

// The tray controller with the real Qt shell and wake watcher, against the
// stand-in services, the scripted POP3 server and a throw-away store.
class WakeWatcherTest : public EngineTest
{
protected:
    static constexpr std::chrono::milliseconds kWakeDelay{1000};

    static void SetUpTestSuite()
    {
        g_pServices = new CSystemServices;
        if (!g_pServices->Start(g_strServicesError))
            return;
        TestApp();
        // The control name is taken last, once the others are owned.
        QDBusServiceWatcher watcher(QStringLiteral("org.postlark.TestControl"),
                                    QDBusConnection::systemBus());
        bool owned = false;
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered,
                         [&owned] { owned = true; });
        owned = owned || QDBusConnection::systemBus().interface()->isServiceRegistered(
                             QStringLiteral("org.postlark.TestControl"));
        if (!ProcessEventsUntil([&owned] { return owned; }))
            g_strServicesError = "the stand-in services did not come up";
    }

    static void TearDownTestSuite()
    {
        delete g_pServices;
        g_pServices = nullptr;
    }

    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_TRUE(g_strServicesError.empty()) << g_strServicesError;
    }

    void TearDown() override
    {
        if (m_controller)
            m_controller->CheckCycle().StopCheck();
    }

    CTrayController& Controller(bool autoCheck)
    {
        COptions options;
        options.m_autoCheck = autoCheck;
        options.m_interval = 7;
        options.m_ignoreErrors = false; // a failing check would show a box
        SaveOptions(options);
        m_controller = std::make_unique<CTrayController>();
        EXPECT_TRUE(m_controller->Create());
        m_controller->CheckCycle().SetWakeDelay(kWakeDelay);
        EXPECT_TRUE(m_controller->WakeWatcher().WatchesSleep());
        EXPECT_TRUE(m_controller->WakeWatcher().WatchesNetwork());
        return *m_controller;
    }

    // Asks the stand-in services to emit their signals and handles them: the
    // services send the signals before the reply, so once the reply is here
    // the signals are too, and the event loop hands them on.
    static void Control(const QString& method, const QVariantList& args)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.postlark.TestControl"), QStringLiteral("/control"),
            QStringLiteral("org.postlark.TestControl"), method);
        call.setArguments(args);
        const QDBusMessage reply = QDBusConnection::systemBus().call(call);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    static void Resume()
    {
        Control(QStringLiteral("EmitPrepareForSleep"), {true});
        Control(QStringLiteral("EmitPrepareForSleep"), {false});
    }
    static void Network(uint state, uint connectivity)
    {
        Control(QStringLiteral("SetNetwork"), {state, connectivity});
    }

    bool WakeTimerOn() const { return m_controller->Shell().IsTimerActive(ECycleTimer::WakeCheck); }

    // Waits until the check a wake started has ended and its requests have
    // been carried out.
    bool FinishWakeCheck(CScriptedLineServer& server)
    {
        const bool ended = ProcessEventsUntil([&] {
            return server.ConnectionCount() > 0 && !m_controller->CheckCycle().IsCheckRunning();
        });
        m_controller->Shell().RunQueued();
        return ended;
    }

    std::unique_ptr<CTrayController> m_controller;
};

// A resume brings several signals (logind, then the network dropping and
// coming back): one check follows, a moment later, and the auto-check timer
// is armed again from its end.
TEST_F(WakeWatcherTest, ResumeAndReconnectInSleepingStartOneCheckAMomentLater)
{
    CScriptedLineServer server(Join({Login(), StatList({}), Quit()}));
    server.AddConnection(Join({Login(), StatList({}), Quit()})); // a second check would get this
    AddAccount("Home", server.Port());
    CTrayController& controller = Controller(true);
    Network(kStateConnectedGlobal, kConnectivityFull);
    ASSERT_EQ(controller.CheckCycle().GetState(), Sleeping);
    ASSERT_FALSE(WakeTimerOn());

    Resume();
    EXPECT_TRUE(WakeTimerOn()) << "logind's resume alone lines up the check";
    Resume();
    Network(kStateDisconnected, kConnectivityNone);
    Network(kStateConnectedGlobal, kConnectivityFull);
    Resume();
    EXPECT_TRUE(WakeTimerOn());
    EXPECT_EQ(server.ConnectionCount(), 0) << "not at once: the network needs a moment";

    ASSERT_TRUE(FinishWakeCheck(server));
    EXPECT_EQ(server.ConnectionCount(), 1) << "one check for all the signals";
    EXPECT_FALSE(WakeTimerOn()) << "nothing more is lined up";
    EXPECT_EQ(controller.CheckCycle().GetState(), Sleeping);
    EXPECT_TRUE(controller.Shell().IsTimerActive(ECycleTimer::AutoCheck));
    EXPECT_EQ(controller.Shell().TimerPeriod(ECycleTimer::AutoCheck), std::chrono::minutes(7));
    EXPECT_TRUE(VisibleBoxes().empty());
}

TEST_F(WakeWatcherTest, StoppedStaysStopped)
{
    CScriptedLineServer server(Join({Login(), StatList({}), Quit()}));
    AddAccount("Home", server.Port());
    CTrayController& controller = Controller(false);
    Network(kStateConnectedGlobal, kConnectivityFull);
    ASSERT_EQ(controller.CheckCycle().GetState(), Stopped);
    Resume();
    Network(kStateDisconnected, kConnectivityNone);
    Network(kStateConnectedGlobal, kConnectivityFull);
    EXPECT_FALSE(WakeTimerOn()) << "no check is lined up";
    EXPECT_FALSE(controller.CheckCycle().IsCheckRunning());
    EXPECT_EQ(controller.CheckCycle().GetState(), Stopped);
    EXPECT_EQ(server.ConnectionCount(), 0);
}

// With no network at all, the auto-check tick passes without a check (and
// without an error box per account); when the network is back, the check
// follows.
TEST_F(WakeWatcherTest, AutoCheckWithoutNetworkWaitsUntilItIsBack)
{
    CScriptedLineServer server(Join({Login(), StatList({}), Quit()}));
    AddAccount("Home", server.Port());
    CTrayController& controller = Controller(true);
    Network(kStateConnectedGlobal, kConnectivityFull);
    Network(kStateDisconnected, kConnectivityNone);
    ASSERT_TRUE(controller.WakeWatcher().IsNetworkDown());
    ASSERT_TRUE(controller.CheckCycle().IsNetworkDown());

    // The tick of the auto-check timer, as its QTimer gives it.
    controller.CheckCycle().OnTimer(ECycleTimer::AutoCheck);
    EXPECT_FALSE(controller.CheckCycle().IsCheckRunning());
    EXPECT_EQ(controller.CheckCycle().GetState(), Sleeping);
    EXPECT_FALSE(WakeTimerOn());

    Network(kStateConnectedGlobal, kConnectivityFull);
    EXPECT_FALSE(controller.CheckCycle().IsNetworkDown());
    EXPECT_TRUE(WakeTimerOn());
    ASSERT_TRUE(FinishWakeCheck(server));
    EXPECT_EQ(server.ConnectionCount(), 1);
    EXPECT_TRUE(server.WaitUntilFinished());
    EXPECT_TRUE(VisibleBoxes().empty());
}

} // namespace
