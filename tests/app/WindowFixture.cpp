#include "WindowFixture.h"

#include "TestFiles.h"
#include "TestServers.h"

#include <QApplication>
#include <QTest>

bool WriteServerSettings(const QString &AFolder, int AFtpPort) {
    return WriteFileContent(AFolder + QStringLiteral("/QuarvelUpdate.ini"),
                            QStringLiteral("[Servidores]\r\nHostFtp=127.0.0.1\r\nPortaFtp=%1\r\n"
                                           "UsuarioFtp=quarvel\r\nHostWeb=127.0.0.1:%2\r\n")
                                .arg(AFtpPort)
                                .arg(ServerPort("http"))
                                .toLatin1());
}

void PublishRemoteList(const QByteArray &AContent) {
    Publish(QStringLiteral("/hospitalar/executaveis"), QStringLiteral("atualizacoes.qvs"),
            AContent);
}

bool StartAndCheck(TfrmPrincipalQuarvelUpdate &AWindow) {
    AWindow.show();
    AWindow.FormCreate();
    if (!AWindow.tmrUpdate.isActive())
        return false;
    return QTest::qWaitFor(
        [&] {
            return !AWindow.tmrUpdate.isActive() && AWindow.btnAtualizaStatus->isEnabled() &&
                   !QApplication::overrideCursor();
        },
        20000);
}
