#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One Postlark per user where there is no session bus: a lock file in the
// runtime folder ($XDG_RUNTIME_DIR, private to the user), held with flock()
// for as long as the program runs, and a local socket beside it on which the
// holder takes requests to show itself. The kernel drops the lock when the
// holder ends, however it ends, so a stale file never keeps a new start out.
//
// Lives on the main thread.
class CInstanceLock : public QObject
{
    Q_OBJECT

public:
    enum class EClaim {
        Taken,      // this process holds the lock and listens
        HandedOver, // another one holds it and was asked to show itself
        Unguarded,  // no runtime folder, or the lock cannot be had there
    };

    explicit CInstanceLock(QString runtimeDir);
    ~CInstanceLock() override;

    // The runtime folder from $XDG_RUNTIME_DIR; empty when unset.
    static QString RuntimeDir();

    EClaim Claim();
    // Asks the holder to show itself; false when no one answers.
    bool AskToShow() const;
    // Lets go of the lock and the socket.
    void Release();

    QString LockPath() const;
    QString SocketPath() const;

signals:
    // A later start asked this process to show itself.
    void ShowRequested();

private:
    void OnConnection();

    QString m_dir;
    int m_fd = -1;
    QLocalServer* m_server = nullptr;
};
