#include "EngineFixture.h"
#include "MinisignTool.h"
#include "TestFiles.h"
#include "TestServers.h"
#include "database/SQLConnection.h"
#include "inventory/QVTypes.h"
#include "trust/Minisign.h"

#include <QCryptographicHash>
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

namespace {

QByteArray SabotagedPackage() {
    return RandomContent(4096);
}

QString Md5(const QByteArray &AContent) {
    return QString::fromLatin1(
        QCryptographicHash::hash(AContent, QCryptographicHash::Md5).toHex().toUpper());
}

enum class TFault {
    None,
    DigestAndMissingFile,
    LoginRefused,
    NoPassword,
    StartUp,
    // A build of the updater in the version table, newer by its row, that a workstation which
    // requires the vendor's signature refuses.
    BuildUnsigned,
    BuildOtherKey,
    BuildAltered,
    BuildOlder,
    // Larger than any build of the updater: refused before it is written out.
    BuildHuge,
    // The [Seguranca] section is there but holds no key: no build is taken, and no list.
    BuildKeyEmpty
};

bool BuildFault(TFault AFault) {
    return AFault >= TFault::BuildUnsigned;
}

const QString Modules = QStringLiteral("/hospitalar/executaveis");
const QString Packages = QStringLiteral("/hospitalar/executaveis/bpl");

// "<date> <time> : <text>": the stamp of a line on standard error or in the journal, in the
// locale's formats with the seconds, and the text after it.
const QRegularExpression DatedLine(QStringLiteral("^.+? \\d{1,2}:\\d{2}:\\d{2} : (.*)$"));
// A line of the protocol trace: "hh:mm:ss:zzz message".
const QRegularExpression TraceLine(QStringLiteral("^\\d{2}:\\d{2}:\\d{2}:\\d{3} "));

// The lines of standard error that are not one dated line each.
QStringList UndatedLines(const QStringList &ALines) {
    QStringList undated;
    for (const QString &line : ALines)
        if (!DatedLine.match(line).hasMatch() || line.contains(u'\r'))
            undated.append(line);
    return undated;
}

QStringList TextsOfDatedLines(const QStringList &ALines) {
    QStringList texts;
    for (const QString &line : ALines) {
        const QRegularExpressionMatch match = DatedLine.match(line);
        texts.append(match.hasMatch() ? match.captured(1) : QStringLiteral("<sem data> ") + line);
    }
    return texts;
}

// What a monitoring script reads of an item: module, versions, result and where or why.
QStringList ItemLines(const QJsonArray &AItems) {
    QStringList lines;
    for (const QJsonValue &value : AItems) {
        const QJsonObject item = value.toObject();
        QStringList fields;
        for (const char *key :
             {"modulo", "versaoInstalada", "novaVersao", "resultado", "destino", "erro"})
            fields.append(item.value(QLatin1String(key)).isNull()
                              ? QStringLiteral("null")
                              : item.value(QLatin1String(key)).toString());
        lines.append(fields.join(u'|'));
    }
    return lines;
}

} // namespace

