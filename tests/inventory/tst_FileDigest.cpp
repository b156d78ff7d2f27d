/*
 * Checks that reading a module file yields the right MD5, SHA-256 and size, and that files which
 * must not be read end in an EFileError with its exact text. Expected values come from fixed
 * vectors or from the md5sum and sha256sum commands, so those commands must be present. Each check
 * writes or creates its file in one temporary folder shared by the whole class, then calls the
 * digest functions on its path. The data slots supply rows to the slot of the same name without
 * "_data".
 */
#include "ExclusiveLock.h"
#include "TestFiles.h"
#include "inventory/FileDigest.h"
#include "platform/QVError.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

class TestFileDigest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so files stay from one row to the next. Rows that reuse a
    // name, such as rfc.bin, depend on the content being replaced.
    QTemporaryDir FFolder;

    // Returns the full path so that calls can be nested. A failure ends the run with qFatal
    // because QVERIFY returns without a value and cannot be used in a function that returns a
    // QString.
    QString WriteFile(const QString &AName, const QByteArray &AContent) {
        const QString path = FFolder.filePath(AName);
        if (!WriteFileContent(path, AContent))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    // The test suite of RFC 1321, in upper case.
    void rfc1321_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("digest");
        // Zero bytes still have a digest, so an empty file must not give an empty text.
        QTest::newRow("empty") << QByteArray("") << "D41D8CD98F00B204E9800998ECF8427E";
        QTest::newRow("a") << QByteArray("a") << "0CC175B9C0F1B6A831C399E269772661";
        QTest::newRow("abc") << QByteArray("abc") << "900150983CD24FB0D6963F7D28E17F72";
        QTest::newRow("message digest")
            << QByteArray("message digest") << "F96B697D7CB7938D525A2F31AAF161D0";
        QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                                  << "C3FCD3D76192E4007DFB496CCA67E13B";
        QTest::newRow("alphanumeric")
            << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
            << "D174AB98D277D9F5A5611C2C9F419D9F";
        // 8 repetitions of 10 digits make 80 bytes, more than one 64-byte MD5 block.
        QTest::newRow("eighty digits")
            << QByteArray("1234567890").repeated(8) << "57EDF4A22BE3C955AC49DA2E2107B67A";
    }

    void rfc1321() {
        QFETCH(QByteArray, content);
        QFETCH(QString, digest);
        QCOMPARE(GetMd5FromFile(WriteFile(QStringLiteral("rfc.bin"), content)), digest);
    }

    // A file of several read blocks, checked against md5sum; one changed byte changes the text
    // and reading twice gives the same text.
    void largeFileAndOneByteChange() {
        // 3145735 bytes: the 7 over 3 MiB leave a short block at the end of the file.
        QByteArray content(3 * 1024 * 1024 + 7, '\0');
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char((i * 131) ^ (i >> 11));
        const QString path = WriteFile(QStringLiteral("large.bin"), content);

        // GetMd5FromFile answers in upper case, so the command's text is converted before the
        // comparison.
        const QString reference = ReferenceDigest(QStringLiteral("md5sum"), path).toUpper();
        QCOMPARE(GetMd5FromFile(path), reference);
        QCOMPARE(GetMd5FromFile(path), reference);

        // Flips the lowest bit of byte 1572867, in the middle, and leaves the size as it was; only
        // a digest that really covers the inner blocks can notice.
        content[content.size() / 2] = char(content[content.size() / 2] ^ 1);
        WriteFile(QStringLiteral("large.bin"), content);
        QVERIFY(GetMd5FromFile(path) != reference);
    }

    // Sizes around the read block, checked against md5sum and sha256sum, for each choice of
    // digests: the one not asked for stays empty, the size is always there.
    void digestsAndSize_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<TDigestos>("which");
        QTest::addColumn<bool>("md5");
        QTest::addColumn<bool>("sha256");
        // The sizes derive from DigestBlockSize, so they stay on both sides of the block's edge if
        // that constant changes.
        const QList<std::pair<const char *, qint64>> sizes{
            {"empty", 0},
            {"one byte", 1},
            {"block - 1", DigestBlockSize - 1},
            {"block", DigestBlockSize},
            {"block + 1", DigestBlockSize + 1},
            {"several blocks", 5 * DigestBlockSize + 17}};
        // Six sizes by three choices give 18 rows; the two flags say which texts the choice must
        // fill.
        for (const auto &[name, size] : sizes) {
            QTest::addRow("%s, MD5", name) << size << TDigestos::Md5 << true << false;
            QTest::addRow("%s, SHA-256", name) << size << TDigestos::Sha256 << false << true;
            QTest::addRow("%s, both", name) << size << TDigestos::Md5ESha256 << true << true;
        }
    }

    void digestsAndSize() {
        QFETCH(qint64, size);
        QFETCH(TDigestos, which);
        QFETCH(bool, md5);
        QFETCH(bool, sha256);
        // The shift by 9 changes the pattern every 512 bytes, so neighbouring stretches differ and
        // a block read twice or out of place is likely to show.
        QByteArray content(size, '\0');
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char((i * 167) ^ (i >> 9));
        const QString path = WriteFile(QStringLiteral("digests.bin"), content);

        const TDigestosArquivo digests = GetDigestsFromFile(path, which);
        // SHA-256 is compared below as the command prints it, while MD5 is put in upper case
        // first. An unrequested digest must equal the empty QString.
        QCOMPARE(digests.Md5,
                 md5 ? ReferenceDigest(QStringLiteral("md5sum"), path).toUpper() : QString());
        QCOMPARE(digests.Sha256,
                 sha256 ? ReferenceDigest(QStringLiteral("sha256sum"), path) : QString());
        QCOMPARE(digests.Tamanho, size);
    }

    // Only a regular file is read: a link (which may lead out of the work folder, or to a device
    // that never ends), a pipe (which blocks whoever opens it) or a folder at the name is refused
    // before anything is read. "%1" stands for the name.
    void unreadableFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // Both values go into a single arg call, which replaces in one pass: "%1" is put back as
        // itself and survives for the path, while %2 becomes the kind of file. Chained calls would
        // fill the restored "%1" with the kind.
        const QString notRegular =
            QStringLiteral("O arquivo \"%1\" não foi lido: ele é %2, e o atualizador só lê "
                           "arquivos comuns. Apague-o ou ponha no lugar o arquivo do módulo.");
        QTest::newRow("missing") << "missing.exe"
                                 << "Não foi possível abrir o arquivo \"%1\": No such file or "
                                    "directory";
        QTest::newRow("a folder") << "pasta.exe"
                                  << notRegular.arg(QStringLiteral("%1"),
                                                    QStringLiteral("uma pasta"));
        QTest::newRow("a link to a device that never ends")
            << "zero.bpl"
            << notRegular.arg(QStringLiteral("%1"), QStringLiteral("um link simbólico"));
        QTest::newRow("a link to a regular file")
            << "link.exe"
            << notRegular.arg(QStringLiteral("%1"), QStringLiteral("um link simbólico"));
        QTest::newRow("a pipe without a writer")
            << "fifo.bpl" << notRegular.arg(QStringLiteral("%1"), QStringLiteral("um pipe (FIFO)"));
    }

    void unreadableFiles() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        const QString path = FFolder.filePath(name);
        // Creates what the row's name calls for. "missing.exe" matches no branch, so nothing
        // exists at its path.
        if (name == QLatin1String("pasta.exe"))
            QVERIFY(QDir().mkpath(path));
        else if (name == QLatin1String("zero.bpl"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (name == QLatin1String("link.exe"))
            QVERIFY(QFile::link(WriteFile(QStringLiteral("alvo.exe"), "MZ"), path));
        else if (name == QLatin1String("fifo.bpl"))
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // The refusal must be the same whichever digests are asked for, including the choice that
        // computes both.
        for (const TDigestos digests : {TDigestos::Md5, TDigestos::Sha256, TDigestos::Md5ESha256}) {
            try {
                GetDigestsFromFile(path, digests);
                QFAIL("a digest was returned");
            } catch (const EFileError &error) {
                // For the links, the error names the link itself and not its target.
                QCOMPARE(error.FileName(), path);
                QCOMPARE(error.Message(), QString(message).replace(QStringLiteral("%1"), path));
            }
        }
    }

    // Also while the second digest's thread waits for blocks.
    void fileLockedByAnotherProgram_data() {
        QTest::addColumn<bool>("both");
        QTest::newRow("MD5") << false;
        QTest::newRow("MD5 and SHA-256") << true;
    }

    void fileLockedByAnotherProgram() {
        QFETCH(bool, both);
        const QString path = WriteFile(QStringLiteral("locked.exe"), "module being written");
        {
            // The inner braces bound the writer's life: the lock must be held for the refused read
            // and gone before the last one. Without the IsHeld check, a lock that was not obtained
            // would look like a fault of the reader.
            TExclusiveLock writer(path);
            QVERIFY(writer.IsHeld());
            try {
                // Without a second argument, GetDigestsFromFile takes its default choice, which
                // this row uses as MD5 and SHA-256 together.
                if (both)
                    GetDigestsFromFile(path);
                else
                    GetMd5FromFile(path);
                QFAIL("a digest was returned while another program writes the file");
            } catch (const EFileError &error) {
                QCOMPARE(error.Message(),
                         QStringLiteral("O arquivo \"%1\" está em uso por outro programa, que "
                                        "não permite a sua leitura.")
                             .arg(path));
            }
        }
        // Once the writer is gone the same path reads normally, so the refusal came from the lock
        // and left nothing behind.
        QCOMPARE(GetMd5FromFile(path), QStringLiteral("BB4B2A8DFD0B81CCAAA086AAC402CC9F"));
    }
};

QTEST_GUILESS_MAIN(TestFileDigest)
#include "tst_FileDigest.moc"
