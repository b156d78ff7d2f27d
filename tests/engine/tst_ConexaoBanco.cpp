/*
 * Exercises the updater engine's database connection against a real Firebird server and local test
 * servers. Each test writes settings files into its own work folder, builds a recorded engine over
 * the updater's path there, and then either prepares the connection by hand, runs Inicia alone, or
 * goes through a whole check and run. What the engine logged, showed or reported is then compared,
 * together with the files left in the folder and the rows of QV_VERSOES. That table is shared by
 * the tests, so it is emptied before each of them, and settings and published files have to be in
 * place before the engine is started.
 */
#include "EngineFixture.h"
#include "TestFiles.h"
#include "TestServers.h"
#include "database/SQLConnection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>

namespace {

// A null argument leaves its line out, while an empty but non-null one would still write the key
// with no value. QvsSection("srvdados", QString(), path) therefore gives a section with no
// portNumber line at all.
QByteArray QvsSection(const QString &AHost, const QString &APort, const QString &APath,
                      const QString &AServerVersion = QStringLiteral("3")) {
    QByteArray section = "[qvs]\r\nserverType=1\r\n";
    if (!AHost.isNull())
        section += "host=" + AHost.toLatin1() + "\r\n";
    if (!APort.isNull())
        section += "portNumber=" + APort.toLatin1() + "\r\n";
    section += "path=" + APath.toLatin1() +
               "\r\nuser=USUARIO\r\npassword=s3nha\r\n"
               "charset=WIN1252\r\n";
    if (!AServerVersion.isNull())
        section += "databaseServerVersion=" + AServerVersion.toLatin1() + "\r\n";
    return section;
}

// Takes the user from the suite's database but the password from the caller, so that a test can
// pair a valid user with a wrong password.
QByteArray FbConnection(const QString &APassword) {
    const TTestDatabase database = TestDatabase();
    return "[FBCONNECTION]\r\nUser_Name=" + database.User.toLatin1() +
           "\r\nPassword=" + APassword.toLatin1() + "\r\nSQLDialect=3\r\n";
}

// Every %1 is replaced with the work folder through QString::arg, so the text goes from Latin-1 to
// QString and back to bytes before it is compared. The folder is joined directly to the file names
// and so has to end with a separator.
const QByteArray DadosSection = "[DADOS]\r\nUSERNAME=USUARIO\r\nPASSWORD=s3nha\r\n"
                                "DRIVERNAME=firebird\r\nLIBRARYNAME=%1dbxfb.dll\r\n"
                                "VENDORLIB=%1libfbclient.so.2\r\n"
                                "GETDRIVERFUNC=getsqldriverinterbase\r\nSERVERCHARSET=WIN1252\r\n";

// The engine's connection to the suite's database.
TSQLConnection &Connection(TRecordedEngine &AEngine) {
    // DatabaseName() yields a pointer to the connection object, not a text. The reference returned
    // here belongs to the engine and must not outlive it.
    return *AEngine.Engine.AtualizadorExe().DatabaseName();
}

// The set-up that the engine gives its connection, which runs before each opening.
TSQLConnection &PreparedConnection(TRecordedEngine &AEngine) {
    TSQLConnection &connection = Connection(AEngine);
    // Calling the handler directly lets a test read the resulting parameters without opening
    // anything, so hosts such as srvdados need not exist.
    connection.BeforeConnect(&connection);
    return connection;
}

const QString NoServer = QStringLiteral("Não foi possivel conectar! Nenhum servidor disponível...");

} // namespace

// The start-up's work with the database is done when Inicia returns, and the check that
// follows waits for the timer: a test of the start-up alone looks before the event loop runs.
class TestConexaoBanco : public QObject {
    Q_OBJECT

private:
    // Removes its folder when the test object is destroyed, so it has to live as long as the tests
    // that work inside it.
    QTemporaryDir FRoot;
    // Set again by init before each test and data row. Names are appended to it as they are, so it
    // has to end with a separator.
    QString FWork;

    QString Work(const QString &AName) const { return FWork + AName; }

