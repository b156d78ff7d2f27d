// A publication that reaches a few workstations first, against the real test servers with lists
// signed by the minisign command: a build staged to a share of the workstations by a draw of each
// workstation's own, widened, halted; a module sent back to an older build; and a list bound to
// the channel it was signed for.

#include "EngineFixture.h"
#include "PublicacaoAssinada.h"
#include "TestFiles.h"
#include "engine/Etapa.h"
#include "engine/ListaAssinada.h"
#include "engine/MetricasExecucao.h"
#include "engine/ResumoExecucao.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

namespace {

// A workstation identity whose draw for the stages of AList is at least ADe and below AAte, as
// the file of the work folder keeps it.
QByteArray IdentidadeQueSorteia(const QByteArray &AList, int ADe, int AAte) {
    const QByteArray chave = ChaveDasEtapas(LeListaAtualizacoes(AList, true, {}));
    // Tried in order, so that a run of the tests takes the same workstations.
    for (quint64 n = 0;; ++n) {
        const QByteArray identidade = QByteArray::number(n).rightJustified(16, '0');
        const int sorteio = SorteioEtapa(identidade, chave);
        if (sorteio >= ADe && sorteio < AAte)
            return identidade.toHex() + '\n';
    }
}

QJsonObject Resumo(const QString &AWork) {
    return QJsonDocument::fromJson(FileContent(AWork + TResumoExecucao::NomeArquivo)).object();
}

} // namespace

class tst_Etapas : public QObject {
    Q_OBJECT

    QTemporaryDir FRoot;
    QString FVendor;
    QString FWork;
    TChaveDeTeste FChave;
    TModulo FFinanceiro{QStringLiteral("QVFinanceiro.exe"), QStringLiteral("3.1.0.7"),
                        RandomContent(3000)};
    TModulo FPacote{QStringLiteral("QVPkgBase.bpl"), QStringLiteral("2.5.0.0"),
                    RandomContent(2000)};

    QString Work(const QString &AName) const { return FWork + AName; }

    bool TrustKeys() { return ::TrustKeys(FWork, {FChave.Publica}); }

    // The settings name a metrics folder, the work folder's "metricas".
    bool CollectMetrics() {
        return QDir().mkpath(Work(QStringLiteral("metricas"))) &&
               WriteFileContent(Work(QStringLiteral("QuarvelUpdate.ini")),
                                FileContent(Work(QStringLiteral("QuarvelUpdate.ini"))) +
                                    "\r\n[Monitoramento]\r\nPastaMetricas=" +
                                    Work(QStringLiteral("metricas")).toUtf8() + "\r\n");
    }

    QByteArray Metrics() const {
        return FileContent(Work(QStringLiteral("metricas/") + TMetricasExecucao::NomeArquivo));
    }

    // The signed list published, the run made, to its end.
    bool PublishAndRun(const QByteArray &AList, TRecordedEngine &AEngine) {
        return PublishSigned(FVendor, AList, FChave) && RunAutomatically(AEngine);
    }

    void VerifyInstalled(const TRecordedEngine &AEngine) {
        QCOMPARE(AEngine.Errors().join(u'\n'), QString());
        QCOMPARE(AEngine.Engine.CodigoSaida(), 0);
        QCOMPARE(FileContent(Work(FFinanceiro.Nome)), FFinanceiro.Conteudo);
        QCOMPARE(FileContent(Work(FPacote.Nome)), FPacote.Conteudo);
        QCOMPARE(Leftovers(FWork), QStringList());
    }

    // The build staged in these tests: one whose version resource gives the list's version, so
    // that once installed it is current.
    static TModulo Staged() {
        return {QStringLiteral("QVFinanceiro.exe"), QStringLiteral("1.0.0.0"),
                FileContent(QStringLiteral(QV_PE_FIXTURES "faturamento.exe"))};
    }

private slots:
    void initTestCase() {
        UseTestSettingsWithoutDisplay();
        FVendor = FRoot.filePath(QStringLiteral("fornecedor")) + u'/';
        QVERIFY(QDir().mkpath(FVendor));
        FChave = NovaChaveMinisign(FRoot.path(), QStringLiteral("fornecedor"));
        QVERIFY(!FChave.Publica.isEmpty());
    }

    void init() {
        FWork = SmallInstallation(FRoot);
        for (const TModulo &modulo : {FFinanceiro, FPacote})
            PublishModule(modulo.Nome, modulo.Conteudo);
    }

