#pragma once

#include "tray/InstanceLock.h"

#include <QObject>

// One Postlark per user session. The first start owns the name
// org.vantro.Postlark on the session bus, with the object
// /org/vantro/Postlark whose method Show() (interface org.vantro.Postlark)
// asks it to show itself; it also holds the lock in the runtime folder
// (CInstanceLock), for starts made without a session bus. A later start
// finds either taken, asks the first to show itself and ends.
//
// Lives on the main thread, for as long as the program runs.
class CSingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vantro.Postlark")

public:
    static constexpr const char* kServiceName = "org.vantro.Postlark";
    static constexpr const char* kObjectPath = "/org/vantro/Postlark";

    enum class EClaim {
        First,      // this process is the one; ShowRequested reaches it
        HandedOver, // another one runs and was asked to show itself: end
    };

    CSingleInstance();
    ~CSingleInstance() override;

    EClaim Claim();

public slots:
    // Called over the session bus by a later start. Returns at once; what
    // it shows comes from the event loop (ShowRequested, queued), so that
    // the caller is not held up by a window's own loop.
    Q_SCRIPTABLE void Show();

signals:
    void ShowRequested();

private:
    // Asks the owner of the bus name to show itself; false when it does not
    // answer.
    static bool AskOverBus();
    void ReleaseName();

    CInstanceLock m_lock;
    bool m_ownsName = false;
};
