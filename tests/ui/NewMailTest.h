#pragma once

#include "engine/CheckerGlobals.h"
#include "engine/NewMailList.h"
#include "mail/transport/StopFlag.h"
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
    int nMsgNumber;
    const char* sender;
    const char* subject;
    bool bNew;
};

inline std::unique_ptr<CNewMailList> MakeList(const std::string& alias, int newCount,
                                              const std::vector<CRow>& rows)
{
    auto list = std::make_unique<CNewMailList>();
    list->SetAccountName(alias);
    list->SetNewCount(newCount);
    for (const CRow& row : rows) {
        CNewMailEntry entry;
        entry.m_nMsgNumber = row.nMsgNumber;
        entry.SetSender(row.sender);
        entry.SetSubject(row.subject);
        entry.m_bNew = row.bNew;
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

// The window options that the tray program would take from the settings of
// the check: the tests set g_notifyMode and g_options as a check would.
inline SNewMailWindowOptions WindowOptions()
{
    SNewMailWindowOptions options;
    options.bShowSubject = g_notifyMode.m_bShowSubject;
    options.bAllowDelete = g_notifyMode.m_bAllowDelete;
    options.nIntervalMinutes = g_options.m_nInterval;
    options.strMailClient = g_options.GetMailClient();
    return options;
}

// The one QApplication on the offscreen platform, English texts, a fresh
// store, and fresh process-wide settings for every test.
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
        g_options = COptions();
        g_notifyMode = CNotifyMode();
        g_newMailCount = 0;
        g_mailerLaunched = false;
        ClearStopCheck();
    }

    CTempHome m_home;
};
