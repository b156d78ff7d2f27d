#include "platform/QVError.h"
#include "app/SingleInstance.h"
#include "TestFiles.h"
#include "TestServers.h"
#include "WindowFixture.h"
#include "app/uPrincipal.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QStringList RowTexts(const QTreeWidget *AList) {
    QStringList rows;
    for (int i = 0; i < AList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = AList->topLevelItem(i);
        rows.append(QStringList{row->text(0), row->text(1), row->text(2), row->text(3)}.join(u'|'));
    }
    return rows;
}

} // namespace

class TestPrincipal : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FWork;
    QString FExecutable;

    void WriteSettings(int AFtpPort) { QVERIFY(WriteServerSettings(FWork.path(), AFtpPort)); }

    void StartAndCheck(TfrmPrincipalQuarvelUpdate &AWindow) { QVERIFY(::StartAndCheck(AWindow)); }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
        qputenv("QV_FTP_PASSWORD", QV_TEST_FTP_PASSWORD);
        FExecutable = FWork.filePath(QStringLiteral("QuarvelUpdate"));
        QVERIFY(QDir::setCurrent(FWork.path()));
        for (const auto &[target, fixture] :
             {std::pair{"QuarvelUpdate.exe", "v1009.exe"}, std::pair{"QVMateriais.exe", "v10.exe"},
              std::pair{"QVInternacao.exe", "qvinternacao.exe"}})
            QVERIFY(QFile::copy(QStringLiteral(QV_PE_FIXTURES) + fixture,
                                FWork.filePath(QLatin1String(target))));
    }

    void updatesListed() {
        WriteSettings(ServerPort("ftp"));
        PublishRemoteList("[Atualizacoes]\r\n"
                          "Modulo1=QuarvelUpdate.exe\r\nVersao1=1.0.0.10\r\n\r\n"
                          "Modulo2=QVMateriais.exe\r\nVersao2=2.0.0.0\r\n\r\n"
                          "Modulo3=QVInternacao.exe\r\nVersao3=2.4.0.118\r\n\r\n"
                          "Modulo5=QVFinanceiro.exe\r\nVersao5=1.0.0.0\r\n\r\n"
                          "Modulo6=..\\x.exe\r\nVersao6=9.0.0.0\r\n\r\n"
                          "Modulo7=sub/x.exe\r\nVersao7=9.0.0.0\r\n\r\n"
                          "Modulo9=QVPkgBase.BPL\r\nVersao9=3.0.0.0\r\n\r\n"
                          "Modulo151=x.exe\r\nVersao151=9.0.0.0\r\n");
        TfrmPrincipalQuarvelUpdate window({QStringLiteral("QuarvelUpdate")}, FExecutable);
        StartAndCheck(window);

        QCOMPARE(
            RowTexts(window.lstModulos),
            (QStringList{"QuarvelUpdate.exe|1.0.0.9|1.0.0.10|2.000 Kb",
                         "QVFinanceiro.exe||1.0.0.0|2.000 Kb", "QVPkgBase.BPL||3.0.0.0|2.000 Kb"}));
        QVERIFY(window.lstModulos->isVisible());
        QCOMPARE(window.lblTotalBytes->text(), QStringLiteral("Total de bytes à baixar: 6.000 Kb"));
        QVERIFY(window.btnAtualizar->isEnabled());
        QVERIFY(window.btnFechar->isEnabled());
        QCOMPARE(window.mmoLog->toPlainText(),
                 QStringLiteral("[Erro]: A entrada Modulo6=\"..\\x.exe\" da lista de atualizações "
                                "foi ignorada: não é um nome simples de arquivo.\n"
                                "[Erro]: A entrada Modulo7=\"sub/x.exe\" da lista de atualizações "
                                "foi ignorada: não é um nome simples de arquivo."));
        QVERIFY(QFile::exists(FWork.filePath(QStringLiteral("atualizacoes.qvs"))));

        window.close();
        QVERIFY(!QFile::exists(FWork.filePath(QStringLiteral("atualizacoes.qvs"))));
    }

    // Automatic mode: the run follows the check without a click, and the window closes after it.
    void automaticRun() {
        WriteSettings(ServerPort("ftp"));
        PublishRemoteList("[Atualizacoes]\r\nModulo5=QVFinanceiro.exe\r\nVersao5=1.0.0.0\r\n");
        TfrmPrincipalQuarvelUpdate window({QStringLiteral("QuarvelUpdate"), QStringLiteral("auto")},
                                          FExecutable);
        window.show();
        window.FormCreate();
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 20000);
        QCOMPARE(window.lstModulos->topLevelItemCount(), 1);
        QVERIFY(!QFile::exists(FWork.filePath(QStringLiteral("atualizacoes.qvs"))));
    }

    // An unattended check that finds nothing ends the program; a user's window stays open.
    void nothingToUpdate_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("staysOpen");
        QTest::newRow("by hand") << QStringList{"QuarvelUpdate"} << true;
        QTest::newRow("automatic") << QStringList{"QuarvelUpdate", "AUTO"} << false;
    }

    void nothingToUpdate() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, staysOpen);
        WriteSettings(ServerPort("ftp"));
        PublishRemoteList("[Atualizacoes]\r\nModulo3=QVInternacao.exe\r\nVersao3=2.4.0.118\r\n");
        TfrmPrincipalQuarvelUpdate window(arguments, FExecutable);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        StartAndCheck(window);
        QCOMPARE(window.lblListandoAtalizacoes->text(),
                 QStringLiteral("Não há atualizações disponíveis"));
        QVERIFY(window.lblListandoAtalizacoes->styleSheet().contains(QStringLiteral("#ff0000")));
        QVERIFY(window.lstModulos->isHidden());
        QVERIFY(!window.btnAtualizar->isEnabled());
        QCOMPARE(window.isVisible(), staysOpen);
        QVERIFY(!QFile::exists(FWork.filePath(QStringLiteral("atualizacoes.qvs"))));
    }

    // A list whose transfer is cut leaves the former local copy whole, and no part of the new.
    void cutListTransfer() {
        WriteSettings(ServerPort("ftp"));
        const QByteArray former =
            "[Atualizacoes]\r\nModulo5=QVFinanceiro.exe\r\nVersao5=1.0.0.0\r\n";
        PublishRemoteList(former);
        TfrmPrincipalQuarvelUpdate window({QStringLiteral("QuarvelUpdate")}, FExecutable);
        QVERIFY(window.BaixaListaAtualizacoes());
        PublishRemoteList(former + QByteArray(200 * 1024, ';') + "\r\n");
        QVERIFY(WriteFileContent(QStringLiteral(QV_SERVER_STATE "ftp-faults"),
                                 "atualizacoes.qvs cut\n"));
        const bool fetched = window.BaixaListaAtualizacoes();
        QFile::remove(QStringLiteral(QV_SERVER_STATE "ftp-faults"));
        QVERIFY(!fetched);
        QCOMPARE(FileContent(FWork.filePath(QStringLiteral("atualizacoes.qvs"))), former);
        QVERIFY(!QFile::exists(FWork.filePath(QStringLiteral("atualizacoes.qvs.qvparcial"))));
        QVERIFY(window.mmoLog->toPlainText().startsWith(QStringLiteral("[Erro]: ")));
    }

    // The update server is down: each cycle logs the two fetches of the remote list, and the
    // window keeps the text of the check and what it showed before.
    void checkNotDone() {
        WriteSettings(ServerPort("http") + 1);
        TfrmPrincipalQuarvelUpdate window({QStringLiteral("QuarvelUpdate")}, FExecutable);
        StartAndCheck(window);
        const QStringList lines = window.mmoLog->toPlainText().split(u'\n');
        QCOMPARE(lines.size(), 2);
        for (const QString &line : lines)
            QVERIFY2(line.startsWith(QStringLiteral("[Erro]: Não foi possível conectar ao "
                                                    "servidor FTP 127.0.0.1")),
                     qPrintable(line));
        QCOMPARE(window.lblListandoAtalizacoes->text(),
                 QStringLiteral("Verificando se existem atualizações disponíveis..."));
        QVERIFY(window.lblListandoAtalizacoes->styleSheet().contains(QStringLiteral("#0000ff")));
        QVERIFY(!window.btnAtualizar->isEnabled());
        QVERIFY(window.lstModulos->isHidden());

        window.btnAtualizaStatus->click();
        QTRY_COMPARE_WITH_TIMEOUT(window.mmoLog->toPlainText().split(u'\n').size(), 4, 20000);
    }

    // The figures of a finished download, as the window shows them.
    void progressOfADownload() {
        WriteSettings(ServerPort("ftp"));
        Publish(QStringLiteral("/hospitalar/executaveis"), QStringLiteral("QVEnfermagem.exe"),
                RandomContent(3 << 20));
        TfrmPrincipalQuarvelUpdate window({QStringLiteral("QuarvelUpdate")}, FExecutable);
        window.show();
        window.ModuloEmAtualizacao = QStringLiteral("QVEnfermagem.exe");
        QVERIFY(window.BaixaArquivoFtp(QStringLiteral("QVEnfermagem.exe"),
                                       FWork.filePath(QStringLiteral("QVEnfermagem.tmp")), false));
        QCOMPARE(window.Tamanho_Arquivo, quint32(3 << 20));
        QCOMPARE(window.lblContador->text(),
                 QStringLiteral("Transmitidos: 3.072 Kb de 3.072 Kb; Restam: 0 Kb"));
        QVERIFY(window.lblStatus->text().startsWith(QStringLiteral("Taxa de transferência: ")));
        QCOMPARE(window.lblNomeModulo->text(), QStringLiteral("QVEnfermagem.exe"));
        QCOMPARE(window.Gauge1->value(), 100);
        QCOMPARE(window.lblRodape->text(), QStringLiteral("3.145.728,00 - 100,00 - 100,00"));
        QVERIFY(!window.btnFechar->isEnabled());
        QVERIFY(!window.btnAtualizar->isEnabled());
    }

    // Closing the window during a transfer ends the transfer at once.
    void closeDuringTransfer() {
        WriteSettings(ServerPort("ftp"));
        Publish(QStringLiteral("/hospitalar/executaveis"), QStringLiteral("stall_QVUpload.exe"),
                RandomContent(1 << 20));
        TfrmPrincipalQuarvelUpdate window({QStringLiteral("QuarvelUpdate")}, FExecutable);
        window.show();
        QTimer::singleShot(500, &window, &QWidget::close);
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(
            EQVError,
            window.BaixaArquivoFtp(QStringLiteral("stall_QVUpload.exe"),
                                   FWork.filePath(QStringLiteral("QVUpload.tmp")), false));
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(!window.isVisible());
    }

    // Run last: no file the program wrote, nor its log, holds the FTP password.
    void zzPasswordNowhere() {
        const QByteArray password = QV_TEST_FTP_PASSWORD;
        QDirIterator files(FWork.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int scanned = 0;
        while (files.hasNext()) {
            const QString path = files.next();
            QVERIFY2(!FileContent(path).contains(password), qPrintable(path));
            ++scanned;
        }
        QVERIFY(scanned >= 5);
        QVERIFY(
            FileContent(FWork.filePath(QStringLiteral("updateLogger.log"))).contains("PASS ****"));
    }

    // Sizes from the download web server; a failed request is one log line and 0.
    void tamanhoArquivoRemoto_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("package");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("log");
        QTest::newRow("module") << "len1234.exe" << false << qint64(1234) << "";
        QTest::newRow("package") << "QVPkgBase.BPL" << true << qint64(2048000) << "";
        QTest::newRow("not a number") << "nan.exe" << false << qint64(0) << "";
        QTest::newRow("404") << "missing.exe" << false << qint64(0)
                             << "[Erro]: Arquivo Inexistente";
        QTest::newRow("401 with a length") << "auth.exe" << false << qint64(555) << "";
    }

    void tamanhoArquivoRemoto() {
        QFETCH(QString, name);
        QFETCH(bool, package);
        QFETCH(qint64, size);
        QFETCH(QString, log);
        WriteSettings(ServerPort("ftp"));
        const QString requests = QStringLiteral(QV_SERVER_STATE "http-requests.log");
        QFile::remove(requests);
        TfrmPrincipalQuarvelUpdate window({QStringLiteral("QuarvelUpdate")}, FExecutable);
        QCOMPARE(window.TamanhoArquivoRemoto(name, package), size);
        QCOMPARE(window.mmoLog->toPlainText(), log);
        QVERIFY(FileContent(requests).startsWith(
            QStringLiteral("HEAD /site/downloads/sistemas/%1%2 HTTP/1.0")
                .arg(package ? QStringLiteral("bpl/") : QString(), name)
                .toLatin1()));
    }

    // A later start of the updater brings the window up, also from minimised.
    void secondStartRaisesTheWindow() {
        TfrmPrincipalQuarvelUpdate window({QStringLiteral("QuarvelUpdate")}, FExecutable);
        TSingleInstance first(FExecutable);
        QVERIFY(first.Claim({}));
        connect(&first, &TSingleInstance::ArgumentsReceived, &window,
                &TfrmPrincipalQuarvelUpdate::TrazParaFrente);
        window.showMinimized();
        QVERIFY(!TSingleInstance(FExecutable).Claim({QStringLiteral("QuarvelUpdate")}));
        QTRY_VERIFY(window.isVisible() && !window.isMinimized());
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    void automaticMode_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("auto") << QStringList{"QuarvelUpdate", "auto"} << true;
        QTest::newRow("AUTO") << QStringList{"QuarvelUpdate", "AUTO"} << true;
        QTest::newRow("Auto") << QStringList{"QuarvelUpdate", "Auto"} << true;
        QTest::newRow("second argument") << QStringList{"QuarvelUpdate", "x", "auto"} << false;
        QTest::newRow("longer word") << QStringList{"QuarvelUpdate", "automatico"} << false;
        QTest::newRow("none") << QStringList{"QuarvelUpdate"} << false;
    }

    void automaticMode() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, automatic);
        QCOMPARE(TfrmPrincipalQuarvelUpdate(arguments, FExecutable).FAutoUpdate, automatic);
    }

    void converteVersao_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("version");
        QTest::newRow("empty") << ""
                               << "0.0.0.0";
        QTest::newRow("one part") << "7"
                                  << "0.0.0.7";
        QTest::newRow("two parts") << "1.2"
                                   << "1.0.0.2";
        QTest::newRow("three parts") << "1.2.3"
                                     << "1.2.0.3";
        QTest::newRow("five parts") << "1.2.3.4.5"
                                    << "1.2.3.0";
        QTest::newRow("not a number") << "1.x.3.4"
                                      << "1.0.3.4";
        QTest::newRow("four parts") << "2.4.0.118"
                                    << "2.4.0.118";
    }

    void converteVersao() {
        QFETCH(QString, text);
        QFETCH(QString, version);
        QCOMPARE(FormatVersion(TfrmPrincipalQuarvelUpdate::ConverteVersao(text)), version);
    }

    void versaoMaisNova_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("local");
        QTest::addColumn<bool>("newer");
        QTest::newRow("numbers, not text") << "1.0.0.10"
                                           << "1.0.0.9" << true;
        QTest::newRow("major decides") << "2.0.0.0"
                                       << "10.0.0.0" << false;
        QTest::newRow("equal") << "2.4.0.118"
                               << "2.4.0.118" << false;
        QTest::newRow("lower") << "2.4.0.117"
                               << "2.4.0.118" << false;
        QTest::newRow("minor") << "2.5.0.0"
                               << "2.4.9.9" << true;
    }

    void versaoMaisNova() {
        QFETCH(QString, remote);
        QFETCH(QString, local);
        QFETCH(bool, newer);
        QCOMPARE(TfrmPrincipalQuarvelUpdate::VersaoMaisNova(
                     TfrmPrincipalQuarvelUpdate::ConverteVersao(remote),
                     TfrmPrincipalQuarvelUpdate::ConverteVersao(local)),
                 newer);
    }
};

QTEST_MAIN(TestPrincipal)
#include "tst_uPrincipal.moc"
