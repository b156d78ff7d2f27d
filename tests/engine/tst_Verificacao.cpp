// The check cycle of the engine: the remote list fetched, its entries judged against the local
// list, the sizes asked of the download web server, and what follows the check by hand and in
// automatic mode.

#include "EngineFixture.h"
#include "TestFiles.h"
#include "TestServers.h"
#include "platform/TIniFile.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Modules = QStringLiteral("/hospitalar/executaveis");
const QString VerificandoText =
    QStringLiteral("Verificando se existem atualizações disponíveis...");

// A list of one entry, a module that is not installed.
QByteArray OneModuleList(const QByteArray &AName, const QByteArray &AMd5 = {}) {
    return "[Atualizacoes]\r\nModulo1=" + AName + "\r\nVersao1=1.0.0.0\r\n" +
           (AMd5.isEmpty() ? QByteArray() : "Md51=" + AMd5 + "\r\n");
}

// The line of a fetch of the list that found no FTP server at the port.
QRegularExpression NoConnectionLine(int APort) {
    return QRegularExpression(
        QStringLiteral("^\\[Erro\\]: Não foi possível conectar ao servidor FTP 127\\.0\\.0\\.1 "
                       "\\(porta %1\\): Failed to connect to 127\\.0\\.0\\.1 port %1 after \\d+ "
                       "ms: (Couldn't connect to server|Connection refused)$")
            .arg(APort));
}

} // namespace

class TestVerificacao : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    QString FWork;

    QString Work(const QString &AName) const { return FWork + AName; }
    QString Executable() const { return Work(QStringLiteral("QuarvelUpdate")); }

