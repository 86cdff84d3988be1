#pragma once

#include "tray/NewMailNotice.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <map>
#include <set>
#include <string>

class QDBusPendingCallWatcher;

// The desktop notifications of new mail, through the desktop's notification
// server (org.freedesktop.Notifications on the session bus): one per
// account, each replacing that account's previous one, with a "Launch
// mailer" action (and the default action, the same) when a mail client is
// set. Besides them, notices of the program's own without actions (an
// account that starts failing, the first run), each under a key of its own
// that a later notice under the same key replaces and that can be
// withdrawn. The calls are asynchronous: a slow or missing server never
// holds up the program. Without a server, or when it refuses the call, the
// notice goes to the fallback (the tray icon's own message), or nowhere;
// never to an error box.
//
// Lives on the main thread; every method and handler runs there.
class CDesktopNotifier : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    // Keys of the two actions; both launch the mail client.
    static constexpr const char* kDefaultAction = "default";
    static constexpr const char* kLaunchAction = "launch";

    using CFallback = std::function<void(const std::string& title, const std::string& body)>;

    explicit CDesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // What the actions run (the tray's Launch Mailer); set before Show.
    void SetMailerLauncher(std::function<void()> launcher) { m_launchMailer = std::move(launcher); }
    // Where a notice goes that no server took: title and plain body.
    void SetFallback(CFallback fallback) { m_fallback = std::move(fallback); }

    // Shows `notice`, replacing the previous notification of its account;
    // offers "Launch mailer" when `bOfferMailer`.
    void Show(const CNewMailNotice& notice, bool bOfferMailer);

    // The server's id of the account's last notification; 0 when it has none.
    unsigned NotificationId(const std::string& alias) const;

    // Shows a notice of the program's own under `key`, replacing the last
    // one under that key: `summary` and `body` are plain text.
    void ShowNotice(const std::string& key, const std::string& summary, const std::string& body);
    // Closes the notice under `key` where the server still shows it.
    void WithdrawNotice(const std::string& key);
    // The server's id of the last notice under `key`; 0 when it has none.
    unsigned NoticeId(const std::string& key) const;

signals:
    // The server took the notice of `alias` under `id` (for tests).
    void Delivered(const QString& alias, unsigned id);
    // No server took it; the fallback had it (for tests).
    void FellBack(const QString& alias);
    // The same for the program's own notices, by key.
    void NoticeDelivered(const QString& key, unsigned id);
    void NoticeFellBack(const QString& key);

private slots:
    void OnActionInvoked(uint id, const QString& actionKey);
    void OnNotificationClosed(uint id, uint reason);

private:
    void OnReply(QDBusPendingCallWatcher* watcher, const CNewMailNotice& notice, bool bActions);
    void FallBack(const CNewMailNotice& notice);

    QDBusConnection m_bus;
    std::function<void()> m_launchMailer;
    CFallback m_fallback;
    // The last notification of each account, by alias.
    std::map<std::string, unsigned> m_ids;
    // The last of the program's own notices, by key.
    std::map<std::string, unsigned> m_noticeIds;
    // Ids of our notifications that offer the mail client and are still
    // open: ActionInvoked goes to every client of the bus, so only these
    // launch it.
    std::set<unsigned> m_withActions;
};
