/*
 * Runs the real updater against test servers and checks the Prometheus metrics file it leaves in a
 * configured folder. Each row builds its own work folder with Instala, prepares the metrics folder
 * or spoils something, starts the program with Executa, and then compares the metrics, the JSON
 * summary and the error journal with what the row expects. The rows share one temporary root, one
 * signing key, the FTP folder and the database, so init and cleanup clear what a row could pass on
 * to the next.
 */
#include "EngineFixture.h"
#include "MinisignTool.h"
#include "TestFiles.h"
#include "TestServers.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ModuloAusente deletes one published executable from the server. Partida puts a folder with
// another inside it where the work folder has versoes.qvs, and the run then ends with code 3.
enum class TFalhaProvocada { Nenhuma, ModuloAusente, Partida };

const QString Modulos = QStringLiteral("/hospitalar/executaveis");
const QString Metricas = QStringLiteral("quarvelupdate.prom");
// The end of a good run long ago, as an earlier run left it in the metrics file.
const QString BoaAnterior = QStringLiteral("1700000000");

// The metrics file an earlier run left, with a line this run must not keep.
QByteArray ArquivoAnterior() {
    // The word "anterior" in this first line is what the test later looks for to prove that the
    // old text is gone. Of the values here, only the last good run's end may pass into the new
    // file.
    return "# deixado por uma execucao anterior\n"
           "# HELP quarvelupdate_execucao_codigo_saida Codigo.\n"
           "# TYPE quarvelupdate_execucao_codigo_saida gauge\n"
           "quarvelupdate_execucao_codigo_saida 1\n"
           "# HELP quarvelupdate_execucao_boa_fim_timestamp_seconds Fim.\n"
           "# TYPE quarvelupdate_execucao_boa_fim_timestamp_seconds gauge\n"
           "quarvelupdate_execucao_boa_fim_timestamp_seconds " +
           BoaAnterior.toLatin1() + '\n';
}

// The samples of a metrics file, by name, in their order.
QList<std::pair<QString, QString>> Amostras(const QByteArray &ATexto) {
    // Splits on single spaces, so a name with labels such as {tipo="banco"} stays whole as long as
    // the labels hold no space.
    QList<std::pair<QString, QString>> amostras;
    for (const QByteArray &linha : ATexto.split('\n')) {
        const QList<QByteArray> partes = linha.split(' ');
        // The empty piece after the final line break has one part, not two, and drops out here
        // with the comment lines.
        if (!linha.startsWith('#') && partes.size() == 2)
            amostras.append({QString::fromLatin1(partes[0]), QString::fromLatin1(partes[1])});
    }
    return amostras;
}

// Keeps order and repeats, so that comparing the result with a list also finds a metric that is
// doubled or out of place.
QStringList Nomes(const QList<std::pair<QString, QString>> &AAmostras) {
    QStringList nomes;
    for (const auto &amostra : AAmostras)
        nomes.append(amostra.first);
    return nomes;
}

// Gives an empty text for a name that is absent, which cannot be mistaken for a metric whose value
// is "0".
QString Valor(const QList<std::pair<QString, QString>> &AAmostras, const QString &ANome) {
    for (const auto &amostra : AAmostras)
        if (amostra.first == ANome)
            return amostra.second;
    return {};
}

// The folder PastaMetricas names, where %1 stands for the work folder.
QString PastaDe(const QString &APastaMetricas, const QString &AWork) {
    // A relative name lands under the work folder, and a name that is already absolute stays as it
    // is. AWork ends in a slash, so "%1coletor" needs none of its own.
    return QDir(AWork).absoluteFilePath(
        QString(APastaMetricas).replace(QStringLiteral("%1"), AWork));
}

// Gives 0 when the file is not there, which lets the caller compare the values before and after a
// run even when no file existed at first.
ino_t Inode(const QString &AArquivo) {
    struct stat estado {};
    return ::stat(QFile::encodeName(AArquivo).constData(), &estado) == 0 ? estado.st_ino : 0;
}