private slots:
    void initTestCase() { UseTestSettingsWithoutDisplay(); }

    // An installation of its own for each test: the updater's module 1.0.0.9, QVMateriais
    // 10.0.0.0 and QVInternacao 2.4.0.118.
    void init() { FWork = SmallInstallation(FRoot); }

    void cleanup() { QFile::remove(QStringLiteral(QV_SERVER_STATE "ftp-faults")); }

    // Newer and missing modules are listed in the list's order; names that are not simple file
    // names, and entries past the last one read, are not; the close removes the remote list.
    void updatesListed() {
        PublishRemoteList("[Atualizacoes]\r\n"
                          "Modulo1=QuarvelUpdate.exe\r\nVersao1=1.0.0.10\r\n\r\n"
                          "Modulo2=QVMateriais.exe\r\nVersao2=2.0.0.0\r\n\r\n"
                          "Modulo3=QVInternacao.exe\r\nVersao3=2.4.0.118\r\n\r\n"
                          "Modulo5=QVFinanceiro.exe\r\nVersao5=1.0.0.0\r\n\r\n"
                          "Modulo6=..\\x.exe\r\nVersao6=9.0.0.0\r\n\r\n"
                          "Modulo7=sub/x.exe\r\nVersao7=9.0.0.0\r\n\r\n"
                          "Modulo9=QVPkgBase.BPL\r\nVersao9=3.0.0.0\r\n\r\n"
                          "Modulo151=x.exe\r\nVersao151=9.0.0.0\r\n");
        TRecordedEngine engine(Executable());
        QVERIFY(engine.StartAndCheck());

        const QStringList rows = {"QuarvelUpdate.exe|1.0.0.9|1.0.0.10|2.000 Kb",
                                  "QVFinanceiro.exe||1.0.0.0|2.000 Kb",
                                  "QVPkgBase.BPL||3.0.0.0|2.000 Kb"};
        QCOMPARE(engine.RowTexts(), rows);
        QCOMPARE(engine.Engine.Plano().Itens.size(), 3);
        QCOMPARE(engine.Engine.Plano().Itens[2].Modulo, QStringLiteral("QVPkgBase.BPL"));
        QCOMPARE(engine.ChecksEnded, 1);
        QVERIFY(engine.LastCheck->Completa);
        QCOMPARE(engine.LastCheck->Linhas, 3);
        QCOMPARE(engine.LastCheck->KbTotal, quint32(6000));
        QCOMPARE(engine.LogText(),
                 QStringLiteral("[Erro]: A entrada Modulo6=\"..\\x.exe\" da lista de atualizações "
                                "foi ignorada: não é um nome simples de arquivo.\n"
                                "[Erro]: A entrada Modulo7=\"sub/x.exe\" da lista de atualizações "
                                "foi ignorada: não é um nome simples de arquivo."));
        QCOMPARE(engine.Status,
                 VerificandoText + QStringLiteral("\r\nVerificando módulos: QVPkgBase.BPL."));
        QCOMPARE(engine.StatusColor, std::optional(TCorStatus::Azul));
        QCOMPARE(engine.ChecksEnded, 1);
        QCOMPARE(engine.RunsEnded, 0);
        QCOMPARE(engine.CloseRequests, 0);
        QCOMPARE(engine.Boxes, QStringList());
        QCOMPARE(engine.UnhandledErrors, QStringList());
        QVERIFY(QFile::exists(Work(QStringLiteral("atualizacoes.qvs"))));

        engine.Engine.Fecha();
        QVERIFY(!engine.Engine.Ocupado());
        QVERIFY(!QFile::exists(Work(QStringLiteral("atualizacoes.qvs"))));
    }

    // Automatic mode: the run follows the check without a click, and the program is asked to
    // end after it.
    void automaticRun() {
        const QByteArray build = RandomContent(70001);
        Publish(Modules, QStringLiteral("QVFinanceiro.exe"), build);
        PublishRemoteList("[Atualizacoes]\r\nModulo5=QVFinanceiro.exe\r\nVersao5=1.0.0.0\r\nMd55=" +
                          Md5Hex(build) + "\r\n");
        TRecordedEngine engine(Executable(), true);
        engine.Engine.Inicia();
        QVERIFY(QTest::qWaitFor([&] { return engine.CloseRequests > 0; }, 30000));

        QCOMPARE(engine.RowTexts(), QStringList{"QVFinanceiro.exe||1.0.0.0|2.000 Kb"});
        QCOMPARE(engine.Ticked, QList<int>{0});
        QCOMPARE(engine.ChecksEnded, 1);
        QCOMPARE(engine.RunsEnded, 1);
        QCOMPARE(engine.CloseRequests, 1);
        QCOMPARE(FileContent(Work(QStringLiteral("QVFinanceiro.exe"))), build);
        QCOMPARE(TIniFile(Work(QStringLiteral("versoes.qvs")))
                     .ReadString(QStringLiteral("Atualizacoes"), QStringLiteral("Versao5"), {}),
                 QStringLiteral("1.0.0.0"));
        QCOMPARE(engine.Status,
                 QStringLiteral("Todos os módulos listados foram atualizados com sucesso"));
        QCOMPARE(engine.LogText(), QString());
        QCOMPARE(engine.UnhandledErrors, QStringList());
        QVERIFY(!QFile::exists(Work(QStringLiteral("atualizacoes.qvs"))));
        QVERIFY(!engine.Engine.Ocupado());
    }

    // An unattended check that finds nothing asks the program to end; by hand it waits.
    void nothingToUpdate_data() {
        QTest::addColumn<bool>("automatic");
        QTest::newRow("by hand") << false;
        QTest::newRow("automatic") << true;
    }

    void nothingToUpdate() {
        QFETCH(bool, automatic);
        PublishRemoteList("[Atualizacoes]\r\nModulo3=QVInternacao.exe\r\nVersao3=2.4.0.118\r\n");
        TRecordedEngine engine(Executable(), automatic);
        QVERIFY(engine.StartAndCheck());

        QCOMPARE(engine.Status, QStringLiteral("Não há atualizações disponíveis"));
        QCOMPARE(engine.StatusColor, std::optional(TCorStatus::Vermelho));
        QCOMPARE(engine.Rows.size(), 0);
        QVERIFY(engine.LastCheck->Completa);
        QCOMPARE(engine.LastCheck->Linhas, 0);
        QCOMPARE(engine.LastCheck->KbTotal, quint32(0));
        QCOMPARE(engine.CloseRequests, automatic ? 1 : 0);
        QCOMPARE(engine.RunsEnded, 0);
        QCOMPARE(engine.LogText(), QString());
        QVERIFY(!QFile::exists(Work(QStringLiteral("atualizacoes.qvs"))));
    }

    // A list whose transfer is cut leaves the former local copy whole, and no part of the new;
    // the rows of the former check stay.
    void cutListTransfer() {
        const QByteArray former =
            "[Atualizacoes]\r\nModulo5=QVFinanceiro.exe\r\nVersao5=1.0.0.0\r\n";
        PublishRemoteList(former);
        TRecordedEngine engine(Executable());
        QVERIFY(engine.StartAndCheck());
        QCOMPARE(FileContent(Work(QStringLiteral("atualizacoes.qvs"))), former);

        PublishRemoteList(former + QByteArray(200 * 1024, ';') + "\r\n");
        QVERIFY(WriteFileContent(QStringLiteral(QV_SERVER_STATE "ftp-faults"),
                                 "atualizacoes.qvs cut\n"));
        QVERIFY(engine.Check());

        // libcurl's own words end the line.
        const QRegularExpression cut(QStringLiteral(
            "^\\[Erro\\]: A conexão com o servidor FTP 127\\.0\\.0\\.1 caiu durante a "
            "transferência de \"atualizacoes\\.qvs\": response reading failed \\(errno: \\d+\\)$"));
        QCOMPARE(engine.Log.size(), 2);
        for (const QString &line : engine.Log)
            QVERIFY2(cut.match(line).hasMatch(), qPrintable(line));
        QCOMPARE(FileContent(Work(QStringLiteral("atualizacoes.qvs"))), former);
        QVERIFY(!QFile::exists(Work(QStringLiteral("atualizacoes.qvs.qvparcial"))));
        QCOMPARE(engine.RowTexts(), QStringList{"QVFinanceiro.exe||1.0.0.0|2.000 Kb"});
        QCOMPARE(engine.Status, VerificandoText);
        QCOMPARE(engine.StatusColor, std::optional(TCorStatus::Azul));
        QCOMPARE(engine.UnhandledErrors, QStringList());
    }

    // The update server is down: each cycle logs the two fetches of the remote list, and keeps
    // the text of the check.
    void checkNotDone() {
        const int port = ClosedPort();
        QVERIFY(WriteServerSettings(FWork, port));
        TRecordedEngine engine(Executable());
        QVERIFY(engine.StartAndCheck());
        QCOMPARE(engine.Log.size(), 2);
        for (const QString &line : engine.Log)
            QVERIFY2(NoConnectionLine(port).match(line).hasMatch(), qPrintable(line));
        QCOMPARE(engine.Status, VerificandoText);
        QCOMPARE(engine.StatusColor, std::optional(TCorStatus::Azul));
        QCOMPARE(engine.Rows.size(), 0);
        QVERIFY(!engine.LastCheck->Completa);
        QVERIFY(!QFile::exists(Work(QStringLiteral("atualizacoes.qvs"))));
        QVERIFY(!QFile::exists(Work(QStringLiteral("atualizacoes.qvs.qvparcial"))));

        QVERIFY(engine.Check());
        QCOMPARE(engine.Log.size(), 4);
        QVERIFY2(NoConnectionLine(port).match(engine.Log.last()).hasMatch(),
                 qPrintable(engine.Log.last()));
        QCOMPARE(engine.ChecksEnded, 2);
        QCOMPARE(engine.UnhandledErrors, QStringList());
    }

    // The figures of a finished download, as the last progress report of a run of one module
    // gives them.
    void progressOfADownload() {
        const QByteArray build = RandomContent(3 << 20);
        Publish(Modules, QStringLiteral("QVEnfermagem.exe"), build);
        PublishRemoteList(OneModuleList("QVEnfermagem.exe", Md5Hex(build)));
        TRecordedEngine engine(Executable());
        QVERIFY(engine.StartAndCheck());
        // A size query transfers no file: only the list's download reports progress, so the run
        // does not begin by showing an empty transfer of the module.
        QVERIFY(!engine.ProgressFiles.isEmpty());
        QCOMPARE(QSet<QString>(engine.ProgressFiles.cbegin(), engine.ProgressFiles.cend()),
                 QSet<QString>{QStringLiteral("atualizacoes.qvs")});
        QVERIFY(engine.Run());

        QVERIFY(engine.LastFigures.has_value());
        QCOMPARE(engine.ProgressFiles.last(), QStringLiteral("QVEnfermagem.exe"));
        QCOMPARE(engine.LastFigures->Contador,
                 QStringLiteral("Transmitidos: 3.072 Kb de 3.072 Kb; Restam: 0 Kb"));
        QVERIFY2(QRegularExpression(QStringLiteral("^Taxa de transferência: \\d+,\\d\\d Kb/s; "
                                                   "Tempo de download \\d\\d:\\d\\d:\\d\\d$"))
                     .match(engine.LastFigures->Status)
                     .hasMatch(),
                 qPrintable(engine.LastFigures->Status));
        QCOMPARE(engine.LastFigures->Percentual, 100);
        QCOMPARE(engine.LastFigures->Rodape, QStringLiteral("3.145.728,00 - 100,00 - 100,00"));
        QCOMPARE(engine.Ticked, QList<int>{0});
        QCOMPARE(FileContent(Work(QStringLiteral("QVEnfermagem.exe"))), build);
        QCOMPARE(engine.LogText(), QString());
    }

    // Sizes from the download web server, through the rows of the check; a failed request is
    // one log line and 0.
    void tamanhoArquivoRemoto_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("log");
        QTest::newRow("module") << "len1234.exe"
                                << ""
                                << "1 Kb"
                                << "";
        QTest::newRow("package") << "QVPkgBase.BPL"
                                 << "bpl/"
                                 << "2.000 Kb"
                                 << "";
        QTest::newRow("not a number") << "nan.exe"
                                      << ""
                                      << "0 Kb"
                                      << "";
        QTest::newRow("404") << "missing.exe"
                             << ""
                             << "0 Kb"
                             << QStringLiteral("[Erro]: Não foi possível consultar o tamanho de "
                                               "\"missing.exe\": O servidor de downloads "
                                               "respondeu \"404 Arquivo Inexistente\" à consulta "
                                               "de http://127.0.0.1:%1/site/downloads/sistemas/"
                                               "missing.exe.")
                                    .arg(ServerPort("http"));
        QTest::newRow("401 with a length") << "auth.exe"
                                           << ""
                                           << "0 Kb"
                                           << "";
    }

    void tamanhoArquivoRemoto() {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(QString, size);
        QFETCH(QString, log);
        PublishRemoteList(OneModuleList(name.toLatin1()));
        const QString requests = QStringLiteral(QV_SERVER_STATE "http-requests.log");
        QFile::remove(requests);
        TRecordedEngine engine(Executable());
        QVERIFY(engine.StartAndCheck());
        QCOMPARE(engine.RowTexts(), QStringList{name + QStringLiteral("||1.0.0.0|") + size});
        QCOMPARE(engine.LogText(), log);
        const QByteArray request = QStringLiteral("HEAD /site/downloads/sistemas/%1%2 HTTP/1.0\n")
                                       .arg(folder, name)
                                       .toLatin1();
        QVERIFY2(FileContent(requests).startsWith(request), FileContent(requests).constData());
        QCOMPARE(FileContent(requests).count("HEAD "), 1);
    }

    // Run last: no file the engine wrote, nor its trace, holds the FTP password.
    void zzPasswordNowhere() {
        const QByteArray password = QV_TEST_FTP_PASSWORD;
        QDirIterator files(FRoot.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int scanned = 0;
        while (files.hasNext()) {
            const QString path = files.next();
            QVERIFY2(!FileContent(path).contains(password), qPrintable(path));
            ++scanned;
        }
        QVERIFY(scanned >= 20);
        QVERIFY(FileContent(FRoot.filePath(QStringLiteral("updatesListed/updateLogger.log")))
                    .contains("PASS ****"));
    }
};

QTEST_GUILESS_MAIN(TestVerificacao)
#include "tst_Verificacao.moc"
