#include "app/SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int HandOverMilliseconds = 1000;
constexpr int RetryMilliseconds = 50;

// Whether a socket's path fits the address of a local socket, with its terminating NUL. Qt
// binds the socket in a new folder beside the path first (a name of a few characters, and "/s"
// in it), then moves it there: that path must fit too.
bool CabeNoEndereco(const QString &APath) {
    constexpr qsizetype PastaTemporaria = 16;
    return size_t(QFile::encodeName(APath).size() + PastaTemporaria) <
           sizeof(sockaddr_un::sun_path);
}

} // namespace

const QString TSingleInstance::NomeTrava = QStringLiteral("QuarvelUpdate.lock");
const QString TSingleInstance::NomeSocket = QStringLiteral("QuarvelUpdate.socket");

TSingleInstance::TSingleInstance(const QString &AExecutable, QObject *AOwner)
    : QObject(AOwner), FSocket(QFileInfo(AExecutable).absolutePath() + u'/' + NomeSocket),
      FLock(QFileInfo(AExecutable).absolutePath() + u'/' + NomeTrava) {
    // A deep work folder makes the socket's path longer than its address holds: the socket
    // stays in the work folder, reached through a descriptor of the folder, whose path is short.
    // The folder is this installation's, so only its accounts could have put a socket there.
    if (!CabeNoEndereco(FSocket)) {
        FPasta = open(QFile::encodeName(QFileInfo(AExecutable).absolutePath()).constData(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (FPasta >= 0)
            FSocket = QStringLiteral("/proc/self/fd/%1/").arg(FPasta) + NomeSocket;
    }
    // Only a dead holder makes the lock stale, however old it is.
    FLock.setStaleLockTime(0);
    connect(&FServer, &QLocalServer::newConnection, this, &TSingleInstance::ReadArguments);
}

TSingleInstance::~TSingleInstance() {
    // The server removes its socket through the folder's descriptor, so it closes first.
    FServer.close();
    if (FPasta >= 0)
        close(FPasta);
}

TSingleInstance::TReivindicacao TSingleInstance::Claim(const QStringList &AArguments) {
    QElapsedTimer timer;
    timer.start();
    // The first instance may hold the lock a moment before it listens, or end meanwhile: the
    // lock's own wait spaces the attempts to reach it, and a lock given up is taken.
    for (int wait = 0; !timer.hasExpired(HandOverMilliseconds); wait = RetryMilliseconds) {
        if (FLock.tryLock(wait)) {
            // Only the installation's accounts can have left a socket in its folder: it is a
            // dead instance's.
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
    return FalhaDaTrava();
}

TSingleInstance::TReivindicacao TSingleInstance::Falhar(TReivindicacao AReivindicacao,
                                                        const QString &AMotivo) {
    FFalha = AMotivo;
    return AReivindicacao;
}

TSingleInstance::TReivindicacao TSingleInstance::FalhaDaTrava() {
    const QString lock = FLock.fileName();
    const QString folder = QFileInfo(lock).absolutePath();
    switch (FLock.error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host;
        QString application;
        if (!FLock.getLockInfo(&pid, &host, &application))
            return Falhar(Falhou,
                          QStringLiteral("A trava de instância única \"%1\" existe, mas não é um "
                                         "arquivo de trava legível; apague-o se nenhum "
                                         "atualizador estiver em execução.")
                              .arg(lock));
        return Falhar(Ocupada,
                      QStringLiteral("Outro atualizador desta instalação está em execução "
                                     "(processo %2, que tem a trava \"%1\") e não recebeu a "
                                     "chamada desta execução, que termina sem atualizar nada. Se "
                                     "ele estiver parado ou travado, encerre-o: a trava é "
                                     "liberada quando ele termina.")
                          .arg(lock)
                          .arg(pid));
    }
    case QLockFile::PermissionError:
        return Falhar(Falhou, QStringLiteral("A trava de instância única \"%1\" não pôde ser "
                                             "criada: esta conta não pode criar arquivos na pasta "
                                             "\"%2\".")
                                  .arg(lock, folder));
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    return Falhar(Falhou,
                  QStringLiteral("A trava de instância única \"%1\" não pôde ser criada na pasta "
                                 "\"%2\".")
                      .arg(lock, folder));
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
