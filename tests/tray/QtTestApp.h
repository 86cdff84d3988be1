#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <vector>

// The one QApplication of a Qt test process, on the offscreen platform so
// that no display is needed. Made on first use by the test's main thread.
inline QApplication& TestApp()
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "postlark-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the input devices that QTest's clicks through a window
    // make are not meant to outlive an application that ends in exit handlers.
    static QApplication* app = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return *app;
}

// Runs the main thread's event loop until `condition` holds; false when it
// still does not after `ms`, which only a broken program reaches.
template <class Condition>
bool ProcessEventsUntil(Condition condition, int ms = 30000)
{
    return QTest::qWaitFor(condition, ms);
}

// Clicks `widget` as a user does: through its window, so that a window that
// a modal one blocks ignores the click, as it would on a desktop. (A click
// sent to the widget itself would get through regardless.)
inline void ClickAsUser(QWidget* widget)
{
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(window, widget->rect().center()));
}

// The message boxes on the screen now, whichever modality they have.
inline std::vector<QMessageBox*> VisibleBoxes()
{
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible())
            boxes.push_back(box);
    }
    return boxes;
}

// The visible message box that says `text`, or null.
inline QMessageBox* VisibleBox(const QString& text)
{
    for (QMessageBox* box : VisibleBoxes()) {
        if (box->text() == text)
            return box;
    }
    return nullptr;
}