    QString Updater() const { return Work(QStringLiteral("QuarvelUpdate")); }

    // QFile::copy does not overwrite: it returns false when the target exists, so this works once
    // per work folder.
    bool InstallUpdater() const { return QFile::copy(QStringLiteral(QV_PROGRAM), Updater()); }

    // "module|result|kind of failure" for each item of the run summary.
    QStringList SummaryItems() const {
        QStringList lines;
        // Content that is not valid JSON parses to a null document, whose object is empty. The
        // result is then an empty list, which fails a comparison with expected items instead of
        // crashing.
        const QJsonObject summary =
            QJsonDocument::fromJson(FileContent(Work(QStringLiteral("ultima-execucao.json"))))
                .object();
        for (const QJsonValue &value : summary.value(QStringLiteral("itens")).toArray()) {
            const QJsonObject item = value.toObject();
            // A key that is absent gives an empty text but keeps its place, so an item without a
            // failure reads "QVInternacao.exe|instalado|", with the last separator still there.
            lines.append(QStringList{item.value(QStringLiteral("modulo")).toString(),
                                     item.value(QStringLiteral("resultado")).toString(),
                                     item.value(QStringLiteral("tipoFalha")).toString()}
                             .join(u'|'));
        }
        return lines;
    }

private slots:
    void initTestCase() {
        // The default locale and the environment belong to the whole process, so setting them
        // once, before the first test, serves every engine created later.
        QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
        qputenv("QV_FTP_PASSWORD", QV_TEST_FTP_PASSWORD);
    }

    // Qt Test runs this before each test function and again before each data row.
    void init() {
        FWork = TestWorkFolder(FRoot);
        // Rows left by an earlier test would spoil the checks that expect an absent or single
        // record. The COMMIT makes the deletion visible to the engine's own connection.
        RunIsql("DELETE FROM QV_VERSOES; COMMIT;");
    }

    void address_data() {
        QTest::addColumn<QByteArray>("connections");
        QTest::addColumn<QString>("database");
        const QString path = QStringLiteral("C:\\Dados\\SUITE.FDB");
        QTest::newRow("complete") << QvsSection("srvdados", "3050", path)
                                  << "srvdados/3050:C:\\Dados\\SUITE.FDB";
        QTest::newRow("other port")
            << QvsSection("srvdados", "3055", path) << "srvdados/3055:C:\\Dados\\SUITE.FDB";
        // With no portNumber line the address falls back to 3050, the same text as the complete
        // row.
        QTest::newRow("no port") << QvsSection("srvdados", QString(), path)
                                 << "srvdados/3050:C:\\Dados\\SUITE.FDB";
        // A missing host gets no default: its place stays empty and the slash remains, giving
        // "/3050:" before the path.
        QTest::newRow("no host") << QvsSection(QString(), "3050", path)
                                 << "/3050:C:\\Dados\\SUITE.FDB";
    }

    // Before each opening the driver settings are written afresh, the parameter list comes
    // from them, and the address from the stored parameters.
    void address() {
        QFETCH(QByteArray, connections);
        QFETCH(QString, database);
        QVERIFY(WriteFileContent(Work(QStringLiteral("connections.ini")), connections));
        QVERIFY(WriteFileContent(Work(QStringLiteral("dbxqvs.ini")),
                                 "; da suíte\r\n[FBCONNECTION]\r\nUser_Name=QV\r\nPassword=x\r\n"));
        TRecordedEngine engine(Updater());
        const TSQLConnection &connection = PreparedConnection(engine);
        // The keys of [FBCONNECTION] come first, in file order, and Database is added last. The
        // user and password of the [qvs] section, USUARIO and s3nha, do not appear in the list.
        QCOMPARE(connection.Params,
                 QStringList({"User_Name=QV", "Password=x", "Database=" + database}));
        QCOMPARE(connection.VendorLib, Work(QStringLiteral("libfbclient.so.2")));
        // What the file held before, its comment line included, has to survive byte for byte. The
        // [DADOS] section is added after one blank line.
        QCOMPARE(FileContent(Work(QStringLiteral("dbxqvs.ini"))),
                 "; da suíte\r\n[FBCONNECTION]\r\nUser_Name=QV\r\nPassword=x\r\n\r\n" +
                     QString::fromLatin1(DadosSection).arg(FWork).toLatin1());
        QCOMPARE(engine.Log, QStringList());
        QCOMPARE(engine.Boxes, QStringList());
    }

