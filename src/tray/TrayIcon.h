#pragma once

#include "tray/TrayTexts.h"

#include <QIcon>
#include <QMenu>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <string>

// The program's one icon in the notification area: added once, its picture
// and tool-tip changed while the program runs, removed at exit. Pictures are
// the program's numbered icons.
//
// Qt puts it where the desktop has a tray: as a StatusNotifierItem on the
// session bus when a host is registered there (KDE Plasma, GNOME with the
// AppIndicator extension, waybar; on Wayland the only way), else in the X11
// tray (XEmbed). The icon's menu is its context menu in both: on X11 Qt shows
// it on a right click; to a StatusNotifierItem host Qt exports it over D-Bus
// (com.canonical.dbusmenu) and the host draws it.
//
// Owned by the tray controller and used on the main thread only; the check
// engine's requests reach it through CQtShell, which forwards them there.
class CTrayIcon
{
public:
    using CActivationHandler = std::function<void(QSystemTrayIcon::ActivationReason)>;

    // Tool-tip lines longer than this are cut.
    static constexpr int kMaxTooltipLength = 63;

    CTrayIcon() = default;
    ~CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Adds the icon with its first tool-tip and picture. Mouse events go to
    // `handler`, queued, so that it never runs inside the icon's own event
    // handling. Whether a notification area exists is the caller's question
    // (CTrayApplication waits for one); without one the icon is kept but not seen.
    bool Create(const std::string& tip, int iconId, CActivationHandler handler);
    // The icon's context menu, empty until its owner fills it (on aboutToShow,
    // which Qt emits before X11 shows it and when a host asks for it); null
    // before Create.
    QMenu* Menu() const { return m_menu.get(); }
    // True when the icon is a StatusNotifierItem: the host sends a primary
    // click as one activation (Trigger), never a double click, and reads menu
    // captions with '_' as the mnemonic mark.
    // Asks the watcher until the item is seen there: Qt registers it with
    // the watcher asynchronously after the icon is shown.
    bool IsStatusNotifierItem() const;
    // Removes the icon; nothing when it is not shown.
    void RemoveIcon();

    // Change the picture or the tool-tip; false while the icon is not shown.
    // Either is remembered meanwhile (RequestedTip, GetIconId), for an icon
    // that is added later, when a tray appears.
    // Every picture carries the failing mark while it is set.
    bool SetIcon(int iconId);
    bool SetFailingMark(bool marked);
    bool SetTooltipText(const std::string& text);
    bool SetTooltipText(ETrayText text);
    // A notification from the icon (a desktop notification where the tray
    // offers one); the body is plain text, escaped for servers that read markup.
    void ShowMessage(const std::string& title, const std::string& body);

    bool IsEnabled() const { return m_enabled; }
    int GetIconId() const { return m_iconId; }
    bool HasFailingMark() const { return m_failingMark; }
    const std::string& RequestedTip() const { return m_tip; }
    QString GetTooltipText() const;

    // The numbered picture, drawn from its SVG at the sizes trays use, with
    // the failing mark over it when `marked`; a null icon for an unknown
    // number.
    static QIcon LoadIcon(int iconId, bool marked = false);
    // `text` with each line cut to its first 63 characters.
    static QString CutTooltip(const QString& text);

private:
    bool m_enabled = false;
    mutable bool m_statusNotifier = false;
    int m_iconId = 0;
    bool m_failingMark = false;
    std::string m_tip;
    // Before the icon, so that the icon never outlives the menu it shows.
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};
