#include "WindowFixture.h"

#include "TestFiles.h"
#include "TestServers.h"
#include "X11Windows.h"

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

bool UseTestDisplay() {
    const QByteArray display = FileContent(QStringLiteral(QV_SERVER_STATE "xvfb/port")).trimmed();
    if (display.isEmpty() || display.startsWith('<'))
        return false;
    qputenv("DISPLAY", ':' + display);
    return true;
}

TModuleWindow::TModuleWindow(const QString &AClass, int ACloseAt, const QString &ALog,
                             const QString &APathToCheck) {
    TX11Windows display;
    const qsizetype before = display.FindWindowsByClass(AClass).size();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    FProgram.setProcessEnvironment(environment);
    FProgram.setProcessChannelMode(QProcess::ForwardedChannels);
    FProgram.start(QStringLiteral(QV_MODULE_WINDOW),
                   {AClass, QString::number(ACloseAt), ALog, APathToCheck});
    FShown =
        QTest::qWaitFor([&] { return display.FindWindowsByClass(AClass).size() > before; }, 10000);
}

TModuleWindow::~TModuleWindow() {
    FProgram.kill();
    FProgram.waitForFinished(5000);
}