// The texts of the error journal's dated lines.
QStringList Diario(const QString &AWork) {
    // The first part is lazy, so the text starts after the first time of day even if the message
    // holds another. A line that does not match adds an empty text, which makes a comparison with
    // the expected messages fail.
    static const QRegularExpression datada(QStringLiteral("^.+? \\d{1,2}:\\d{2}:\\d{2} : (.*)$"));
    QStringList textos;
    for (const QString &linha :
         QString::fromLatin1(FileContent(AWork + QStringLiteral("QuarvelUpdate.error.log")))
             .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        textos.append(datada.match(linha).captured(1));
    return textos;
}

} // namespace

// The metrics an automatic run leaves for node_exporter's textfile collector when
// [Monitoramento] PastaMetricas is set, from real runs against the test servers without a display.
class TestMetricasExecucao : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    // Made once in initTestCase and used by every row that signs its list.
    TChaveDeTeste FChave;

    // A work folder of the demo installation with the update published and PastaMetricas set;
    // with AAssinada the folder requires the vendor's key and the list is signed with it.
    QString Instala(const QString &APastaMetricas, bool AAssinada) {
        // The row's name becomes the folder's, as in "folder missing" giving "folder-missing/", so
        // no row meets another's files. The final slash is required, since file names are appended
        // directly to this path.
        const QString work =
            FRoot.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')) + u'/';
        if (!InstallDemo(work) ||
            !PublishDemoUpdates(FRoot.filePath(QStringLiteral("fornecedor/"))))
            return {};
        // The leading line break keeps the section header on a line of its own even if the file
        // does not end with one.
        QByteArray ini = FileContent(work + QStringLiteral("QuarvelUpdate.ini")) +
                         "\r\n[Monitoramento]\r\nPastaMetricas=" +
                         QString(APastaMetricas).replace(QStringLiteral("%1"), work).toUtf8() +
                         "\r\n";
        if (AAssinada) {
            ini += "[Seguranca]\r\nChavePublica=" + FChave.Publica.toLatin1() + "\r\n";
            // The vendor's copy of the list is signed and only the signature goes to the server,
            // so the two copies of the list must be identical for it to hold.
            const QString lista = FRoot.filePath(QStringLiteral("fornecedor/atualizacoes.qvs"));
            if (!AssinaComMinisign(lista, FChave, QStringLiteral("lista de testes")))
                return {};
            Publish(Modulos, QStringLiteral("atualizacoes.qvs.minisig"),
                    FileContent(lista + QStringLiteral(".minisig")));
        }
        // Any failed step gives an empty path, which callers must check before they use it to
        // build others.
        return WriteFileContent(work + QStringLiteral("QuarvelUpdate.ini"), ini) ? work : QString();
    }

    // Runs the updater of the work folder with "auto", as a timer starts it; its exit code.
    static int Executa(const QString &AWork) {
        // A crash or a run longer than two minutes gives -1, which no normal exit returns, so it
        // cannot match an expected code.
        QProcess atualizador;
        StartUpdater(atualizador, AWork);
        if (!atualizador.waitForFinished(120000) ||
            atualizador.exitStatus() != QProcess::NormalExit)
            return -1;
        return atualizador.exitCode();
    }

    // The series of the list the vendor tool published.
    QString SeriePublicada() const {
        // Serie counts only on the line right after the section header, with either kind of line
        // ending. Without it the result is empty and matches no metric.
        return QRegularExpression(QStringLiteral("\\[Publicacao\\]\\r?\\nSerie=(\\d+)"))
            .match(QString::fromLatin1(
                FileContent(FRoot.filePath(QStringLiteral("fornecedor/atualizacoes.qvs")))))
            .captured(1);
    }

