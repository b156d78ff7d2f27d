#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <unistd.h>

namespace {

constexpr int HandOverMilliseconds = 1000;
constexpr int RetryMilliseconds = 50;

QString InstanceName(const QString &AExecutable) {
    const QByteArray identity =
        AExecutable.toLower().toUtf8() + '\0' + QByteArray::number(quint64(getuid()));
    return QStringLiteral("QuarvelUpdate-") +
           QString::fromLatin1(
               QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(24));
}

} // namespace

TSingleInstance::TSingleInstance(const QString &AExecutable, QObject *AOwner)
    : QObject(AOwner), FName(InstanceName(AExecutable)),
      FLock(QDir::temp().filePath(FName + QStringLiteral(".lock"))) {
    // Only a dead holder makes the lock stale, however old it is.
    FLock.setStaleLockTime(0);
    connect(&FServer, &QLocalServer::newConnection, this, &TSingleInstance::ReadArguments);
}

bool TSingleInstance::Claim(const QStringList &AArguments) {
    QElapsedTimer timer;
    timer.start();
    // The first instance may hold the lock a moment before it listens, or end meanwhile: the
    // lock's own wait spaces the attempts to reach it, and a lock given up is taken.
    for (int wait = 0; !timer.hasExpired(HandOverMilliseconds); wait = RetryMilliseconds) {
        if (FLock.tryLock(wait)) {
            QLocalServer::removeServer(FName);
            FServer.setSocketOptions(QLocalServer::UserAccessOption);
            FServer.listen(FName);
            return true;
        }
        if (HandOver(AArguments))
            return false;
    }
    return false;
}

bool TSingleInstance::HandOver(const QStringList &AArguments) {
    QLocalSocket socket;
    socket.connectToServer(FName);
    if (!socket.waitForConnected(100))
        return false;
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream << AArguments;
    socket.write(message);
    socket.waitForBytesWritten(HandOverMilliseconds);
    socket.disconnectFromServer();
    return true;
}

void TSingleInstance::Release() {
    FServer.close();
    FLock.unlock();
}

void TSingleInstance::ReadArguments() {
    while (QLocalSocket *socket = FServer.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QStringList arguments;
            QDataStream stream(socket->readAll());
            stream >> arguments;
            emit ArgumentsReceived(arguments);
        });
    }
}
