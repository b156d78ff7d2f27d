#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>

// At most one running updater per installation, whatever the account that starts it and its
// environment: the window, the nightly run and every account that works in the folder share one
// lock file and one local socket, both in the work folder, where only the installation's own
// accounts can create files, so that no other account can plant a lock that stops the updater or
// a socket that receives its arguments. A later start hands the first its arguments and ends. A
// lock left by a killed instance is taken over.
class TSingleInstance : public QObject {
    Q_OBJECT

public:
    enum TReivindicacao {
        // This process is the first instance, also when the first one ended while this start
        // tried to reach it.
        Primeira,
        // The arguments went to the first instance.
        Entregue,
        // A running instance holds the lock but does not listen for the arguments (Falha says
        // which).
        Ocupada,
        // The lock could not be taken (Falha says why).
        Falhou,
    };

    static const QString NomeTrava;
    static const QString NomeSocket;

    explicit TSingleInstance(const QString &AExecutable, QObject *AOwner = nullptr);
    ~TSingleInstance() override;

    TReivindicacao Claim(const QStringList &AArguments);
    // Why the last claim did not make this process the first instance, naming the lock file or
    // its folder.
    QString Falha() const { return FFalha; }
    // Gives up the claim, so that another process of the same executable (a new build of it)
    // becomes the first instance.
    void Release();

signals:
    // A later start handed its arguments to this instance.
    void ArgumentsReceived(const QStringList &AArguments);

private:
    TReivindicacao Falhar(TReivindicacao AReivindicacao, const QString &AMotivo);
    TReivindicacao FalhaDaTrava();
    // Sends the arguments to the first instance; false when it does not listen.
    bool HandOver(const QStringList &AArguments);
    void ReadArguments();

    QString FFalha;
    // The work folder, open while this object lives, when the socket's path is too long for a
    // local socket's address and is reached through the descriptor instead.
    int FPasta = -1;
    QString FSocket;
    QLockFile FLock;
    QLocalServer FServer;
};