// An unattended run as a timer starts it on a workstation without a display, against the real
// servers: its exit code, what it leaves on standard error and in the error journal, and the
// summary a monitoring script reads.
class TestAutomaticRun : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    TChaveDeTeste FChave;
    TChaveDeTeste FChaveEstranha;

    // The vendor's key required by the work folder's settings, the published list signed with
    // it, and a build in the version table's row of the updater, announced there as the next
    // version.
    void StoreRefusedBuild(TFault AFault, const QString &AWork) {
        RequireSignedList(AWork, AFault == TFault::BuildKeyEmpty ? QByteArray()
                                                                 : FChave.Publica.toLatin1());

        const QString build = FRoot.filePath(QStringLiteral("build-no-banco"));
        QFile::remove(build);
        if (AFault == TFault::BuildUnsigned) {
            QVERIFY(QFile::copy(QStringLiteral(QV_PROGRAM_NEXT), build));
        } else if (AFault == TFault::BuildHuge) {
            // A build of this platform by its header, so that only its size refuses it.
            QVERIFY(QFile::copy(QStringLiteral(QV_PROGRAM_NEXT), build));
            QVERIFY(QFile::resize(build, (qint64(256) << 20) + 1));
        } else if (AFault == TFault::BuildOlder) {
            // The running build itself, signed: its own version is no newer than the running one.
            QVERIFY(AssinaBuild(QStringLiteral(QV_PROGRAM), FChave, build));
        } else {
            QVERIFY(AssinaBuild(QStringLiteral(QV_PROGRAM_NEXT),
                                AFault == TFault::BuildOtherKey ? FChaveEstranha : FChave, build));
        }
        if (AFault == TFault::BuildAltered) {
            QByteArray altered = FileContent(build);
            altered[altered.size() / 2] = char(altered.at(altered.size() / 2) ^ 0x01);
            QVERIFY(WriteFileContent(build, altered));
        }
        TSQLConnection connection;
        connection.Params = TestDatabase().ConnectionParams();
        connection.Open();
        connection.ExecuteStatement(
            QStringLiteral("INSERT INTO QV_VERSOES(SOFTWARE, VERSAO, NOME, EXECUTAVEL) VALUES "
                           "(:SOFTWARE, :VERSAO, 'QuarvelUpdate', :EXECUTAVEL)"),
            {{QStringLiteral("SOFTWARE"), TSQLParam::TKind::Integer, int(qvsSoftwareUpdate)},
             {QStringLiteral("VERSAO"), TSQLParam::TKind::String, NextVersion()},
             {QStringLiteral("EXECUTAVEL"), TSQLParam::TKind::Blob, build}});
        connection.Close();
    }

    // The work folder requires AKey (empty: the setting is there but holds no key), and the
    // published list is signed with the vendor's key.
    void RequireSignedList(const QString &AWork, const QByteArray &AKey) {
        QVERIFY(WriteFileContent(AWork + QStringLiteral("QuarvelUpdate.ini"),
                                 FileContent(AWork + QStringLiteral("QuarvelUpdate.ini")) +
                                     "\r\n[Seguranca]\r\nChavePublica=" + AKey + "\r\n"));
        const QString list = FRoot.filePath(QStringLiteral("fornecedor/atualizacoes.qvs"));
        QVERIFY(AssinaComMinisign(list, FChave, QStringLiteral("lista de testes")));
        Publish(Modules, QStringLiteral("atualizacoes.qvs.minisig"),
                FileContent(list + QStringLiteral(".minisig")));
    }

    static QString RunningVersion() { return QStringLiteral(QV_PROJECT_VERSION); }
    static QString NextVersion() {
        return FormatVersion(GetFileVersionNumber(QStringLiteral(QV_PROGRAM_NEXT)));
    }

    void Sabotage(TFault AFault, const QString &AWork) {
        if (BuildFault(AFault)) {
            StoreRefusedBuild(AFault, AWork);
        } else if (AFault == TFault::DigestAndMissingFile) {
            Publish(Packages, QStringLiteral("QVPkgBase.bpl"), SabotagedPackage());
            QVERIFY(QFile::remove(QStringLiteral(QV_SERVER_STATE "ftp-root") + Modules +
                                  QStringLiteral("/QVFinanceiro.exe")));
        } else if (AFault == TFault::StartUp) {
            // The local list cannot be written where a folder stands.
            QVERIFY(QDir().mkpath(AWork + QStringLiteral("versoes.qvs/dentro")));
        }
    }

    static QString Password(TFault AFault) {
        if (AFault == TFault::LoginRefused)
            return QStringLiteral("senha-errada");
        return AFault == TFault::NoPassword ? QString() : QStringLiteral(QV_TEST_FTP_PASSWORD);
    }

    // Runs the updater of the work folder with "auto" (and the arguments given after it) and
    // without a display, QV_RASTRO set to ARastro when given; returns its standard error's lines.
    static QStringList RunWithoutDisplay(const QString &AWork, const QString &APassword,
                                         int &AExitCode, const QStringList &AArguments = {},
                                         const QString &ARastro = {}) {
        QProcess updater;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QV_FTP_PASSWORD", "QV_RASTRO"})
            environment.remove(QLatin1String(name));
        if (!APassword.isEmpty())
            environment.insert(QStringLiteral("QV_FTP_PASSWORD"), APassword);
        if (!ARastro.isEmpty())
            environment.insert(QStringLiteral("QV_RASTRO"), ARastro);
        updater.setProcessEnvironment(environment);
        updater.setWorkingDirectory(AWork);
        updater.start(AWork + QStringLiteral("QuarvelUpdate"),
                      QStringList{QStringLiteral("auto")} + AArguments);
        const bool ended = updater.waitForFinished(120000);
        const QString standardError = QString::fromLocal8Bit(updater.readAllStandardError());
        if (!ended || updater.exitStatus() != QProcess::NormalExit) {
            // A run that hangs or crashes shows why, or the failed comparison alone says nothing.
            qWarning("%s", qPrintable(standardError));
            AExitCode = -1;
        } else
            AExitCode = updater.exitCode();
        QStringList lines = standardError.split(u'\n');
        lines.removeAll(QString());
        return lines;
    }