    // A build staged to a share of the workstations: one whose draw falls in the share installs
    // it, one outside waits with nothing to install, and a 0 % share (a halt) reaches none. The
    // journal, the summary and the metrics say which, and a workstation in the share that did not
    // install the build shows in the metrics as a stage that is stuck.
    void stagedBuild_data() {
        QTest::addColumn<int>("share");
        QTest::addColumn<bool>("drawnFirst");
        QTest::addColumn<bool>("published");
        QTest::addColumn<bool>("inShare");
        QTest::newRow("0 %, drawn first") << 0 << true << true << false;
        QTest::newRow("5 %, drawn first") << 5 << true << true << true;
        QTest::newRow("5 %, drawn last") << 5 << false << true << false;
        QTest::newRow("50 %, drawn first") << 50 << true << true << true;
        QTest::newRow("50 %, drawn last") << 50 << false << true << false;
        QTest::newRow("100 %, drawn last") << 100 << false << true << true;
        QTest::newRow("50 %, drawn first, build missing on the server")
            << 50 << true << false << true;
    }

    void stagedBuild() {
        QFETCH(int, share);
        QFETCH(bool, drawnFirst);
        QFETCH(bool, published);
        QFETCH(bool, inShare);
        QVERIFY(TrustKeys());
        QVERIFY(CollectMetrics());
        const TModulo staged = Staged();
        if (published)
            PublishModule(staged.Nome, staged.Conteudo);
        else
            QVERIFY(QFile::remove(PublishedPath(staged.Nome)));
        const QByteArray list = Lista({staged, FPacote}, 10, FutureValidity,
                                      "Etapa1=" + QByteArray::number(share) + "\r\n");
        // The first 5 % of the draws, or the last half.
        QVERIFY(WriteFileContent(Work(NomeIdentidadeEstacao),
                                 drawnFirst ? IdentidadeQueSorteia(list, 0, 500)
                                            : IdentidadeQueSorteia(list, 5000, 10000)));
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(PublishAndRun(list, engine));

        QCOMPARE(FileContent(Work(FPacote.Nome)), FPacote.Conteudo);
        QCOMPARE(QFile::exists(Work(staged.Nome)), inShare && published);
        const QString waiting = QStringLiteral(
            "A versão 1.0.0.0 do módulo QVFinanceiro.exe foi publicada por etapas e, nesta etapa, "
            "vai a %1% das estações; esta estação a recebe numa etapa seguinte.");
        QCOMPARE(engine.Log.contains(waiting.arg(share)), !inShare);
        QCOMPARE(engine.Engine.CodigoSaida(), published ? 0 : 1);
        const QJsonObject stage{{"modulo", staged.Nome},
                                {"versao", staged.Versao},
                                {"etapa", share},
                                {"naEtapa", inShare}};
        QCOMPARE(Resumo(FWork).value("etapas").toArray(),
                 share == 100 ? QJsonArray() : QJsonArray{stage});
        const QByteArray labels = "{modulo=\"QVFinanceiro.exe\",versao=\"1.0.0.0\"} ";
        const QByteArray metrics = Metrics();
        QCOMPARE(metrics.contains("\nquarvelupdate_etapa_percentual" + labels +
                                  QByteArray::number(share) + '\n'),
                 share < 100);
        QCOMPARE(metrics.contains("\nquarvelupdate_etapa_incluida" + labels +
                                  QByteArray::number(inShare) + '\n'),
                 share < 100);
        QCOMPARE(metrics.contains("\nquarvelupdate_etapa_pendente" + labels +
                                  QByteArray::number(!published) + '\n'),
                 share < 100);
    }

