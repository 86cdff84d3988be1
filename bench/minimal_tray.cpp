// The smallest Qt tray program: one QSystemTrayIcon with a one-item menu and
// nothing else. The idle measurements compare postlark with it on the same
// machine, so that the cost of Qt itself is not counted against postlark.
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QPixmap picture(16, 16);
    picture.fill(Qt::darkGray);
    QSystemTrayIcon tray{QIcon(picture)};
    QMenu menu;
    QObject::connect(menu.addAction(QStringLiteral("Exit")), &QAction::triggered, &app,
                     &QApplication::quit);
    tray.setContextMenu(&menu);
    tray.setToolTip(QStringLiteral("minimal"));
    tray.show();
    return QApplication::exec();
}
