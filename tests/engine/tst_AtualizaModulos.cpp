#include "EngineFixture.h"
#include "TestFiles.h"
#include "TestServers.h"
#include "engine/InstalacaoModulo.h"
#include "platform/TIniFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Modules = QStringLiteral("/hospitalar/executaveis");
const QString Packages = QStringLiteral("/hospitalar/executaveis/bpl");
const QString AllUpdated =
    QStringLiteral("Todos os módulos listados foram atualizados com sucesso");
const QString Notice = QStringLiteral("Reinicie o servidor de relatórios");
const QString ListChanged =
    QStringLiteral("[Erro]: A lista de atualizações mudou depois da verificação e não traz mais "
                   "o módulo %1 como antes; clique em \"Atualiza Status\" para verificar de "
                   "novo.");

QString NotUpdated(int AFailed, int ARows) {
    return QStringLiteral("%1 de %2 módulos listados não foram atualizados; os motivos estão no "
                          "log.")
        .arg(AFailed)
        .arg(ARows);
}

QByteArray Md5(const QByteArray &AContent) {
    return QCryptographicHash::hash(AContent, QCryptographicHash::Md5).toHex();
}

// The new builds on the update server, each with its own bytes.
struct TNewBuilds {
    QByteArray Updater = RandomContent(400001);
    QByteArray Package = RandomContent(300002);
    QByteArray NewModule = RandomContent(200003);
};

// The rows' ticks: "x" for a row whose module was installed, "-" for the others.
QStringList Ticks(const TRecordedEngine &AEngine) {
    QStringList ticks;
    for (int row = 0; row < AEngine.Rows.size(); ++row)
        ticks.append(AEngine.Ticked.contains(row) ? QStringLiteral("x") : QStringLiteral("-"));
    return ticks;
}

} // namespace