    // A settings file the updater creates holds a password: only its owner may read it.
    void newDriverSettings() {
        QVERIFY(WriteFileContent(Work(QStringLiteral("connections.ini")),
                                 QvsSection("srvdados", "3050", "/dados/suite.fdb")));
        TRecordedEngine engine(Updater());
        const TSQLConnection &connection = PreparedConnection(engine);
        // The new file has only a [DADOS] section, so there are no [FBCONNECTION] keys to copy and
        // the address stands alone.
        QCOMPARE(connection.Params, QStringList("Database=srvdados/3050:/dados/suite.fdb"));
        // Qt reports the owner's rights twice when the owner is the current user, once as Owner
        // and once as User. The four flags together mean mode 0600, with nothing for group or
        // others.
        QCOMPARE(QFile::permissions(Work(QStringLiteral("dbxqvs.ini"))),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(FileContent(Work(QStringLiteral("dbxqvs.ini"))),
                 QString::fromLatin1(DadosSection).arg(FWork).toLatin1());
    }

    // The start-up connects to the suite's database and records the updater there; a refused
    // connection is logged once and records nothing.
    void conectaBanco_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        const TTestDatabase database = TestDatabase();
        const QString port = QString::number(database.Port);
        // An empty message stands for a connection that succeeds. The other rows each change one
        // thing, the port, the password or the path, so that the logged text can be traced to it.
        QTest::newRow("connects") << port << database.Path << database.Password << "";
        QTest::newRow("server down")
            << "1" << database.Path << database.Password
            << "Unable to complete network request to host \"127.0.0.1\". -Failed to "
               "establish a connection.";
        QTest::newRow("wrong password")
            << port << database.Path << "errada"
            << "Your user name and password are not defined. Ask your database "
               "administrator to set up a Firebird login.";
        QTest::newRow("wrong path")
            << port << "/nao/existe.fdb" << database.Password
            << "I/O error during \"open\" operation for file \"/nao/existe.fdb\" "
               "-Error while trying to open file -No such file or "
               "directory";
    }

    void conectaBanco() {
        QFETCH(QString, port);
        QFETCH(QString, path);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QVERIFY(InstallUpdater());
        QVERIFY(WriteFileContent(Work(QStringLiteral("connections.ini")),
                                 QvsSection(QStringLiteral("127.0.0.1"), port, path)));
        QVERIFY(WriteFileContent(Work(QStringLiteral("dbxqvs.ini")), FbConnection(password)));
        TRecordedEngine engine(Updater());
        engine.Engine.Inicia();
        // Comparing the whole list, not just looking for the text, is what proves that the error
        // is logged once.
        QCOMPARE(engine.Log, message.isEmpty() ? QStringList()
                                               : QStringList(QStringLiteral("[Erro]: ") + message));
        // VersionTableText gives "-" when the updater has no row, which is the state init leaves
        // behind and a refused connection must not change.
        QCOMPARE(VersionTableText(int(qvsSoftwareUpdate), QStringLiteral("VERSAO")),
                 message.isEmpty() ? QStringLiteral(QV_PROJECT_VERSION) : QStringLiteral("-"));
        // The connection has to be closed again when Inicia returns, in the row that succeeds as
        // well as in those that fail.
        QVERIFY(!Connection(engine).Connected());
        QCOMPARE(engine.Boxes, QStringList());
        QCOMPARE(engine.UnhandledErrors, QStringList());
        // Only the end is compared because the file starts with the [FBCONNECTION] section written
        // above. The driver settings are written before the opening, so they are there even when
        // it is refused.
        QVERIFY(FileContent(Work(QStringLiteral("dbxqvs.ini")))
                    .endsWith(QString::fromLatin1(DadosSection).arg(FWork).toLatin1()));
    }

