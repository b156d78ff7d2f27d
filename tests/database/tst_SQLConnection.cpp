/*
 * Checks TSQLConnection and the data sets it returns against a live Firebird server. A connection
 * starts with settings in Params, set by Login or, in beforeConnect, by the BeforeConnect handler;
 * Open() then uses them, and statements and queries run on the open connection. The table
 * QV_VERSOES is shared by the tests and emptied before each one, so a test may count rows but must
 * not rely on rows left by another. RunIsql works apart from the connection under test, which lets
 * it prepare the table and confirm what was really stored.
 */
#include "TestFiles.h"
#include "TestServers.h"
#include "database/SQLConnection.h"
#include "database/SQLDataSet.h"
#include "platform/QVError.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

class TestSQLConnection : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so files stay from one test to the next; each test that
    // writes here uses its own file name.
    QTemporaryDir FFolder;

    // Only fills the settings and opens nothing. It assigns the whole list, so a test that changes
    // one setting, as refusedConnection does, has to do so after this call.
    static void Login(TSQLConnection &AConnection, const TTestDatabase &ADatabase) {
        AConnection.Params = {QStringLiteral("Database=") + ADatabase.Address(),
                              QStringLiteral("User_Name=") + ADatabase.User,
                              QStringLiteral("Password=") + ADatabase.Password,
                              QStringLiteral("RoleName=RoleName"), QStringLiteral("SQLDialect=3")};
    }

    // One value for each name used in the INSERT statements. The blob's value is the path of a
    // file whose bytes go into the column, not the bytes themselves.
    static QList<TSQLParam> RowParams(int ASoftware, const QString &AVersion,
                                      const QString &ABlobFile) {
        // DATA has to stay first: failedStatement takes it away with mid(1) to get a list that
        // lacks one value.
        return {{QStringLiteral("DATA"), TSQLParam::TKind::String, QStringLiteral("15.12.2026")},
                {QStringLiteral("VERSAO"), TSQLParam::TKind::String, AVersion},
                {QStringLiteral("EXECUTAVEL"), TSQLParam::TKind::Blob, ABlobFile},
                {QStringLiteral("SOFTWARE"), TSQLParam::TKind::Integer, ASoftware}};
    }