class TestAtualizaModulos : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    QString FWork;
    TNewBuilds FBuilds;

    QString Work(const QString &AName) const { return FWork + AName; }

    QString LocalVersion(int AN) const {
        return TIniFile(Work(QStringLiteral("versoes.qvs")))
            .ReadString(QStringLiteral("Atualizacoes"), QStringLiteral("Versao%1").arg(AN),
                        QStringLiteral("<none>"));
    }

    // A remote list of entries 1, 2, 3 and 5: the installed updater (newer), the installed
    // package (newer), an installed module whose remote version is lower, a new executable.
    QByteArray RemoteList(const QByteArray &AUpdaterMd5, const QByteArray &APackageMd5,
                          const QByteArray &ANewModuleMd5) const {
        return "[Atualizacoes]\r\n"
               "Modulo1=QuarvelUpdate.exe\r\nVersao1=1.0.0.10\r\nMd51=" +
               AUpdaterMd5 +
               "\r\n\r\n"
               "Modulo2=QVMateriais.bpl\r\nVersao2=2.5.0.0\r\nMd52=" +
               APackageMd5 +
               "\r\n\r\n"
               "Modulo3=QVInternacao.exe\r\nVersao3=2.0.0.0\r\nMd53=00\r\n\r\n"
               "Modulo5=QVFinanceiro.exe\r\nVersao5=3.1.0.7\r\nMd55=" +
               ANewModuleMd5 + "\r\n";
    }

    QByteArray PublishedList() const {
        return RemoteList(Md5(FBuilds.Updater), Md5(FBuilds.Package), Md5(FBuilds.NewModule));
    }

    QByteArray PackageEntry() const {
        return "Modulo2=QVMateriais.bpl\r\nVersao2=2.5.0.0\r\nMd52=" + Md5(FBuilds.Package) +
               "\r\n";
    }

    QByteArray NewModuleEntry() const {
        return "Modulo5=QVFinanceiro.exe\r\nVersao5=3.1.0.7\r\nMd55=" + Md5(FBuilds.NewModule) +
               "\r\n";
    }

    // "module|result|destination file" of each item of the run's summary, then its exit code.
    QStringList Summary() const {
        const QJsonObject summary =
            QJsonDocument::fromJson(FileContent(Work(QStringLiteral("ultima-execucao.json"))))
                .object();
        QStringList lines;
        for (const QJsonValue &value : summary.value(QStringLiteral("itens")).toArray()) {
            const QJsonObject item = value.toObject();
            lines.append(item.value(QStringLiteral("modulo")).toString() + u'|' +
                         item.value(QStringLiteral("resultado")).toString() + u'|' +
                         QFileInfo(item.value(QStringLiteral("destino")).toString()).fileName());
        }
        lines.append(QString::number(summary.value(QStringLiteral("codigoSaida")).toInt()));
        return lines;
    }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
        qputenv("QV_FTP_PASSWORD", QV_TEST_FTP_PASSWORD);
        QVERIFY(UseTestDisplay());
        Publish(Modules, QStringLiteral("QuarvelUpdate.exe"), FBuilds.Updater);
        Publish(Packages, QStringLiteral("QVMateriais.bpl"), FBuilds.Package);
        Publish(Modules, QStringLiteral("QVFinanceiro.exe"), FBuilds.NewModule);
    }

    // A fresh installation for each test: the updater 1.0.0.9, the package 2.4.0.118 and
    // QVInternacao 2.4.0.118.
    void init() {
        FWork = TestWorkFolder(FRoot);
        for (const auto &[target, fixture] :
             {std::pair{"QuarvelUpdate.exe", "v1009.exe"}, std::pair{"QVMateriais.bpl", "cpr.bpl"},
              std::pair{"QVInternacao.exe", "qvinternacao.exe"}})
            QVERIFY(
                QFile::copy(QStringLiteral(QV_PE_FIXTURES) + fixture, Work(QLatin1String(target))));
        QVERIFY(WriteServerSettings(FWork, ServerPort("ftp")));
    }

    void installsEachKindInItsPlace() {
        PublishRemoteList(PublishedList());
        const QByteArray installedUpdater = FileContent(Work(QStringLiteral("QuarvelUpdate.exe")));
        const QByteArray orphan = "left by an entry that is not fetched";
        QVERIFY(WriteFileContent(Work(QStringLiteral("QVOutro.exe.qvparcial")), orphan));
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")));
        QVERIFY(engine.StartAndCheck());
        QCOMPARE(engine.Rows.size(), 3);
        QSignalSpy done(&engine.Engine, &TMotorAtualizacao::ModuloAtualizado);
        QSignalSpy labelsCleared(&engine.Engine, &TMotorAtualizacao::RotulosLimpos);

        QVERIFY(engine.Run());
        QCOMPARE(Ticks(engine), (QStringList{"x", "x", "x"}));
        QCOMPARE(FileContent(Work(QStringLiteral("AppUpdt/QuarvelUpdate.exe"))), FBuilds.Updater);
        QCOMPARE(FileContent(Work(QStringLiteral("QuarvelUpdate.exe"))), installedUpdater);
        QCOMPARE(FileContent(Work(QStringLiteral("QVMateriais.bpl"))), FBuilds.Package);
        QCOMPARE(FileContent(Work(QStringLiteral("QVFinanceiro.exe"))), FBuilds.NewModule);
        QCOMPARE(LocalVersion(1), QStringLiteral("1.0.0.10"));
        QCOMPARE(LocalVersion(2), QStringLiteral("2.5.0.0"));
        QCOMPARE(LocalVersion(3), QStringLiteral("2.4.0.118"));
        QCOMPARE(LocalVersion(5), QStringLiteral("3.1.0.7"));
        QCOMPARE(done.size(), 3);
        QCOMPARE(done.last().at(1).toInt(), 3);
        QCOMPARE(engine.Log, QStringList());
        QCOMPARE(engine.Status, AllUpdated);
        QVERIFY(engine.StatusColor == TCorStatus::Azul);
        QCOMPARE(labelsCleared.size(), 1);
        QVERIFY(!engine.Engine.Ocupado());
        QVERIFY(!QFile::exists(Work(QStringLiteral("atualizacoes.qvs"))));
        QCOMPARE(QDir(FWork).entryList({"*.qvparcial"}, QDir::Files), QStringList());
        QCOMPARE(QDir(Work(QStringLiteral("AppUpdt"))).entryList({"*.qvparcial"}, QDir::Files),
                 QStringList());

        // At once again: the remote copy is gone, nothing is selected, the same text shows.
        engine.Status.clear();
        QVERIFY(engine.Run());
        QCOMPARE(done.size(), 3);
        QCOMPARE(engine.Log, QStringList());
        QCOMPARE(engine.Status, AllUpdated);
    }

    // The suite's resident window hears once of the installed executable, before its download,
    // and not of the package or the new executable; a module window is closed first.
    void modulesAskedBeforeTheRun() {
        PublishRemoteList(PublishedList());
        const QString receptorLog = Work(QStringLiteral("receptor.log"));
        TModuleWindow receptor(QStringLiteral("TReceptMainForm0001"), 0, receptorLog,
                               Work(QStringLiteral("AppUpdt/QuarvelUpdate.exe")));
        TModuleWindow module(QStringLiteral("TfrmPrincipal"), 2, Work(QStringLiteral("m.log")));
        QVERIFY(receptor.IsShown() && module.IsShown());
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")));
        QVERIFY(engine.StartAndCheck());
        QCOMPARE(engine.Rows.size(), 3);
        QVERIFY(engine.Run());
        QCOMPARE(Ticks(engine), (QStringList{"x", "x", "x"}));
        QCOMPARE(FileContent(receptorLog), QByteArray("0 0 absent\n"));
        QCOMPARE(FileContent(Work(QStringLiteral("m.log"))),
                 QByteArray("1 1 absent\n").repeated(2));
        QVERIFY(module.HasEnded() || QTest::qWaitFor([&] { return module.HasEnded(); }, 2000));
        QCOMPARE(engine.Log, QStringList());
    }

    // Every item fails in its own way: the former files stay, no row is ticked, no version is
    // written, the pass ends with the count of failures in red and one line per failure.
    void everyItemFailing() {
        Publish(Modules, QStringLiteral("QuarvelUpdate.exe"), QByteArray());
        QFile::remove(QStringLiteral(QV_SERVER_STATE "ftp-root/hospitalar/executaveis/"
                                                     "QuarvelUpdate.exe"));
        PublishRemoteList(RemoteList(Md5(FBuilds.Updater), Md5("outra coisa"), ""));
        const QByteArray package = FileContent(Work(QStringLiteral("QVMateriais.bpl")));
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")));
        QVERIFY(engine.StartAndCheck());
        QCOMPARE(engine.Rows.size(), 3);
        const bool ran = engine.Run();
        Publish(Modules, QStringLiteral("QuarvelUpdate.exe"), FBuilds.Updater);
        QVERIFY(ran);

        QCOMPARE(Ticks(engine), (QStringList{"-", "-", "-"}));
        QCOMPARE(engine.Log,
                 (QStringList{
                     QStringLiteral("[Erro]: O arquivo \"QuarvelUpdate.exe\" não existe na pasta "
                                    "\"/hospitalar/executaveis\" do servidor FTP 127.0.0.1."),
                     QStringLiteral("[Erro]: O módulo QVMateriais.bpl não foi instalado: o "
                                    "arquivo baixado não confere com o MD5 da lista de "
                                    "atualizações (esperado %1, recebido %2).")
                         .arg(QString::fromLatin1(Md5("outra coisa").toUpper()),
                              QString::fromLatin1(Md5(FBuilds.Package).toUpper())),
                     QStringLiteral("[Erro]: O módulo QVFinanceiro.exe não foi instalado: a lista "
                                    "de atualizações não traz o MD5 dele para conferir o arquivo "
                                    "baixado.")}));
        QCOMPARE(FileContent(Work(QStringLiteral("QVMateriais.bpl"))), package);
        QVERIFY(!QFile::exists(Work(QStringLiteral("QVFinanceiro.exe"))));
        QVERIFY(!QFile::exists(Work(QStringLiteral("AppUpdt/QuarvelUpdate.exe"))));
        QCOMPARE(QDir(FWork).entryList({"*.qvparcial"}, QDir::Files), QStringList());
        QCOMPARE(LocalVersion(1), QStringLiteral("1.0.0.9"));
        QCOMPARE(LocalVersion(2), QStringLiteral("2.4.0.118"));
        QCOMPARE(LocalVersion(5), QStringLiteral("<none>"));
        QCOMPARE(engine.Status, NotUpdated(3, 3));
        QCOMPARE(engine.StatusColor, std::optional(TCorStatus::Vermelho));
    }

    // The end of a pass tells whether every listed module went in: the success text and the
    // notice left in the local list only when none failed. The module that arrived is installed
    // either way, and the remote list goes, since the next check fetches it again.
    void endOfThePass_data() {
        QTest::addColumn<bool>("oneFails");
        QTest::newRow("no failure") << false;
        QTest::newRow("one failure of two") << true;
    }

    void endOfThePass() {
        QFETCH(bool, oneFails);
        const QByteArray listedMd5 = oneFails ? Md5("outra coisa") : Md5(FBuilds.NewModule);
        PublishRemoteList("[Atualizacoes]\r\n"
                          "Modulo2=QVMateriais.bpl\r\nVersao2=2.5.0.0\r\nMd52=" +
                          Md5(FBuilds.Package) +
                          "\r\n\r\n"
                          "Modulo5=QVFinanceiro.exe\r\nVersao5=3.1.0.7\r\nMd55=" +
                          listedMd5 + "\r\n");
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")));
        QVERIFY(engine.StartAndCheck());
        QCOMPARE(engine.Rows.size(), 2);
        TIniFile(Work(QStringLiteral("versoes.qvs")))
            .WriteString(QStringLiteral("PosAtualizacao"), QStringLiteral("Aviso"), Notice);
        QSignalSpy labelsCleared(&engine.Engine, &TMotorAtualizacao::RotulosLimpos);

        QVERIFY(engine.Run());
        QCOMPARE(FileContent(Work(QStringLiteral("QVMateriais.bpl"))), FBuilds.Package);
        QCOMPARE(LocalVersion(2), QStringLiteral("2.5.0.0"));
        if (oneFails) {
            QCOMPARE(Ticks(engine), (QStringList{"x", "-"}));
            QVERIFY(!QFile::exists(Work(QStringLiteral("QVFinanceiro.exe"))));
            QCOMPARE(engine.Log,
                     QStringList(QStringLiteral("[Erro]: O módulo QVFinanceiro.exe não foi "
                                                "instalado: o arquivo baixado não confere com o "
                                                "MD5 da lista de atualizações (esperado %1, "
                                                "recebido %2).")
                                     .arg(QString::fromLatin1(listedMd5.toUpper()),
                                          QString::fromLatin1(Md5(FBuilds.NewModule).toUpper()))));
            QCOMPARE(engine.Status, NotUpdated(1, 2));
            QCOMPARE(engine.StatusColor, std::optional(TCorStatus::Vermelho));
        } else {
            QCOMPARE(Ticks(engine), (QStringList{"x", "x"}));
            QCOMPARE(FileContent(Work(QStringLiteral("QVFinanceiro.exe"))), FBuilds.NewModule);
            QCOMPARE(engine.Log, QStringList(QStringLiteral("Ocorreu o seguinte erro durante a "
                                                            "atualização do módulo:\r\n'%1'")
                                                 .arg(Notice)));
            QCOMPARE(engine.Status, AllUpdated);
            QCOMPARE(engine.StatusColor, std::optional(TCorStatus::Azul));
        }
        QCOMPARE(labelsCleared.size(), 1);
        QVERIFY(!QFile::exists(Work(QStringLiteral("atualizacoes.qvs"))));
        QVERIFY(!engine.Engine.Ocupado());
    }

    // A notice left in the local list shows after a complete pass, not after an interrupted
    // one; in automatic mode the program is asked to end either way.
    void noticeAfterTheRun_data() {
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<QString>("notice");
        QTest::newRow("complete pass") << false << Notice;
        QTest::newRow("interrupted pass") << true << Notice;
        // A program of the suite wrote it, so it is shown.
        QTest::newRow("notice without text") << false << QString();
    }

    void noticeAfterTheRun() {
        QFETCH(bool, interrupted);
        QFETCH(QString, notice);
        const QByteArray list = PublishedList();
        PublishRemoteList(list);
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")), true);
        // Between the check and the run that follows it at once.
        connect(&engine.Engine, &TMotorAtualizacao::VerificacaoEncerrada, this, [&] {
            TIniFile(Work(QStringLiteral("versoes.qvs")))
                .WriteString(QStringLiteral("PosAtualizacao"), QStringLiteral("Aviso"), notice);
            if (interrupted)
                QVERIFY(
                    WriteFileContent(Work(QStringLiteral("atualizacoes.qvs")),
                                     list + "Modulo6=QVFaturamento.exe\r\nVersao6=1.0.0.0\r\n"));
        });
        engine.Engine.FormCreate();
        QVERIFY(QTest::qWaitFor([&] { return engine.CloseRequests > 0; }, 60000));

        QCOMPARE(engine.Rows.size(), 3);
        QCOMPARE(engine.RunsEnded, 1);
        QCOMPARE(engine.CloseRequests, 1);
        QCOMPARE(Ticks(engine), (QStringList{"x", "x", "x"}));
        QCOMPARE(engine.Log,
                 QStringList(interrupted
                                 ? QStringLiteral("[Erro]: O módulo QVFaturamento.exe não está na "
                                                  "lista verificada; clique em \"Atualiza "
                                                  "Status\" para verificar de novo.")
                                 : QStringLiteral("Ocorreu o seguinte erro durante a atualização "
                                                  "do módulo:\r\n'%1'")
                                       .arg(notice)));
        // The run's outcome is the program's exit code.
        QCOMPARE(engine.Engine.CodigoSaida(), interrupted ? 1 : 0);
    }

    // The list on disk is read again by the run; when it changed after the check so that a row's
    // module is no longer the one taken at its place, the run stops there: no module is
    // installed, ticked or summed up under another row, and the automatic run does not end as
    // if every listed module had been installed.
    void listChangedAfterTheCheck_data() {
        QTest::addColumn<QByteArray>("changedList");
        QTest::addColumn<QStringList>("summary");
        QTest::addColumn<QStringList>("ticks");
        QTest::newRow("row's module left out")
            << QByteArray("[Atualizacoes]\r\n" + NewModuleEntry())
            << QStringList{"QVMateriais.bpl|interrompido|", "QVFinanceiro.exe|interrompido|", "1"}
            << QStringList();
        QTest::newRow("last row's module left out")
            << QByteArray("[Atualizacoes]\r\n" + PackageEntry())
            << QStringList{"QVMateriais.bpl|instalado|QVMateriais.bpl",
                           "QVFinanceiro.exe|interrompido|", "1"}
            << QStringList{"0"};
    }

    void listChangedAfterTheCheck() {
        QFETCH(QByteArray, changedList);
        QFETCH(QStringList, summary);
        QFETCH(QStringList, ticks);
        PublishRemoteList("[Atualizacoes]\r\n" + PackageEntry() + NewModuleEntry());
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")), true);
        connect(&engine.Engine, &TMotorAtualizacao::VerificacaoEncerrada, this, [&] {
            QVERIFY(WriteFileContent(Work(QStringLiteral("atualizacoes.qvs")), changedList));
        });
        engine.Engine.FormCreate();
        QVERIFY(QTest::qWaitFor([&] { return engine.CloseRequests > 0; }, 60000));

        QCOMPARE(engine.RowTexts().size(), 2);
        const QString missing = summary.at(ticks.size()).section(u'|', 0, 0);
        QCOMPARE(engine.Log, QStringList(ListChanged.arg(missing)));
        QStringList ticked;
        for (int row : engine.Ticked)
            ticked.append(QString::number(row));
        QCOMPARE(ticked, ticks);
        QCOMPARE(Summary(), summary);
        QCOMPARE(engine.Engine.CodigoSaida(), 1);
        QVERIFY(!QFile::exists(Work(QStringLiteral("QVFinanceiro.exe"))));
    }

    // Module files are named without regard to case: a package installed as "QVPkgBase.BPL" is
    // the list's "QVPkgBase.bpl", found by the check, replaced under its own spelling, and
    // current at the next check. Of two spellings the catalogue's is used and the pair is
    // reported.
    void namesWithoutRegardToCase_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("replaced");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("another case")
            << QStringList{"QVPkgBase.BPL"} << "QVPkgBase.BPL" << QStringList();
        QTest::newRow("two spellings")
            << QStringList{"QVPkgBase.BPL", "QVPkgBase.bpl"} << "QVPkgBase.bpl"
            << QStringList{QStringLiteral(
                   "[Erro]: Os arquivos \"QVPkgBase.BPL\" e \"QVPkgBase.bpl\" da pasta \"%1\" "
                   "diferem só em maiúsculas e minúsculas; foi usado \"QVPkgBase.bpl\" e o "
                   "outro foi deixado como está.")};
    }

    void namesWithoutRegardToCase() {
        QFETCH(QStringList, installed);
        QFETCH(QString, replaced);
        QFETCH(QStringList, log);
        const QByteArray former = FileContent(InstalledBuild(QStringLiteral("QVPkgBase.bpl")));
        const QByteArray build = FileContent(PublishedBuild(QStringLiteral("QVPkgBase.bpl")));
        for (const QString &name : installed)
            QVERIFY(WriteFileContent(Work(name), former));
        Publish(Packages, QStringLiteral("QVPkgBase.bpl"), build);
        PublishRemoteList("[Atualizacoes]\r\nModulo7=QVPkgBase.bpl\r\nVersao7=2.5.0.0\r\nMd57=" +
                          Md5(build) + "\r\n");
        for (QString &line : log)
            line = line.arg(FWork.chopped(1));

        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")));
        QVERIFY(engine.StartAndCheck());
        QCOMPARE(engine.RowTexts(),
                 QStringList(QStringLiteral("QVPkgBase.bpl|2.4.0.118|2.5.0.0|2.000 Kb")));
        QVERIFY(engine.Run());
        QCOMPARE(engine.Log, log);
        QCOMPARE(FileContent(Work(replaced)), build);
        // No file of a third spelling.
        QStringList files = QDir(FWork).entryList({"QVPkgBase.*"}, QDir::Files);
        files.sort();
        installed.sort();
        QCOMPARE(files, installed);
        for (const QString &name : installed)
            if (name != replaced)
                QCOMPARE(FileContent(Work(name)), former);

        QVERIFY(engine.Check());
        QCOMPARE(engine.RowTexts(), QStringList());
    }

    // A partial file left by an interrupted transfer is continued where it stopped; one that
    // holds other bytes is fetched whole once more.
    void partialDownloadContinued_data() {
        QTest::addColumn<bool>("foreignBytes");
        QTest::newRow("the same build") << false;
        QTest::newRow("bytes of another build") << true;
    }

    void partialDownloadContinued() {
        QFETCH(bool, foreignBytes);
        PublishRemoteList(PublishedList());
        const QByteArray firstPart =
            foreignBytes ? RandomContent(100000) : FBuilds.NewModule.left(100000);
        QVERIFY(WriteFileContent(Work(QStringLiteral("QVFinanceiro.exe.qvparcial")), firstPart));
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")));
        QVERIFY(engine.StartAndCheck());
        QVERIFY(engine.Run());
        QCOMPARE(engine.Log, QStringList());
        QCOMPARE(FileContent(Work(QStringLiteral("QVFinanceiro.exe"))), FBuilds.NewModule);
        QVERIFY(!QFile::exists(Work(QStringLiteral("QVFinanceiro.exe.qvparcial"))));
        const QByteArray trace = FileContent(Work(QStringLiteral("updateLogger.log")));
        QVERIFY2(trace.contains("> REST 100000"), trace.right(3000).constData());
    }

    // The updater killed in the middle of a large download: the target keeps its former bytes;
    // the next automatic run continues the partial file (REST) and installs the right bytes.
    void killedDuringADownload() {
        const QString name = QStringLiteral("slow_QVRelatorios.bpl");
        const QByteArray build = RandomContent(6 << 20);
        Publish(Packages, name, build);
        PublishRemoteList("[Atualizacoes]\r\nModulo100=" + name.toLatin1() +
                          "\r\nVersao100=1.0.0.0\r\nMd5100=" + Md5(build) + "\r\n");
        const QByteArray former = "the package as it was installed";
        QVERIFY(WriteFileContent(Work(name), former));
        QVERIFY(QFile::copy(QStringLiteral(QV_PROGRAM), Work(QStringLiteral("QuarvelUpdate"))));

        QProcess updater;
        StartUpdater(updater, FWork);
        const QString partial = ArquivoTemporario(Work(name));
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(partial).size() > (1 << 20); }, 20000));
        updater.kill();
        QVERIFY(updater.waitForFinished(5000));
        QCOMPARE(FileContent(Work(name)), former);
        QVERIFY(QFileInfo(partial).size() < build.size());

        QProcess next;
        StartUpdater(next, FWork);
        QVERIFY(next.waitForFinished(60000));
        QCOMPARE(next.exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.exitCode(), 0);
        QCOMPARE(FileContent(Work(name)), build);
        QVERIFY(!QFile::exists(partial));
        QVERIFY(FileContent(Work(QStringLiteral("updateLogger.log"))).contains("> REST "));
    }
};

QTEST_GUILESS_MAIN(TestAtualizaModulos)
#include "tst_AtualizaModulos.moc"
