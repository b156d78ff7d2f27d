#include "BoxWatcher.h"
#include "database/SQLConnection.h"
#include "platform/TIniFile.h"
#include "TestFiles.h"
#include "TestServers.h"
#include "WindowFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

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

QByteArray FbConnection(const QString &APassword) {
    const TTestDatabase database = TestDatabase();
    return "[FBCONNECTION]\r\nUser_Name=" + database.User.toLatin1() +
           "\r\nPassword=" + APassword.toLatin1() + "\r\nSQLDialect=3\r\n";
}

const QByteArray DadosSection = "[DADOS]\r\nUSERNAME=USUARIO\r\nPASSWORD=s3nha\r\n"
                                "DRIVERNAME=firebird\r\nLIBRARYNAME=%1dbxfb.dll\r\n"
                                "VENDORLIB=%1libfbclient.so.2\r\n"
                                "GETDRIVERFUNC=getsqldriverinterbase\r\nSERVERCHARSET=WIN1252\r\n";

} // namespace

class TestConexaoBanco : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    QString FWork;

    QString Work(const QString &AName) const { return FWork + AName; }

    std::unique_ptr<TfrmPrincipalQuarvelUpdate> Window(const QStringList &AArguments = {"x"}) {
        return std::make_unique<TfrmPrincipalQuarvelUpdate>(AArguments,
                                                            Work(QStringLiteral("QuarvelUpdate")));
    }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
        qputenv("QV_FTP_PASSWORD", QV_TEST_FTP_PASSWORD);
    }

    void init() {
        FWork = TestWorkFolder(FRoot);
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
        QTest::newRow("no port") << QvsSection("srvdados", QString(), path)
                                 << "srvdados/3050:C:\\Dados\\SUITE.FDB";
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
        auto window = Window();
        window->SQLCnPrincipalBeforeConnect(&window->SQLCnPrincipal);
        QCOMPARE(window->SQLCnPrincipal.Params,
                 QStringList({"User_Name=QV", "Password=x", "Database=" + database}));
        QCOMPARE(window->SQLCnPrincipal.VendorLib, Work(QStringLiteral("libfbclient.so.2")));
        QCOMPARE(FileContent(Work(QStringLiteral("dbxqvs.ini"))),
                 "; da suíte\r\n[FBCONNECTION]\r\nUser_Name=QV\r\nPassword=x\r\n\r\n" +
                     QString::fromLatin1(DadosSection).arg(FWork).toLatin1());
    }

    // A settings file the updater creates holds a password: only its owner may read it.
    void newDriverSettings() {
        QVERIFY(WriteFileContent(Work(QStringLiteral("connections.ini")),
                                 QvsSection("srvdados", "3050", "/dados/suite.fdb")));
        auto window = Window();
        window->SQLCnPrincipalBeforeConnect(&window->SQLCnPrincipal);
        QCOMPARE(window->SQLCnPrincipal.Params,
                 QStringList("Database=srvdados/3050:/dados/suite.fdb"));
        QCOMPARE(QFile::permissions(Work(QStringLiteral("dbxqvs.ini"))),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(FileContent(Work(QStringLiteral("dbxqvs.ini"))),
                 QString::fromLatin1(DadosSection).arg(FWork).toLatin1());
    }

    void conectaBanco_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        const TTestDatabase database = TestDatabase();
        const QString port = QString::number(database.Port);
        QTest::newRow("connects") << port << database.Path << database.Password << "";
        QTest::newRow("server down") << "1" << database.Path << database.Password
                                     << "Unable to complete network request to host \"127.0.0.1\"";
        QTest::newRow("wrong password") << port << database.Path << "errada"
                                        << "Your user name and password are not defined";
        QTest::newRow("wrong path") << port << "/nao/existe.fdb" << database.Password
                                    << "I/O error during \"open\" operation for file";
    }

    void conectaBanco() {
        QFETCH(QString, port);
        QFETCH(QString, path);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QVERIFY(WriteFileContent(Work(QStringLiteral("connections.ini")),
                                 QvsSection(QStringLiteral("127.0.0.1"), port, path)));
        QVERIFY(WriteFileContent(Work(QStringLiteral("dbxqvs.ini")), FbConnection(password)));
        auto window = Window();
        QCOMPARE(window->ConectaBanco(), message.isEmpty());
        QCOMPARE(window->SQLCnPrincipal.Connected(), message.isEmpty());
        const QStringList lines = window->mmoLog->toPlainText().split(u'\n', Qt::SkipEmptyParts);
        if (message.isEmpty()) {
            QCOMPARE(lines, QStringList());
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].startsWith("[Erro]: ") && lines[0].contains(message),
                     qPrintable(lines[0]));
        }
        QVERIFY(FileContent(Work(QStringLiteral("dbxqvs.ini")))
                    .endsWith(QString::fromLatin1(DadosSection).arg(FWork).toLatin1()));
    }

    // Without a stored server version nothing is tried, shown, logged or written.
    void noServerVersion() {
        QVERIFY(WriteFileContent(Work(QStringLiteral("connections.ini")),
                                 QvsSection("127.0.0.1", "3050", "/x.fdb", QString())));
        TBoxWatcher watcher;
        auto window = Window();
        QVERIFY(!window->ConectaBanco());
        QVERIFY(!window->SalvaAppNoBanco(Work(QStringLiteral("QuarvelUpdate"))));
        QCOMPARE(window->mmoLog->toPlainText(), QString());
        QVERIFY(watcher.Boxes.isEmpty());
        QVERIFY(!QFile::exists(Work(QStringLiteral("dbxqvs.ini"))));
    }

    // Settings that cannot be written: the box, then an opening with what stands, which fails.
    void unwritableDriverSettings() {
        QVERIFY(WriteFileContent(Work(QStringLiteral("connections.ini")),
                                 QvsSection("127.0.0.1", "1", "/x.fdb")));
        QVERIFY(QDir().mkpath(Work(QStringLiteral("dbxqvs.ini"))));
        TBoxWatcher watcher;
        auto window = Window({"x", "AUTO"});
        QVERIFY(!window->ConectaBanco());
        QCOMPARE(watcher.Boxes,
                 QStringList("Não foi possivel conectar! Nenhum servidor disponível..."));
        const QStringList lines = window->mmoLog->toPlainText().split(u'\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0],
                 QStringLiteral("Não foi possivel conectar! Nenhum servidor disponível..."));
        QVERIFY2(lines[1].startsWith("[Erro]: "), qPrintable(lines[1]));
    }

    // At start-up a build newer than the table is recorded, and nothing is replaced.
    void startUpRecordsTheUpdater() {
        QVERIFY(QFile::copy(QStringLiteral(QV_PROGRAM), Work(QStringLiteral("QuarvelUpdate"))));
        QVERIFY(WriteDatabaseSettings(FWork, TestDatabase()));
        QVERIFY(WriteServerSettings(FWork, ServerPort("ftp")));
        TBoxWatcher watcher;
        auto window = Window();
        window->FormCreate();
        const int updater = int(qvsSoftwareUpdate);
        QCOMPARE(VersionTableText(updater, QStringLiteral("VERSAO")),
                 QStringLiteral(QV_PROJECT_VERSION));
        QCOMPARE(VersionTableText(updater, QStringLiteral("NOME")),
                 QStringLiteral("QuarvelUpdate"));
        QVERIFY(watcher.Notices.isEmpty());
        QVERIFY(watcher.Boxes.isEmpty());
        QCOMPARE(window->mmoLog->toPlainText(), QString());
        QVERIFY(!window->SQLCnPrincipal.Connected());
        QVERIFY(!QFile::exists(Work(QStringLiteral("QuarvelUpdate_"))));
        QVERIFY(!QFile::exists(Work(QStringLiteral("QuarvelUpdate.bkp"))));
    }

    // In automatic mode a box of the self-update closes by itself and its text is logged too:
    // here a Windows file stored as the updater's newer build, which is refused.
    void automaticBoxesAreLogged() {
        QVERIFY(QFile::copy(QStringLiteral(QV_PROGRAM), Work(QStringLiteral("QuarvelUpdate"))));
        QVERIFY(WriteDatabaseSettings(FWork, TestDatabase()));
        TSQLConnection connection;
        connection.Params = TestDatabase().ConnectionParams();
        connection.Open();
        connection.ExecuteStatement(
            QStringLiteral("INSERT INTO QV_VERSOES(SOFTWARE, VERSAO, EXECUTAVEL) VALUES "
                           "(:SOFTWARE, '99.0.0.0', :EXECUTAVEL)"),
            {{QStringLiteral("SOFTWARE"), TSQLParam::TKind::Integer, int(qvsSoftwareUpdate)},
             {QStringLiteral("EXECUTAVEL"), TSQLParam::TKind::Blob,
              QStringLiteral(QV_PE_FIXTURES "v10.exe")}});
        TBoxWatcher watcher;
        auto window = Window({"x", "auto"});
        QVERIFY(window->ConectaBanco());
        QVERIFY(window->SalvaAppNoBanco(Work(QStringLiteral("QuarvelUpdate"))));
        QVERIFY(window->CarregaAppDoBanco(Work(QStringLiteral("QuarvelUpdate"))));
        QCOMPARE(watcher.Notices, QStringList("Versão existente: [ " QV_PROJECT_VERSION
                                              " ]      Versão encontrada: [ 99.0.0.0 ]"));
        QCOMPARE(watcher.Boxes.size(), 1);
        QVERIFY(watcher.Boxes[0].startsWith(
            "Ocorreu um erro durante o carregamento da nova versão \r\nErro : "));
        QCOMPARE(window->mmoLog->toPlainText(),
                 QString(watcher.Boxes[0]).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        QCOMPARE(FileContent(Work(QStringLiteral("QuarvelUpdate"))),
                 FileContent(QStringLiteral(QV_PROGRAM)));
        QVERIFY(!QFile::exists(Work(QStringLiteral("QuarvelUpdate_"))));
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
        const auto md5 = [](const QByteArray &AContent) {
            return QCryptographicHash::hash(AContent, QCryptographicHash::Md5).toHex();
        };
        PublishRemoteList("[Atualizacoes]\r\nModulo2=QVMateriais.bpl\r\nVersao2=2.4.0.118\r\n"
                          "Md52=" +
                          md5(package) +
                          "\r\nModulo13=QVFaturamento.exe\r\n"
                          "Versao13=1.0.0.0\r\nMd513=" +
                          md5(module) + "\r\n");
        auto window = Window();
        QVERIFY(StartAndCheck(*window));
        QCOMPARE(window->lstModulos->topLevelItemCount(), 2);
        window->btnAtualizar->click();

        QCOMPARE(window->mmoLog->toPlainText(), QString());
        QCOMPARE(RunIsql("SELECT '<' || SOFTWARE || ' ' || NOME || ' ' || VERSAO || '>' FROM "
                         "QV_VERSOES;")
                     .count('<'),
                 1);
        const int system = int(GetSistemaFromFile(Work(QStringLiteral("QVFaturamento.exe"))));
        QCOMPARE(VersionTableText(system, QStringLiteral("NOME || ' ' || VERSAO || ' ' || MD5")),
                 "QVFaturamento.exe 1.0.0.0 " + QString::fromLatin1(md5(module).toUpper()));
    }
};

QTEST_MAIN(TestConexaoBanco)
#include "tst_ConexaoBanco.moc"
