/*
 * Sends notifications over D-Bus to the desktop's notification server: new-mail notices per
 * account alias, and other notices per caller key. Each send is asynchronous. The id in the reply
 * is stored, so the next notice for the same alias or key replaces the earlier one. A failed call,
 * or a bus that is not connected, goes to the fallback callback and a FellBack or NoticeFellBack
 * signal instead. Ids of notifications that carry actions are kept, so an ActionInvoked from the
 * server launches the mailer only for those.
 */
#include "tray/DesktopNotifier.h"

#include "ui/UiTexts.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

// The program's icon as installed (hicolor/scalable/apps/postlark.svg), and
// its desktop entry, by which servers group and theme our notifications.
const QString kIconName = QStringLiteral("postlark");
const QString kAppName = QStringLiteral("Postlark");

} // namespace

// Both signals are subscribed at construction, so actions and closes are seen for the notifier's
// whole life.
CDesktopNotifier::CDesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    // The service name makes QtDBus take these signals only from the
    // server that owns it, not from any client of the bus.
    m_bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                  QStringLiteral("ActionInvoked"), this, SLOT(OnActionInvoked(uint, QString)));
    m_bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                  QStringLiteral("NotificationClosed"), this,
                  SLOT(OnNotificationClosed(uint, uint)));
}

// Gives 0 when the alias has no notification yet; passed as the replaces id, 0 asks the server for
// a new notification.
unsigned CDesktopNotifier::NotificationId(const std::string& alias) const
{
    const auto found = m_ids.find(alias);
    return found == m_ids.end() ? 0 : found->second;
}

void CDesktopNotifier::Show(const CNewMailNotice& notice, bool offerMailer)
{
    if (!m_bus.isConnected()) {
        FallBack(notice);
        return;
    }
    // Actions are offered only when the caller wants them and a launcher is set, since an invoked
    // action with no launcher would do nothing.
    const bool withActions = offerMailer && m_launchMailer;
    QStringList actions;
    // Actions go as key and label pairs. The default action and the launch action carry the same
    // label, and OnActionInvoked launches the mailer for both.
    if (withActions) {
        const QString launch = UiText(EUiText::NewMailLaunch);
        actions << QLatin1String(kDefaultAction) << launch << QLatin1String(kLaunchAction)
                << launch;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
    hints.insert(QStringLiteral("desktop-entry"), kIconName);

    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    call << kAppName << static_cast<uint>(NotificationId(notice.alias)) << kIconName
         << QString::fromStdString(notice.summary) << QString::fromStdString(notice.MarkupBody())
         << actions << hints << static_cast<int>(-1); // the server's own time-out
    // The watcher is a child of the notifier, so it is freed with the notifier if no reply ever
    // comes; otherwise OnReply frees it. The notice is captured by copy because the reply arrives
    // after this call has returned.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice, withActions](QDBusPendingCallWatcher* done) {
                OnReply(done, notice, withActions);
            });
}

void CDesktopNotifier::ShowNotice(const std::string& key, const std::string& summary,
                                  const std::string& body)
{
    // The strings are captured by copy because the lambda can also run from the reply handler
    // after this call has returned.
    const auto fallBack = [this, key, summary, body] {
        if (m_fallback)
            m_fallback(summary, body);
        emit NoticeFellBack(QString::fromStdString(key));
    };
    if (!m_bus.isConnected()) {
        fallBack();
        return;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kIconName);
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    // Servers may read the body as markup: & < > go as entities.
    call << kAppName << static_cast<uint>(NoticeId(key)) << kIconName
         << QString::fromStdString(summary)
         << QString::fromStdString(CNewMailNotice::EscapeMarkup(body)) << QStringList() << hints
         << static_cast<int>(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key, fallBack](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isError()) {
                    fallBack();
                    return;
                }
                // An id is stored only on success, so a key whose notice fell back has nothing to
                // withdraw.
                m_noticeIds[key] = reply.value();
                emit NoticeDelivered(QString::fromStdString(key), reply.value());
            });
}

void CDesktopNotifier::WithdrawNotice(const std::string& key)
{
    // The id is forgotten even when the bus is down, so a later notice for this key starts a new
    // notification.
    const auto found = m_noticeIds.find(key);
    if (found == m_noticeIds.end())
        return;
    const unsigned id = found->second;
    m_noticeIds.erase(found);
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
        QStringLiteral("CloseNotification"));
    call << static_cast<uint>(id);
    // A notice the server already closed makes no difference; nobody waits.
    m_bus.asyncCall(call);
}

unsigned CDesktopNotifier::NoticeId(const std::string& key) const
{
    const auto found = m_noticeIds.find(key);
    return found == m_noticeIds.end() ? 0 : found->second;
}

void CDesktopNotifier::OnReply(QDBusPendingCallWatcher* watcher, const CNewMailNotice& notice,
                               bool withActions)
{
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        // No server (ServiceUnknown), or one that refused the call.
        FallBack(notice);
        return;
    }
    const unsigned id = reply.value();
    // The id the server returned becomes the alias's replaces id for its next notice.
    m_ids[notice.alias] = id;
    if (withActions)
        m_withActions.insert(id);
    else
        m_withActions.erase(id); // a replacement without them
    emit Delivered(QString::fromStdString(notice.alias), id);
}

void CDesktopNotifier::FallBack(const CNewMailNotice& notice)
{
    if (m_fallback)
        m_fallback(notice.summary, notice.PlainBody());
    emit FellBack(QString::fromStdString(notice.alias));
}

void CDesktopNotifier::OnActionInvoked(uint id, const QString& actionKey)
{
    if (m_withActions.count(id) == 0)
        return; // another program's notification, or one without actions
    // Both accepted keys launch the mailer; any other key is ignored.
    if (actionKey != QLatin1String(kDefaultAction) && actionKey != QLatin1String(kLaunchAction))
        return;
    if (m_launchMailer)
        m_launchMailer();
}

void CDesktopNotifier::OnNotificationClosed(uint id, uint reason)
{
    (void)reason;
    // The id stays the account's, so that the next notice still replaces
    // it where the server keeps it; its actions are gone with it.
    m_withActions.erase(id);
}
