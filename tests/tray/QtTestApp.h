#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

// The one QApplication of a Qt test process, on the offscreen platform so
// that no display is needed. Made on first use by the test's main thread.
inline QApplication& TestApp()
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "postlark-test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
}

// Runs the main thread's event loop until `condition` holds; false when it
// still does not after `ms`, which only a broken program reaches.
template <class Condition>
bool ProcessEventsUntil(Condition condition, int ms = 30000)
{
    return QTest::qWaitFor(condition, ms);
}

// While it lives, closes every modal box that opens and counts them, so that
// a test expecting none fails instead of waiting on a box nobody closes.
class CModalCloser
{
public:
    CModalCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++m_nClosed;
                modal->close();
            }
        });
        m_timer.start(20);
    }
    int Closed() const { return m_nClosed; }

private:
    QTimer m_timer;
    int m_nClosed = 0;
};
