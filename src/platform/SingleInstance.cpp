#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

namespace norvex {

namespace {

const QByteArray kAktivieren = "aktivieren\n";
const QByteArray kOk = "ok\n";

// Where lock and server live: the user's own runtime directory.
QString ablage()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    return dir;
}

// Asks the running copy to come to the front; true when it answered.
bool bittenNachVorn(const QString& server)
{
    QLocalSocket socket;
    socket.connectToServer(server);
    if (!socket.waitForConnected(500))
        return false;
    socket.write(kAktivieren);
    socket.waitForBytesWritten(1000);
    QByteArray answer;
    const QDeadlineTimer deadline(2000);
    while (!answer.contains('\n') && !deadline.hasExpired() && socket.state() == QLocalSocket::ConnectedState) {
        if (socket.waitForReadyRead(int(deadline.remainingTime())))
            answer += socket.readAll();
    }
    return answer.startsWith(kOk);
}

} // namespace

TSingleInstance::~TSingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString TSingleInstance::Schluessel(const QString& path)
{
    const QFileInfo info(path);
    QString absolute = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    const QByteArray hash =
        QCryptographicHash::hash(absolute.toLower().toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("norvex-") + QString::fromLatin1(hash);
}

void TSingleInstance::antworten()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto request = [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == kAktivieren) {
                Q_EMIT Aktivieren();
                socket->write(kOk);
                socket->flush();
            }
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, request);
        request(); // the request may be there already
    }
}

std::unique_ptr<TSingleInstance> CheckSingleInstance(const QString& path, bool allowMultiple)
{
    std::unique_ptr<TSingleInstance> mark(new TSingleInstance);
    if (allowMultiple)
        return mark;
    const QString key = TSingleInstance::Schluessel(path);
    const QString dir = ablage();
    const QString server = QDir(dir).filePath(key + QStringLiteral(".socket"));
    mark->m_lock = std::make_unique<QLockFile>(QDir(dir).filePath(key + QStringLiteral(".lock")));
    // Only a lock whose process is gone is stale, however old it is.
    mark->m_lock->setStaleLockTime(0);

    // The running copy may still be starting and not listen yet: ask again
    // for a while. A lock held by a copy that never answers counts as a
    // running copy all the same.
    const QDeadlineTimer deadline(5000);
    for (;;) {
        if (mark->m_lock->tryLock(0)) {
            QLocalServer::removeServer(server); // left by a copy that crashed
            mark->m_server = new QLocalServer(mark.get());
            mark->m_server->setSocketOptions(QLocalServer::UserAccessOption);
            QObject::connect(mark->m_server, &QLocalServer::newConnection, mark.get(), &TSingleInstance::antworten);
            mark->m_server->listen(server);
            return mark;
        }
        if (bittenNachVorn(server) || deadline.hasExpired())
            return nullptr;
        QThread::msleep(100);
    }
}

} // namespace norvex