    // Without a stored server version nothing is tried, shown, logged or written, at start-up
    // and when the run installs an executable.
    void noServerVersion() {
        // The null last argument leaves out databaseServerVersion. Host, port and path are still
        // given, so the missing version is the only reason for not trying.
        QVERIFY(WriteFileContent(Work(QStringLiteral("connections.ini")),
                                 QvsSection("127.0.0.1", "3050", "/x.fdb", QString())));
        QVERIFY(WriteServerSettings(FWork, ServerPort("ftp")));
        const QByteArray module = FileContent(QStringLiteral(QV_PE_FIXTURES "faturamento.exe"));
        Publish(QStringLiteral("/hospitalar/executaveis"), QStringLiteral("QVFaturamento.exe"),
                module);
        // The number at the end of each key ties the lines of one entry together: "Md513" is the
        // key Md5 of entry 13, beside Modulo13 and Versao13.
        PublishRemoteList("[Atualizacoes]\r\nModulo13=QVFaturamento.exe\r\nVersao13=1.0.0.0\r\n"
                          "Md513=" +
                          QCryptographicHash::hash(module, QCryptographicHash::Md5).toHex() +
                          "\r\n");
        TRecordedEngine engine(Updater());
        QVERIFY(engine.StartAndCheck());
        QVERIFY(engine.Run());
        // Ticked holds row positions, not list numbers: the single entry, number 13, is row 0. The
        // module is installed even though no database is used.
        QCOMPARE(engine.Ticked, QList<int>{0});
        QCOMPARE(engine.Log, QStringList());
        QCOMPARE(engine.Boxes, QStringList());
        QCOMPARE(engine.Reports.Messages, QStringList());
        // The settings file is written during the preparation of a connection, so its absence
        // shows that the engine did not get that far.
        QVERIFY(!QFile::exists(Work(QStringLiteral("dbxqvs.ini"))));
    }

    // Settings that cannot be written: the box, then an opening with what stands. The client
    // library is the work folder's copy by its absolute path, else the system's, and never one
    // in the current folder. "%1" stands for the work folder.
    void unwritableDriverSettings_data() {
        QTest::addColumn<bool>("inWorkFolder");
        QTest::addColumn<QString>("error");
        // Without its settings the connection keeps the address it was created with.
        QTest::newRow("a client in the current folder")
            << false
            << "I/O error during \"open\" operation for file \"database.gdb\" -Error while "
               "trying to open file -No such file or directory";
        QTest::newRow("a client in the work folder")
            << true
            << "A biblioteca \"%1libfbclient.so.2\" não é uma biblioteca cliente do Firebird 3 ou "
               "mais nova: falta a função fb_get_master_interface.";
    }

    void unwritableDriverSettings() {
        QFETCH(bool, inWorkFolder);
        QFETCH(QString, error);
        QVERIFY(WriteFileContent(Work(QStringLiteral("connections.ini")),
                                 QvsSection("127.0.0.1", "1", "/x.fdb")));
        // A folder standing at the file's name makes the write fail for any user, root included,
        // which removing write permission would not do.
        QVERIFY(QDir().mkpath(Work(QStringLiteral("dbxqvs.ini"))));
        const QString current = Work(QStringLiteral("atual/"));
        // The process moves to a folder other than the work folder, so that a client library
        // looked up by a relative name would be found there and leave its mark.
        QVERIFY(QDir().mkpath(current) && QDir::setCurrent(current));
        QVERIFY(QFile::copy(QStringLiteral(QV_CLIENTE_MARCADO),
                            (inWorkFolder ? FWork : current) + QStringLiteral("libfbclient.so.2")));
        const QString mark = Work(QStringLiteral("carregado"));
        // The marked client reads this variable when loaded, so it has to be set before Inicia. It
        // is removed afterwards so that later tests do not inherit it.
        qputenv("QV_MARCA_CLIENTE", QFile::encodeName(mark));
        TRecordedEngine engine(Updater(), true);
        engine.Engine.Inicia();
        qunsetenv("QV_MARCA_CLIENTE");
        QCOMPARE(engine.Boxes, QStringList(NoServer));
        // The text of the box is logged first and the cause follows as an error. Only the second
        // row's text contains %1; QString::arg returns the other one unchanged.
        QCOMPARE(engine.Log,
                 QStringList({NoServer, QStringLiteral("[Erro]: ") + error.arg(FWork)}));
        QCOMPARE(engine.Reports.Messages, QStringList());
        // The mark exists just when the copy was in the work folder. In the other row the client
        // in the current folder must not have been loaded.
        QCOMPARE(QFile::exists(mark), inWorkFolder);
    }

