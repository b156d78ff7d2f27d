// The updater against a hostile update server and a tampered work folder: names that point at the
// updater's own files, planted links, silent and endless servers, oversized lists. Each test ends
// with the files compared byte for byte with what they must hold.

#include "EngineFixture.h"
#include "TestFiles.h"
#include "TestServers.h"
#include "platform/TIniFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Modules = QStringLiteral("/hospitalar/executaveis");
const QString Packages = QStringLiteral("/hospitalar/executaveis/bpl");

QByteArray Md5(const QByteArray &AContent) {
    return QCryptographicHash::hash(AContent, QCryptographicHash::Md5).toHex();
}

QByteArray Entry(int AN, const QString &AName, const QByteArray &AContent) {
    const QByteArray n = QByteArray::number(AN);
    return "Modulo" + n + "=" + AName.toLatin1() + "\r\nVersao" + n + "=9.0.0.0\r\nMd5" + n + "=" +
           Md5(AContent) + "\r\n";
}

// The updater's own files as a work folder holds them, and what a hostile server offers in their
// place (the same name on both of its folders).
const QStringList OwnFiles = {
    QStringLiteral("QuarvelUpdate"),     QStringLiteral("QuarvelUpdate.ini"),
    QStringLiteral("connections.ini"),   QStringLiteral("dbxqvs.ini"),
    QStringLiteral("libfbclient.so.2"),  QStringLiteral("libtommath.so.1"),
    QStringLiteral("senha-ftp.txt"),     QStringLiteral("QuarvelUpdate.error.log"),
    QStringLiteral("QuarvelUpdate.log"), QStringLiteral("_updateError.log")};

QByteArray Hostile(const QString &AName) {
    return "planted by the server in place of " + AName.toLatin1();
}

QString Ignored(int AN, const QString &AName, const QString &AReason) {
    return QStringLiteral("[Erro]: A entrada Modulo%1=\"%2\" da lista de atualizações foi "
                          "ignorada: %3.")
        .arg(QString::number(AN), AName, AReason);
}

const QString NotAModuleFile = QStringLiteral("só arquivos .exe e .bpl são módulos do sistema");
const QString AllUpdated =
    QStringLiteral("Todos os módulos listados foram atualizados com sucesso");

} // namespace

