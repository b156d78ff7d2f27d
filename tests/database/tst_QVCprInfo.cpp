/*
 * Checks how TQVCprInfo reads, keeps and writes the database records held in the sections qvs, sus
 * and cih of connections.ini. Each test writes that file beside a made-up executable path, hands
 * the path to TQVCprInfo and compares the records, or the bytes of the file, with what is
 * expected. The server version decides the outcome throughout: without one a record is not
 * configured, is read again at the next request and is not written back.
 */
#include "TestFiles.h"
#include "database/QVCprInfo.h"

#include <QTemporaryDir>
#include <QTest>

// The ordinals are stored in the connection settings file.
static_assert(sizeof(TDatabaseServerVersion) == 1 && tsvFirebird25 == 2);
static_assert(sizeof(TTypeServer) == 1 && ttsRemote == 1);

class TestQVCprInfo : public QObject {
    Q_OBJECT

private:
    // One folder serves all the tests, so a connections.ini left by one would be seen by the next
    // if init() did not remove it.
    QTemporaryDir FFolder;

    QString Executable() const { return FFolder.filePath(QStringLiteral("QuarvelUpdate")); }
    QString Connections() const { return FFolder.filePath(QStringLiteral("connections.ini")); }

private slots:
    // Qt Test runs this before every test function and every data row; a file that does not exist
    // is no failure here, as the result is ignored.
    void init() { QFile::remove(Connections()); }

    void readRecord_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("serverVersion");
        QTest::addColumn<bool>("configured");

        // The other rows with a file are copies of this one with a single entry changed. replace()
        // does nothing when its text is not found, so an edit here must keep the replaced pieces
        // exact, line ends included.
        const QByteArray complete = "[qvs]\r\nserverType=1\r\nhost=srv01\r\nportNumber=3051\r\n"
                                    "path=/dados/qv.fdb\r\nuser=SYSDBA\r\npassword=segredo\r\n"
                                    "charset=WIN1252\r\ndatabaseServerVersion=2\r\n";
        QTest::newRow("complete") << complete << "srv01" << 3051 << 2 << true;
        QTest::newRow("no server version")
            << QByteArray(complete).replace("databaseServerVersion=2\r\n", "") << "srv01" << 3051
            << 0 << false;
        QTest::newRow("host of blanks")
            << QByteArray(complete).replace("host=srv01", "host=   ") << "" << 3051 << 2 << false;
        // A port that cannot be read, like one that is absent, gives 3050 and leaves the record
        // configured.
        QTest::newRow("port not a number")
            << QByteArray(complete).replace("portNumber=3051", "portNumber=x") << "srv01" << 3050
            << 2 << true;
        QTest::newRow("no port") << QByteArray(complete).replace("portNumber=3051\r\n", "")
                                 << "srv01" << 3050 << 2 << true;
        // Empty content means that no file is written at all. The port is then 0, not the 3050
        // given when a file merely lacks it.
        QTest::newRow("missing file") << QByteArray() << "" << 0 << 0 << false;
    }

    void readRecord() {
        QFETCH(QByteArray, file);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(int, serverVersion);
        QFETCH(bool, configured);
        if (!file.isEmpty())
            QVERIFY(WriteFileContent(Connections(), file));
        const TDatabaseParams record = TQVCprInfo(nullptr, Executable()).GetdatabaseQuarvel();
        // Trimmed, so the row with a host of blanks passes whether or not the blanks are kept in
        // the record.
        QCOMPARE(record.host.trimmed(), host);
        QCOMPARE(record.portNumber, port);
        QCOMPARE(int(record.serverVersion), serverVersion);
        QCOMPARE(record.isConfigured, configured);
    }

    // A record that names a server version is kept; one that does not is read again.
    void keptRecords() {
        QVERIFY(WriteFileContent(Connections(), "[qvs]\r\nhost=a\r\ndatabaseServerVersion=1\r\n"
                                                "[sus]\r\nhost=b\r\n"));
        TQVCprInfo info(nullptr, Executable());
        QCOMPARE(info.GetdatabaseQuarvel().host, QStringLiteral("a"));
        QCOMPARE(info.GetdatabaseSUS().host, QStringLiteral("b"));
        QVERIFY(WriteFileContent(Connections(), "[qvs]\r\nhost=c\r\ndatabaseServerVersion=1\r\n"
                                                "[sus]\r\nhost=d\r\n"));
        // The same object is asked again after the file changed: "a" is still returned because its
        // section named version 1, while sus, with no version, follows the file from "b" to "d".
        QCOMPARE(info.GetdatabaseQuarvel().host, QStringLiteral("a"));
        QCOMPARE(info.GetdatabaseSUS().host, QStringLiteral("d"));
        QVERIFY(QFile::remove(Connections()));
        // With the file gone, "a" can only come from the kept record.
        QCOMPARE(info.GetdatabaseQuarvel().host, QStringLiteral("a"));

        TDatabaseParams written;
        written.host = QStringLiteral("e");
        written.serverVersion = tsvFirebird25;
        info.SetdatabaseCIH(written);
        QCOMPARE(info.GetdatabaseCIH().host, QStringLiteral("e"));
    }

    // The three records written: "sus" without a server version leaves its section alone, and
    // every line of another program stays.
    void writeBack() {
        QVERIFY(WriteFileContent(Connections(), "; outro programa\r\n[sus]\r\nhost=antigo\r\n"
                                                "extra=1\r\n"));
        TDatabaseParams quarvel;
        quarvel.serverType = ttsRemote;
        quarvel.host = QStringLiteral("srv01");
        quarvel.portNumber = 3050;
        quarvel.path = QStringLiteral("/dados/qv.fdb");
        quarvel.user = QStringLiteral("SYSDBA");
        quarvel.password = QStringLiteral("segredo");
        quarvel.charset = QStringLiteral("WIN1252");
        quarvel.serverVersion = tsvFirebird25;
        // Only the host is set, so "novo" must not replace "antigo" in the file.
        TDatabaseParams sus;
        sus.host = QStringLiteral("novo");
        TDatabaseParams cih = quarvel;
        cih.host = QStringLiteral("srv02");
        TQVCprInfo(nullptr, Executable()).SetDatabases(quarvel, sus, cih);
        // Compared byte for byte: the existing section stays first, the new ones follow in the
        // order qvs, cih, each after a blank line, and lines end in CR LF.
        QCOMPARE(FileContent(Connections()),
                 QByteArray("; outro programa\r\n[sus]\r\nhost=antigo\r\nextra=1\r\n\r\n"
                            "[qvs]\r\nserverType=1\r\nhost=srv01\r\nportNumber=3050\r\n"
                            "path=/dados/qv.fdb\r\nuser=SYSDBA\r\npassword=segredo\r\n"
                            "charset=WIN1252\r\ndatabaseServerVersion=2\r\n\r\n"
                            "[cih]\r\nserverType=1\r\nhost=srv02\r\nportNumber=3050\r\n"
                            "path=/dados/qv.fdb\r\nuser=SYSDBA\r\npassword=segredo\r\n"
                            "charset=WIN1252\r\ndatabaseServerVersion=2\r\n"));
        // A new object has no kept record, so this reads back what was written to the file.
        const TDatabaseParams read = TQVCprInfo(nullptr, Executable()).GetdatabaseCIH();
        QVERIFY(read.isConfigured);
        QCOMPARE(read.host, QStringLiteral("srv02"));
    }
};

QTEST_GUILESS_MAIN(TestQVCprInfo)
#include "tst_QVCprInfo.moc"