    // At start-up a build newer than the table is recorded, and nothing is replaced.
    void startUpRecordsTheUpdater() {
        QVERIFY(InstallUpdater());
        QVERIFY(WriteDatabaseSettings(FWork, TestDatabase()));
        QVERIFY(WriteServerSettings(FWork, ServerPort("ftp")));
        TRecordedEngine engine(Updater());
        engine.Engine.Inicia();
        const int updater = int(qvsSoftwareUpdate);
        QCOMPARE(VersionTableText(updater, QStringLiteral("VERSAO")),
                 QStringLiteral(QV_PROJECT_VERSION));
        QCOMPARE(VersionTableText(updater, QStringLiteral("NOME")),
                 QStringLiteral("QuarvelUpdate"));
        QCOMPARE(engine.Reports.Notices, QStringList());
        QCOMPARE(engine.Reports.Messages, QStringList());
        QCOMPARE(engine.Reports.QuitRequests, 0);
        QCOMPARE(engine.Boxes, QStringList());
        QCOMPARE(engine.Log, QStringList());
        QVERIFY(!Connection(engine).Connected());
        // The program on disk must still be the installed one. The two names checked next, ending
        // in "_" and ".bkp", must not appear beside it when nothing is replaced.
        QCOMPARE(FileContent(Updater()), FileContent(QStringLiteral(QV_PROGRAM)));
        QVERIFY(!QFile::exists(Work(QStringLiteral("QuarvelUpdate_"))));
        QVERIFY(!QFile::exists(Work(QStringLiteral("QuarvelUpdate.bkp"))));
    }

    // In automatic mode a message of the self-update closes by itself and its text is logged
    // too: here a newer build that cannot be written beside the updater, where a folder stands.
    void automaticBoxesAreLogged() {
        QVERIFY(InstallUpdater());
        QVERIFY(WriteDatabaseSettings(FWork, TestDatabase()));
        TSQLConnection connection;
        connection.Params = TestDatabase().ConnectionParams();
        connection.Open();
        connection.ExecuteStatement(
            QStringLiteral("INSERT INTO QV_VERSOES(SOFTWARE, VERSAO, EXECUTAVEL) VALUES "
                           "(:SOFTWARE, '99.0.0.0', :EXECUTAVEL)"),
            {{QStringLiteral("SOFTWARE"), TSQLParam::TKind::Integer, int(qvsSoftwareUpdate)},
             {QStringLiteral("EXECUTAVEL"), TSQLParam::TKind::Blob, QStringLiteral(QV_PROGRAM)}});
        // The new build goes to the updater's name plus "_", which is made a folder here. The
        // folder inside it keeps it from being empty, so it cannot be cleared away by a plain
        // removal, and its survival is checked at the end.
        QVERIFY(QDir().mkpath(Work(QStringLiteral("QuarvelUpdate_/dentro"))));
        TRecordedEngine engine(Updater(), true);
        engine.Engine.Inicia();
        QCOMPARE(engine.Reports.Notices,
                 QStringList(QStringLiteral(QV_PROJECT_VERSION " -> 99.0.0.0")));
        // The reason is built from EISDIR through strerror, so the expected text follows the C
        // library and locale of the machine. The two-argument arg fills both places in one pass,
        // so a "%" in the path cannot be taken for a place.
        const QString refused =
            QStringLiteral("Ocorreu um erro durante o carregamento da nova versão \r\nErro : "
                           "Não foi possível gravar o arquivo \"%1_\": %2")
                .arg(Updater(), QString::fromLocal8Bit(std::strerror(EISDIR)));
        QCOMPARE(engine.Reports.Messages, QStringList(refused));
        QCOMPARE(engine.Reports.QuitRequests, 0);
        // The log holds the message as it was shown, without the "[Erro]: " prefix that a refused
        // connection gets.
        QCOMPARE(engine.Log, QStringList(refused));
        QCOMPARE(engine.Boxes, QStringList());
        QCOMPARE(engine.CloseRequests, 0);
        QCOMPARE(FileContent(Updater()), FileContent(QStringLiteral(QV_PROGRAM)));
        QVERIFY(QFileInfo::exists(Work(QStringLiteral("QuarvelUpdate_/dentro"))));
    }

