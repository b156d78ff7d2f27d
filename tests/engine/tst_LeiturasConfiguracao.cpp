// How often the updater opens its settings file, QuarvelUpdate.ini: the settings are read once
// for a check and once for a run, whatever the number of modules and whether the list is signed,
// not again for every fetch and every size query. The kernel counts the opens (inotify).

#include "ContadorAberturas.h"
#include "EngineFixture.h"
#include "MinisignTool.h"
#include "TestFiles.h"
#include "TestServers.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString ModulesFolder = QStringLiteral("/hospitalar/executaveis");
const QString SettingsName = QStringLiteral("QuarvelUpdate.ini");
const QString ListName = QStringLiteral("atualizacoes.qvs");
const QString SignatureName = QStringLiteral("atualizacoes.qvs.minisig");

} // namespace

class tst_LeiturasConfiguracao : public QObject {
    Q_OBJECT

    QTemporaryDir FRoot;
    TChaveDeTeste FChave;

    // The demo's list signed with the test key, its signature on the server, and the key in the
    // settings of AWork.
    bool SignDemoList(const QString &AVendor, const QString &AWork) {
        if (!AssinaComMinisign(AVendor + ListName, FChave, QStringLiteral("lista de testes")))
            return false;
        Publish(ModulesFolder, SignatureName, FileContent(AVendor + SignatureName));
        return WriteFileContent(AWork + SettingsName, FileContent(AWork + SettingsName) +
                                                          "\r\n[Seguranca]\r\nChavePublica=" +
                                                          FChave.Publica.toLatin1() + "\r\n");
    }

private slots:
    void initTestCase() {
        UseTestSettingsWithoutDisplay();
        FChave = NovaChaveMinisign(FRoot.path(), QStringLiteral("fornecedor"));
        QVERIFY(!FChave.Publica.isEmpty());
    }

    // The demo's update against the small installation: four modules to fetch (QVInternacao
    // newer, QVFinanceiro, QVFaturamento and QVPkgBase not installed), their sizes asked of the
    // web server, and the list with its signature when the settings name a key.
    void settingsOpenedOncePerPass_data() {
        QTest::addColumn<bool>("assinada");
        QTest::newRow("plain list") << false;
        QTest::newRow("signed list") << true;
    }

    void settingsOpenedOncePerPass() {
        QFETCH(bool, assinada);
        const QString work = SmallInstallation(FRoot);
        const QString vendor =
            FRoot.filePath(
                QStringLiteral("fornecedor-%1").arg(QLatin1String(QTest::currentDataTag()))) +
            u'/';
        QVERIFY(PublishDemoUpdates(vendor));
        if (assinada)
            QVERIFY(SignDemoList(vendor, work));
        TContadorAberturas aberturas(work + SettingsName);
        QVERIFY(aberturas.Observando());

        TRecordedEngine engine(work + QStringLiteral("QuarvelUpdate"));
        QVERIFY(engine.StartAndCheck());
        // The start-up reads the settings too: the counter sees the updater's opens.
        QVERIFY(aberturas.Contagem() > 0);

        QVERIFY(engine.Check());
        const int naVerificacao = aberturas.Contagem();
        QCOMPARE(engine.Errors(), QStringList());
        QCOMPARE(engine.Rows.size(), 4);

        QVERIFY(engine.Run());
        const int naExecucao = aberturas.Contagem();
        QCOMPARE(engine.Errors(), QStringList());
        // The new build of an installed executable waits in AppUpdt.
        for (const char *name :
             {"AppUpdt/QVInternacao.exe", "QVFinanceiro.exe", "QVFaturamento.exe"})
            QCOMPARE(FileContent(work + QLatin1String(name)),
                     FileContent(vendor + QFileInfo(QLatin1String(name)).fileName()));
        // Both figures in one comparison, so that a failure tells each.
        QCOMPARE(QStringLiteral("check: %1, run: %2").arg(naVerificacao).arg(naExecucao),
                 QStringLiteral("check: 1, run: 1"));
    }
};

QTEST_GUILESS_MAIN(tst_LeiturasConfiguracao)
#include "tst_LeiturasConfiguracao.moc"
