// The whole automatic update against the FTP servers hospitals run, as Debian ships them: vsftpd
// and proftpd (mod_tls), each plain and with TLS required for the log-in and every data
// connection, with and without the reuse of the TLS session on the data connections; the sizes
// come from nginx. These servers start a data connection's TLS handshake only after the transfer
// command, unlike the scripted test server. Over TLS the list is signed, as a hospital runs it.

#include "EngineFixture.h"
#include "TestFiles.h"
#include "TestServers.h"

#include <QDir>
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
    // TLS with the hospital's authority and the vendor's key when ATls.
    bool WriteSettings(const QString &AWork, const QString &AFtpServer, bool ATls) const {
        QString settings = QStringLiteral("[Servidores]\r\nHostFtp=127.0.0.1\r\nPortaFtp=%1\r\n"
                                          "UsuarioFtp=anonymous\r\nHostWeb=127.0.0.1:%2\r\n")
                               .arg(DebianServerPort(AFtpServer))
                               .arg(DebianServerPort(ATls ? QStringLiteral("nginx-tls")
                                                          : QStringLiteral("nginx")));
        if (ATls)
            settings +=
                QStringLiteral("Tls=1\r\nArquivoCa=%1\r\n\r\n[Seguranca]\r\n"
                               "ChavePublica=%2\r\n")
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

    void automaticUpdate_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("tls");
        QTest::newRow("vsftpd") << "vsftpd" << false;
        QTest::newRow("vsftpd TLS") << "vsftpd-tls" << true;
        QTest::newRow("vsftpd TLS, session not reused") << "vsftpd-tls-sem-reuso" << true;
        QTest::newRow("proftpd") << "proftpd" << false;
        QTest::newRow("proftpd TLS 1.2") << "proftpd-tls" << true;
        QTest::newRow("proftpd TLS, session not reused") << "proftpd-tls-sem-reuso" << true;
    }

    // Every module of the update installed byte for byte, and the run ends with exit code 0.
    void automaticUpdate() {
        QFETCH(QString, server);
        QFETCH(bool, tls);
        const QString work = TestWorkFolder(FRoot);
        QVERIFY(InstallDemo(work));
        QVERIFY(WriteSettings(work, server, tls));
        QVERIFY(PublishUpdate(tls));

        QProcess updater;
        StartUpdater(updater, work);
        QVERIFY(updater.waitForFinished(120000));
        QVERIFY2(updater.exitStatus() == QProcess::NormalExit && updater.exitCode() == 0,
                 RunRecords(work).constData());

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