private slots:
    // Runs before each test and before each row of a data-driven one. The COMMIT is needed for
    // other connections to see the table empty.
    void init() { RunIsql("DELETE FROM QV_VERSOES; COMMIT;"); }

    // Values of every kind reach their columns, in the order their names stand in the text,
    // and a blob larger than many segments comes back byte for byte.
    void statementAndQuery() {
        // 3 * 1024 * 1024 + 17 is 3145745 bytes, the number isql must report below. Being odd, it
        // is no multiple of an even segment size, so the last segment is a short one.
        const QByteArray content = RandomContent(3 * 1024 * 1024 + 17);
        const QString blobFile = FFolder.filePath(QStringLiteral("blob.bin"));
        QVERIFY(WriteFileContent(blobFile, content));

        TSQLConnection connection;
        Login(connection, TestDatabase());
        connection.Open();
        QVERIFY(connection.Connected());
        // SOFTWARE comes first in the text but last in the list, so values have to be matched by
        // name. The colons inside the quoted text and the comment are not parameters, and the "--"
        // inside the quotes starts no comment; taking :NOME, :X or :Y for a parameter would leave
        // it without a value.
        connection.ExecuteStatement(
            QStringLiteral("INSERT INTO QV_VERSOES(SOFTWARE, NOME, EXECUTAVEL, VERSAO, "
                           "DATA_ATUALIZACAO) VALUES (:SOFTWARE, 'a:NOME -- :X', :EXECUTAVEL, "
                           ":VERSAO, /* :Y */ :DATA)"),
            RowParams(7, QStringLiteral("2.0.0.10"), blobFile));

        // Read by isql over its own connection, so the row is found only if ExecuteStatement
        // committed it. simplified() folds the column padding and line breaks into single blanks,
        // and endsWith passes over the headings. The date given as 15.12.2026 comes back as
        // 2026-12-15.
        QVERIFY(RunIsql("SELECT NOME, VERSAO, DATA_ATUALIZACAO, OCTET_LENGTH(EXECUTAVEL) FROM "
                        "QV_VERSOES WHERE SOFTWARE = 7;")
                    .simplified()
                    .endsWith("a:NOME -- :X 2.0.0.10 2026-12-15 3145745"));

        // The data set is still held when Close() runs at the end, so closing has to work with a
        // result not yet destroyed.
        std::unique_ptr<TSQLDataSet> row =
            connection.OpenQuery(QStringLiteral("SELECT * FROM QV_VERSOES WHERE SOFTWARE = 7"));
        QVERIFY(!row->IsEmpty());
        // Relies on SOFTWARE being the first column of the table, since the query selects *.
        QCOMPARE(row->FirstFieldText(), QStringLiteral("7"));
        // The column is named in small letters here and in capitals below: field names are found
        // whatever their case.
        QCOMPARE(row->BlobSize(QStringLiteral("executavel")), content.size());
        QBuffer copy;
        copy.open(QIODevice::WriteOnly);
        row->ReadBlob(QStringLiteral("EXECUTAVEL"), copy);
        QVERIFY(copy.data() == content);

        QVERIFY(connection
                    .OpenQuery(QStringLiteral("SELECT VERSAO FROM QV_VERSOES WHERE SOFTWARE = 8"))
                    ->IsEmpty());
        connection.Close();
        QVERIFY(!connection.Connected());
    }

    // SIGTERM and SIGINT still do what they did before the client library connected (the
    // library would take them over, and the program would no longer end on them).
    void terminationSignals() {
        // With no new action given, sigaction only reports the one in force, so looking changes
        // nothing.
        const auto handler = [](int ASignal) {
            struct sigaction action;
            sigaction(ASignal, nullptr, &action);
            return action.sa_handler;
        };
        const auto before = std::pair(handler(SIGINT), handler(SIGTERM));
        TSQLConnection connection;
        Login(connection, TestDatabase());
        connection.Open();
        // A query is run as well as the opening, so that the handlers are compared after the
        // library has done real work.
        connection.OpenQuery(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
        QVERIFY(std::pair(handler(SIGINT), handler(SIGTERM)) == before);
    }

    // A failed statement commits nothing and leaves the connection usable.
    void failedStatement() {
        const QString blobFile = FFolder.filePath(QStringLiteral("small.bin"));
        QVERIFY(WriteFileContent(blobFile, "abc"));
        TSQLConnection connection;
        Login(connection, TestDatabase());
        connection.Open();
        const QString insert = QStringLiteral(
            "INSERT INTO QV_VERSOES(DATA_ATUALIZACAO, VERSAO, EXECUTAVEL, SOFTWARE) VALUES "
            "(:DATA, :VERSAO, :EXECUTAVEL, :SOFTWARE)");
        connection.ExecuteStatement(insert, RowParams(1, QStringLiteral("1.0.0.1"), blobFile));
        // Repeats SOFTWARE 1 with another version. Had it been stored, MAX(VERSAO) below would
        // give 9.9 instead of 1.0.0.1.
        QVERIFY_THROWS_EXCEPTION(
            EDatabaseError,
            connection.ExecuteStatement(insert, RowParams(1, QStringLiteral("9.9"), blobFile)));
        // Without its first entry the list has no value for :DATA, and the missing value must
        // raise an error rather than pass as null. A stored row would make the count 2.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                                 connection.ExecuteStatement(
                                     insert, RowParams(2, QStringLiteral("1"), blobFile).mid(1)));
        // Count and greatest version are joined into one field because FirstFieldText reads just
        // one. That this query works also shows the connection survived both errors.
        QCOMPARE(connection
                     .OpenQuery(QStringLiteral("SELECT COUNT(*) || ' ' || MAX(VERSAO) FROM "
                                               "QV_VERSOES"))
                     ->FirstFieldText(),
                 QStringLiteral("1 1.0.0.1"));
    }

    // Each row spoils one thing and keeps the rest valid: the port, the password or the database
    // path. The message is the part of the server's or library's text that tells these cases
    // apart.
    void refusedConnection_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");

        const TTestDatabase database = TestDatabase();
        QTest::newRow("server down")
            << QStringLiteral("127.0.0.1/1:%1").arg(database.Path) << database.Password
            << "Unable to complete network request to host \"127.0.0.1\"";
        QTest::newRow("wrong password") << database.Address() << "errada"
                                        << "Your user name and password are not defined";
        QTest::newRow("wrong path")
            << QStringLiteral("127.0.0.1/%1:/nao/existe.fdb").arg(database.Port)
            << database.Password << "I/O error during \"open\" operation for file";
    }

    void refusedConnection() {
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(QString, message);
        TSQLConnection connection;
        TTestDatabase database = TestDatabase();
        database.Password = password;
        Login(connection, database);
        // The name is written "database" while Login wrote "Database": the setting must be
        // replaced whatever its case. If the old address stayed in use, the rows with a bad
        // address would connect.
        connection.SetParamValue(QStringLiteral("database"), address);
        try {
            connection.Open();
            QFAIL("the connection opened");
        } catch (const EDatabaseError &error) {
            QVERIFY2(error.Message().contains(message), qPrintable(error.Message()));
            // The client library can report an error in several parts; the message must hold them
            // without a line break.
            QVERIFY(!error.Message().contains(u'\n'));
        }
        QVERIFY(!connection.Connected());
    }

    // Two ways to fail: a text that cannot be loaded at all, and a real library that loads but
    // lacks the Firebird functions. The second row needs libtommath at the path given.
    void clientLibrary_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a library")
            << QByteArray("texto") << "Não foi possível carregar a biblioteca cliente do Firebird";
        QTest::newRow("another library")
            << FileContent(QStringLiteral("/usr/lib/x86_64-linux-gnu/libtommath.so.1"))
            << "não é uma biblioteca cliente do Firebird";
    }

    // A broken client library in the work folder is named in the error; none there means the
    // system's library serves.
    void clientLibrary() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir folder;
        const QString library = folder.filePath(QStringLiteral("libfbclient.so.2"));
        QVERIFY(WriteFileContent(library, content));
        TSQLConnection connection;
        Login(connection, TestDatabase());
        connection.VendorLib = library;
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, connection.Open());
        // Opens a second time to read the message, which the macro above does not hand over. The
        // failure must repeat in the same way.
        try {
            connection.Open();
        } catch (const EDatabaseError &error) {
            QVERIFY2(error.Message().contains(message), qPrintable(error.Message()));
            QVERIFY(error.Message().contains(library));
        }
        // VendorLib still names the file just removed. The same connection object must now open
        // with the system's library, so the earlier failures may leave nothing behind that blocks
        // it.
        QFile::remove(library);
        connection.Open();
        QVERIFY(connection.Connected());
    }

    // The connection's settings may be replaced just before it opens.
    void beforeConnect() {
        const QString ini = FFolder.filePath(QStringLiteral("dbx.ini"));
        const TTestDatabase database = TestDatabase();
        // The section holds no Database entry; the handler below adds the address itself.
        QVERIFY(WriteFileContent(ini, ("[FBCONNECTION]\r\nUser_Name=" + database.User +
                                       "\r\nPassword=" + database.Password + "\r\n")
                                          .toLatin1()));
        TSQLConnection connection;
        int calls = 0;
        // The lambda holds ini, database and calls by reference, so they must live as long as the
        // connection can still be opened.
        connection.BeforeConnect = [&](TSQLConnection *ASender) {
            ++calls;
            ASender->LoadParamsFromIniSection(ini, QStringLiteral("FBCONNECTION"));
            // Set after the section is loaded, so the address stands whatever loading does to the
            // list.
            ASender->SetParamValue(QStringLiteral("Database"), database.Address());
        };
        connection.Open();
        QCOMPARE(calls, 1);
        // User_Name and Password from the section and Database from the handler make 3. Login is
        // not called here, so nothing else is in the list.
        QCOMPARE(connection.Params.size(), 3);
        connection.Close();
        connection.Open();
        // The handler runs at each opening, not only at the first.
        QCOMPARE(calls, 2);
    }
};

// Runs without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(TestSQLConnection)
#include "tst_SQLConnection.moc"
