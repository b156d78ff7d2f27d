// The whole automatic update against the FTP servers hospitals run, as Debian ships them: vsftpd
// and proftpd (mod_tls), each plain and with TLS required for the log-in and every data
// connection, with and without the reuse of the TLS session on the data connections, and vsftpd
// with implicit FTPS; the sizes come from nginx, or from nowhere when the signed list gives them.
// These servers start a data connection's TLS handshake only after the transfer command, unlike
// the scripted test server. Over TLS the list is signed, as a hospital runs it. Each server's log
// shows that the whole run logged in once: the list, its signature and every module go over one
// control connection.

#include "EngineFixture.h"
#include "TestFiles.h"
#include "TestServers.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString DebianServerState = QStringLiteral(QV_DEBIAN_SERVER_STATE);
const QString Modules = QStringLiteral("/hospitalar/executaveis");

int DebianServerPort(const QString &AServer) {
    return FileContent(DebianServerState + AServer + QStringLiteral("/port")).toInt();
}

// What a run reports for a module: "module|result", and the file it installed.
struct TItem {
    QString Linha;
    QString Destino;
};

// The log-ins a server's log holds: vsftpd's "OK LOGIN" lines, the password commands of
// proftpd's log of its AUTH commands.
int LogIns(const QString &AServer) {
    if (AServer.startsWith(QLatin1String("vsftpd")))
        return int(FileContent(DebianServerState + AServer + QStringLiteral("/vsftpd.log"))
                       .count("] OK LOGIN:"));
    return int(FileContent(DebianServerState + AServer + QStringLiteral("/comandos.log"))
                   .count("\"PASS "));
}

QList<TItem> Items(const QString &AWork) {
    const QJsonObject summary =
        QJsonDocument::fromJson(FileContent(AWork + QStringLiteral("ultima-execucao.json")))
            .object();
    QList<TItem> items;
    for (const QJsonValue &value : summary.value(QStringLiteral("itens")).toArray()) {
        const QJsonObject item = value.toObject();
        items.append({item.value(QStringLiteral("modulo")).toString() + u'|' +
                          item.value(QStringLiteral("resultado")).toString(),
                      item.value(QStringLiteral("destino")).toString()});
    }
    return items;
}

} // namespace

class tst_ServidoresReais : public QObject {
    Q_OBJECT

    QTemporaryDir FRoot;
    TChaveDeTeste FChave;

    // The settings as a hospital's administrator writes them for an anonymous account, over
    // TLS (ATls: the value of Tls) with the hospital's authority and the vendor's key when ATls
    // is set; the download web server only when AHostWeb.
    // ATls "ftps://" names implicit FTPS by the host's prefix alone, with no Tls setting.
    bool WriteSettings(const QString &AWork, const QString &AFtpServer, const QString &ATls,
                       bool AHostWeb) const {
        const bool prefix = ATls == QLatin1String("ftps://");
        QString settings =
            (prefix ? QStringLiteral("[Servidores]\r\nHostFtp=ftps://127.0.0.1:%1\r\n")
                    : QStringLiteral("[Servidores]\r\nHostFtp=127.0.0.1\r\nPortaFtp=%1\r\n"))
                .arg(DebianServerPort(AFtpServer)) +
            QStringLiteral("UsuarioFtp=anonymous\r\n");
        if (AHostWeb)
            settings += QStringLiteral("HostWeb=127.0.0.1:%1\r\n")
                            .arg(DebianServerPort(ATls.isEmpty() ? QStringLiteral("nginx")
                                                                 : QStringLiteral("nginx-tls")));
        if (!ATls.isEmpty() && !prefix)
            settings += QStringLiteral("Tls=%1\r\n").arg(ATls);
        if (!ATls.isEmpty())
            settings +=
                QStringLiteral("ArquivoCa=%1\r\n\r\n[Seguranca]\r\nChavePublica=%2\r\n")
                    .arg(DebianServerState + QStringLiteral("certs/ca.pem"), FChave.Publica);
        return WriteFileContent(AWork + QStringLiteral("QuarvelUpdate.ini"), settings.toLatin1());
    }

