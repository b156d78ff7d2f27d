#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <unistd.h>

namespace {

constexpr int HandOverMilliseconds = 1000;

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
    if (FLock.tryLock(0)) {
        QLocalServer::removeServer(FName);
        FServer.setSocketOptions(QLocalServer::UserAccessOption);
        FServer.listen(FName);
        return true;
    }
    // The first instance may hold the lock a moment before it listens.
    QElapsedTimer timer;
    timer.start();
    while (!timer.hasExpired(HandOverMilliseconds)) {
        QLocalSocket socket;
        socket.connectToServer(FName);
        if (socket.waitForConnected(100)) {
            QByteArray message;
            QDataStream stream(&message, QIODevice::WriteOnly);
            stream << AArguments;
            socket.write(message);
            socket.waitForBytesWritten(HandOverMilliseconds);
            socket.disconnectFromServer();
            break;
        }
        QThread::msleep(50);
    }
    return false;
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
