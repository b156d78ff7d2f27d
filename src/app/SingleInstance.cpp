#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int HandOverMilliseconds = 1000;
constexpr int RetryMilliseconds = 50;

// Short enough that a socket's full path in a deep work folder stays within the 108 bytes a
// local socket's address holds.
QString InstanceName(const QString &AExecutable) {
    const QByteArray identity =
        AExecutable.toLower().toUtf8() + '\0' + QByteArray::number(quint64(getuid()));
    return QStringLiteral("QuarvelUpdate-") +
           QString::fromLatin1(
               QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(16));
}

// The folder of the lock and the socket, with a trailing slash.
QString InstanceFolder(const QString &AExecutable) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return (runtime.isEmpty() ? QFileInfo(AExecutable).absolutePath() : runtime) + u'/';
}

// Why another account could create files in $XDG_RUNTIME_DIR, which the session must have made
// the running account's own; empty when it could not.
QString RuntimeFolderFault(const QString &AFolder) {
    struct stat status {};
    if (stat(QFile::encodeName(AFolder).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return QStringLiteral("ela não existe");
    if (status.st_uid != geteuid())
        return QStringLiteral("ela pertence a outra conta");
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("outras contas podem criar arquivos nela");
    return {};
}

} // namespace

TSingleInstance::TSingleInstance(const QString &AExecutable, QObject *AOwner)
    : QObject(AOwner),
      FSocket(InstanceFolder(AExecutable) + InstanceName(AExecutable) + QStringLiteral(".socket")),
      FLock(InstanceFolder(AExecutable) + InstanceName(AExecutable) + QStringLiteral(".lock")) {
    // Only a dead holder makes the lock stale, however old it is.
    FLock.setStaleLockTime(0);
    connect(&FServer, &QLocalServer::newConnection, this, &TSingleInstance::ReadArguments);
}

TSingleInstance::TReivindicacao TSingleInstance::Claim(const QStringList &AArguments) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString fault = RuntimeFolderFault(runtime);
        if (!fault.isEmpty())
            return Falhar(QStringLiteral("A pasta \"%1\" de XDG_RUNTIME_DIR não pode guardar a "
                                         "trava de instância única do atualizador: %2.")
                              .arg(runtime, fault));
    }
    QElapsedTimer timer;
    timer.start();
    // The first instance may hold the lock a moment before it listens, or end meanwhile: the
    // lock's own wait spaces the attempts to reach it, and a lock given up is taken.
    for (int wait = 0; !timer.hasExpired(HandOverMilliseconds); wait = RetryMilliseconds) {
        if (FLock.tryLock(wait)) {
            // Only this account can have left a socket in the folder: it is a dead instance's.
            QLocalServer::removeServer(FSocket);
            FServer.setSocketOptions(QLocalServer::UserAccessOption);
            FServer.listen(FSocket);
            return Primeira;
        }
        if (FLock.error() != QLockFile::LockFailedError)
            break;
        if (HandOver(AArguments))
            return Entregue;
    }
    return Falhar(FalhaDaTrava());
}

TSingleInstance::TReivindicacao TSingleInstance::Falhar(const QString &AMotivo) {
    FFalha = AMotivo;
    return Falhou;
}

QString TSingleInstance::FalhaDaTrava() const {
    const QString lock = FLock.fileName();
    const QString folder = QFileInfo(lock).absolutePath();
    switch (FLock.error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host;
        QString application;
        if (!FLock.getLockInfo(&pid, &host, &application))
            return QStringLiteral("A trava de instância única \"%1\" existe, mas não é um arquivo "
                                  "de trava legível; apague-o se nenhum atualizador estiver em "
                                  "execução.")
                .arg(lock);
        return QStringLiteral("A trava de instância única \"%1\" está com o processo %2, que não "
                              "recebeu a chamada desta execução; apague o arquivo se esse "
                              "processo não for um atualizador desta instalação.")
            .arg(lock)
            .arg(pid);
    }
    case QLockFile::PermissionError:
        return QStringLiteral("A trava de instância única \"%1\" não pôde ser criada: esta conta "
                              "não pode criar arquivos na pasta \"%2\".")
            .arg(lock, folder);
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    return QStringLiteral("A trava de instância única \"%1\" não pôde ser criada na pasta \"%2\".")
        .arg(lock, folder);
}

bool TSingleInstance::HandOver(const QStringList &AArguments) {
    QLocalSocket socket;
    socket.connectToServer(FSocket);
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
