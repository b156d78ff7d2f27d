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
const QString EmptyKey =
    QStringLiteral("[Erro]: A configuração ChavePublica da seção [Seguranca] de QuarvelUpdate.ini "
                   "está vazia; preencha-a com a chave pública do fornecedor (a segunda linha do "
                   "arquivo .pub).");

QString NoticeLine(const QString &ANotice) {
    return QStringLiteral("Ocorreu o seguinte erro durante a atualização do módulo:\r\n'%1'")
        .arg(ANotice);
}

QString NotUpdated(int AFailed, int ARows) {
    return QStringLiteral("%1 de %2 módulos listados não foram atualizados; os motivos estão no "
                          "log.")
        .arg(AFailed)
        .arg(ARows);
}

QByteArray Md5(const QByteArray &AContent) {
    return QCryptographicHash::hash(AContent, QCryptographicHash::Md5).toHex();
}

QString Md5Mismatch(const char *AModulo, const QByteArray &AListedMd5, const QByteArray &ABuild) {
    return QStringLiteral("[Erro]: O módulo %1 não foi instalado: o arquivo baixado não confere "
                          "com o MD5 da lista de atualizações (esperado %2, recebido %3).")
        .arg(QLatin1String(AModulo), QString::fromLatin1(AListedMd5.toUpper()),
             QString::fromLatin1(Md5(ABuild).toUpper()));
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
        QVERIFY(engine.LastRun->Completa);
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

    // The end of a pass tells whether every listed module went in; the notice left in the local
    // list follows either way. The module that arrived is installed either way, and the remote
    // list goes, since the next check fetches it again.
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

        QVERIFY(engine.Run());
        QCOMPARE(FileContent(Work(QStringLiteral("QVMateriais.bpl"))), FBuilds.Package);
        QCOMPARE(LocalVersion(2), QStringLiteral("2.5.0.0"));
        if (oneFails) {
            QCOMPARE(Ticks(engine), (QStringList{"x", "-"}));
            QVERIFY(!QFile::exists(Work(QStringLiteral("QVFinanceiro.exe"))));
            QCOMPARE(engine.Log,
                     (QStringList{Md5Mismatch("QVFinanceiro.exe", listedMd5, FBuilds.NewModule),
                                  NoticeLine(Notice)}));
            QCOMPARE(engine.Status, NotUpdated(1, 2));
            QCOMPARE(engine.StatusColor, std::optional(TCorStatus::Vermelho));
            // Asked again at once, without a new check: no pass over an empty list to report
            // success.
            engine.Engine.AtualizaModulos();
            QCOMPARE(engine.Log.size(), 3);
            QCOMPARE(engine.Log.last(),
                     QStringLiteral("[Erro]: A última execução não atualizou 1 de 2 módulos "
                                    "listados; clique em \"Atualiza Status\" para verificar de "
                                    "novo antes de atualizar."));
            QCOMPARE(engine.Status, NotUpdated(1, 2));
            QVERIFY(!engine.Engine.Ocupado());
        } else {
            QCOMPARE(Ticks(engine), (QStringList{"x", "x"}));
            QCOMPARE(FileContent(Work(QStringLiteral("QVFinanceiro.exe"))), FBuilds.NewModule);
            QCOMPARE(engine.Log, QStringList(NoticeLine(Notice)));
            QCOMPARE(engine.Status, AllUpdated);
            QCOMPARE(engine.StatusColor, std::optional(TCorStatus::Azul));
        }
        QVERIFY(engine.LastRun->Completa);
        QVERIFY(!QFile::exists(Work(QStringLiteral("atualizacoes.qvs"))));
        QVERIFY(!engine.Engine.Ocupado());
    }

    // A notice left in the local list shows after every complete pass, with or without a failed
    // item, by hand or in automatic mode, and not after an interrupted one; in automatic mode the
    // program is asked to end either way, with the run's outcome as its exit code.
    void noticeAfterTheRun_data() {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("notice");
        for (const bool automatic : {false, true}) {
            const char *mode = automatic ? "automatic" : "by hand";
            QTest::addRow("%s, complete pass", mode) << automatic << "complete" << Notice;
            QTest::addRow("%s, a failed item", mode) << automatic << "failed item" << Notice;
            QTest::addRow("%s, interrupted pass", mode) << automatic << "interrupted" << Notice;
        }
        // A program of the suite wrote it, so it is shown.
        QTest::newRow("notice without text") << true << "complete" << QString();
    }

    void noticeAfterTheRun() {
        QFETCH(bool, automatic);
        QFETCH(QString, pass);
        QFETCH(QString, notice);
        const QByteArray listedMd5 =
            pass == "failed item" ? Md5("outra coisa") : Md5(FBuilds.NewModule);
        PublishRemoteList(RemoteList(Md5(FBuilds.Updater), Md5(FBuilds.Package), listedMd5));
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")), automatic);
        // Between the check and the run, which follows it at once in automatic mode. Settings
        // that can no longer vouch for the list stop the run before it installs anything.
        connect(&engine.Engine, &TMotorAtualizacao::VerificacaoEncerrada, this, [&] {
            TIniFile local(Work(QStringLiteral("versoes.qvs")));
            local.WriteString(QStringLiteral("PosAtualizacao"), QStringLiteral("Aviso"), notice);
            if (pass == "interrupted")
                TIniFile(Work(QStringLiteral("QuarvelUpdate.ini")))
                    .WriteString(QStringLiteral("Seguranca"), QStringLiteral("ChavePublica"),
                                 QString());
        });
        if (automatic) {
            engine.Engine.Inicia();
            QVERIFY(QTest::qWaitFor([&] { return engine.CloseRequests > 0; }, 60000));
        } else {
            QVERIFY(engine.StartAndCheck());
            QVERIFY(engine.Run());
        }

        QCOMPARE(engine.Rows.size(), 3);
        QCOMPARE(engine.RunsEnded, 1);
        QCOMPARE(engine.CloseRequests, automatic ? 1 : 0);
        const QMap<QString, QStringList> log = {
            {"complete", {NoticeLine(notice)}},
            {"failed item",
             {Md5Mismatch("QVFinanceiro.exe", listedMd5, FBuilds.NewModule), NoticeLine(notice)}},
            {"interrupted", {EmptyKey}}};
        QCOMPARE(engine.Log, log.value(pass));
        const QMap<QString, QStringList> ticks = {{"complete", {"x", "x", "x"}},
                                                  {"failed item", {"x", "x", "-"}},
                                                  {"interrupted", {"-", "-", "-"}}};
        QCOMPARE(Ticks(engine), ticks.value(pass));
        if (automatic)
            QCOMPARE(engine.Engine.CodigoSaida(), pass == "complete" ? 0 : 1);
    }

    // The run reads the list that the check accepted, not its record on disk: a record rewritten
    // after the check changes nothing.
    void runReadsTheAcceptedList() {
        PublishRemoteList("[Atualizacoes]\r\n" + PackageEntry() + NewModuleEntry());
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")), true);
        connect(&engine.Engine, &TMotorAtualizacao::VerificacaoEncerrada, this, [&] {
            QVERIFY(
                WriteFileContent(Work(QStringLiteral("atualizacoes.qvs")),
                                 "[Atualizacoes]\r\nModulo1=QVOutro.exe\r\nVersao1=9.0.0.0\r\n"));
        });
        engine.Engine.Inicia();
        QVERIFY(QTest::qWaitFor([&] { return engine.CloseRequests > 0; }, 60000));

        QCOMPARE(engine.Log, QStringList());
        QCOMPARE(Ticks(engine), (QStringList{"x", "x"}));
        QCOMPARE(FileContent(Work(QStringLiteral("QVFinanceiro.exe"))), FBuilds.NewModule);
        QVERIFY(!QFile::exists(Work(QStringLiteral("QVOutro.exe"))));
        QCOMPARE(engine.Engine.CodigoSaida(), 0);
    }

    // The run carries out the plan the check made: a local list changed after the check (a
    // module's version raised, an entry added) neither drops a row nor adds one.
    void planCarriedOutAfterTheCheck_data() {
        QTest::addColumn<QStringList>("localChange");
        QTest::newRow("row's module raised") << QStringList{"Versao2=2.5.0.0"};
        QTest::newRow("last row's module added")
            << QStringList{"Modulo5=QVFinanceiro.exe", "Versao5=3.1.0.7"};
    }

    void planCarriedOutAfterTheCheck() {
        QFETCH(QStringList, localChange);
        PublishRemoteList("[Atualizacoes]\r\n" + PackageEntry() + NewModuleEntry());
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")), true);
        connect(&engine.Engine, &TMotorAtualizacao::VerificacaoEncerrada, this, [&] {
            TIniFile local(Work(QStringLiteral("versoes.qvs")));
            for (const QString &line : localChange)
                local.WriteString(QStringLiteral("Atualizacoes"), line.section(u'=', 0, 0),
                                  line.section(u'=', 1));
        });
        engine.Engine.Inicia();
        QVERIFY(QTest::qWaitFor([&] { return engine.CloseRequests > 0; }, 60000));

        QCOMPARE(engine.Log, QStringList());
        QCOMPARE(Ticks(engine), (QStringList{"x", "x"}));
        QCOMPARE(Summary(), (QStringList{"QVMateriais.bpl|instalado|QVMateriais.bpl",
                                         "QVFinanceiro.exe|instalado|QVFinanceiro.exe", "0"}));
        QCOMPARE(engine.Engine.CodigoSaida(), 0);
        QCOMPARE(FileContent(Work(QStringLiteral("QVFinanceiro.exe"))), FBuilds.NewModule);
    }

    // The run records each new version at the module's own entry of the local list, which the
    // catalogue numbers, whatever number the server's list gives it; a module not installed takes
    // its catalogue number, and one the catalogue does not know has no entry to record.
    void versionAtTheModulesOwnEntry_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("versions");
        QTest::newRow("numbered as the catalogue")
            << QByteArray("[Atualizacoes]\r\n" + PackageEntry() + NewModuleEntry())
            << QStringList{"1=1.0.0.9", "2=2.5.0.0", "3=2.4.0.118", "5=3.1.0.7"};
        QTest::newRow("numbered otherwise")
            << QByteArray("[Atualizacoes]\r\nModulo3=QVMateriais.bpl\r\nVersao3=2.5.0.0\r\nMd53=" +
                          Md5(FBuilds.Package) + "\r\nModulo9=QVFinanceiro.exe\r\nVersao9=3.1.0.7" +
                          "\r\nMd59=" + Md5(FBuilds.NewModule) + "\r\n")
            << QStringList{"1=1.0.0.9", "2=2.5.0.0", "3=2.4.0.118", "5=3.1.0.7"};
        QTest::newRow("unknown to the catalogue")
            << QByteArray("[Atualizacoes]\r\nModulo4=QVOutro.exe\r\nVersao4=1.0.0.0\r\nMd54=" +
                          Md5(FBuilds.NewModule) + "\r\n")
            << QStringList{"1=1.0.0.9", "2=2.4.0.118", "3=2.4.0.118"};
    }

    void versionAtTheModulesOwnEntry() {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, versions);
        Publish(Modules, QStringLiteral("QVOutro.exe"), FBuilds.NewModule);
        PublishRemoteList(list);
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")));
        QVERIFY(engine.StartAndCheck());
        QVERIFY(engine.Run());

        QCOMPARE(engine.Log, QStringList());
        QStringList recorded;
        for (int n = 1; n <= 10; ++n)
            if (LocalVersion(n) != QLatin1String("<none>"))
                recorded.append(QStringLiteral("%1=%2").arg(n).arg(LocalVersion(n)));
        QCOMPARE(recorded, versions);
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

    // The catalogue names JvControls140.bpl at places 12 and 86, and a list written from it has
    // two entries for the one file: each row is ticked and records its version, and the file
    // crosses the network once.
    void fileNamedByTwoEntries() {
        const QByteArray package = RandomContent(100005);
        Publish(Packages, QStringLiteral("JvControls140.bpl"), package);
        PublishRemoteList("[Atualizacoes]\r\nModulo12=JvControls140.bpl\r\nVersao12=14.0.0.2\r\n"
                          "Md512=" +
                          Md5(package) +
                          "\r\n\r\nModulo86=JvControls140.bpl\r\nVersao86=14.0.0.2\r\nMd586=" +
                          Md5(package) + "\r\n");
        const QString commands = QStringLiteral(QV_SERVER_STATE "ftp-commands.log");
        const qsizetype commandsBefore = FileContent(commands).size();
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")));
        QVERIFY(engine.StartAndCheck());
        QCOMPARE(engine.Rows.size(), 2);

        QVERIFY(engine.Run());
        QCOMPARE(Ticks(engine), (QStringList{"x", "x"}));
        QCOMPARE(engine.Log, QStringList());
        QCOMPARE(engine.Status, AllUpdated);
        QCOMPARE(FileContent(Work(QStringLiteral("JvControls140.bpl"))), package);
        QCOMPARE(LocalVersion(12), QStringLiteral("14.0.0.2"));
        QCOMPARE(FileContent(commands).mid(commandsBefore).count("RETR JvControls140.bpl"), 1);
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
