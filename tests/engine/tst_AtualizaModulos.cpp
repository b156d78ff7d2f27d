#include "engine/InstalacaoModulo.h"
#include "platform/TIniFile.h"
#include "TestFiles.h"
#include "TestServers.h"
#include "WindowFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Modules = QStringLiteral("/hospitalar/executaveis");
const QString Packages = QStringLiteral("/hospitalar/executaveis/bpl");

QByteArray Md5(const QByteArray &AContent) {
    return QCryptographicHash::hash(AContent, QCryptographicHash::Md5).toHex();
}

// The new builds on the update server, each with its own bytes.
struct TNewBuilds {
    QByteArray Updater = RandomContent(400001);
    QByteArray Package = RandomContent(300002);
    QByteArray NewModule = RandomContent(200003);
};

} // namespace

class TestAtualizaModulos : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    QString FWork;
    TNewBuilds FBuilds;

    QString Work(const QString &AName) const { return FWork + AName; }

    QStringList Ticks(const TfrmPrincipalQuarvelUpdate &AWindow) const {
        QStringList ticks;
        for (int i = 0; i < AWindow.lstModulos->topLevelItemCount(); ++i)
            ticks.append(AWindow.lstModulos->topLevelItem(i)->checkState(0) == Qt::Checked
                             ? QStringLiteral("x")
                             : QStringLiteral("-"));
        return ticks;
    }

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

    TfrmPrincipalQuarvelUpdate *CheckedWindow(const QStringList &AArguments = {"QuarvelUpdate"}) {
        auto *window =
            new TfrmPrincipalQuarvelUpdate(AArguments, Work(QStringLiteral("QuarvelUpdate")));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        if (!StartAndCheck(*window) || window->lstModulos->topLevelItemCount() != 3)
            qWarning("the check listed %d modules", window->lstModulos->topLevelItemCount());
        return window;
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
        PublishRemoteList(
            RemoteList(Md5(FBuilds.Updater), Md5(FBuilds.Package), Md5(FBuilds.NewModule)));
        const QByteArray installedUpdater = FileContent(Work(QStringLiteral("QuarvelUpdate.exe")));
        const QByteArray orphan = "left by an entry that is not fetched";
        QVERIFY(WriteFileContent(Work(QStringLiteral("QVOutro.exe.qvparcial")), orphan));
        std::unique_ptr<TfrmPrincipalQuarvelUpdate> window(CheckedWindow());
        QCOMPARE(window->lstModulos->topLevelItemCount(), 3);

        window->btnAtualizar->click();
        QCOMPARE(Ticks(*window), (QStringList{"x", "x", "x"}));
        QCOMPARE(FileContent(Work(QStringLiteral("AppUpdt/QuarvelUpdate.exe"))), FBuilds.Updater);
        QCOMPARE(FileContent(Work(QStringLiteral("QuarvelUpdate.exe"))), installedUpdater);
        QCOMPARE(FileContent(Work(QStringLiteral("QVMateriais.bpl"))), FBuilds.Package);
        QCOMPARE(FileContent(Work(QStringLiteral("QVFinanceiro.exe"))), FBuilds.NewModule);
        QCOMPARE(LocalVersion(1), QStringLiteral("1.0.0.10"));
        QCOMPARE(LocalVersion(2), QStringLiteral("2.5.0.0"));
        QCOMPARE(LocalVersion(3), QStringLiteral("2.4.0.118"));
        QCOMPARE(LocalVersion(5), QStringLiteral("3.1.0.7"));
        QCOMPARE(window->Gauge2->value(), 3);
        QCOMPARE(window->mmoLog->toPlainText(), QString());
        QCOMPARE(window->lblListandoAtalizacoes->text(),
                 QStringLiteral("Todos os módulos listados foram atualizados com sucesso"));
        QVERIFY(window->lstModulos->isHidden());
        QVERIFY(window->btnAtualizar->isEnabled());
        QVERIFY(!QFile::exists(Work(QStringLiteral("atualizacoes.qvs"))));
        QCOMPARE(QDir(FWork).entryList({"*.qvparcial"}, QDir::Files), QStringList());
        QCOMPARE(QDir(Work(QStringLiteral("AppUpdt"))).entryList({"*.qvparcial"}, QDir::Files),
                 QStringList());

        // At once again: the remote copy is gone, nothing is selected, the same text shows.
        window->btnAtualizarClick();
        QCOMPARE(window->mmoLog->toPlainText(), QString());
        QCOMPARE(window->lblListandoAtalizacoes->text(),
                 QStringLiteral("Todos os módulos listados foram atualizados com sucesso"));
    }

    // The suite's resident window hears once of the installed executable, before its download,
    // and not of the package or the new executable; a module window is closed first.
    void modulesAskedBeforeTheRun() {
        PublishRemoteList(
            RemoteList(Md5(FBuilds.Updater), Md5(FBuilds.Package), Md5(FBuilds.NewModule)));
        const QString receptorLog = Work(QStringLiteral("receptor.log"));
        TModuleWindow receptor(QStringLiteral("TReceptMainForm0001"), 0, receptorLog,
                               Work(QStringLiteral("AppUpdt/QuarvelUpdate.exe")));
        TModuleWindow module(QStringLiteral("TfrmPrincipal"), 2, Work(QStringLiteral("m.log")));
        QVERIFY(receptor.IsShown() && module.IsShown());
        std::unique_ptr<TfrmPrincipalQuarvelUpdate> window(CheckedWindow());
        window->btnAtualizar->click();
        QCOMPARE(Ticks(*window), (QStringList{"x", "x", "x"}));
        QCOMPARE(FileContent(receptorLog), QByteArray("0 0 absent\n"));
        QCOMPARE(FileContent(Work(QStringLiteral("m.log"))),
                 QByteArray("1 1 absent\n").repeated(2));
        QVERIFY(module.HasEnded() || QTest::qWaitFor([&] { return module.HasEnded(); }, 2000));
    }

    // Every item fails in its own way: the former files stay, no row is ticked, no version is
    // written, the pass still ends with the success text and one line per failure.
    void everyItemFailing() {
        Publish(Modules, QStringLiteral("QuarvelUpdate.exe"), QByteArray());
        QFile::remove(QStringLiteral(QV_SERVER_STATE "ftp-root/hospitalar/executaveis/"
                                                     "QuarvelUpdate.exe"));
        PublishRemoteList(RemoteList(Md5(FBuilds.Updater), Md5("outra coisa"), ""));
        const QByteArray package = FileContent(Work(QStringLiteral("QVMateriais.bpl")));
        std::unique_ptr<TfrmPrincipalQuarvelUpdate> window(CheckedWindow());
        window->btnAtualizar->click();
        Publish(Modules, QStringLiteral("QuarvelUpdate.exe"), FBuilds.Updater);

        QCOMPARE(Ticks(*window), (QStringList{"-", "-", "-"}));
        const QStringList log = window->mmoLog->toPlainText().split(u'\n');
        QCOMPARE(log.size(), 3);
        QVERIFY2(log[0].startsWith("[Erro]: O arquivo \"QuarvelUpdate.exe\" não existe"),
                 qPrintable(log[0]));
        QVERIFY2(log[1].startsWith("[Erro]: O módulo QVMateriais.bpl não foi instalado: o arquivo "
                                   "baixado não confere"),
                 qPrintable(log[1]));
        QVERIFY2(log[2].startsWith("[Erro]: O módulo QVFinanceiro.exe não foi instalado: a lista"),
                 qPrintable(log[2]));
        QCOMPARE(FileContent(Work(QStringLiteral("QVMateriais.bpl"))), package);
        QVERIFY(!QFile::exists(Work(QStringLiteral("QVFinanceiro.exe"))));
        QVERIFY(!QFile::exists(Work(QStringLiteral("AppUpdt/QuarvelUpdate.exe"))));
        QCOMPARE(QDir(FWork).entryList({"*.qvparcial"}, QDir::Files), QStringList());
        QCOMPARE(LocalVersion(1), QStringLiteral("1.0.0.9"));
        QCOMPARE(LocalVersion(2), QStringLiteral("2.4.0.118"));
        QCOMPARE(LocalVersion(5), QStringLiteral("<none>"));
        QCOMPARE(window->lblListandoAtalizacoes->text(),
                 QStringLiteral("Todos os módulos listados foram atualizados com sucesso"));
    }

    // A notice left in the local list shows after a complete pass, not after an interrupted
    // one; in automatic mode the window closes either way.
    void noticeAfterTheRun_data() {
        QTest::addColumn<bool>("interrupted");
        QTest::newRow("complete pass") << false;
        QTest::newRow("interrupted pass") << true;
    }

    void noticeAfterTheRun() {
        QFETCH(bool, interrupted);
        const QByteArray list =
            RemoteList(Md5(FBuilds.Updater), Md5(FBuilds.Package), Md5(FBuilds.NewModule));
        PublishRemoteList(list);
        std::unique_ptr<TfrmPrincipalQuarvelUpdate> window(CheckedWindow());
        TIniFile(Work(QStringLiteral("versoes.qvs")))
            .WriteString(QStringLiteral("PosAtualizacao"), QStringLiteral("Aviso"),
                         QStringLiteral("Reinicie o servidor de relatórios"));
        if (interrupted)
            QVERIFY(WriteFileContent(Work(QStringLiteral("atualizacoes.qvs")),
                                     list + "Modulo6=QVFaturamento.exe\r\nVersao6=1.0.0.0\r\n"));
        window->FAutoUpdate = true;
        window->btnAtualizar->click();
        QVERIFY(!window->isVisible());
        const QString log = window->mmoLog->toPlainText();
        const QString notice = QStringLiteral("Ocorreu o seguinte erro durante a atualização do "
                                              "módulo:\n'Reinicie o servidor de relatórios'");
        if (interrupted) {
            QVERIFY2(log.startsWith("[Erro]: O módulo QVFaturamento.exe não está na lista"),
                     qPrintable(log));
            QVERIFY(!log.contains(notice));
        } else {
            QCOMPARE(log, notice);
        }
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
        PublishRemoteList(
            RemoteList(Md5(FBuilds.Updater), Md5(FBuilds.Package), Md5(FBuilds.NewModule)));
        const QByteArray firstPart =
            foreignBytes ? RandomContent(100000) : FBuilds.NewModule.left(100000);
        QVERIFY(WriteFileContent(Work(QStringLiteral("QVFinanceiro.exe.qvparcial")), firstPart));
        std::unique_ptr<TfrmPrincipalQuarvelUpdate> window(CheckedWindow());
        window->btnAtualizar->click();
        QCOMPARE(window->mmoLog->toPlainText(), QString());
        QCOMPARE(FileContent(Work(QStringLiteral("QVFinanceiro.exe"))), FBuilds.NewModule);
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

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess updater;
        updater.setProcessEnvironment(environment);
        updater.setWorkingDirectory(FWork);
        updater.start(Work(QStringLiteral("QuarvelUpdate")), {QStringLiteral("auto")});
        const QString partial = ArquivoTemporario(Work(name));
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(partial).size() > (1 << 20); }, 20000));
        updater.kill();
        QVERIFY(updater.waitForFinished(5000));
        QCOMPARE(FileContent(Work(name)), former);
        QVERIFY(QFileInfo(partial).size() < build.size());

        QProcess next;
        next.setProcessEnvironment(environment);
        next.setWorkingDirectory(FWork);
        next.start(Work(QStringLiteral("QuarvelUpdate")), {QStringLiteral("auto")});
        QVERIFY(next.waitForFinished(60000));
        QCOMPARE(next.exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.exitCode(), 0);
        QCOMPARE(FileContent(Work(name)), build);
        QVERIFY(!QFile::exists(partial));
        QVERIFY(FileContent(Work(QStringLiteral("updateLogger.log"))).contains("> REST "));
    }
};

QTEST_MAIN(TestAtualizaModulos)
#include "tst_AtualizaModulos.moc"
