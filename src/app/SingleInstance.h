#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>

// At most one running program per executable path (compared without regard to case) and user.
// The first instance holds a lock file and listens on a local socket, both in a folder where only
// the running account can create files ($XDG_RUNTIME_DIR when set, otherwise the work folder), so
// that no other account can plant a lock that stops the updater or a socket that receives its
// arguments. A later start hands the first its arguments and ends. A lock left by a killed
// instance is taken over.
class TSingleInstance : public QObject {
    Q_OBJECT

public:
    enum TReivindicacao {
        // This process is the first instance, also when the first one ended while this start
        // tried to reach it.
        Primeira,
        // The arguments went to the first instance.
        Entregue,
        // Neither: the lock could not be taken and no instance took the arguments (Falha says
        // why).
        Falhou,
    };

    explicit TSingleInstance(const QString &AExecutable, QObject *AOwner = nullptr);

    TReivindicacao Claim(const QStringList &AArguments);
    // Why the last claim failed, naming the lock file or its folder.
    QString Falha() const { return FFalha; }
    // Gives up the claim, so that another process of the same executable (a new build of it)
    // becomes the first instance.
    void Release();

signals:
    // A later start handed its arguments to this instance.
    void ArgumentsReceived(const QStringList &AArguments);

private:
    TReivindicacao Falhar(const QString &AMotivo);
    QString FalhaDaTrava() const;
    // Sends the arguments to the first instance; false when it does not listen.
    bool HandOver(const QStringList &AArguments);
    void ReadArguments();

    QString FFalha;
    QString FSocket;
    QLockFile FLock;
    QLocalServer FServer;
};
