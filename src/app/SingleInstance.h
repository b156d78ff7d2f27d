#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>

// At most one running program per executable path (compared without regard to case) and user.
// The first instance holds a lock file in the temporary folder and listens on a local socket; a
// later start hands it its arguments and ends. A lock left by a killed instance is taken over.
class TSingleInstance : public QObject {
    Q_OBJECT

public:
    explicit TSingleInstance(const QString &AExecutable, QObject *AOwner = nullptr);

    // True when this process is the first instance, also when the first one ended while this
    // start tried to reach it; otherwise the arguments went to the first.
    bool Claim(const QStringList &AArguments);
    // Gives up the claim, so that another process of the same executable (a new build of it)
    // becomes the first instance.
    void Release();

signals:
    // A later start handed its arguments to this instance.
    void ArgumentsReceived(const QStringList &AArguments);

private:
    // Sends the arguments to the first instance; false when it does not listen.
    bool HandOver(const QStringList &AArguments);
    void ReadArguments();

    QString FName;
    QLockFile FLock;
    QLocalServer FServer;
};
