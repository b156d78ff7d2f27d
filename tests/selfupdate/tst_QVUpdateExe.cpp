/*
 * Tests how an executable is recorded in the QV_VERSOES table and how a newer build stored there
 * replaces the installed one. The tests share one open connection and one system number, read from
 * a probe program, and the table is emptied before each run. A typical test stores a row, points a
 * TQVUpdateExe at a probe or at a copy in a temporary folder, and calls SaveMyAppInDB or
 * LoadAppOfDB. It then checks reports, signals, table columns and files, and, where a build might
 * start, a marker file the started probe writes.
 */
#include "MinisignTool.h"
#include "TestFiles.h"
#include "TestServers.h"
#include "database/SQLConnection.h"
#include "database/SQLDataSet.h"
#include "inventory/FileDigest.h"
#include "platform/QVError.h"
#include "selfupdate/QVUpdateExe.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <optional>
#include <unistd.h>

namespace {

QString Probe(const QString &AVersion) {
    return QStringLiteral(QV_PROBE_DIR "/Probe_") + QString(AVersion).replace(u'.', u'_');
}

// Expected word for word by noDatabase, from the reports and from the signal alike.
const QString NoDatabaseText =
    QStringLiteral("Voce deve indicar o DatabaseName para acesso ao banco de dados");

// Builds that do not run here: a Windows build, a build for another processor, no program.
QByteArray WindowsBuild() {
    return FileContent(QStringLiteral(QV_PE_FIXTURES "v10.exe"));
}

QByteArray OtherMachineBuild() {
    QByteArray build = FileContent(Probe(QStringLiteral("1.0.0.6")));
    // The machine field of the ELF header: AArch64, or x86-64 when the probe is built for AArch64.
    build[18] = build.at(18) == char(0xB7) ? char(0x3E) : char(0xB7);
    // The field is two bytes, lowest first, and both machine numbers fit in the low one. The rest
    // of the header stays that of a proper executable, so just the processor is foreign.
    build[19] = '\0';
    return build;
}

QByteArray NotAProgram() {
    // Text that starts with M like a Windows program but goes on differently, so neither the PE
    // nor the ELF signature matches.
    return QByteArrayLiteral("Modulo1=QuarvelUpdate\r\nnão é um programa\r\n");
}

// Everything the component reports, in order, one line each.
class TRecordedReports : public TQVUpdateExeReports {
public:
    QStringList Events;

    // The static functions build the text of an event, and the overrides below record through
    // them. A test that writes its expected events with the same functions therefore depends on
    // the content and order of the reports, not on this wording.
    static QString Notice(const QString &AExisting, const QString &AFound) {
        return QStringLiteral("notice %1 -> %2").arg(AExisting, AFound);
    }
    static QString Message(const QString &AText, bool AAutomatic = false) {
        // The mode goes into the text, so a message shown in the wrong mode fails the comparison.
        return (AAutomatic ? QStringLiteral("automatic message: ") : QStringLiteral("message: ")) +
               AText;
    }
    static QString Quit() { return QStringLiteral("quit"); }

    void ShowUpdateNotice(const QString &AExisting, const QString &AFound) override {
        Events.append(Notice(AExisting, AFound));
    }
    void ShowMessage(const QString &AText, bool AAutomatic) override {
        Events.append(Message(AText, AAutomatic));
    }
    // Quitting is just recorded. The test process goes on and can examine what the component left
    // behind.
    void RequestQuit() override { Events.append(Quit()); }
};

} // namespace

class TestQVUpdateExe : public QObject {
    Q_OBJECT

private:
    // Opened once in initTestCase and lent by pointer to the components. Those are locals of the
    // tests, so the connection outlives them.
    TSQLConnection FConnection;
    // The value of the SOFTWARE column for the probes; it is zero until initTestCase reads it from
    // a probe, and the helpers below depend on it.
    int FSoftware = 0;

    // Stores a row of the given version whose executable holds the bytes of AFile (none when
    // empty).
    void StoreRow(const QString &AVersion, const QString &AFile) {
        // Removing the former row first lets a test call this repeatedly, as isUpdate does, and
        // still have a single row.
        RunIsql("DELETE FROM QV_VERSOES; COMMIT;");
        QList<TSQLParam> params = {
            {QStringLiteral("SOFTWARE"), TSQLParam::TKind::Integer, FSoftware},
            {QStringLiteral("VERSAO"), TSQLParam::TKind::String, AVersion}};
        QString sql = QStringLiteral("INSERT INTO QV_VERSOES(SOFTWARE, VERSAO) VALUES "
                                     "(:SOFTWARE, :VERSAO)");
        // Without a file the column is left out of the INSERT, so the row has no build at all.
        // That differs from a build of zero bytes, which StoreBuild can store. NOME is not filled
        // in either case, and foreignBuildLeftAlone relies on that.
        if (!AFile.isEmpty()) {
            // A blob parameter carries the path of a file, not its bytes, which is why StoreBuild
            // writes its bytes to a file first.
            params.append({QStringLiteral("EXECUTAVEL"), TSQLParam::TKind::Blob, AFile});
            sql = QStringLiteral("INSERT INTO QV_VERSOES(SOFTWARE, VERSAO, EXECUTAVEL) VALUES "
                                 "(:SOFTWARE, :VERSAO, :EXECUTAVEL)");
        }
        FConnection.ExecuteStatement(sql, params);
    }

