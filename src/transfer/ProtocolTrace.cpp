#include "ProtocolTrace.h"

#include <QDebug>
#include <QFile>
#include <QTime>

TProtocolTrace::TProtocolTrace(const QString &AFileName) : FFileName(AFileName) {}

void TProtocolTrace::Log(const QString &AMessage) {
    QString message = AMessage;
    if (!FSecret.isEmpty())
        message.replace(FSecret, QStringLiteral("****"));
    const QString line =
        QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")) + u' ' + message;
    qDebug().noquote() << line;

    // A trace that cannot be written must not stop a transfer; the debug output still has it.
    QFile file(FFileName);
    if (file.open(QIODevice::WriteOnly | (FStarted ? QIODevice::Append : QIODevice::Truncate)))
        file.write((line + QStringLiteral("\r\n")).toUtf8());
    FStarted = true;
}