    // The update run records each executable it installs under the executable's own system,
    // and no package.
    void updateRunRecordsExecutables() {
        QVERIFY(WriteDatabaseSettings(FWork, TestDatabase()));
        QVERIFY(WriteServerSettings(FWork, ServerPort("ftp")));
        const QByteArray module = FileContent(QStringLiteral(QV_PE_FIXTURES "faturamento.exe"));
        const QByteArray package = FileContent(QStringLiteral(QV_PE_FIXTURES "cpr.bpl"));
        Publish(QStringLiteral("/hospitalar/executaveis"), QStringLiteral("QVFaturamento.exe"),
                module);
        Publish(QStringLiteral("/hospitalar/executaveis/bpl"), QStringLiteral("QVMateriais.bpl"),
                package);
        // Gives lower-case hexadecimal, as used in the list. The table stores the same digest in
        // upper case, hence the toUpper in the last check.
        const auto md5 = [](const QByteArray &AContent) {
            return QCryptographicHash::hash(AContent, QCryptographicHash::Md5).toHex();
        };
        PublishRemoteList("[Atualizacoes]\r\nModulo2=QVMateriais.bpl\r\nVersao2=2.4.0.118\r\n"
                          "Md52=" +
                          md5(package) +
                          "\r\nModulo13=QVFaturamento.exe\r\n"
                          "Versao13=1.0.0.0\r\nMd513=" +
                          md5(module) + "\r\n");
        TRecordedEngine engine(Updater());
        QVERIFY(engine.StartAndCheck());
        QCOMPARE(engine.Rows.size(), 2);
        QVERIFY(engine.Run());

        QCOMPARE(engine.Ticked, (QList<int>{0, 1}));
        QCOMPARE(engine.Log, QStringList());
        // Each row prints one "<", so counting them gives the number of rows whatever headings
        // isql adds. Two files were installed and one row is expected: the package leaves none.
        QCOMPARE(RunIsql("SELECT '<' || SOFTWARE || ' ' || NOME || ' ' || VERSAO || '>' FROM "
                         "QV_VERSOES;")
                     .count('<'),
                 1);
        // The system's number is read from the installed file itself, so this has to come after
        // the run has put it in place.
        const int system = int(GetSistemaFromFile(Work(QStringLiteral("QVFaturamento.exe"))));
        QCOMPARE(VersionTableText(system, QStringLiteral("NOME || ' ' || VERSAO || ' ' || MD5")),
                 "QVFaturamento.exe 1.0.0.0 " + QString::fromLatin1(md5(module).toUpper()));
    }
    // A module put in place whose record in the database fails has failed: the run ends with 1
    // and the summary tells why, of what kind. The next run, with the database back, makes the
    // record of each build already in place without fetching it again (the server now holds
    // other bytes under its name, which would not pass), and ends with 0.
    void recordMadeByTheNextRun() {
        QVERIFY(WriteServerSettings(FWork, ServerPort("ftp")));
        QVERIFY(InstallUpdater());
        QVERIFY(QFile::copy(QStringLiteral(QV_PE_FIXTURES "qvinternacao.exe"),
                            Work(QStringLiteral("QVInternacao.exe"))));
        const QByteArray module = FileContent(QStringLiteral(QV_PE_FIXTURES "faturamento.exe"));
        const QByteArray md5 = QCryptographicHash::hash(module, QCryptographicHash::Md5).toHex();
        // Both names serve the same bytes, so one MD5 is enough for the two entries of the list.
        for (const char *name : {"QVFaturamento.exe", "QVInternacao.exe"})
            Publish(QStringLiteral("/hospitalar/executaveis"), QLatin1String(name), module);
        PublishRemoteList("[Atualizacoes]\r\nModulo3=QVInternacao.exe\r\nVersao3=2.4.0.119\r\n"
                          "Md53=" +
                          md5 +
                          "\r\n\r\nModulo13=QVFaturamento.exe\r\n"
                          "Versao13=1.0.0.0\r\nMd513=" +
                          md5 + "\r\n");
        TTestDatabase down = TestDatabase();
        // Only the port differs from the suite's database, so the settings are complete and the
        // connection is tried and refused.
        down.Port = ClosedPort();
        QVERIFY(WriteDatabaseSettings(FWork, down));
        const QStringList inPlace = {Work(QStringLiteral("AppUpdt/QVInternacao.exe")),
                                     Work(QStringLiteral("QVFaturamento.exe"))};
        {
            // The inner block destroys the first engine before the second is created, so the next
            // run can rely only on what was left on disk.
            TRecordedEngine engine(Updater(), true);
            engine.Engine.Inicia();
            // The run is driven by the event loop, which qWaitFor keeps turning for at most 60
            // seconds. The exit code and the summary are read only after the engine has asked to
            // close.
            QVERIFY(QTest::qWaitFor([&] { return engine.CloseRequests > 0; }, 60000));
            QCOMPARE(engine.Engine.CodigoSaida(), 1);
            QCOMPARE(engine.Ticked, (QList<int>{0, 1}));
            QCOMPARE(SummaryItems(), (QStringList{"QVInternacao.exe|falhou|banco",
                                                  "QVFaturamento.exe|falhou|banco"}));
            for (const QString &file : inPlace)
                QCOMPARE(FileContent(file), module);
        }
        QCOMPARE(RunIsql("SELECT '<' || NOME || '>' FROM QV_VERSOES;").count('<'), 0);

        // These bytes do not match the MD5 in the list, so fetching either file again would fail.
        // A second run that ends with 0 therefore used the builds already in place.
        for (const char *name : {"QVFaturamento.exe", "QVInternacao.exe"})
            Publish(QStringLiteral("/hospitalar/executaveis"), QLatin1String(name),
                    "not the list's build");
        QVERIFY(WriteDatabaseSettings(FWork, TestDatabase()));
        TRecordedEngine engine(Updater(), true);
        engine.Engine.Inicia();
        QVERIFY(QTest::qWaitFor([&] { return engine.CloseRequests > 0; }, 60000));
        QCOMPARE(engine.Errors(), QStringList());
        QCOMPARE(engine.RowTexts(), (QStringList{"QVInternacao.exe|2.4.0.118|2.4.0.119|0 Kb",
                                                 "QVFaturamento.exe|1.0.0.0|1.0.0.0|0 Kb"}));
        QCOMPARE(engine.Engine.CodigoSaida(), 0);
        QCOMPARE(SummaryItems(),
                 (QStringList{"QVInternacao.exe|instalado|", "QVFaturamento.exe|instalado|"}));
        for (const QString &file : inPlace) {
            QCOMPARE(FileContent(file), module);
            // The mark of a pending record has to go once the record is made, and the installed
            // bytes must be unchanged.
            QVERIFY(!QFileInfo::exists(MarcaRegistroPendente(file)));
        }
        QCOMPARE(RunIsql("SELECT '<' || NOME || '>' FROM QV_VERSOES;").count('<'), 2);
    }
};

QTEST_GUILESS_MAIN(TestConexaoBanco)
#include "tst_ConexaoBanco.moc"