private slots:
    void initTestCase() {
        QVERIFY(FRoot.isValid());
        FChave = NovaChaveMinisign(FRoot.path(), QStringLiteral("fornecedor"));
        FChaveEstranha = NovaChaveMinisign(FRoot.path(), QStringLiteral("estranha"));
    }

    void init() { RunIsql("DELETE FROM QV_VERSOES; COMMIT;"); }

    // A signature left on the server would follow the next list published there.
    void cleanup() {
        QFile::remove(QStringLiteral(QV_SERVER_STATE "ftp-root") + Modules +
                      QStringLiteral("/atualizacoes.qvs.minisig"));
    }

    void exitCodeAndRecords_data() {
        QTest::addColumn<TFault>("fault");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outcome");
        // %1 stands for the work folder.
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<bool>("nothingSent");

        const QStringList installed = {
            QStringLiteral("QVInternacao.exe|2.4.0.118|2.5.0.3|instalado|%1AppUpdt/"
                           "QVInternacao.exe|null"),
            QStringLiteral("QVFinanceiro.exe|null|3.1.0.7|instalado|%1QVFinanceiro.exe|null"),
            QStringLiteral("QVPkgBase.bpl|2.4.0.118|2.5.0.0|instalado|%1QVPkgBase.bpl|null")};
        QTest::newRow("everything installs")
            << TFault::None << 0 << "atualizado" << QStringList() << installed << false;

        const QString digest =
            QStringLiteral("O módulo QVPkgBase.bpl não foi instalado: o arquivo baixado não "
                           "confere com o MD5 da lista de atualizações (esperado %1, recebido "
                           "%2).")
                .arg(Md5(FileContent(PublishedBuild(QStringLiteral("QVPkgBase.bpl")))),
                     Md5(SabotagedPackage()));
        const QString missing = QStringLiteral("O arquivo \"QVFinanceiro.exe\" não existe na "
                                               "pasta \"/hospitalar/executaveis\" do servidor "
                                               "FTP 127.0.0.1.");
        QTest::newRow("a digest fails and a file is missing")
            << TFault::DigestAndMissingFile << 1 << "itens-com-falha"
            << QStringList{missing, digest}
            << QStringList{installed[0],
                           QStringLiteral("QVFinanceiro.exe|null|3.1.0.7|falhou|null|") + missing,
                           QStringLiteral("QVPkgBase.bpl|2.4.0.118|2.5.0.0|falhou|null|") + digest}
            << false;

        const QString refused =
            QStringLiteral("O servidor FTP 127.0.0.1 recusou o login do usuário \"quarvel\".");
        QTest::newRow("log-in refused") << TFault::LoginRefused << 2 << "verificacao-incompleta"
                                        << QStringList{refused, refused} << QStringList() << false;
        const QString noPassword =
            QStringLiteral("A configuração \"ArquivoSenhaFtp\" da seção [Servidores] de "
                           "QuarvelUpdate.ini não está preenchida (ou defina QV_FTP_PASSWORD).");
        QTest::newRow("no password")
            << TFault::NoPassword << 2 << "verificacao-incompleta"
            << QStringList{noPassword, noPassword} << QStringList() << true;

        const QString startUp = QStringLiteral("Não foi possível gravar o arquivo "
                                               "\"%1versoes.qvs\": ") +
                                QString::fromLocal8Bit(std::strerror(EISDIR));
        QTest::newRow("start-up fails") << TFault::StartUp << 3 << "partida-falhou"
                                        << QStringList{startUp} << QStringList() << true;

        // The running build goes on and installs the update; the refused build counts as a module
        // not installed.
        const auto refusedBuild = [](const QString &AReason) {
            return QStringLiteral("A versão %1 do atualizador gravada no banco de dados "
                                  "(QV_VERSOES, sistema 14) foi recusada: %2 A versão %3 em uso "
                                  "continua.")
                .arg(NextVersion(), AReason, RunningVersion());
        };
        const auto refusedItem = [](const QString &AVersion, const QString &AError) {
            return QStringLiteral("QuarvelUpdate|%1|%2|falhou|null|%3")
                .arg(RunningVersion(), AVersion, AError);
        };
        const QString unsigned_ = refusedBuild(
            QStringLiteral("ela não traz a assinatura do fornecedor (o arquivo não termina "
                           "com uma assinatura do minisign e a marca QVMINSIG)."));
        const QString otherKey = refusedBuild(
            QStringLiteral("a assinatura foi feita com a chave %1, que não está entre as chaves "
                           "públicas configuradas.")
                .arg(LeChavesMinisign(FChaveEstranha.Publica).value(0).IdTexto()));
        const QString altered =
            refusedBuild(QStringLiteral("a assinatura não confere com o conteúdo."));
        const QString older = refusedBuild(
            QStringLiteral("o programa gravado traz a versão %1, que não é mais nova que a "
                           "versão em uso.")
                .arg(RunningVersion()));
        for (const auto &[name, fault, error, version] :
             {std::tuple{"build unsigned", TFault::BuildUnsigned, unsigned_, NextVersion()},
              std::tuple{"build signed by another key", TFault::BuildOtherKey, otherKey,
                         NextVersion()},
              std::tuple{"build altered after signing", TFault::BuildAltered, altered,
                         NextVersion()},
              std::tuple{"build signed but not newer", TFault::BuildOlder, older, RunningVersion()},
              std::tuple{"build larger than any updater", TFault::BuildHuge,
                         refusedBuild(QStringLiteral(
                             "o programa gravado tem 268435457 bytes, mais que os 268435456 que "
                             "um atualizador pode ter; ele não foi baixado.")),
                         NextVersion()}})
            QTest::newRow(name) << fault << 1 << "itens-com-falha" << QStringList{error}
                                << QStringList{refusedItem(version, error)} + installed << false;
        // The list is refused too, before anything is sent: the higher code is the run's.
        const QString keyEmpty =
            QStringLiteral("A configuração ChavePublica da seção [Seguranca] de QuarvelUpdate.ini "
                           "está vazia; preencha-a com a chave pública do fornecedor (a segunda "
                           "linha do arquivo .pub).");
        const QString noKeys = refusedBuild(
            QStringLiteral("as chaves públicas do fornecedor não puderam ser lidas. ") + keyEmpty);
        QTest::newRow("build with the key setting empty")
            << TFault::BuildKeyEmpty << 2 << "verificacao-incompleta"
            << QStringList{noKeys, keyEmpty, keyEmpty}
            << QStringList{refusedItem(NextVersion(), noKeys)} << true;
    }

    void exitCodeAndRecords() {
        QFETCH(TFault, fault);
        QFETCH(int, exitCode);
        QFETCH(QString, outcome);
        QFETCH(QStringList, errors);
        QFETCH(QStringList, items);
        QFETCH(bool, nothingSent);
        const QString work =
            FRoot.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')) + u'/';
        QVERIFY(InstallDemo(work));
        QVERIFY(PublishDemoUpdates(FRoot.filePath(QStringLiteral("fornecedor/"))));
        Sabotage(fault, work);
        // The trace of an earlier run, which this one must not leave standing.
        QVERIFY(WriteFileContent(work + QStringLiteral("updateLogger.log"), "RETR antigo\r\n"));

        int code = 0;
        const QStringList standardError = RunWithoutDisplay(work, Password(fault), code);
        QCOMPARE(code, exitCode);
        // Standard error holds the dated lines of the log only, without the protocol trace.
        QVERIFY2(UndatedLines(standardError).isEmpty(), qPrintable(standardError.join(u'\n')));
        QVERIFY2(TextsOfDatedLines(standardError).filter(TraceLine).isEmpty(),
                 qPrintable(standardError.join(u'\n')));

        QFile summaryFile(work + QStringLiteral("ultima-execucao.json"));
        QVERIFY(summaryFile.open(QIODevice::ReadOnly));
        const QJsonObject summary = QJsonDocument::fromJson(summaryFile.readAll()).object();
        QCOMPARE(summary.value(QStringLiteral("codigoSaida")).toInt(-1), exitCode);
        QCOMPARE(summary.value(QStringLiteral("desfecho")).toString(), outcome);
        const QDateTime start =
            QDateTime::fromString(summary.value(QStringLiteral("inicio")).toString(), Qt::ISODate);
        const QDateTime end =
            QDateTime::fromString(summary.value(QStringLiteral("fim")).toString(), Qt::ISODate);
        QVERIFY(start.isValid() && end.isValid() && start <= end);
        QVERIFY(start.secsTo(QDateTime::currentDateTime()) < 180);

        // Every error of the run, dated, on standard error and in the journal, in its order.
        const QString journalFile = work + QStringLiteral("QuarvelUpdate.error.log");
        const QString journalText =
            QFile::exists(journalFile) ? QString::fromLatin1(FileContent(journalFile)) : QString();
        QStringList journal = journalText.split(QStringLiteral("\r\n"));
        journal.removeAll(QString());
        const QStringList recorded = TextsOfDatedLines(journal);
        const QStringList errorLines =
            TextsOfDatedLines(standardError)
                .filter(QRegularExpression(QStringLiteral("^\\[Erro\\]")));
        QStringList expected;
        for (const QString &error : errors)
            expected.append(QString(error).replace(QStringLiteral("%1"), work));
        QVERIFY2(recorded == expected, qPrintable(recorded.join(u'\n')));
        if (fault == TFault::StartUp) {
            // The start-up's error went to the error handlers, which put it on standard error
            // as the box would have shown it; the summary names it.
            QVERIFY2(TextsOfDatedLines(standardError).contains(expected.first() + u'.'),
                     qPrintable(standardError.join(u'\n')));
            QCOMPARE(summary.value(QStringLiteral("erro")).toString(), expected.first());
        } else {
            for (QString &error : expected)
                error.prepend(QStringLiteral("[Erro]: "));
            QCOMPARE(errorLines, expected);
            QVERIFY(summary.value(QStringLiteral("erro")).isNull());
        }

        QStringList expectedItems;
        for (const QString &item : items)
            expectedItems.append(QString(item).replace(QStringLiteral("%1"), work));
        const QJsonArray summaryItems = summary.value(QStringLiteral("itens")).toArray();
        QVERIFY2(ItemLines(summaryItems) == expectedItems,
                 qPrintable(ItemLines(summaryItems).join(u'\n')));
        for (const QJsonValue &value : summaryItems) {
            const QJsonObject item = value.toObject();
            QVERIFY(item.value(QStringLiteral("segundos")).toDouble(-1) >= 0);
            if (item.value(QStringLiteral("resultado")).toString() == QLatin1String("instalado"))
                QCOMPARE(item.value(QStringLiteral("bytes")).toInteger(),
                         QFileInfo(item.value(QStringLiteral("destino")).toString()).size());
        }

        // The running build stays, and nothing of a refused one is left beside it.
        QCOMPARE(FileContent(work + QStringLiteral("QuarvelUpdate")),
                 FileContent(QStringLiteral(QV_PROGRAM)));
        QVERIFY(!QFile::exists(work + QStringLiteral("QuarvelUpdate_")));
        QVERIFY(!QFile::exists(work + QStringLiteral("QuarvelUpdate.bkp")));

        const QByteArray trace = FileContent(work + QStringLiteral("updateLogger.log"));
        QVERIFY(!trace.contains("RETR antigo"));
        QCOMPARE(trace.contains("Nada foi enviado aos servidores desta vez; os motivos estão no "
                                "log."),
                 nothingSent);
    }

    // The new build of an installed executable waits in AppUpdt/ until the suite moves it into
    // place, and the local list still gives the installed version meanwhile: a second run
    // fetches it only when the file there is not the build the list gives.
    void secondRunWhileNewBuildWaits_data() {
        QTest::addColumn<bool>("signedList");
        QTest::addColumn<bool>("altered");
        QTest::newRow("plain list, the same build waits") << false << false;
        QTest::newRow("signed list, the same build waits") << true << false;
        QTest::newRow("plain list, another file waits") << false << true;
        QTest::newRow("signed list, another file waits") << true << true;
    }

    void secondRunWhileNewBuildWaits() {
        QFETCH(bool, signedList);
        QFETCH(bool, altered);
        const QString work =
            FRoot.filePath(QStringLiteral("segunda-") +
                           QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')) +
            u'/';
        QVERIFY(InstallDemo(work));
        QVERIFY(PublishDemoUpdates(FRoot.filePath(QStringLiteral("fornecedor/"))));
        if (signedList)
            RequireSignedList(work, FChave.Publica.toLatin1());
        int code = -1;
        RunWithoutDisplay(work, QStringLiteral(QV_TEST_FTP_PASSWORD), code);
        QCOMPARE(code, 0);
        const QString waiting = work + QStringLiteral("AppUpdt/QVInternacao.exe");
        const QByteArray published =
            FileContent(PublishedBuild(QStringLiteral("QVInternacao.exe")));
        QCOMPARE(FileContent(waiting), published);
        if (altered) {
            // Same size, one byte changed: only the digests tell it apart.
            QByteArray other = published;
            other[other.size() / 2] = char(other.at(other.size() / 2) ^ 0x01);
            QVERIFY(WriteFileContent(waiting, other));
        }

        const QStringList standardError =
            RunWithoutDisplay(work, QStringLiteral(QV_TEST_FTP_PASSWORD), code);
        QCOMPARE(code, 0);
        QVERIFY2(TextsOfDatedLines(standardError).filter(QStringLiteral("[Erro]")).isEmpty(),
                 qPrintable(standardError.join(u'\n')));
        const QByteArray trace = FileContent(work + QStringLiteral("updateLogger.log"));
        QVERIFY(trace.contains("RETR atualizacoes.qvs"));
        QCOMPARE(trace.count("RETR QV"), altered ? 1 : 0);
        QCOMPARE(trace.contains("RETR QVInternacao.exe"), altered);
        QCOMPARE(FileContent(waiting), published);
        const QJsonObject summary =
            QJsonDocument::fromJson(FileContent(work + QStringLiteral("ultima-execucao.json")))
                .object();
        QCOMPARE(summary.value(QStringLiteral("desfecho")).toString(),
                 QStringLiteral("atualizado"));
        QCOMPARE(ItemLines(summary.value(QStringLiteral("itens")).toArray()),
                 altered ? QStringList{QStringLiteral("QVInternacao.exe|2.4.0.118|2.5.0.3|"
                                                      "instalado|%1|null")
                                           .arg(waiting)}
                         : QStringList());
    }

    // The protocol trace goes to standard error only when asked, by the environment or by an
    // argument; every line there is dated all the same, the trace's lines with their own time.
    void traceOnStandardErrorWhenAsked_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("rastro");
        QTest::addColumn<bool>("shown");
        QTest::newRow("not asked") << QStringList() << QString() << false;
        QTest::newRow("QV_RASTRO=0") << QStringList() << "0" << false;
        QTest::newRow("QV_RASTRO=1") << QStringList() << "1" << true;
        QTest::newRow("--rastro after auto") << QStringList{"--rastro"} << QString() << true;
    }

    void traceOnStandardErrorWhenAsked() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, rastro);
        QFETCH(bool, shown);
        const QString work =
            FRoot.filePath(QStringLiteral("rastro-") +
                           QString::fromLatin1(QTest::currentDataTag()).remove(u' ')) +
            u'/';
        QVERIFY(InstallDemo(work));
        QVERIFY(PublishDemoUpdates(FRoot.filePath(QStringLiteral("fornecedor/"))));

        int code = -1;
        const QStringList standardError =
            RunWithoutDisplay(work, QStringLiteral(QV_TEST_FTP_PASSWORD), code, arguments, rastro);
        QCOMPARE(code, 0);
        QVERIFY2(UndatedLines(standardError).isEmpty(), qPrintable(standardError.join(u'\n')));
        const QStringList texts = TextsOfDatedLines(standardError);
        QStringList trace =
            QString::fromUtf8(FileContent(work + QStringLiteral("updateLogger.log")))
                .split(QStringLiteral("\r\n"));
        trace.removeAll(QString());
        QVERIFY(trace.size() > 10);
        QCOMPARE(texts.filter(TraceLine), shown ? trace : QStringList());
    }

    // A self-update that fails while the new build is written out says so in a text with a line
    // break; on standard error and in the journal it is one dated line.
    void selfUpdateFailureOnOneLine() {
        const QString work = FRoot.filePath(QStringLiteral("autoatualizacao-falha/"));
        QVERIFY(InstallDemo(work));
        QVERIFY(PublishDemoUpdates(FRoot.filePath(QStringLiteral("fornecedor/"))));
        // A build the vendor signed, newer than the running one, that cannot be written out
        // where a folder stands at its name.
        StoreRefusedBuild(TFault::None, work);
        QVERIFY(QDir().mkpath(work + QStringLiteral("QuarvelUpdate_/dentro")));

        int code = -1;
        const QStringList standardError =
            RunWithoutDisplay(work, QStringLiteral(QV_TEST_FTP_PASSWORD), code);
        QStringList journal =
            QString::fromLatin1(FileContent(work + QStringLiteral("QuarvelUpdate.error.log")))
                .split(QStringLiteral("\r\n"));
        journal.removeAll(QString());
        // The modules are installed all the same and the running build carries on, but the
        // updater's new build is a module the run did not install.
        QCOMPARE(code, 1);
        const QString failure =
            QStringLiteral("Ocorreu um erro durante o carregamento da nova versão Erro : Não foi "
                           "possível gravar o arquivo \"%1QuarvelUpdate_\": %2")
                .arg(work, QString::fromLocal8Bit(std::strerror(EISDIR)));
        QVERIFY2(UndatedLines(standardError).isEmpty(), qPrintable(standardError.join(u'\n')));
        QCOMPARE(TextsOfDatedLines(standardError), QStringList{failure});
        QCOMPARE(TextsOfDatedLines(journal), QStringList{failure});
        const QJsonObject summary =
            QJsonDocument::fromJson(FileContent(work + QStringLiteral("ultima-execucao.json")))
                .object();
        const QJsonObject first =
            summary.value(QStringLiteral("itens")).toArray().first().toObject();
        QCOMPARE(first.value(QStringLiteral("modulo")).toString(), QStringLiteral("QuarvelUpdate"));
        QCOMPARE(first.value(QStringLiteral("resultado")).toString(), QStringLiteral("falhou"));
        QCOMPARE(first.value(QStringLiteral("erro")).toString(), failure);
    }
};

QTEST_GUILESS_MAIN(TestAutomaticRun)
#include "tst_AutomaticRun.moc"
