#include "TestFiles.h"
#include "platform/QVError.h"
#include "platform/SafeFile.h"
#include "platform/TIniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString FileName = QStringLiteral("dbxqvs.ini");
const QByteArray Former = "; da suíte\r\n[FBCONNECTION]\r\nUser_Name=QV\r\n";
const QByteArray Content = "[DADOS]\r\nPASSWORD=segredo\r\n";

// Writes AContent to the file the way each caller does; "ini" sets one key of the file to
// AContent, a TOutputFile that fails is discarded as its callers do.
void Perform(const QString &AOperation, const QString &AFileName, const QByteArray &AContent,
             mode_t APermissions = 0666) {
    if (AOperation == QLatin1String("save")) {
        SaveFileAtomically(AFileName, AContent, APermissions);
    } else if (AOperation == QLatin1String("append")) {
        AppendToFile(AFileName, AContent);
    } else if (AOperation == QLatin1String("append unsynced")) {
        AppendToFile(AFileName, AContent, false);
    } else if (AOperation == QLatin1String("ini")) {
        TIniFile(AFileName).WriteString(QStringLiteral("DADOS"), QStringLiteral("PASSWORD"),
                                        QString::fromLatin1(AContent));
    } else {
        TOutputFile file(AFileName,
                         AOperation == QLatin1String("output append") ? TOutputFile::Append
                                                                      : TOutputFile::Truncate,
                         APermissions);
        try {
            file.Write(AContent.constData(), AContent.size());
            file.Finish();
        } catch (const EFileError &) {
            file.Discard();
            throw;
        }
    }
}

QString WriteErrorText(const QString &APath, int AErrno) {
    return QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2")
        .arg(APath, qt_error_string(AErrno));
}

QStringList Entries(const QString &AFolder) {
    return QDir(AFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden |
                                   QDir::System);
}

} // namespace

class TestSafeFile : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FFolder;
    QTemporaryDir FOutside;
    QString FWork;

    QString Path() const { return FWork + FileName; }
    QString Target() const { return FOutside.filePath(QStringLiteral("alvo.ini")); }

    void ExpectFailure(const QString &AOperation, const QByteArray &AContent,
                       const QString &AMessage) {
        try {
            Perform(AOperation, Path(), AContent);
            QFAIL("the write was reported as done");
        } catch (const EFileError &error) {
            QCOMPARE(error.FileName(), Path());
            QCOMPARE(error.Message(), AMessage);
        }
    }