    // Stores a row of the given version whose executable holds ABuild, written for the store to
    // a file in AFolder.
    void StoreBuild(const QString &AVersion, const QByteArray &ABuild,
                    const QTemporaryDir &AFolder) {
        // This file stays in AFolder. A test that later lists the executable's folder must pass a
        // different folder here.
        const QString file = AFolder.filePath(QStringLiteral("build"));
        // QVERIFY would leave just this helper and let the test continue with a wrong table, so a
        // failed write ends the program.
        if (!WriteFileContent(file, ABuild))
            qFatal("cannot write the build to store");
        StoreRow(AVersion, file);
    }

    // The executable held by the row, byte for byte.
    QByteArray StoredBuild() {
        // The query relies on the table holding one row for this system number, as StoreRow and
        // the component's saves leave it.
        std::unique_ptr<TSQLDataSet> row = FConnection.OpenQuery(
            QStringLiteral("SELECT EXECUTAVEL FROM QV_VERSOES WHERE SOFTWARE = %1").arg(FSoftware));
        QBuffer stored;
        stored.open(QIODevice::WriteOnly);
        row->ReadBlob(QStringLiteral("EXECUTAVEL"), stored);
        return stored.data();
    }

    // An executable folder holding P, a copy of the probe at AVersion, executable by its owner.
    static QString Install(const QTemporaryDir &AFolder, const QString &AVersion) {
        const QString application = AFolder.filePath(QStringLiteral("Probe"));
        // QFile::copy refuses to overwrite, so a file already at this path has to go first.
        QFile::remove(application);
        // This function returns a value, so QVERIFY, which leaves with a bare return, cannot be
        // used here.
        if (!QFile::copy(Probe(AVersion), application))
            qFatal("cannot copy the probe");
        return application;
    }

private slots:
    void initTestCase() {
        FConnection.Params = TestDatabase().ConnectionParams();
        FConnection.Open();
        // The number comes from the probe file itself, and the check below ensures that it is the
        // updater's own system. Tests that expect special treatment of the running updater's row
        // depend on this.
        FSoftware = int(TQVUpdateExe::GetSistemaEmExecucao(Probe(QStringLiteral("1.0.0.5"))));
        QCOMPARE(FSoftware, int(qvsSoftwareUpdate));
    }

    // Qt Test calls this before each data row too, so a test starts with an empty table whatever
    // the one before it stored.
    void init() { RunIsql("DELETE FROM QV_VERSOES; COMMIT;"); }

