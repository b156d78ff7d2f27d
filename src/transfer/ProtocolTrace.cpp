#include "ProtocolTrace.h"

#include "QVError.h"
#include "SafeFile.h"

#include <QDebug>
#include <QTime>

TProtocolTrace::TProtocolTrace(const QString &AFileName) : FFileName(AFileName) {}

void TProtocolTrace::Log(const QString &AMessage) {
    const QString line =
        QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")) + u' ' + AMessage;
    qDebug().noquote() << line;

    // A trace that cannot be written must not stop a transfer; the debug output still has it.
    // The file is never synced: a sync would wait for every other file's data on the disk and slow
    // the transfer down, and a trace cut short by a crash loses only its last lines.
    const QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
    try {
        TOutputFile file(FFileName, FStarted ? TOutputFile::Append : TOutputFile::Truncate);
        file.Write(bytes.constData(), bytes.size());
        file.Finish(false);
        FStarted = true;
    } catch (const EFileError &error) {
        qDebug().noquote() << error.Message();
    }
}