    // The identity is made at the first check of a list that stages a build, and kept; a list
    // that stages nothing makes none.
    void identityMadeOnce() {
        QVERIFY(TrustKeys());
        TRecordedEngine unstaged(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(PublishAndRun(Lista({FPacote}, 9), unstaged));
        QVERIFY(!QFile::exists(Work(NomeIdentidadeEstacao)));
        const TModulo staged = Staged();
        PublishModule(staged.Nome, staged.Conteudo);
        const QByteArray halted = Lista({staged}, 10, FutureValidity, {}, "Etapa=0\r\n");
        TRecordedEngine first(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(PublishAndRun(halted, first));
        const QByteArray identity = FileContent(Work(NomeIdentidadeEstacao));
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\n$"))
                     .match(QString::fromLatin1(identity))
                     .hasMatch(),
                 identity.constData());
        TRecordedEngine second(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(PublishAndRun(halted, second));
        QCOMPARE(FileContent(Work(NomeIdentidadeEstacao)), identity);
    }

    // Widening the same build from 5 % to 50 % brings a workstation whose draw lies between, and
    // the build published to all later finds it current.
    void widenedStage() {
        QVERIFY(TrustKeys());
        const TModulo staged = Staged();
        PublishModule(staged.Nome, staged.Conteudo);
        const QByteArray at5 = Lista({staged}, 10, FutureValidity, {}, "Etapa=5\r\n");
        QVERIFY(
            WriteFileContent(Work(NomeIdentidadeEstacao), IdentidadeQueSorteia(at5, 500, 5000)));
        TRecordedEngine waiting(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(PublishAndRun(at5, waiting));
        QCOMPARE(waiting.Engine.CodigoSaida(), 0);
        QVERIFY(!QFile::exists(Work(staged.Nome)));
        TRecordedEngine widened(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(PublishAndRun(Lista({staged}, 11, FutureValidity, {}, "Etapa=50\r\n"), widened));
        QCOMPARE(widened.Engine.CodigoSaida(), 0);
        QCOMPARE(FileContent(Work(staged.Nome)), staged.Conteudo);
        TRecordedEngine all(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(PublishAndRun(Lista({staged}, 12), all));
        QCOMPARE(all.Rows.size(), 0);
        QCOMPARE(all.Engine.CodigoSaida(), 0);
    }

    // A halt stops the build for workstations that have not taken it; one that has keeps it,
    // current, with nothing to install or wait for.
    void haltKeepsWhatWasTaken() {
        QVERIFY(TrustKeys());
        const TModulo staged = Staged();
        PublishModule(staged.Nome, staged.Conteudo);
        const QByteArray at50 = Lista({staged}, 10, FutureValidity, "Etapa1=50\r\n");
        QVERIFY(WriteFileContent(Work(NomeIdentidadeEstacao), IdentidadeQueSorteia(at50, 0, 500)));
        TRecordedEngine taken(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(PublishAndRun(at50, taken));
        QCOMPARE(FileContent(Work(staged.Nome)), staged.Conteudo);
        TRecordedEngine halted(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(PublishAndRun(Lista({staged}, 11, FutureValidity, "Etapa1=0\r\n"), halted));
        QCOMPARE(halted.Engine.CodigoSaida(), 0);
        QCOMPARE(halted.Rows.size(), 0);
        QCOMPARE(halted.Errors(), QStringList());
        QCOMPARE(Resumo(FWork).value("etapas").toArray(), QJsonArray());
        QCOMPARE(FileContent(Work(staged.Nome)), staged.Conteudo);
    }

    // An installed module goes back to an older build only when the signed list says so for
    // its own series; an older build without that stays a downgrade, which is not taken.
    void rollback_data() {
        QTest::addColumn<bool>("signedList");
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("error");
        QTest::newRow("signed, for this series") << true << QByteArray("Retorno1=20\r\n") << "";
        QTest::newRow("signed, no return") << true << QByteArray() << "";
        QTest::newRow("signed, return of an earlier series")
            << true << QByteArray("Retorno1=19\r\n")
            << "o retorno a uma versão anterior (Retorno1=\"19\") não traz a série desta "
               "publicação (20)";
        QTest::newRow("unsigned")
            << false << QByteArray("Retorno1=20\r\n")
            << "só uma lista assinada pelo fornecedor pode devolver um módulo a uma versão "
               "anterior (Retorno1)";
    }

    void rollback() {
        QFETCH(bool, signedList);
        QFETCH(QByteArray, keys);
        QFETCH(QString, error);
        const QString installed = Work(QStringLiteral("QVMateriais.exe"));
        const QByteArray before = FileContent(installed);
        const TModulo older{QStringLiteral("QVMateriais.exe"), QStringLiteral("9.0.0.0"),
                            RandomContent(2500)};
        PublishModule(older.Nome, older.Conteudo);
        const QByteArray list = Lista({older}, 20, FutureValidity, keys);
        if (signedList) {
            QVERIFY(TrustKeys());
            QVERIFY(PublishSigned(FVendor, list, FChave));
        } else {
            PublishRemoteList(list);
        }
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(RunAutomatically(engine));
        const bool sentBack = keys.startsWith("Retorno1=20") && signedList;
        QCOMPARE(engine.Errors(),
                 error.isEmpty()
                     ? QStringList()
                     : QStringList(QStringLiteral("A entrada Modulo1=\"QVMateriais.exe\" da lista "
                                                  "de atualizações foi ignorada: %1.")
                                       .arg(error)));
        QCOMPARE(engine.Engine.CodigoSaida(), 0);
        // An installed executable's new build waits in AppUpdt/ for the suite to move it.
        const QString waiting = Work(QStringLiteral("AppUpdt/QVMateriais.exe"));
        QCOMPARE(QFile::exists(waiting), sentBack);
        if (sentBack)
            QCOMPARE(FileContent(waiting), older.Conteudo);
        QCOMPARE(FileContent(installed), before);
        const QJsonArray items = Resumo(FWork).value("itens").toArray();
        QCOMPARE(items.size(), qsizetype(sentBack));
        if (sentBack) {
            QCOMPARE(items[0].toObject().value("retorno"), QJsonValue(true));
            QCOMPARE(items[0].toObject().value("versaoInstalada"), QJsonValue("10.0.0.0"));
            QCOMPARE(items[0].toObject().value("novaVersao"), QJsonValue("9.0.0.0"));
        }
    }

    // A list signed for one channel is taken only by workstations that follow it; settings and
    // lists from before channels follow and name the main channel.
    void channelBound_data() {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QByteArray>("listChannel");
        QTest::addColumn<QString>("error");
        const QString refused = QStringLiteral(
            "A lista de atualizações foi recusada: ela foi publicada para o canal \"%1\", e esta "
            "estação segue o canal \"%2\" (Canal da seção [Seguranca] de QuarvelUpdate.ini); o "
            "servidor traz a publicação de outro canal.");
        QTest::newRow("no channel anywhere") << QByteArray() << QByteArray() << "";
        QTest::newRow("old setting, list of the main channel")
            << QByteArray() << QByteArray("Canal=principal\r\n") << "";
        QTest::newRow("old setting, list of another channel")
            << QByteArray() << QByteArray("Canal=beta\r\n") << refused.arg("beta", "principal");
        QTest::newRow("channel set, list of it")
            << QByteArray("Canal=beta\r\n") << QByteArray("Canal=beta\r\n") << "";
        QTest::newRow("channel set, list without a channel")
            << QByteArray("canal = beta\r\n") << QByteArray() << refused.arg("principal", "beta");
        QTest::newRow("channel set, list of another customer's channel")
            << QByteArray("Canal=hospital-a\r\n") << QByteArray("Canal=hospital-b\r\n")
            << refused.arg("hospital-b", "hospital-a");
        QTest::newRow("channel not a name")
            << QByteArray("Canal=Beta Teste\r\n") << QByteArray("Canal=beta\r\n")
            << "A configuração Canal da seção [Seguranca] de QuarvelUpdate.ini traz \"Beta "
               "Teste\", que não é o nome de um canal: use letras minúsculas sem acento, "
               "algarismos, \"-\" e \"_\", como o fornecedor o escreve, ou apague a "
               "configuração para seguir o canal \"principal\".";
    }

    void channelBound() {
        QFETCH(QByteArray, setting);
        QFETCH(QByteArray, listChannel);
        QFETCH(QString, error);
        QVERIFY(TrustKeys());
        QVERIFY(WriteFileContent(Work(QStringLiteral("QuarvelUpdate.ini")),
                                 FileContent(Work(QStringLiteral("QuarvelUpdate.ini"))) + setting));
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(PublishAndRun(Lista({FFinanceiro, FPacote}, 20, FutureValidity, {}, listChannel),
                              engine));
        if (error.isEmpty())
            return VerifyInstalled(engine);
        // The check asks for the list twice, as it always has, and is refused both times.
        QCOMPARE(engine.Errors(), QStringList(2, error));
        QCOMPARE(engine.Engine.CodigoSaida(), 2);
        QVERIFY(!QFile::exists(Work(FFinanceiro.Nome)));
        QVERIFY(!QFile::exists(Work(TListaAssinada::NomeEstado)));
    }
};

QTEST_GUILESS_MAIN(tst_Etapas)
#include "tst_Etapas.moc"