    // The demo's update, published with the vendor tool; over TLS signed with the vendor's key.
    bool PublishUpdate(bool ASigned) {
        const QString vendor = FRoot.filePath(QStringLiteral("fornecedor/"));
        if (!PublishDemoUpdates(vendor))
            return false;
        const QString list = vendor + QStringLiteral("atualizacoes.qvs");
        if (!ASigned)
            return true;
        if (!AssinaComMinisign(list, FChave, QStringLiteral("publicação de testes")))
            return false;
        Publish(Modules, QStringLiteral("atualizacoes.qvs.minisig"),
                FileContent(list + QStringLiteral(".minisig")));
        return true;
    }

    // What the run left to explain a failure: its error journal and its protocol trace.
    static QByteArray RunRecords(const QString &AWork) {
        return FileContent(AWork + QStringLiteral("QuarvelUpdate.error.log")) + "\n--- trace\n" +
               FileContent(AWork + QStringLiteral("updateLogger.log")).right(6000);
    }

private slots:
    void initTestCase() {
        QVERIFY(FRoot.isValid());
        UseTestSettingsWithoutDisplay();
        FChave = NovaChaveMinisign(FRoot.path(), QStringLiteral("fornecedor"));
    }

    void init() { RunIsql("DELETE FROM QV_VERSOES; COMMIT;"); }

    // The signed list gives every module's size, so that a run over TLS needs no download web
    // server; the plain runs, over an unsigned list, ask nginx.
    void automaticUpdate_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("tls");
        QTest::addColumn<bool>("hostWeb");
        QTest::newRow("vsftpd") << "vsftpd"
                                << "" << true;
        QTest::newRow("vsftpd TLS") << "vsftpd-tls"
                                    << "1" << true;
        QTest::newRow("vsftpd TLS, session not reused") << "vsftpd-tls-sem-reuso"
                                                        << "1" << true;
        QTest::newRow("vsftpd TLS, no HostWeb") << "vsftpd-tls"
                                                << "1" << false;
        QTest::newRow("vsftpd implicit FTPS, no HostWeb") << "vsftpd-tls-implicito"
                                                          << "implicito" << false;
        QTest::newRow("vsftpd implicit FTPS by the host's ftps:// prefix") << "vsftpd-tls-implicito"
                                                                           << "ftps://" << false;
        QTest::newRow("proftpd") << "proftpd"
                                 << "" << true;
        QTest::newRow("proftpd TLS 1.2") << "proftpd-tls"
                                         << "1" << true;
        QTest::newRow("proftpd TLS, session not reused") << "proftpd-tls-sem-reuso"
                                                         << "1" << true;
        QTest::newRow("proftpd TLS, no HostWeb") << "proftpd-tls"
                                                 << "1" << false;
    }

    // Every module of the update installed byte for byte over one log-in, the run ends with exit
    // code 0, and its error journal stays empty.
    void automaticUpdate() {
        QFETCH(QString, server);
        QFETCH(QString, tls);
        QFETCH(bool, hostWeb);
        const QString work = TestWorkFolder(FRoot);
        QVERIFY(InstallDemo(work));
        QVERIFY(WriteSettings(work, server, tls, hostWeb));
        QVERIFY(PublishUpdate(!tls.isEmpty()));
        const int logInsBefore = LogIns(server);

        QProcess updater;
        StartUpdater(updater, work);
        QVERIFY(updater.waitForFinished(120000));
        QVERIFY2(updater.exitStatus() == QProcess::NormalExit && updater.exitCode() == 0,
                 RunRecords(work).constData());
        QVERIFY2(QFileInfo(work + QStringLiteral("QuarvelUpdate.error.log")).size() == 0,
                 RunRecords(work).constData());
        QCOMPARE(LogIns(server) - logInsBefore, 1);

        QStringList results;
        for (const TItem &item : Items(work)) {
            results.append(item.Linha);
            const QString module = item.Linha.section(u'|', 0, 0);
            QVERIFY2(FileContent(item.Destino) == FileContent(PublishedBuild(module)),
                     qPrintable(item.Destino));
        }
        results.sort();
        QCOMPARE(results, QStringList({QStringLiteral("QVFinanceiro.exe|instalado"),
                                       QStringLiteral("QVInternacao.exe|instalado"),
                                       QStringLiteral("QVPkgBase.bpl|instalado")}));
    }
};

QTEST_GUILESS_MAIN(tst_ServidoresReais)
#include "tst_ServidoresReais.moc"
