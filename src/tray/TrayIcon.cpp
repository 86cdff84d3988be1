#include "tray/TrayIcon.h"

#include "tray/StatusNotifierHost.h"
#include "tray/TrayPicture.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <map>
#include <utility>

namespace {

// The icon's menu. Qt's X11 tray pops the context menu up on every right
// click; while its owner leaves it empty (a box of the program is open, or
// the settings cannot be read) the click shows nothing at all.
class CTrayMenu : public QMenu
{
public:
    void setVisible(bool visible) override
    {
        if (visible && actions().isEmpty())
            return;
        QMenu::setVisible(visible);
    }
};

} // namespace

CTrayIcon::~CTrayIcon()
{
    RemoveIcon();
}

bool CTrayIcon::Create(const std::string& tip, int iconId, CActivationHandler handler)
{
    const QIcon icon = LoadIcon(iconId, m_failingMark);
    if (icon.isNull())
        return false;
    m_menu = std::make_unique<CTrayMenu>();
    m_tray = std::make_unique<QSystemTrayIcon>(icon);
    m_tray->setToolTip(CutTooltip(QString::fromStdString(tip)));
    m_tray->setContextMenu(m_menu.get());
    QObject::connect(
        m_tray.get(), &QSystemTrayIcon::activated, m_tray.get(),
        [handler = std::move(handler)](QSystemTrayIcon::ActivationReason reason) {
            if (handler)
                handler(reason);
        },
        Qt::QueuedConnection);
    m_tray->show();
    m_iconId = iconId;
    m_tip = tip;
    m_enabled = true;
    return true;
}

bool CTrayIcon::IsStatusNotifierItem() const
{
    if (m_enabled && !m_statusNotifier)
        m_statusNotifier = CStatusNotifierHost::HasItemOfThisProcess();
    return m_statusNotifier;
}

void CTrayIcon::RemoveIcon()
{
    if (!m_enabled)
        return;
    m_tray->hide();
    m_tray.reset();
    m_menu.reset();
    m_enabled = false;
    m_statusNotifier = false;
}

bool CTrayIcon::SetIcon(int iconId)
{
    const QIcon icon = LoadIcon(iconId, m_failingMark);
    if (icon.isNull())
        return false;
    m_iconId = iconId;
    if (!m_enabled)
        return false;
    m_tray->setIcon(icon);
    return true;
}

bool CTrayIcon::SetFailingMark(bool marked)
{
    if (marked == m_failingMark)
        return m_enabled;
    m_failingMark = marked;
    return m_iconId != 0 ? SetIcon(m_iconId) : m_enabled;
}

bool CTrayIcon::SetTooltipText(const std::string& text)
{
    m_tip = text;
    if (!m_enabled)
        return false;
    m_tray->setToolTip(CutTooltip(QString::fromStdString(text)));
    return true;
}

bool CTrayIcon::SetTooltipText(ETrayText text)
{
    return SetTooltipText(TrayText(text));
}

QString CTrayIcon::GetTooltipText() const
{
    return m_tray ? m_tray->toolTip() : QString();
}

QString CTrayIcon::CutTooltip(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        // Count characters, not UTF-16 units, so a cut never splits a pair.
        const QList<uint> codePoints = line.toUcs4();
        if (codePoints.size() > kMaxTooltipLength)
            line = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()),
                                     kMaxTooltipLength);
    }
    return lines.join(QLatin1Char('\n'));
}

QIcon CTrayIcon::LoadIcon(int iconId, bool marked)
{
    // Drawn once per number and mark and kept: the blinks switch pictures
    // every half second. Main thread only, like the class.
    static std::map<std::pair<int, bool>, QIcon> s_cache;
    if (const auto found = s_cache.find({iconId, marked}); found != s_cache.end())
        return found->second;

    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(iconId));
    if (!renderer.isValid())
        return QIcon();
    QSvgRenderer mark(QStringLiteral(":/icons/%1.svg").arg(PICTURE_FAILING_MARK));
    // The pictures are drawn on a 16x16 grid; rendering each tray size
    // directly keeps the lines sharp instead of scaling one bitmap.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        if (marked && mark.isValid())
            mark.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    s_cache.emplace(std::make_pair(iconId, marked), icon);
    return icon;
}

void CTrayIcon::ShowMessage(const std::string& title, const std::string& body)
{
    if (!m_enabled)
        return;
    m_tray->showMessage(QString::fromStdString(title), QString::fromStdString(body).toHtmlEscaped(),
                        QSystemTrayIcon::Information, 10000);
}
