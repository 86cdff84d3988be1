// A whole account check against a real Dovecot, with the real new-mail window
// shown on the Qt main thread of an application on a real X display (Xvfb):
// the decoded senders and subjects appear in it, and the two rows ticked for
// Delete are gone from the server after the check's QUIT, the others are
// still there.
#include "NewMailTest.h"
#include "engine/AccountCheck.h"
#include "engine/CheckSettings.h"
#include "mail/pop3/Pop3Session.h"
#include "mail/transport/MailConnection.h"
#include "mail/transport/StopSignal.h"
#include "servers/DovecotServer.h"
#include "servers/MailServerValue.h"
#include "settings/Account.h"
#include "support/RecordingShell.h"
#include "support/XDisplay.h"
#include "ui/NewMailRequest.h"
#include "ui/NewMailWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <future>

namespace {

// The recording shell, except that the new-mail window is the real one,
// asked for on the main thread as the tray program does.
class CWindowShell : public CRecordingShell
{
public:
    explicit CWindowShell(QObject& context)
        : m_context(context)
    {}

    std::vector<int> ShowNewMailWindow(const std::shared_ptr<const CNewMailList>& list,
                                       const CNewMailWindowSettings& windowSettings) override
    {
        SNewMailWindowOptions window;
        window.showSubject = windowSettings.showSubject;
        window.allowDelete = windowSettings.allowDelete;
        window.intervalMinutes = windowSettings.intervalMinutes;
        window.mailClient = windowSettings.mailClient;
        return CNewMailRequest::ShowAndWait(m_context, list, window, windowSettings.autoClose, {});
    }

private:
    QObject& m_context;
};

CNewMailWindow* OpenWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dlg = qobject_cast<CNewMailWindow*>(widget); dlg != nullptr && dlg->isVisible())
            return dlg;
    }
    return nullptr;
}

std::string Message(const std::string& from, const std::string& subject)
{
    return "From: " + from + "\r\nTo: bob@example.org\r\nSubject: " + subject +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
}

} // namespace

class NewMailDovecotTest : public CNewMailTest
{
protected:
    // Before the test's QApplication exists: it is made on this display.
    static void SetUpTestSuite()
    {
        static CXDisplay display;
        std::string error;
        ASSERT_TRUE(display.Start(::testing::TempDir(), error)) << error;
        ::setenv("DISPLAY", display.Name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
};

TEST_F(NewMailDovecotTest, DeleteTickedRowsOnServer)
{
    CDovecotServer dovecot;
    std::string error;
    ASSERT_TRUE(dovecot.Start("bob", "secret", error)) << error;
    // "中文邮件" in GB2312, "Grüße" in Latin-1, and two plain ones.
    const std::vector<std::string> messages = {
        Message("Ann <ann@example.org>", "=?GB2312?B?1tDOxNPKvP4=?="),
        Message("=?ISO-8859-1?Q?J=FCrgen?= <j@example.org>", "=?ISO-8859-1?Q?Gr=FC=DFe?="),
        Message("carol@example.org", "<b>x</b>"),
        Message("dave@example.org", "keep me"),
    };
    for (const std::string& message : messages)
        ASSERT_TRUE(dovecot.Deliver(message, error)) << error;

    CCheckSettings settings;
    settings.notifyMode.m_popupWindow = true;
    settings.notifyMode.m_showSubject = true;
    settings.notifyMode.m_allowDelete = true;
    settings.notifyMode.m_onlyNew = true;
    settings.options.m_downloadAgent = false;
    settings.options.m_ignoreErrors = true;
    CAccount account;
    account.SetAlias("home");
    account.SetServer("127.0.0.1");
    ASSERT_TRUE(account.SetPort(static_cast<std::int32_t>(dovecot.Port())));
    account.SetUser("bob");
    account.SetPassword("secret");

    QObject context;
    CWindowShell shell(context);
    const CStopSignal neverRaised;
    auto check = std::async(std::launch::async,
                            [&] { return CheckAccount(account, settings, shell, neverRaised); });

    CNewMailWindow* wnd = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (wnd = OpenWindow()) != nullptr; }, 60000));
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd));
    EXPECT_EQ(wnd->windowTitle(), QStringLiteral("home"));
    EXPECT_EQ(Part<QLabel>(*wnd, "countLabel")->text(), QStringLiteral("4 new mail(s) arrived!"));
    QTreeWidget* view = Part<QTreeWidget>(*wnd, "messageList");
    ASSERT_EQ(view->topLevelItemCount(), 4);
    // The sender's name where the field has one, else its address.
    const QString expected[4][2] = {
        {QStringLiteral("Ann"),
         QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87\xe9\x82\xae\xe4\xbb\xb6")},
        {QString::fromUtf8("J\xc3\xbcrgen"), QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                                               "e")},
        {QStringLiteral("carol@example.org"), QStringLiteral("<b>x</b>")},
        {QStringLiteral("dave@example.org"), QStringLiteral("keep me")},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(view->topLevelItem(i)->text(1), expected[i][0]) << i;
        // A subject comes as the header holds it, the blank after the colon
        // included.
        EXPECT_EQ(view->topLevelItem(i)->text(2), QLatin1Char(' ') + expected[i][1]) << i;
        EXPECT_FALSE(view->topLevelItem(i)->icon(0).isNull()) << i;
    }
    // The session is still logged in while the window is open.
    EXPECT_EQ(check.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    view->topLevelItem(0)->setCheckState(0, Qt::Checked);
    view->topLevelItem(2)->setCheckState(0, Qt::Checked);
    Part<QPushButton>(*wnd, "deleteButton")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return check.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        60000));
    const CAccountOutcome outcome = check.get();
    EXPECT_EQ(outcome.newCount, 4);
    EXPECT_TRUE(outcome.Ok());

    // What is left on the server: the second and the fourth message.
    CMailConnection connection(MailServerAt("127.0.0.1", dovecot.Port()));
    CPop3Session session(connection);
    ASSERT_TRUE(session.Login()) << session.GetErrorText();
    ASSERT_TRUE(session.Stat()) << session.GetErrorText();
    EXPECT_EQ(session.GetMessageCount(), 2);
    EXPECT_EQ(dovecot.MessageFileCount(), 2u) << dovecot.LogTail();
    session.Quit();
}