    // Numbers are compared, not texts; a row that cannot be read stops the save.
    void saveMyAppInDB_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("executable");
        // The version the table must hold afterwards. An empty text means that the save must throw
        // and leave the row as it was.
        QTest::addColumn<QString>("stored");
        QTest::newRow("no row: inserted") << ""
                                          << "2.0.0.9"
                                          << "2.0.0.9";
        QTest::newRow("row newer by number") << "2.0.0.10"
                                             << "2.0.0.9"
                                             << "2.0.0.10";
        QTest::newRow("row older by number") << "2.0.0.9"
                                             << "2.0.0.10"
                                             << "2.0.0.10";
        // An equal version is not written again; the test sees this by the old name staying in the
        // row.
        QTest::newRow("equal") << "2.0.0.9"
                               << "2.0.0.9"
                               << "2.0.0.9";
        // A version needs exactly four numbers. This row and the next have one too few and one too
        // many.
        QTest::newRow("three numbers") << "1.2.3"
                                       << "2.0.0.9"
                                       << "";
        QTest::newRow("five numbers") << "1.2.3.4.5"
                                      << "2.0.0.9"
                                      << "";
    }

    void saveMyAppInDB() {
        QFETCH(QString, row);
        QFETCH(QString, executable);
        QFETCH(QString, stored);
        // The name anterior marks a row the component has not touched, since a save replaces it
        // with the file name of the executable.
        if (!row.isEmpty())
            RunIsql(QStringLiteral("INSERT INTO QV_VERSOES(SOFTWARE, VERSAO, NOME) VALUES "
                                   "(%1, '%2', 'anterior'); COMMIT;")
                        .arg(FSoftware)
                        .arg(row)
                        .toUtf8());
        TRecordedReports reports;
        TQVUpdateExe component;
        component.SetReports(&reports);
        component.SetDatabaseName(&FConnection);
        component.SetAppForUpdate(Probe(executable));
        if (stored.isEmpty()) {
            // The unreadable version reaches the caller as an exception and is not turned into a
            // report, which the check of the events at the end confirms.
            QVERIFY_THROWS_EXCEPTION(EConvertError, component.SaveMyAppInDB());
            QCOMPARE(VersionTableText(FSoftware, QStringLiteral("VERSAO")), row);
        } else {
            component.SaveMyAppInDB();
            QCOMPARE(VersionTableText(FSoftware, QStringLiteral("VERSAO")), stored);
            const bool written = stored != row;
            QCOMPARE(VersionTableText(FSoftware, QStringLiteral("NOME")),
                     written ? QStringLiteral("Probe_") + QString(executable).replace(u'.', u'_')
                             : QStringLiteral("anterior"));
        }
        // The window count is delivered beside a row of the table, so a result of 1 shows that the
        // save changed the existing row and did not add a second one.
        QCOMPARE(VersionTableText(FSoftware, QStringLiteral("COUNT(*) OVER ()")),
                 row.isEmpty() && stored.isEmpty() ? QStringLiteral("-") : QStringLiteral("1"));
        QCOMPARE(reports.Events, QStringList());
    }

    // The row holds the day, the version, the name, the digest and the file byte for byte.
    void savedRowHoldsTheFile() {
        QTemporaryDir folder;
        // The space in the name checks that the file name reaches the NOME column unchanged.
        const QString application = folder.filePath(QStringLiteral("Modulo Grande"));
        QByteArray content = FileContent(Probe(QStringLiteral("2.0.0.10")));
        // Twenty mebibytes behind the end of the probe leave its version readable and make the
        // file far larger than a single blob segment.
        content += RandomContent(20 * 1024 * 1024);
        QVERIFY(WriteFileContent(application, content));

        TRecordedReports reports;
        TQVUpdateExe component;
        component.SetReports(&reports);
        component.SetDatabaseName(&FConnection);
        component.SetAppForUpdate(application);
        component.SaveMyAppInDB();

        QCOMPARE(reports.Events, QStringList());
        QCOMPARE(VersionTableText(FSoftware, QStringLiteral("DATA_ATUALIZACAO")),
                 QDate::currentDate().toString(Qt::ISODate));
        QCOMPARE(VersionTableText(FSoftware, QStringLiteral("VERSAO")), QStringLiteral("2.0.0.10"));
        QCOMPARE(VersionTableText(FSoftware, QStringLiteral("NOME")),
                 QStringLiteral("Modulo Grande"));
        const QString md5 = VersionTableText(FSoftware, QStringLiteral("MD5"));
        // The digest is stored in upper-case hexadecimal and covers the whole file, including the
        // appended bytes.
        QCOMPARE(md5,
                 QString::fromLatin1(
                     QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex().toUpper()));
        QVERIFY(StoredBuild() == content);
    }

    // The first bytes of a build are read up to the length asked for, across the segments in
    // which it was stored, and never past its end.
    void blobHead_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("length");
        QTest::newRow("ELF header") << true << 20;
        // 65535 bytes is the largest length that fits in one segment; the row after it asks for
        // 100 more and so has to continue into the next segment.
        QTest::newRow("one segment") << true << 65535;
        QTest::newRow("across segments") << true << 65535 + 100;
        // More than the 200 KiB that the test stores, so the answer must stop at the end of the
        // build.
        QTest::newRow("past the end") << true << 300 * 1024;
        QTest::newRow("no build") << false << 20;
    }

    void blobHead() {
        QFETCH(bool, stored);
        QFETCH(int, length);
        QTemporaryDir folder;
        const QByteArray build = stored ? RandomContent(200 * 1024) : QByteArray();
        if (stored)
            StoreBuild(QStringLiteral("1.0.0.6"), build, folder);
        else
            StoreRow(QStringLiteral("1.0.0.6"), QString());
        std::unique_ptr<TSQLDataSet> row = FConnection.OpenQuery(
            QStringLiteral("SELECT EXECUTAVEL FROM QV_VERSOES WHERE SOFTWARE = %1").arg(FSoftware));
        // For the length of 300 KiB, left gives the whole build, and for the row without a build
        // it gives an empty array, so one comparison covers these cases too.
        QCOMPARE(row->BlobHead(QStringLiteral("EXECUTAVEL"), length), build.left(length));
        // The blob read in part leaves the rest of it readable.
        QBuffer whole;
        whole.open(QIODevice::WriteOnly);
        row->ReadBlob(QStringLiteral("EXECUTAVEL"), whole);
        QVERIFY(whole.data() == build);
    }

    // A store the database refuses is reported and goes no further.
    void refusedStoreIsReported() {
        QTemporaryDir folder;
        // A name of 120 letters is accepted by the file system but is too long for the column,
        // which makes the database itself refuse the statement.
        const QString application = folder.filePath(QString(120, u'N'));
        QVERIFY(QFile::copy(Probe(QStringLiteral("2.0.0.9")), application));
        TRecordedReports reports;
        TQVUpdateExe component;
        component.SetReports(&reports);
        component.SetDatabaseName(&FConnection);
        component.SetAppForUpdate(application);
        component.SaveMyAppInDB();
        QCOMPARE(reports.Events.size(), 1);
        // The fixed opening comes from the component and the rest from the database, so the two
        // parts are checked separately.
        QVERIFY(reports.Events[0].startsWith(TRecordedReports::Message(
            "Ocorreu um erro durante o salvamento do executável no banco de dados\r\nErro : ")));
        QVERIFY2(reports.Events[0].contains("string right truncation"),
                 qPrintable(reports.Events[0]));
        // A dash stands for no row: the refused statement must not leave a partial one behind.
        QCOMPARE(VersionTableText(FSoftware, QStringLiteral("VERSAO")), QStringLiteral("-"));
    }

    // Without a connection each call shows one message, in the mode set, and does nothing else;
    // without reports the message is only signalled.
    void noDatabase_data() {
        QTest::addColumn<bool>("reported");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("attended") << true << false;
        QTest::newRow("automatic") << true << true;
        QTest::newRow("no reports") << false << false;
    }

    void noDatabase() {
        QFETCH(bool, reported);
        QFETCH(bool, automatic);
        TRecordedReports reports;
        TQVUpdateExe component;
        if (reported)
            component.SetReports(&reports);
        component.SetAutomatic(automatic);
        // The spy has to exist before the first call, because it records just the signals emitted
        // after its creation.
        QSignalSpy shown(&component, &TQVUpdateExe::MessageShown);
        component.SetAppForUpdate(Probe(QStringLiteral("2.0.0.9")));
        component.SaveMyAppInDB();
        // Without a database the version is the default value, not an exception.
        QCOMPARE(component.VersionOnDB(), TFileVersionNumber());
        component.LoadAppOfDB();
        QVERIFY(!component.GetIsUpdate());
        // Four calls need the database: the save, the version query, the load and the update
        // check. Each emits the signal once, with the text as its single argument, while
        // SetAppForUpdate adds nothing to the count.
        QCOMPARE(QList<QVariantList>(shown), QList<QVariantList>(4, QVariantList{NoDatabaseText}));
        QCOMPARE(reports.Events,
                 reported ? QStringList(4, TRecordedReports::Message(NoDatabaseText, automatic))
                          : QStringList());
        QCOMPARE(VersionTableText(FSoftware, QStringLiteral("VERSAO")), QStringLiteral("-"));
    }

    // A file that is not there stands for the running program, and its system.
    void appForUpdate() {
        // The second argument takes the role of the running program's path, so the test can use a
        // probe in place of its own executable.
        TQVUpdateExe component(nullptr, Probe(QStringLiteral("1.0.0.6")));
        QCOMPARE(component.GetAppForUpdate(), Probe(QStringLiteral("1.0.0.6")));
        // A different system is set first, so that the check of Sistema below proves that the
        // fallback to the running program also restored its system.
        component.SetSistema(qvsEstoque);
        component.SetAppForUpdate(QStringLiteral("/nao/existe.exe"));
        QCOMPARE(component.GetAppForUpdate(), Probe(QStringLiteral("1.0.0.6")));
        QCOMPARE(component.Sistema(), qvsSoftwareUpdate);
        QCOMPARE(TQVUpdateExe::FormatVersion(component.VersionMyApplication()),
                 QStringLiteral("1.0.0.6"));
    }

    void isUpdate() {
        TQVUpdateExe component;
        component.SetDatabaseName(&FConnection);
        component.SetAppForUpdate(Probe(QStringLiteral("1.0.0.5")));
        // An empty table, an equal version and a newer version follow one another on the same
        // component, so the answer has to come from the current row and not from an earlier call.
        QVERIFY(!component.GetIsUpdate());
        StoreRow(QStringLiteral("1.0.0.5"), QString());
        QVERIFY(!component.GetIsUpdate());
        StoreRow(QStringLiteral("1.0.0.6"), QString());
        QVERIFY(component.GetIsUpdate());
    }

    // A newer build in the table takes the executable's place and runs, in automatic mode when
    // the running build is in it; the former build is kept as the backup, replacing an older
    // one. Links planted at the names of the fetched build and of the backup are replaced; what
    // they lead to stays as it was.
    void replacement_data() {
        QTest::addColumn<bool>("links");
        QTest::addColumn<bool>("automatic");
        // What the started build must write into the marker: its version, followed by auto when it
        // was started in automatic mode.
        QTest::addColumn<QByteArray>("started");
        QTest::newRow("former files") << false << false << QByteArray("1.0.0.6");
        QTest::newRow("links leading outside") << true << false << QByteArray("1.0.0.6");
        QTest::newRow("automatic run") << false << true << QByteArray("1.0.0.6 auto");
    }

    void replacement() {
        QFETCH(bool, links);
        QFETCH(bool, automatic);
        QFETCH(QByteArray, started);
        QTemporaryDir folder;
        QTemporaryDir outside;
        const QString application = Install(folder, QStringLiteral("1.0.0.5"));
        const QString marker = folder.filePath(QStringLiteral("ran"));
        const QString outsideFile = outside.filePath(QStringLiteral("alvo"));
        const QString nowhere = outside.filePath(QStringLiteral("nada"));
        if (links) {
            // One link leads to an existing file and the other to a name that does not exist.
            // Writing through the first would change the file and through the second would create
            // one; both are checked at the end.
            QVERIFY(WriteFileContent(outsideFile, "fora da pasta"));
            QVERIFY(QFile::link(outsideFile, application + u'_'));
            QVERIFY(QFile::link(nowhere, application + QStringLiteral(".bkp")));
        } else {
            // Leftovers of an earlier run: an old backup and a partly fetched build. Neither may
            // stop the replacement or end up in its result.
            QVERIFY(WriteFileContent(application + QStringLiteral(".bkp"), "copia antiga"));
            QVERIFY(WriteFileContent(application + u'_', "busca interrompida"));
        }
        StoreRow(QStringLiteral("1.0.0.6"), Probe(QStringLiteral("1.0.0.6")));
        // The started build inherits the environment and writes its marker at this path, which is
        // how the test learns that it ran. This must be set before LoadAppOfDB.
        qputenv("QV_PROBE_MARKER", marker.toUtf8());

        TRecordedReports reports;
        // The installed copy is the running program here and also the file to update, as when the
        // updater replaces itself.
        TQVUpdateExe component(nullptr, application);
        component.SetReports(&reports);
        component.SetAutomatic(automatic);
        QSignalSpy starting(&component, &TQVUpdateExe::NewBuildStarting);
        QSignalSpy traced(&component, &TQVUpdateExe::TraceLine);
        component.SetDatabaseName(&FConnection);
        component.SetAppForUpdate(application);
        component.LoadAppOfDB();

        // The notice has to come before the replacement and the request to quit after it. An error
        // message in between would make the list differ.
        QCOMPARE(reports.Events, (QStringList{TRecordedReports::Notice("1.0.0.5", "1.0.0.6"),
                                              TRecordedReports::Quit()}));
        QCOMPARE(starting.count(), 1);
        QCOMPARE(traced.count(), 0);
        QCOMPARE(FileContent(application), FileContent(Probe(QStringLiteral("1.0.0.6"))));
        QCOMPARE(FileContent(application + QStringLiteral(".bkp")),
                 FileContent(Probe(QStringLiteral("1.0.0.5"))));
        // The content checks above read through links, so they cannot tell a link from a regular
        // file; the link test has to be made separately.
        QVERIFY(!QFileInfo(application + u'_').isSymLink() &&
                !QFileInfo(application + QStringLiteral(".bkp")).isSymLink());
        // The fetched build was moved to the executable's path, so nothing may remain under its
        // temporary name.
        QVERIFY(!QFile::exists(application + u'_'));
        QVERIFY(QFileInfo(application).isExecutable());
        // The new build runs as a process of its own and writes the marker at some later moment,
        // so the comparison is repeated for up to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(FileContent(marker), started, 10000);
        // In the rows without links this file was not created, and FileContent then gives the text
        // <missing>.
        QCOMPARE(FileContent(outsideFile), links ? QByteArray("fora da pasta") : "<missing>");
        QVERIFY(!QFileInfo::exists(nowhere));
    }

    // The row of the running updater, shared with the suite's updaters of other platforms, keeps
    // a build that does not run here, whichever version is the newer: at start-up the running
    // build neither takes its place nor installs it, shows nothing and only traces why, once.
    void foreignBuildLeftAlone_data() {
        QTest::addColumn<QByteArray>("build");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QStringList>("trace");
        // The prefix names the call during which the line must be traced. With a newer row the
        // save has nothing to do, so the load is the one to decline.
        const QString notInstalled =
            QStringLiteral("load: A versão 1.0.0.6 do atualizador no banco de dados (sistema "
                           "%1) é de outra plataforma; ela não foi instalada, e a versão 1.0.0.5 "
                           "em uso aqui foi mantida.")
                .arg(int(qvsSoftwareUpdate));
        // The opposite case: the running build is newer than the row, so the save declines and the
        // load finds nothing to install.
        const QString notReplaced =
            QStringLiteral("save: A versão 1.0.0.5 do atualizador no banco de dados (sistema "
                           "%1) é de outra plataforma; ela foi mantida, e a versão 1.0.0.6 em uso "
                           "aqui não foi gravada no lugar dela.")
                .arg(int(qvsSoftwareUpdate));
        QTest::newRow("Windows build, newer") << WindowsBuild() << "1.0.0.6"
                                              << "1.0.0.5" << QStringList{notInstalled};
        QTest::newRow("build of another processor, newer")
            << OtherMachineBuild() << "1.0.0.6"
            << "1.0.0.5" << QStringList{notInstalled};
        QTest::newRow("no program, newer") << NotAProgram() << "1.0.0.6"
                                           << "1.0.0.5" << QStringList{notInstalled};
        QTest::newRow("Windows build, older") << WindowsBuild() << "1.0.0.5"
                                              << "1.0.0.6" << QStringList{notReplaced};
        QTest::newRow("build of another processor, older") << OtherMachineBuild() << "1.0.0.5"
                                                           << "1.0.0.6" << QStringList{notReplaced};
        // With equal versions neither call has a reason to act, so the foreign build is not even
        // mentioned.
        QTest::newRow("Windows build, same version") << WindowsBuild() << "1.0.0.5"
                                                     << "1.0.0.5" << QStringList();
    }

    void foreignBuildLeftAlone() {
        QFETCH(QByteArray, build);
        QFETCH(QString, row);
        QFETCH(QString, own);
        QFETCH(QStringList, trace);
        QTemporaryDir folder;
        // Keeps the stored build and the marker out of the executable's folder, whose listing
        // below must contain nothing but the program.
        QTemporaryDir storeFolder;
        const QString application = Install(folder, own);
        const QString marker = storeFolder.filePath(QStringLiteral("ran"));
        qputenv("QV_PROBE_MARKER", marker.toUtf8());
        StoreBuild(row, build, storeFolder);

        TRecordedReports reports;
        TQVUpdateExe component(nullptr, application);
        component.SetReports(&reports);
        QSignalSpy shown(&component, &TQVUpdateExe::MessageShown);
        QSignalSpy starting(&component, &TQVUpdateExe::NewBuildStarting);
        QStringList traced;
        QString call;
        // The slot runs during the emitting call and reads the current value of call, so each line
        // gets the name of the method in progress. Changing the order of the assignments below
        // would change the expected text.
        connect(&component, &TQVUpdateExe::TraceLine, this,
                [&](const QString &ALine) { traced.append(call + ALine); });
        component.SetDatabaseName(&FConnection);
        component.SetAppForUpdate(application);
        call = QStringLiteral("save: ");
        component.SaveMyAppInDB();
        call = QStringLiteral("load: ");
        component.LoadAppOfDB();

        QCOMPARE(traced, trace);
        QCOMPARE(reports.Events, QStringList());
        QCOMPARE(shown.count(), 0);
        QCOMPARE(starting.count(), 0);
        QCOMPARE(FileContent(application), FileContent(Probe(own)));
        // The complete listing, hidden entries included, also catches a backup or a fetched file
        // under a name the test does not know.
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("Probe")});
        QCOMPARE(VersionTableText(FSoftware, QStringLiteral("VERSAO")), row);
        // The name was never filled in by StoreRow, so a text here would show that the save had
        // written to the row after all.
        QCOMPARE(VersionTableText(FSoftware, QStringLiteral("NOME")), QString());
        QVERIFY(StoredBuild() == build);
        QVERIFY(!QFile::exists(marker));
    }

    // The running updater takes the place of an older build of this platform, or of none, as
    // before; it traces nothing.
    void ownBuildRecorded_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("build of this platform") << Probe(QStringLiteral("1.0.0.5"));
        QTest::newRow("no build") << "";
        // The word empty is a key the test looks for, not a path. It stands for a build of zero
        // bytes, whereas the row above stores no build.
        QTest::newRow("empty build") << "empty";
    }

    void ownBuildRecorded() {
        QFETCH(QString, stored);
        QTemporaryDir folder;
        QTemporaryDir storeFolder;
        const QString application = Install(folder, QStringLiteral("1.0.0.6"));
        if (stored == QLatin1String("empty"))
            StoreBuild(QStringLiteral("1.0.0.5"), QByteArray(), storeFolder);
        else
            StoreRow(QStringLiteral("1.0.0.5"), stored);

        TRecordedReports reports;
        TQVUpdateExe component(nullptr, application);
        component.SetReports(&reports);
        QSignalSpy traced(&component, &TQVUpdateExe::TraceLine);
        component.SetDatabaseName(&FConnection);
        component.SetAppForUpdate(application);
        // The row is older in all three cases, so the save has to write. A missing or empty build
        // must not be treated as one of another platform.
        component.SaveMyAppInDB();

        QCOMPARE(traced.count(), 0);
        QCOMPARE(reports.Events, QStringList());
        QCOMPARE(VersionTableText(FSoftware, QStringLiteral("VERSAO")), QStringLiteral("1.0.0.6"));
        // Install gives the copy the plain name Probe, so this value shows that the row was
        // rewritten from that copy.
        QCOMPARE(VersionTableText(FSoftware, QStringLiteral("NOME")), QStringLiteral("Probe"));
        QVERIFY(StoredBuild() == FileContent(Probe(QStringLiteral("1.0.0.6"))));
    }

    // Where the vendor's key is required, the running updater records its own build only when
    // the vendor signed it, and then whole, signature and all; a module that a run installed came
    // through the signed list and is recorded as it is.
    void savedOnlyWhenSigned_data() {
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("vendorSigned");
        QTest::addColumn<bool>("saved");
        QTest::newRow("own build signed") << true << true << true;
        QTest::newRow("own build unsigned") << true << false << false;
        QTest::newRow("module unsigned") << false << false << true;
    }

    void savedOnlyWhenSigned() {
        QFETCH(bool, own);
        QFETCH(bool, vendorSigned);
        QFETCH(bool, saved);
        QTemporaryDir folder;
        const TChaveDeTeste key = NovaChaveMinisign(folder.path(), QStringLiteral("fornecedor"));
        const QString application = folder.filePath(QStringLiteral("Probe"));
        if (vendorSigned)
            QVERIFY(AssinaBuild(Probe(QStringLiteral("1.0.0.6")), key, application));
        else
            QVERIFY(QFile::copy(Probe(QStringLiteral("1.0.0.6")), application));

        // Decides the role of the file: when it is also the running program it is the updater's
        // own build, otherwise it is another module being recorded.
        TQVUpdateExe component(nullptr, own ? application : Probe(QStringLiteral("1.0.0.5")));
        // Supplying public keys is what makes the signature a requirement. The function refers to
        // key, which is declared earlier and so outlives the component.
        component.DefineChavesPublicas([&key] { return LeChavesMinisign(key.Publica); });
        QSignalSpy traced(&component, &TQVUpdateExe::TraceLine);
        component.SetDatabaseName(&FConnection);
        component.SetAppForUpdate(application);
        component.SaveMyAppInDB();

        if (saved) {
            QCOMPARE(traced.count(), 0);
            QCOMPARE(VersionTableText(FSoftware, QStringLiteral("VERSAO")),
                     QStringLiteral("1.0.0.6"));
            // Compared with the file at the application path and not with the probe, so the
            // signature at its end has to be in the table as well.
            QVERIFY(StoredBuild() == FileContent(application));
        } else {
            QCOMPARE(traced.count(), 1);
            // The expected text contains the updater's system number written out as 14, so this
            // check depends on the numeric value of qvsSoftwareUpdate.
            QCOMPARE(
                traced[0][0].toString(),
                QStringLiteral("A versão 1.0.0.6 em uso aqui não foi gravada no banco de dados "
                               "(sistema 14), pois as chaves públicas configuradas exigem a "
                               "assinatura do fornecedor: ela não traz a assinatura do "
                               "fornecedor (o arquivo não termina com uma assinatura do "
                               "minisign e a marca QVMINSIG)."));
            QCOMPARE(VersionTableText(FSoftware, QStringLiteral("VERSAO")), QStringLiteral("-"));
        }
    }

    // Another executable of the suite, recorded after a run, takes the place of whatever build
    // its row holds, as before.
    void moduleRecordedOverForeignBuild_data() {
        QTest::addColumn<QByteArray>("build");
        QTest::newRow("Windows build") << WindowsBuild();
        QTest::newRow("build of another processor") << OtherMachineBuild();
    }

    void moduleRecordedOverForeignBuild() {
        QFETCH(QByteArray, build);
        QTemporaryDir storeFolder;
        StoreBuild(QStringLiteral("2.0.0.9"), build, storeFolder);

        TRecordedReports reports;
        // Created without a program path, so the probe set below is not the running program. That
        // separates this case from foreignBuildLeftAlone, where the same kind of row is kept.
        TQVUpdateExe component;
        component.SetReports(&reports);
        QSignalSpy traced(&component, &TQVUpdateExe::TraceLine);
        component.SetDatabaseName(&FConnection);
        component.SetAppForUpdate(Probe(QStringLiteral("2.0.0.10")));
        component.SaveMyAppInDB();

        QCOMPARE(traced.count(), 0);
        QCOMPARE(reports.Events, QStringList());
        QCOMPARE(VersionTableText(FSoftware, QStringLiteral("VERSAO")), QStringLiteral("2.0.0.10"));
        QVERIFY(StoredBuild() == FileContent(Probe(QStringLiteral("2.0.0.10"))));
    }

    // Cases in which the build at AppForUpdate stays at its path and nothing is started. A
    // Windows build for an executable other than the running program is refused once fetched.
    void keptBuild_data() {
        QTest::addColumn<QString>("stored");
        // Names the obstacle that the test sets up, and it selects the branches below; an empty
        // text means no obstacle.
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty build") << ""
                                     << ""
                                     << "";
        // The obstacle here is the build itself. Because the file to update is not the running
        // program, the refusal is shown as a message instead of being traced.
        QTest::newRow("PE build of another executable")
            << QStringLiteral(QV_PE_FIXTURES "/v10.exe") << "another executable"
            << "não é um programa desta plataforma e deste processador";
        QTest::newRow("read-only folder") << Probe(QStringLiteral("1.0.0.6")) << "read-only"
                                          << "Não foi possível";
        QTest::newRow("folder where the backup goes")
            << Probe(QStringLiteral("1.0.0.6")) << "backup folder"
            << "Não foi possível renomear";
        // The marker <build> is replaced in the test by the path of the fetched file, which is not
        // known until the temporary folder exists. The system's own text for a full disk completes
        // the message.
        QTest::newRow("full disk")
            << Probe(QStringLiteral("1.0.0.6")) << "full disk"
            << "Não foi possível gravar o arquivo \"<build>\": " + qt_error_string(ENOSPC);
    }

    void keptBuild() {
        QFETCH(QString, stored);
        QFETCH(QString, blocker);
        QFETCH(QString, message);
        QTemporaryDir folder;
        // Declared after the folder, so it is destroyed before the folder is removed.
        std::optional<TFullDisk> fullDisk;
        if (blocker == QLatin1String("full disk")) {
            // The file system of 64 << 20 = 67108864 bytes is mounted over the folder, so this has
            // to happen before the executable is installed there; a later mount would hide it.
            fullDisk.emplace(folder.path(), 64 << 20);
            if (!fullDisk->Mounted())
                QSKIP("a file system of the test's own cannot be mounted here (needs root)");
        }
        const QString application = Install(folder, QStringLiteral("1.0.0.5"));
        const QString marker = folder.filePath(QStringLiteral("ran"));
        qputenv("QV_PROBE_MARKER", marker.toUtf8());
        RunIsql("DELETE FROM QV_VERSOES; COMMIT;");
        // An empty text as the executable gives a build of zero bytes. StoreRow would leave the
        // column out for an empty path, which is a different case.
        if (stored.isEmpty())
            RunIsql(QStringLiteral("INSERT INTO QV_VERSOES(SOFTWARE, VERSAO, EXECUTAVEL) VALUES "
                                   "(%1, '1.0.0.6', ''); COMMIT;")
                        .arg(FSoftware)
                        .toUtf8());
        else
            StoreRow(QStringLiteral("1.0.0.6"), stored);
        // A folder with something in it cannot be replaced by a renamed file, so the former build
        // cannot be moved to the backup name.
        if (blocker == QLatin1String("backup folder"))
            QVERIFY(QDir().mkpath(application + QStringLiteral(".bkp/ocupado")));
        std::optional<TReadOnlyFolder> readOnly;
        if (blocker == QLatin1String("read-only")) {
            // The fetched build must be writable beside the executable for the rename to be
            // what fails.
            QVERIFY(QFile::copy(Probe(QStringLiteral("1.0.0.6")), application + u'_'));
            readOnly.emplace(folder.path());
            if (!readOnly->Locked())
                QSKIP("this file system cannot make a folder read-only");
        }
        // Filled after the probe is installed, so the fetch is the first step to run out of space.
        if (fullDisk)
            QVERIFY(fullDisk->Fill());

        TRecordedReports reports;
        TQVUpdateExe component(nullptr, blocker == QLatin1String("another executable")
                                            ? Probe(QStringLiteral("1.0.0.5"))
                                            : application);
        component.SetReports(&reports);
        QSignalSpy starting(&component, &TQVUpdateExe::NewBuildStarting);
        component.SetDatabaseName(&FConnection);
        component.SetAppForUpdate(application);
        component.LoadAppOfDB();
        // The folder is released as soon as the call is over, before the checks and before the
        // temporary folder is removed.
        readOnly.reset();

        // The notice is shown before the attempt, so it is present in each case. A message follows
        // if one is expected, and a request to quit would make the count too high.
        QCOMPARE(reports.Events.size(), message.isEmpty() ? 1 : 2);
        QCOMPARE(reports.Events[0], TRecordedReports::Notice("1.0.0.5", "1.0.0.6"));
        if (!message.isEmpty()) {
            QVERIFY(reports.Events[1].startsWith(TRecordedReports::Message(
                "Ocorreu um erro durante o carregamento da nova versão \r\nErro : ")));
            // The replace changes the local copy of the expected text, which is complete from here
            // on.
            QVERIFY2(reports.Events[1].contains(
                         message.replace(QStringLiteral("<build>"), application + u'_')),
                     qPrintable(reports.Events[1]));
        }
        // Space is freed before the marker is looked for, since a build started by mistake could
        // not write its marker to a full disk.
        if (fullDisk)
            QVERIFY(fullDisk->Free());
        QCOMPARE(starting.count(), 0);
        QCOMPARE(FileContent(application), FileContent(Probe(QStringLiteral("1.0.0.5"))));
        QVERIFY(QFileInfo(application).isExecutable());
        // The fetched file must be gone in these cases. In the read-only case the test put it
        // there itself, and an entry of a locked folder cannot be removed.
        if (blocker.isEmpty() || blocker == QLatin1String("another executable") || fullDisk)
            QVERIFY(!QFile::exists(application + u'_'));
        // A started build would write its marker a little later, so an immediate check for its
        // absence would prove nothing.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(marker));
    }
};

// No window system is needed, since the component's notices and messages go to TRecordedReports or
// to signals.
QTEST_GUILESS_MAIN(TestQVUpdateExe)
#include "tst_QVUpdateExe.moc"
