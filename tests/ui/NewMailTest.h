#pragma once

#include "engine/NewMailList.h"
#include "settings/NotifyMode.h"
#include "settings/Options.h"
#include "support/TempHome.h"
#include "ui/NewMailWindowOptions.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// One row of a test list.
struct CRow
{
    int msgNumber;
    const char* sender;
    const char* subject;
    bool isNew;
};

inline std::shared_ptr<CNewMailList> MakeList(const std::string& alias, int newCount,
                                              const std::vector<CRow>& rows)
{
    auto list = std::make_shared<CNewMailList>();
    list->SetAccountName(alias);
    list->SetNewCount(newCount);
    for (const CRow& row : rows) {
        CNewMailEntry entry;
        entry.m_nMsgNumber = row.msgNumber;
        entry.SetSender(row.sender);
        entry.SetSubject(row.subject);
        entry.m_bNew = row.isNew;
        list->Add(entry);
    }
    return list;
}

// The part of a window with this object name; nullptr when it has none.
template <class TWidget>
TWidget* Part(const QWidget& window, const char* name)
{
    return window.findChild<TWidget*>(QString::fromLatin1(name));
}

// The window options that the tray program takes from the settings of a
// check, for the settings as they are before anyone changed them.
inline SNewMailWindowOptions DefaultWindowOptions()
{
    const CNotifyMode notifyMode;
    const COptions options;
    SNewMailWindowOptions window;
    window.showSubject = notifyMode.m_showSubject;
    window.allowDelete = notifyMode.m_allowDelete;
    window.intervalMinutes = options.m_interval;
    window.mailClient = options.GetMailClient();
    return window;
}

// The one QApplication on the offscreen platform, English texts, a fresh
// store, and the window options of default settings for every test.
class CNewMailTest : public ::testing::Test
{
protected:
    CNewMailTest()
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::setenv("LANG", "C", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        static int argc = 1;
        static char name[] = "postlark-newmail-test";
        static char* argv[] = {name, nullptr};
        // Never destroyed: the input devices that QTest's clicks make are
        // not meant to outlive an application that ends in exit handlers.
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
        QApplication::setQuitOnLastWindowClosed(false);
    }

    CTempHome m_home;
    // What the windows of a test show; tests change it as the settings of a
    // check would.
    SNewMailWindowOptions m_window = DefaultWindowOptions();
};