class TestHostileInput : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    QString FWork;
    QByteArray FNewInternacao = RandomContent(3000);

    QString Work(const QString &AName) const { return FWork + AName; }

    // The servers of these tests name their folder in the environment.
    QByteArray FtpCommands() const {
        return FileContent(qEnvironmentVariable("QV_SERVER_STATE") +
                           QStringLiteral("ftp-commands.log"));
    }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
        qputenv("QV_FTP_PASSWORD", QV_TEST_FTP_PASSWORD);
        for (const QString &name : OwnFiles) {
            Publish(Modules, name, Hostile(name));
            Publish(Packages, name, Hostile(name));
        }
        Publish(Modules, QStringLiteral("QVInternacao.exe"), FNewInternacao);
    }

    // A work folder with the updater's own files and QVInternacao 2.4.0.118 installed.
    void init() {
        FWork = TestWorkFolder(FRoot);
        for (const QString &name : OwnFiles)
            QVERIFY(WriteFileContent(Work(name), "the work folder's own " + name.toLatin1()));
        QVERIFY(WriteServerSettings(FWork, ServerPort("ftp")));
        QVERIFY(QFile::copy(QStringLiteral(QV_PE_FIXTURES "qvinternacao.exe"),
                            Work(QStringLiteral("QVInternacao.exe"))));
    }

    // Every name of the list that is not a module file is refused with its reason, and the
    // installed executable that the server lists under another number gets its new build in
    // AppUpdt, beside the installed file.
    void ownFilesNeverReplaced() {
        // A password file that the settings name with a module's extension is the updater's too.
        TIniFile(Work(QStringLiteral("QuarvelUpdate.ini")))
            .WriteString(QStringLiteral("Servidores"), QStringLiteral("ArquivoSenhaFtp"),
                         QStringLiteral("QVSenha.bpl"));
        QVERIFY(WriteFileContent(Work(QStringLiteral("QVSenha.bpl")), "the password file"));
        Publish(Packages, QStringLiteral("QVSenha.bpl"), Hostile(QStringLiteral("QVSenha.bpl")));

        // The missing-files list is the one of them that the check itself writes anew.
        QMap<QString, QByteArray> before;
        for (const QString &name : OwnFiles + QStringList{QStringLiteral("QVInternacao.exe")})
            if (name != QLatin1String("_updateError.log"))
                before[name] = FileContent(Work(name));
        QByteArray list = "[Atualizacoes]\r\n";
        QStringList refused;
        int n = 10;
        for (const QString &name : OwnFiles) {
            refused.append(Ignored(n, name, NotAModuleFile));
            list += Entry(n++, name, Hostile(name));
        }
        const QString notSimple = QStringLiteral("não é um nome simples de arquivo");
        refused.append(Ignored(n, QStringLiteral("../QuarvelUpdate.ini"), notSimple));
        list += Entry(n++, QStringLiteral("../QuarvelUpdate.ini"), "x");
        refused.append(Ignored(n, QStringLiteral("AppUpdt/QVInternacao.exe"), notSimple));
        list += Entry(n++, QStringLiteral("AppUpdt/QVInternacao.exe"), "x");
        list += Entry(4, QStringLiteral("QVInternacao.exe"), FNewInternacao);
        refused.append(Ignored(n, QStringLiteral("QVSenha.bpl"),
                               QStringLiteral("é um arquivo do próprio atualizador")));
        list += Entry(n++, QStringLiteral("QVSenha.bpl"), Hostile(QStringLiteral("QVSenha.bpl")));
        PublishRemoteList(list);
        const qsizetype commandsBefore = FtpCommands().size();

        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")));
        QVERIFY(engine.StartAndCheck());
        QCOMPARE(engine.Rows.size(), 1);
        QVERIFY(engine.Run());

        QCOMPARE(engine.Ticked, QList<int>{0});
        QCOMPARE(FileContent(Work(QStringLiteral("AppUpdt/QVInternacao.exe"))), FNewInternacao);
        for (auto file = before.cbegin(); file != before.cend(); ++file)
            QVERIFY2(FileContent(Work(file.key())) == file.value(), qPrintable(file.key()));
        for (const char *written : {"versoes.qvs", "_updateError.log"})
            QVERIFY(!FileContent(Work(QLatin1String(written))).contains("planted"));

        QCOMPARE(refused.size(), OwnFiles.size() + 3);
        QCOMPARE(engine.Log, refused);
        QCOMPARE(FileContent(Work(QStringLiteral("QVSenha.bpl"))), QByteArray("the password file"));
        const QByteArray commands = FtpCommands().mid(commandsBefore);
        QVERIFY2(!commands.contains("libfbclient"), commands.constData());
        QVERIFY(commands.contains("RETR QVInternacao.exe"));
    }

    // A link planted where the updater writes one of its files leads nowhere: the link's target
    // keeps its bytes and the run completes.
    void plantedLinks_data() {
        QTest::addColumn<QString>("link");
        QTest::newRow("partial download") << "QVPkgBase.bpl.qvparcial";
        QTest::newRow("partial list") << "atualizacoes.qvs.qvparcial";
        QTest::newRow("local list") << "versoes.qvs";
        QTest::newRow("protocol trace") << "updateLogger.log";
        QTest::newRow("missing-files list") << "_updateError.log";
    }

    void plantedLinks() {
        QFETCH(QString, link);
        const QByteArray package = RandomContent(5000);
        Publish(Packages, QStringLiteral("QVPkgBase.bpl"), package);
        PublishRemoteList("[Atualizacoes]\r\n" +
                          Entry(60, QStringLiteral("QVPkgBase.bpl"), package));
        const QString outside = FRoot.filePath(link + QStringLiteral(".outside"));
        const QByteArray outsideBytes = "a file outside the work folder: " + link.toLatin1();
        QVERIFY(WriteFileContent(outside, outsideBytes));
        QFile::remove(Work(link));
        QVERIFY(QFile::link(outside, Work(link)));

        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")));
        QVERIFY(engine.StartAndCheck());
        QCOMPARE(engine.Rows.size(), 1);
        QVERIFY(engine.Run());

        QCOMPARE(FileContent(outside), outsideBytes);
        QCOMPARE(engine.Log, QStringList());
        QCOMPARE(engine.Ticked, QList<int>{0});
        QCOMPARE(FileContent(Work(QStringLiteral("QVPkgBase.bpl"))), package);
        QCOMPARE(engine.Status, AllUpdated);
        if (QFileInfo::exists(Work(link)))
            QVERIFY(!QFileInfo(Work(link)).isSymLink());
    }

    // AppUpdt must be a folder of the work folder itself: as a link or a file, the new build of
    // an installed executable is not fetched, and whatever it points at is left alone.
    void appUpdtNotAFolder_data() {
        QTest::addColumn<bool>("isLink");
        QTest::newRow("link to another folder") << true;
        QTest::newRow("file") << false;
    }

    void appUpdtNotAFolder() {
        QFETCH(bool, isLink);
        const QString outside = FRoot.filePath(QStringLiteral("outside-%1").arg(isLink));
        const QString outsideFile = outside + QStringLiteral("/QVOutro.exe.qvparcial");
        QVERIFY(QDir().mkpath(outside) && WriteFileContent(outsideFile, "not the updater's"));
        QVERIFY(isLink ? QFile::link(outside, Work(QStringLiteral("AppUpdt")))
                       : WriteFileContent(Work(QStringLiteral("AppUpdt")), "a file"));
        PublishRemoteList("[Atualizacoes]\r\n" +
                          Entry(3, QStringLiteral("QVInternacao.exe"), FNewInternacao));

        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")));
        QVERIFY(engine.StartAndCheck());
        QCOMPARE(engine.Rows.size(), 1);
        QVERIFY(engine.Run());

        QCOMPARE(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{QStringLiteral("QVOutro.exe.qvparcial")});
        QCOMPARE(FileContent(outsideFile), QByteArray("not the updater's"));
        QCOMPARE(engine.Log,
                 QStringList{QStringLiteral("[Erro]: \"%1\" não é uma pasta (é um link simbólico "
                                            "ou um arquivo); o módulo QVInternacao.exe não foi "
                                            "baixado.")
                                 .arg(Work(QStringLiteral("AppUpdt")))});
        QCOMPARE(engine.Ticked, QList<int>());
        QCOMPARE(FileContent(Work(QStringLiteral("QVInternacao.exe"))),
                 FileContent(QStringLiteral(QV_PE_FIXTURES "qvinternacao.exe")));
    }

    // A server may number its list otherwise than the catalogue numbers the local one: a module
    // is compared with its own installed version, found by its name.
    void listNumberedOtherwise_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("rows");

        const QByteArray same =
            "[Atualizacoes]\r\nModulo2=QVInternacao.exe\r\nVersao2=2.4.0.118\r\n";
        QTest::newRow("installed build under another number") << same << QStringList();
        QTest::newRow("newer build under another number")
            << QByteArray("[Atualizacoes]\r\nModulo2=QVInternacao.exe\r\nVersao2=2.4.0.119\r\n")
            << QStringList{QStringLiteral("QVInternacao.exe|2.4.0.118|2.4.0.119")};
        QTest::newRow("new module under the installed one's number")
            << QByteArray("[Atualizacoes]\r\nModulo3=QVNovo.exe\r\nVersao3=1.0.0.0\r\n")
            << QStringList{QStringLiteral("QVNovo.exe||1.0.0.0")};
    }

    void listNumberedOtherwise() {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, rows);
        PublishRemoteList(list);
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")));
        QVERIFY(engine.StartAndCheck());
        QStringList shown;
        for (const TItemPlano &row : engine.Rows)
            shown.append(QStringList{row.Modulo, row.VersaoLocal, row.VersaoRemota}.join(u'|'));
        QCOMPARE(shown, rows);
    }

    // A partial file left from an older, larger build is of no use: when the web server tells
    // the size it goes before the transfer; when it does not, the FTP server refuses to continue
    // past the end, and the module is fetched whole in the same run.
    void stalePartialLargerThanTheBuild_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("restartAsked");
        QTest::newRow("size told") << QStringLiteral("len5000_QVLaudos.exe") << false;
        QTest::newRow("size not told") << QStringLiteral("size550_QVLaudos.exe") << true;
    }

    void stalePartialLargerThanTheBuild() {
        QFETCH(QString, name);
        QFETCH(bool, restartAsked);
        const QByteArray build = RandomContent(5000);
        Publish(Modules, name, build);
        PublishRemoteList("[Atualizacoes]\r\n" + Entry(70, name, build));
        QVERIFY(WriteFileContent(Work(name + QStringLiteral(".qvparcial")), RandomContent(10000)));
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")));
        QVERIFY(engine.StartAndCheck());
        QVERIFY(engine.Run());
        QCOMPARE(engine.Log, QStringList());
        QCOMPARE(FileContent(Work(name)), build);
        QVERIFY(!QFile::exists(Work(name + QStringLiteral(".qvparcial"))));
        QCOMPARE(FileContent(Work(QStringLiteral("updateLogger.log"))).contains("REST 10000"),
                 restartAsked);
    }

    // How the check reads what the server sends as its list; a refused list is logged at each
    // of the cycle's two fetches.
    void remoteListRead_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("log");

        const QByteArray entry = Entry(3, QStringLiteral("QVInternacao.exe"), FNewInternacao);
        QTest::newRow("byte-order mark")
            << "\xEF\xBB\xBF[Atualizacoes]\r\n" + entry << 1 << QStringList();
        const QString tooLarge = QStringLiteral("[Erro]: A lista de atualizações "
                                                "\"atualizacoes.qvs\" do servidor FTP passa de "
                                                "1048576 bytes e foi recusada.");
        QTest::newRow("over 1 MiB") << "[Atualizacoes]\r\n" + entry + QByteArray(1 << 20, ';') << 0
                                    << QStringList{tooLarge, tooLarge};
    }

    void remoteListRead() {
        QFETCH(QByteArray, list);
        QFETCH(int, rows);
        QFETCH(QStringList, log);
        PublishRemoteList(list);
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")));
        QVERIFY(engine.StartAndCheck());
        QCOMPARE(engine.Rows.size(), rows);
        QCOMPARE(engine.Log, log);
        QCOMPARE(QDir(FWork).entryList({QStringLiteral("*.qvparcial")}, QDir::Files),
                 QStringList());
    }

    // A server that trickles the list just fast enough for the least speed of a download holds
    // its fetch no longer than the list's deadline.
    void trickledList() {
        const QString faults =
            qEnvironmentVariable("QV_SERVER_STATE") + QStringLiteral("ftp-faults");
        QVERIFY(WriteFileContent(faults, "atualizacoes.qvs trickle\n"));
        const auto noFaults = qScopeGuard([&] { QFile::remove(faults); });
        PublishRemoteList("[Atualizacoes]\r\n" +
                          Entry(3, QStringLiteral("QVInternacao.exe"), FNewInternacao) +
                          QByteArray(160 * 1024, ';'));
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")));
        engine.Engine.Inicia();
        QVERIFY(QTest::qWaitFor([&] { return !engine.Log.isEmpty(); }, 130000));
        const QString deadline = QStringLiteral(
            "[Erro]: A transferência de \"atualizacoes.qvs\" do servidor FTP 127.0.0.1 não "
            "terminou no prazo de 120 segundos dado a ela e foi interrompida: o servidor envia "
            "devagar demais.");
        QCOMPARE(engine.Log.first(), deadline);
        QCOMPARE(engine.Rows.size(), 0);
    }

    // A web server that accepts and never answers costs one time-out in the check and one in the
    // run, not one per module; every module is still installed.
    void silentWebServer() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QVERIFY(
            WriteFileContent(Work(QStringLiteral("QuarvelUpdate.ini")),
                             QStringLiteral("[Servidores]\r\nHostFtp=127.0.0.1\r\nPortaFtp=%1\r\n"
                                            "UsuarioFtp=quarvel\r\nHostWeb=127.0.0.1:%2\r\n")
                                 .arg(ServerPort("ftp"))
                                 .arg(silent.serverPort())
                                 .toLatin1()));
        QByteArray list = "[Atualizacoes]\r\n";
        QMap<QString, QByteArray> builds;
        for (int n = 1; n <= 8; ++n) {
            const QString name = QStringLiteral("QVNovo%1.exe").arg(n);
            builds[name] = RandomContent(1000 + n);
            Publish(Modules, name, builds[name]);
            list += Entry(100 + n, name, builds[name]);
        }
        PublishRemoteList(list);

        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")), true);
        engine.Engine.Inicia();
        QVERIFY(QTest::qWaitFor([&] { return engine.CloseRequests > 0; }, 200000));

        // The first module's query times out in each pass; the others are not asked.
        const QString timedOut =
            QStringLiteral("[Erro]: Não foi possível consultar o tamanho de \"QVNovo1.exe\": O "
                           "servidor de downloads não respondeu em 30 segundos à consulta de "
                           "http://127.0.0.1:%1/site/downloads/sistemas/QVNovo1.exe. Os tamanhos "
                           "dos demais módulos não serão consultados desta vez.")
                .arg(silent.serverPort());
        QCOMPARE(engine.Log, (QStringList{timedOut, timedOut}));
        QCOMPARE(engine.Ticked.size(), builds.size());
        for (auto build = builds.cbegin(); build != builds.cend(); ++build)
            QCOMPARE(FileContent(Work(build.key())), build.value());
    }

    // The work folder's file system fills up after the check: every download fails with its
    // message, and the installed files and the local list keep their bytes.
    void fullDiskDuringTheRun() {
        const QString work = Work(QStringLiteral("cheio/"));
        TFullDisk disk(work);
        if (!disk.Mounted())
            QSKIP("mounting a small file system needs root");
        QVERIFY(WriteServerSettings(work, ServerPort("ftp")));
        QVERIFY(QFile::copy(QStringLiteral(QV_PE_FIXTURES "qvinternacao.exe"),
                            work + QStringLiteral("QVInternacao.exe")));
        const QByteArray package = RandomContent(5000);
        Publish(Packages, QStringLiteral("QVPkgBase.bpl"), package);
        PublishRemoteList("[Atualizacoes]\r\n" +
                          Entry(3, QStringLiteral("QVInternacao.exe"), FNewInternacao) +
                          Entry(60, QStringLiteral("QVPkgBase.bpl"), package));
        TRecordedEngine engine(work + QStringLiteral("QuarvelUpdate"));
        QVERIFY(engine.StartAndCheck());
        QCOMPARE(engine.Rows.size(), 2);
        const QByteArray localList = FileContent(work + QStringLiteral("versoes.qvs"));

        QVERIFY(disk.Fill());
        QVERIFY(engine.Run());

        const auto notWritten = [&](const QString &AFile) {
            return QStringLiteral("[Erro]: Não foi possível gravar o arquivo \"%1%2\": No space "
                                  "left on device")
                .arg(work, AFile);
        };
        QCOMPARE(engine.Log,
                 (QStringList{notWritten(QStringLiteral("AppUpdt/QVInternacao.exe.qvparcial")),
                              notWritten(QStringLiteral("QVPkgBase.bpl.qvparcial"))}));
        QCOMPARE(engine.Ticked, QList<int>());
        QCOMPARE(FileContent(work + QStringLiteral("QVInternacao.exe")),
                 FileContent(QStringLiteral(QV_PE_FIXTURES "qvinternacao.exe")));
        QVERIFY(!QFile::exists(work + QStringLiteral("QVPkgBase.bpl")));
        QVERIFY(!QFile::exists(work + QStringLiteral("AppUpdt/QVInternacao.exe")));
        QCOMPARE(FileContent(work + QStringLiteral("versoes.qvs")), localList);
    }

    // A server that sends more than the file it announced is stopped at once; the module keeps
    // its former bytes and the run goes on to the next item.
    void endlessModuleData() {
        const QByteArray package = RandomContent(2560);
        Publish(Packages, QStringLiteral("endless_QVRelatorios.bpl"), package);
        Publish(Packages, QStringLiteral("QVPkgBase.bpl"), package);
        PublishRemoteList("[Atualizacoes]\r\n" +
                          Entry(61, QStringLiteral("endless_QVRelatorios.bpl"), package) +
                          Entry(62, QStringLiteral("QVPkgBase.bpl"), package));
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")));
        QVERIFY(engine.StartAndCheck());
        QVERIFY(engine.Run());
        QCOMPARE(engine.Log,
                 QStringList(QStringLiteral(
                     "[Erro]: O servidor FTP 127.0.0.1 enviou mais dados do que os 2560 bytes que "
                     "anunciou para \"endless_QVRelatorios.bpl\"; a transferência foi "
                     "interrompida e o arquivo baixado, descartado.")));
        QCOMPARE(engine.Ticked, QList<int>{1});
        QVERIFY(!QFile::exists(Work(QStringLiteral("endless_QVRelatorios.bpl"))));
        QVERIFY(!QFile::exists(Work(QStringLiteral("endless_QVRelatorios.bpl.qvparcial"))));
        QCOMPARE(FileContent(Work(QStringLiteral("QVPkgBase.bpl"))), package);
    }
};

QTEST_GUILESS_MAIN(TestHostileInput)
#include "tst_HostileInput.moc"
