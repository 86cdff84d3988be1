#include "tray/InstanceLock.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// What a later start writes to ask the holder to show itself.
constexpr char kShowRequest[] = "show\n";
// A request is one short line; a client that sends more is not ours.
constexpr qint64 kMaxRequest = 64;
// How long a later start waits for the holder to take its request.
constexpr int kLockHolderTimeoutMs = 5000;

} // namespace

CInstanceLock::CInstanceLock(QString runtimeDir)
    : m_dir(std::move(runtimeDir))
{}

CInstanceLock::~CInstanceLock()
{
    Release();
}

QString CInstanceLock::RuntimeDir()
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return dir != nullptr && dir[0] == '/' ? QString::fromLocal8Bit(dir) : QString();
}

QString CInstanceLock::LockPath() const
{
    return m_dir + QStringLiteral("/postlark.lock");
}

QString CInstanceLock::SocketPath() const
{
    return m_dir + QStringLiteral("/postlark.socket");
}

CInstanceLock::EClaim CInstanceLock::Claim()
{
    if (m_dir.isEmpty())
        return EClaim::Unguarded;
    // Close-on-exec: a mail client started from here must not keep the lock
    // after this process has ended.
    const QByteArray path = LockPath().toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return EClaim::Unguarded;
    int locked;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        if (!held)
            return EClaim::Unguarded;
        // The holder runs: it is asked, and this start ends either way, even
        // when the holder does not answer (it may be busy in a check).
        if (!AskToShow())
            std::fputs("postlark: Postlark already runs, but did not answer\n", stderr);
        return EClaim::HandedOver;
    }
    m_fd = fd;
    // The lock is ours, so whatever socket file is there is a dead holder's.
    QLocalServer::removeServer(SocketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &CInstanceLock::OnConnection);
    if (!m_server->listen(SocketPath()))
        std::fprintf(stderr, "postlark: cannot listen on %s: %s\n",
                     SocketPath().toLocal8Bit().constData(),
                     m_server->errorString().toLocal8Bit().constData());
    return EClaim::Taken;
}

bool CInstanceLock::AskToShow() const
{
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(kLockHolderTimeoutMs))
        return false;
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(kLockHolderTimeoutMs))
        return false;
    // The holder closes the connection once it has read the request.
    socket.waitForDisconnected(kLockHolderTimeoutMs);
    return true;
}

void CInstanceLock::OnConnection()
{
    while (QLocalSocket* client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            if (!client->canReadLine()) {
                if (client->bytesAvailable() > kMaxRequest)
                    client->abort();
                return;
            }
            const QByteArray line = client->readLine(kMaxRequest);
            client->disconnectFromServer();
            if (line == kShowRequest)
                emit ShowRequested();
        });
    }
}

void CInstanceLock::Release()
{
    if (m_server != nullptr) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
