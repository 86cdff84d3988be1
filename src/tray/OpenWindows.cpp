#include "tray/OpenWindows.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

int RaiseOpenWindows()
{
    QWidget* last = nullptr;
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Boxes and windows are dialogs; the tray's own widgets, menus and
        // the status window are not.
        if (qobject_cast<QDialog*>(widget) == nullptr || !widget->isVisible())
            continue;
        if (widget->isMinimized())
            widget->setWindowState((widget->windowState() & ~Qt::WindowMinimized) |
                                   Qt::WindowActive);
        widget->raise();
        last = widget;
        ++count;
    }
    // A window-modal box over the preferences sheet keeps the sheet from
    // taking input: it is the one to type into.
    QWidget* focus = QApplication::activeModalWidget();
    if (focus == nullptr || !focus->isVisible())
        focus = last;
    if (focus != nullptr) {
        focus->raise();
        focus->activateWindow();
    }
    return count;
}
