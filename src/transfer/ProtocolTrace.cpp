#include "transfer/ProtocolTrace.h"

#include "platform/QVError.h"
#include "platform/SafeFile.h"

#include <QTime>

Q_LOGGING_CATEGORY(RastroProtocolo, "quarvel.rastro", QtInfoMsg)

void MostraRastro() {
    QLoggingCategory::setFilterRules(QStringLiteral("quarvel.rastro.debug=true"));
}

TProtocolTrace::TProtocolTrace(const QString &AFileName) : FFileName(AFileName) {}

void TProtocolTrace::Log(const QString &AMessage) {
    const QString line =
        QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")) + u' ' + AMessage;
    qCDebug(RastroProtocolo).noquote() << line;

    // A trace that cannot be written must not stop a transfer; the debug output has it when shown.
    // The first line of a run replaces the former trace whole, which stays when it cannot; the
    // lines after it are not synced one by one, which would slow every transfer down, and a
    // trace cut short by a crash loses only its last lines.
    const QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
    try {
        if (FStarted)
            AppendToFile(FFileName, bytes, false);
        else
            SaveFileAtomically(FFileName, bytes);
        FStarted = true;
    } catch (const EFileError &error) {
        qCDebug(RastroProtocolo).noquote() << error.Message();
    }
}