private slots:
    void initTestCase() { ::umask(022); }

    // A folder of each test's own, on which a small file system may be mounted.
    void init() {
        FWork = FFolder.path() + u'/' + QTest::currentTestFunction() +
                QString::fromLatin1(QTest::currentDataTag()).remove(u' ') + u'/';
        QVERIFY(QDir().mkpath(FWork));
        QFile::remove(Target());
    }

    // A file name appended to the folder gives the file's path, also for a file in "/".
    void folderOf_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("folder");
        QTest::newRow("installation folder") << "/opt/quarvel/QuarvelUpdate"
                                             << "/opt/quarvel/";
        QTest::newRow("root") << "/QuarvelUpdate"
                              << "/";
        QTest::newRow("folder with a trailing separator") << "/opt//quarvel/x"
                                                          << "/opt/quarvel/";
    }

    void folderOf() {
        QFETCH(QString, file);
        QFETCH(QString, folder);
        QCOMPARE(FolderOf(file), folder);
    }

    void writesTheContent_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("save") << "save" << Content;
        QTest::newRow("append") << "append" << Former + Content;
        QTest::newRow("append unsynced") << "append unsynced" << Former + Content;
        QTest::newRow("output append") << "output append" << Former + Content;
        QTest::newRow("output truncate") << "output truncate" << Content;
    }

    void writesTheContent() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, expected);
        QVERIFY(WriteFileContent(Path(), Former));
        Perform(operation, Path(), Content);
        QCOMPARE(Entries(FWork), QStringList{FileName});
        QCOMPARE(FileContent(Path()), expected);
    }

    // On a full disk the error names the file, nothing is left beside it, and the file holds
    // what it held (an emptied file stays empty). The content is larger than a memory page, so
    // that a part of it fits in the former file's last page before the disk is full.
    void fullDisk_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("save") << "save" << Former;
        QTest::newRow("append") << "append" << Former;
        QTest::newRow("append unsynced") << "append unsynced" << Former;
        QTest::newRow("output append") << "output append" << Former;
        QTest::newRow("output truncate") << "output truncate" << QByteArray();
        QTest::newRow("ini") << "ini" << Former;
    }

    void fullDisk() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, kept);
        TFullDisk disk(FWork);
        if (!disk.Mounted())
            QSKIP("a file system of the test's own cannot be mounted here (needs root)");
        QVERIFY(WriteFileContent(Path(), Former));
        QVERIFY(disk.Fill());
        const QByteArray content = operation == QLatin1String("ini")
                                       ? QByteArray("segredo")
                                       : QByteArray(10000, 'x') + "\r\n";
        ExpectFailure(operation, content, WriteErrorText(Path(), ENOSPC));
        QVERIFY(disk.Free());
        QCOMPARE(Entries(FWork), QStringList{FileName});
        QCOMPARE(FileContent(Path()), kept);
    }

    // A link at the name is replaced by a regular file; its target stays as it was. Settings
    // are read through the link, since the link is how their content was put there.
    void linkAtTheName_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("dangling");
        QTest::addColumn<QByteArray>("expected");
        for (const char *operation : {"save", "append", "output append", "output truncate"}) {
            QTest::addRow("%s, link to a file", operation) << operation << false << Content;
            QTest::addRow("%s, dangling link", operation) << operation << true << Content;
        }
        QTest::newRow("ini, link to a file")
            << "ini" << false << Former + "\r\n[DADOS]\r\nPASSWORD=segredo\r\n";
        QTest::newRow("ini, dangling link")
            << "ini" << true << QByteArray("[DADOS]\r\nPASSWORD=segredo\r\n");
    }

    void linkAtTheName() {
        QFETCH(QString, operation);
        QFETCH(bool, dangling);
        QFETCH(QByteArray, expected);
        if (!dangling)
            QVERIFY(WriteFileContent(Target(), Former));
        QVERIFY(QFile::link(Target(), Path()));
        Perform(operation, Path(), operation == QLatin1String("ini") ? "segredo" : Content);
        QVERIFY(!QFileInfo(Path()).isSymLink());
        QCOMPARE(Entries(FWork), QStringList{FileName});
        QCOMPARE(FileContent(Path()), expected);
        QCOMPARE(QFileInfo::exists(Target()), !dangling);
        if (!dangling)
            QCOMPARE(FileContent(Target()), Former);
    }

    // A pipe at the name is replaced at once, with no reader to wait for; a folder there is
    // an error that leaves the folder and nothing beside it.
    void otherThingsAtTheName_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("folder");
        for (const char *operation : {"save", "append", "output truncate"}) {
            QTest::addRow("%s, pipe", operation) << operation << false;
            QTest::addRow("%s, folder", operation) << operation << true;
        }
    }

    void otherThingsAtTheName() {
        QFETCH(QString, operation);
        QFETCH(bool, folder);
        if (folder) {
            QVERIFY(QDir(FWork).mkdir(FileName));
            ExpectFailure(operation, Content, WriteErrorText(Path(), EISDIR));
            QVERIFY(QFileInfo(Path()).isDir());
        } else {
            QCOMPARE(::mkfifo(QFile::encodeName(Path()).constData(), 0644), 0);
            Perform(operation, Path(), Content);
            QCOMPARE(FileContent(Path()), Content);
        }
        QCOMPARE(Entries(FWork), QStringList{FileName});
    }

    // An existing file keeps its permissions, through a link those of its target; a new one gets
    // those asked for, less the umask (022 here).
    void permissions_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("existing");
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("expected");
        QTest::newRow("save, existing") << "save" << 0640 << false << 0600 << 0640;
        QTest::newRow("save, through a link") << "save" << 0600 << true << 0666 << 0600;
        QTest::newRow("save, new private") << "save" << -1 << false << 0600 << 0600;
        QTest::newRow("save, new") << "save" << -1 << false << 0666 << 0644;
        QTest::newRow("output append, existing")
            << "output append" << 0640 << false << 0600 << 0640;
        QTest::newRow("output truncate, new") << "output truncate" << -1 << false << 0600 << 0600;
        QTest::newRow("output truncate, existing")
            << "output truncate" << 0640 << false << 0600 << 0640;
    }

    void permissions() {
        QFETCH(QString, operation);
        QFETCH(int, existing);
        QFETCH(bool, throughLink);
        QFETCH(int, requested);
        QFETCH(int, expected);
        const QString existingFile = throughLink ? Target() : Path();
        if (existing >= 0) {
            QVERIFY(WriteFileContent(existingFile, Former));
            QCOMPARE(::chmod(QFile::encodeName(existingFile).constData(), mode_t(existing)), 0);
        }
        if (throughLink)
            QVERIFY(QFile::link(Target(), Path()));
        Perform(operation, Path(), Content, mode_t(requested));
        struct stat status {};
        QCOMPARE(::lstat(QFile::encodeName(Path()).constData(), &status), 0);
        QVERIFY(S_ISREG(status.st_mode));
        QCOMPARE(int(status.st_mode & 07777), expected);
        QCOMPARE(FileContent(Path()),
                 operation == QLatin1String("output append") ? Former + Content : Content);
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_SafeFile.moc"