private slots:
    void initTestCase() {
        QVERIFY(FRoot.isValid());
        UseTestSettingsWithoutDisplay();
        FChave = NovaChaveMinisign(FRoot.path(), QStringLiteral("fornecedor"));
    }

    // QTest calls this before each data row, so versions recorded by one run do not affect what
    // the next one finds to install.
    void init() { RunIsql("DELETE FROM QV_VERSOES; COMMIT;"); }

    // A signature left on the server would follow the next list published there.
    void cleanup() {
        // The result is ignored because rows with a plain list leave no signature to remove.
        QFile::remove(QStringLiteral(QV_SERVER_STATE "ftp-root") + Modulos +
                      QStringLiteral("/atualizacoes.qvs.minisig"));
    }

    void metricasDaExecucao_data() {
        QTest::addColumn<TFalhaProvocada>("falha");
        QTest::addColumn<bool>("assinada");
        // %1 stands for the work folder.
        QTest::addColumn<QString>("pastaMetricas");
        QTest::addColumn<bool>("haviaArquivo");
        QTest::addColumn<int>("codigoSaida");
        QTest::addColumn<int>("instalados");
        QTest::addColumn<int>("falhos");
        // What the last good run's end is: "fim" (this run's), or a number.
        QTest::addColumn<QString>("ultimaBoa");

        // A run that ends with code 0 replaces the earlier 1700000000 with its own end.
        QTest::newRow("everything installs from a signed list after a failed run")
            << TFalhaProvocada::Nenhuma << true << "metricas" << true << 0 << 3 << 0 << "fim";
        // One of the three modules is gone from the server: two install, one fails, the code is 1
        // and the old time of the last good run is carried over. The folder is given here as an
        // absolute path.
        QTest::newRow("a module missing from a plain list keeps the last good run")
            << TFalhaProvocada::ModuloAusente << false << "%1coletor/textfile" << true << 1 << 2
            << 1 << BoaAnterior;
        // With no earlier file to read the last good run from, the metric is still written, as 0.
        QTest::newRow("a start-up that fails with no earlier file")
            << TFalhaProvocada::Partida << false << "metricas" << false << 3 << 0 << 0 << "0";
    }

    void metricasDaExecucao() {
        QFETCH(TFalhaProvocada, falha);
        QFETCH(bool, assinada);
        QFETCH(QString, pastaMetricas);
        QFETCH(bool, haviaArquivo);
        QFETCH(int, codigoSaida);
        QFETCH(int, instalados);
        QFETCH(int, falhos);
        QFETCH(QString, ultimaBoa);
        const QString work = Instala(pastaMetricas, assinada);
        QVERIFY(!work.isEmpty());
        const QString pasta = PastaDe(pastaMetricas, work);
        // The test has to create the folder, because the updater reports a missing one as an error
        // and does not make it.
        QVERIFY(QDir().mkpath(pasta));
        const QString arquivo = pasta + u'/' + Metricas;
        if (haviaArquivo)
            QVERIFY(WriteFileContent(arquivo, ArquivoAnterior()));
        // Must be read before the run, which replaces the file.
        const ino_t inodeAnterior = Inode(arquivo);
        // The server and the work folder are spoiled only after Instala, which publishes the
        // modules and sets up the folder.
        if (falha == TFalhaProvocada::ModuloAusente)
            QVERIFY(QFile::remove(QStringLiteral(QV_SERVER_STATE "ftp-root") + Modulos +
                                  QStringLiteral("/QVFinanceiro.exe")));
        else if (falha == TFalhaProvocada::Partida)
            QVERIFY(QDir().mkpath(work + QStringLiteral("versoes.qvs/dentro")));

        QCOMPARE(Executa(work), codigoSaida);

        // Replaced by a new file, not written over or appended to.
        const QByteArray texto = FileContent(arquivo);
        // A file written beside the old one and renamed over it has another inode, since both
        // exist at once. Where there was no file this compares with 0, and so proves that one was
        // written.
        QVERIFY(Inode(arquivo) != inodeAnterior);
        QVERIFY2(!texto.contains("anterior"), texto.constData());
        // No temporary file may stay behind in the folder the collector reads.
        QVERIFY(QDir(pasta).entryList(QDir::Files) == QStringList{Metricas});
        QProcess promtool;
        // promtool reads the metrics from standard input, so the file goes there and not among the
        // arguments.
        promtool.setStandardInputFile(arquivo);
        promtool.start(QStringLiteral("promtool"),
                       {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(promtool.waitForFinished(30000));
        const QByteArray saidaPromtool =
            promtool.readAllStandardOutput() + promtool.readAllStandardError();
        // Output is refused as well as a bad exit code, so remarks on style or missing help texts
        // also fail the test.
        QVERIFY2(promtool.exitCode() == 0 && saidaPromtool.trimmed().isEmpty(),
                 saidaPromtool.constData());

        // The figures are the summary's.
        const QJsonObject resumo =
            QJsonDocument::fromJson(FileContent(work + QStringLiteral("ultima-execucao.json")))
                .object();
        // The totals are counted again from the summary's items, so that metrics and summary must
        // agree with each other and not just with the row.
        int instaladosResumo = 0;
        int falhosResumo = 0;
        qint64 bytesRede = 0;
        for (const QJsonValue &valor : resumo.value(QStringLiteral("itens")).toArray()) {
            const QString resultado = valor[QStringLiteral("resultado")].toString();
            instaladosResumo += resultado == QLatin1String("instalado");
            falhosResumo += resultado == QLatin1String("falhou");
            bytesRede += valor[QStringLiteral("bytesRede")].toInteger();
        }
        QCOMPARE(instaladosResumo, instalados);
        QCOMPARE(falhosResumo, falhos);
        // The default of -1 keeps a missing key from passing for exit code 0.
        QCOMPARE(resumo.value(QStringLiteral("codigoSaida")).toInt(-1), codigoSaida);
        // Bytes must have crossed the network exactly when some module was installed, so the
        // failed start-up has to report none.
        QCOMPARE(bytesRede > 0, instalados > 0);
        // The summary gives the end as an ISO date and the metric as seconds since the epoch. Both
        // must name the same second.
        const QString fim = QString::number(
            QDateTime::fromString(resumo.value(QStringLiteral("fim")).toString(), Qt::ISODate)
                .toSecsSinceEpoch());

        const auto amostras = Amostras(texto);
        // The failures by kind: every kind, the module missing on the server under its own.
        QStringList porTipo;
        for (const char *tipo : {"configuracao", "transferencia", "lista-recusada", "integridade",
                                 "arquivo", "banco", "interrompida"})
            porTipo.append(QStringLiteral("quarvelupdate_modulos_falhos_por_tipo{tipo=\"%1\"}")
                               .arg(QLatin1String(tipo)));
        // These names are in the order in which the file must give them.
        QStringList nomes = {QStringLiteral("quarvelupdate_execucao_fim_timestamp_seconds"),
                             QStringLiteral("quarvelupdate_execucao_codigo_saida"),
                             QStringLiteral("quarvelupdate_modulos_instalados"),
                             QStringLiteral("quarvelupdate_modulos_falhos")};
        nomes += porTipo;
        nomes += {QStringLiteral("quarvelupdate_rede_bytes"),
                  QStringLiteral("quarvelupdate_execucao_boa_fim_timestamp_seconds")};
        // A start-up that failed went over no list.
        if (falha != TFalhaProvocada::Partida)
            nomes += {QStringLiteral("quarvelupdate_lista_assinada"),
                      QStringLiteral("quarvelupdate_lista_serie")};
        // Compares the complete sequence: 15 names after a run that reached the list, 13 after a
        // failed start-up. A new metric in the updater must be added here too.
        QCOMPARE(Nomes(amostras), nomes);
        // Adds the common prefix, so valor("rede_bytes") looks up quarvelupdate_rede_bytes.
        const auto valor = [&](const char *ANome) {
            return Valor(amostras, QStringLiteral("quarvelupdate_") + QLatin1String(ANome));
        };
        QCOMPARE(valor("execucao_fim_timestamp_seconds"), fim);
        QCOMPARE(valor("execucao_codigo_saida"), QString::number(codigoSaida));
        QCOMPARE(valor("modulos_instalados"), QString::number(instalados));
        QCOMPARE(valor("modulos_falhos"), QString::number(falhos));
        // With one module missing, "transferencia" must be 1 and the other six kinds 0. Kinds
        // without failures are still written.
        for (const QString &nome : porTipo)
            QCOMPARE(
                Valor(amostras, nome),
                QString::number(nome.contains(QLatin1String("\"transferencia\"")) ? falhos : 0));
        QCOMPARE(valor("rede_bytes"), QString::number(bytesRede));
        // "fim" is resolved only now because the end of the run is not known when the rows are
        // made.
        QCOMPARE(valor("execucao_boa_fim_timestamp_seconds"),
                 ultimaBoa == QLatin1String("fim") ? fim : ultimaBoa);
        if (falha != TFalhaProvocada::Partida) {
            // The bool is converted to a number, so the text is "1" or "0".
            QCOMPARE(valor("lista_assinada"), QString::number(assinada));
            // An unsigned list is reported with series 0, whatever series it may carry itself.
            QCOMPARE(valor("lista_serie"), assinada ? SeriePublicada() : QStringLiteral("0"));
        }
    }

    // A folder that cannot take the file is an error of the run's record, as the summary's own;
    // the modules were installed, and the exit code says so.
    void pastaQueNaoRecebe_data() {
        QTest::addColumn<QString>("pastaMetricas");
        QTest::addColumn<int>("erro");
        // The relative name is resolved under the work folder, where nothing creates it.
        QTest::newRow("folder missing") << "nao-existe" << ENOENT;
        QTest::newRow("a file where the folder should be") << "%1arquivo-comum" << ENOTDIR;
    }

    void pastaQueNaoRecebe() {
        QFETCH(QString, pastaMetricas);
        QFETCH(int, erro);
        const QString work = Instala(pastaMetricas, false);
        QVERIFY(!work.isEmpty());
        const QString pasta = PastaDe(pastaMetricas, work);
        // Only this row puts something at the path: a plain file, so that opening a name below it
        // fails with ENOTDIR.
        if (erro == ENOTDIR)
            QVERIFY(WriteFileContent(pasta, "um arquivo"));

        QCOMPARE(Executa(work), 0);
        // The whole journal must be this one message. Both values go into a single arg call, which
        // fills each "%1" and does not search the inserted path for further markers.
        QCOMPARE(Diario(work),
                 QStringList{QStringLiteral("As métricas da execução não foram gravadas na pasta "
                                            "\"%1\" (PastaMetricas da seção [Monitoramento] de "
                                            "QuarvelUpdate.ini). Não foi possível gravar o "
                                            "arquivo \"%1/quarvelupdate.prom\": %2")
                                 .arg(pasta, QString::fromLocal8Bit(std::strerror(erro)))});
        // The summary is still written and gives the same success as the process, though the
        // metrics could not be saved.
        QCOMPARE(QJsonDocument::fromJson(FileContent(work + QStringLiteral("ultima-execucao.json")))
                     .object()
                     .value(QStringLiteral("codigoSaida"))
                     .toInt(-1),
                 0);
    }

    // A folder where another account could swap the file after the run wrote it (its owner, or
    // any account that may write in it without the sticky bit), and a file another account put
    // at its name in a shared folder with the sticky bit, are refused with a message, and the
    // planted file stays as it was; a shared folder with the sticky bit and nothing planted
    // takes the file. "%1" stands for the folder, "%2" for another account's uid.
    void pastaDeOutrasContas_data() {
        QTest::addColumn<int>("modo");
        QTest::addColumn<bool>("deOutraConta");
        QTest::addColumn<bool>("arquivoPlantado");
        // An empty reason means that the folder is accepted and the file written.
        QTest::addColumn<QString>("motivo");
        QTest::newRow("folder every account writes")
            << 0777 << false << false
            << QStringLiteral("Outras contas podem gravar na pasta \"%1\" (o grupo ou todos, sem "
                              "o bit sticky) e poderiam trocar o arquivo; tire delas essa "
                              "permissão (chmod go-w) ou escolha uma pasta da conta do "
                              "atualizador.");
        // Write permission for the group alone is enough for a refusal.
        QTest::newRow("folder its group writes")
            << 0775 << false << false
            << QStringLiteral("Outras contas podem gravar na pasta \"%1\" (o grupo ou todos, sem "
                              "o bit sticky) e poderiam trocar o arquivo; tire delas essa "
                              "permissão (chmod go-w) ou escolha uma pasta da conta do "
                              "atualizador.");
        // Mode 0755 lets nobody but the owner write, so the owner is the only reason for this
        // refusal.
        QTest::newRow("folder of another account")
            << 0755 << true << false
            << QStringLiteral("A pasta \"%1\" pertence a outra conta (uid %2), que poderia "
                              "trocar o arquivo; dê a pasta à conta do atualizador (chown) ou "
                              "escolha outra.");
        // The sticky bit makes the folder itself acceptable, which leaves the owner of the
        // existing file as the reason.
        QTest::newRow("shared folder with the sticky bit and a planted file")
            << 01777 << false << true
            << QStringLiteral("O arquivo \"%1/quarvelupdate.prom\" pertence a outra conta (uid "
                              "%2), e o atualizador não substitui numa pasta compartilhada o que "
                              "outra conta pôs lá; apague-o.");
        QTest::newRow("shared folder with the sticky bit") << 01777 << false << false << QString();
    }

    void pastaDeOutrasContas() {
        QFETCH(int, modo);
        QFETCH(bool, deOutraConta);
        QFETCH(bool, arquivoPlantado);
        QFETCH(QString, motivo);
        // Only rows that change an owner need root; the others run under any account.
        if (geteuid() != 0 && (deOutraConta || arquivoPlantado))
            QSKIP("Giving a file to another account needs root.");
        constexpr uid_t Nobody = 65534;
        const QString work = Instala(QStringLiteral("%1metricas"), false);
        QVERIFY(!work.isEmpty());
        const QString pasta = PastaDe(QStringLiteral("%1metricas"), work);
        const QString arquivo = pasta + QStringLiteral("/quarvelupdate.prom");
        QVERIFY(QDir().mkpath(pasta));
        // Holds the very metric that a run carries over from an earlier file, under another
        // account's ownership.
        const QByteArray plantado = "quarvelupdate_execucao_boa_fim_timestamp_seconds 4102444800\n";
        if (arquivoPlantado) {
            QVERIFY(WriteFileContent(arquivo, plantado));
            QCOMPARE(chown(QFile::encodeName(arquivo).constData(), Nobody, Nobody), 0);
        }
        // chmod sets the exact mode, whereas the permissions mkpath gives a new folder are reduced
        // by the umask.
        QCOMPARE(chmod(QFile::encodeName(pasta).constData(), mode_t(modo)), 0);
        if (deOutraConta)
            QCOMPARE(chown(QFile::encodeName(pasta).constData(), Nobody, Nobody), 0);

        // A refused folder does not change the exit code, because the modules themselves were
        // installed.
        QCOMPARE(Executa(work), 0);
        if (motivo.isEmpty()) {
            // An accepted folder leaves no error journal at all, not just one without this
            // message.
            QVERIFY(!QFile::exists(work + QStringLiteral("QuarvelUpdate.error.log")));
            QVERIFY(FileContent(arquivo).contains("quarvelupdate_execucao_codigo_saida 0\n"));
            return;
        }
        // The reason is filled with replace and not arg because some reasons have no "%2", and
        // replacing a marker that is absent does nothing.
        QCOMPARE(Diario(work),
                 QStringList{QStringLiteral("As métricas da execução não foram gravadas na pasta "
                                            "\"%1\" (PastaMetricas da seção [Monitoramento] de "
                                            "QuarvelUpdate.ini). ")
                                 .arg(pasta) +
                             QString(motivo)
                                 .replace(QStringLiteral("%1"), pasta)
                                 .replace(QStringLiteral("%2"), QString::number(Nobody))});
        // The planted file must be unchanged to the byte. In the other refused rows no file may
        // appear, and "<missing>" is what FileContent gives then.
        QCOMPARE(FileContent(arquivo), arquivoPlantado ? plantado : QByteArray("<missing>"));
    }
};

// Starts the tests with a QCoreApplication, so this program itself needs no display either.
QTEST_GUILESS_MAIN(TestMetricasExecucao)
#include "tst_MetricasExecucao.moc"
