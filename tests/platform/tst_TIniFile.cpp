/*
 * Pins down how TIniFile reads and rewrites INI text byte for byte, with TMemIniFile and
 * IniSections() checked beside it. For reading and rewriting, a row gives the file's bytes or a
 * value to put in it, the test writes them to one shared path, and then compares what a reader
 * returns or what the file holds. init() clears that path before each row. The last three tests
 * turn to failed writes, a killed writer process and sections parsed straight from memory.
 */
#include "TestFiles.h"
#include "platform/QVError.h"
#include "platform/TIniFile.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

class TestIniFile : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FFolder;

    QString FilePath() const { return FFolder.filePath(QStringLiteral("suite.ini")); }

private slots:
    // Qt runs this before each data row too, so a row that writes no file finds none.
    void init() { QFile::remove(FilePath()); }

    void readString_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("ident");
        QTest::addColumn<QString>("expected");

        // The text gathers a repeated key (Modulo1), a repeated section in another case, blanks
        // around a key and its value, and both CR LF and lone LF line ends.
        const QByteArray suite = "; written by another program\r\n"
                                 "[Atualizacoes]\r\n"
                                 "Modulo1=QuarvelUpdate.exe\r\n"
                                 "  Versao1  =  1.0.3.12  \r\n"
                                 "\r\n"
                                 "Url=ftp://host/a=b\r\n"
                                 "Vazio=\r\n"
                                 "Modulo1=second.exe\r\n"
                                 "[Outra]\n"
                                 "Modulo2=other.exe\n"
                                 "[atualizacoes]\r\n"
                                 "Titulo1=second section\r\n";
        // Modulo1 stands twice in the section; the first one wins over second.exe.
        QTest::newRow("exact names") << suite << "Atualizacoes"
                                     << "Modulo1"
                                     << "QuarvelUpdate.exe";
        QTest::newRow("names ignore case") << suite << "ATUALIZACOES"
                                           << "modulo1"
                                           << "QuarvelUpdate.exe";
        QTest::newRow("blanks around key and value") << suite << "Atualizacoes"
                                                     << "Versao1"
                                                     << "1.0.3.12";
        QTest::newRow("value holding =") << suite << "Atualizacoes"
                                         << "Url"
                                         << "ftp://host/a=b";
        QTest::newRow("empty value is not missing") << suite << "Atualizacoes"
                                                    << "Vazio"
                                                    << "";
        QTest::newRow("key of another section") << suite << "Atualizacoes"
                                                << "Modulo2"
                                                << "<default>";
        QTest::newRow("LF line ends") << suite << "outra"
                                      << "Modulo2"
                                      << "other.exe";
        // Titulo1 stands only under the later [atualizacoes], so the default shows that sections
        // of equal name are not merged.
        QTest::newRow("only the first section counts") << suite << "Atualizacoes"
                                                       << "Titulo1"
                                                       << "<default>";
        QTest::newRow("missing section") << suite << "Nada"
                                         << "Modulo1"
                                         << "<default>";
        QTest::newRow("comment is not a key") << QByteArray("[S]\r\n;Key=1\r\n") << "S"
                                              << ";Key"
                                              << "<default>";
        QTest::newRow("key before any section") << QByteArray("Key=1\r\n[S]\r\n") << "S"
                                                << "Key"
                                                << "<default>";
        // C3 A7 would be one character in UTF-8 but is two in Latin-1, so the name to look up is
        // built from the same bytes with fromLatin1.
        QTest::newRow("Latin-1 text")
            << QByteArray("[S\xC3\xA7]\r\nT\xEDtulo=A\xE7\xE3o\r\n")
            << QString::fromLatin1("S\xC3\xA7") << QString::fromLatin1("T\xEDtulo")
            << QString::fromLatin1("A\xE7\xE3o");
        QTest::newRow("last line without line break") << QByteArray("[S]\r\nKey=last") << "S"
                                                      << "Key"
                                                      << "last";
        QTest::newRow("missing file") << QByteArray() << "S"
                                      << "Key"
                                      << "<default>";
        // Unless the mark is skipped, the first line does not begin with [ and the section is not
        // found.
        QTest::newRow("UTF-8 byte-order mark before the first section")
            << QByteArray("\xEF\xBB\xBF[Atualizacoes]\r\nModulo1=QVInternacao.exe\r\n")
            << "Atualizacoes"
            << "Modulo1"
            << "QVInternacao.exe";
        // Past the file's start the three bytes are part of the key, so Key alone does not match.
        QTest::newRow("byte-order mark elsewhere is text")
            << QByteArray("[S]\r\n\xEF\xBB\xBFKey=1\r\n") << "S"
            << "Key"
            << "<default>";
    }

    void readString() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, ident);
        QFETCH(QString, expected);
        if (!content.isEmpty())
            QVERIFY(WriteFileContent(FilePath(), content));
        // No row stores the text <default>, so getting it back means that the key was not found,
        // while an empty result means an empty value.
        QCOMPARE(TIniFile(FilePath()).ReadString(section, ident, QStringLiteral("<default>")),
                 expected);
        // The list reader that reads once and then looks up in memory keeps the same rules.
        QCOMPARE(TMemIniFile(FilePath()).ReadString(section, ident, QStringLiteral("<default>")),
                 expected);
        // A key is there whatever its value, an empty one too.
        QCOMPARE(TIniFile(FilePath()).ValueExists(section, ident),
                 expected != QLatin1String("<default>"));
    }

    void readInteger_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << QByteArray("3050") << 3050;
        QTest::newRow("negative with blanks") << QByteArray("  -7 ") << -7;
        QTest::newRow("text") << QByteArray("abc") << 99;
        QTest::newRow("number then text") << QByteArray("12abc") << 99;
        QTest::newRow("hexadecimal") << QByteArray("0x10") << 99;
        QTest::newRow("empty") << QByteArray("") << 99;
        // 4294967296 is 2^32 and would wrap to 0 in 32 bits; the default comes back instead.
        QTest::newRow("beyond 32 bits") << QByteArray("4294967296") << 99;
    }

    void readInteger() {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        // The file says qvs and portNumber, the lookup QVS and portnumber, so the rows expecting a
        // stored number also need names matched without regard to case.
        QVERIFY(WriteFileContent(FilePath(), "[qvs]\r\nportNumber=" + value + "\r\n"));
        QCOMPARE(TIniFile(FilePath())
                     .ReadInteger(QStringLiteral("QVS"), QStringLiteral("portnumber"), 99),
                 expected);
    }

    void writeChangesOnlyItsLine_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("ident");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        // The blanks around host's =, the lone LF after Path and the blanks after valor must come
        // through in lines the write does not touch; a writer that tidied the whole file would
        // fail.
        const QByteArray other = "; connections of the suite\r\n"
                                 "[qvs]\r\n"
                                 "host = server01\r\n"
                                 "Path=C:\\dados\\qv.fdb\n"
                                 "\r\n"
                                 "[Programa Externo]\r\n"
                                 "chave=valor  \r\n"
                                 "\r\n";
        // The line keeps the file's spelling of the key, host and not HOST, but loses the blanks
        // around the =.
        QTest::newRow("value replaced in place")
            << other << "QVS"
            << "HOST"
            << "127.0.0.1"
            << QByteArray(
                   "; connections of the suite\r\n[qvs]\r\nhost=127.0.0.1\r\n"
                   "Path=C:\\dados\\qv.fdb\n\r\n[Programa Externo]\r\nchave=valor  \r\n\r\n");
        // The new key goes after Path, before the blank line that parts the sections, and ends in
        // CR LF although the line above it ends in LF.
        QTest::newRow("key added after the section's last line")
            << other << "qvs"
            << "user"
            << "SYSDBA"
            << QByteArray("; connections of the suite\r\n[qvs]\r\nhost = server01\r\n"
                          "Path=C:\\dados\\qv.fdb\nuser=SYSDBA\r\n\r\n[Programa Externo]\r\n"
                          "chave=valor  \r\n\r\n");
        // A blank line is put before the new header even though the file already ends in one.
        QTest::newRow("section added at the end")
            << other << "sus"
            << "host"
            << "a=b" << QByteArray(other + "\r\n[sus]\r\nhost=a=b\r\n");
        // The open line is ended first; otherwise the new key would run on as A=1B=2.
        QTest::newRow("last line without line break") << QByteArray("[S]\r\nA=1") << "S"
                                                      << "B"
                                                      << "2" << QByteArray("[S]\r\nA=1\r\nB=2\r\n");
        // A lone CR does not count as a line break, so CR LF is added after it, giving CR CR LF.
        QTest::newRow("last line ending in a lone CR")
            << QByteArray("[S]\r\nA=1\r") << "S"
            << "B"
            << "2" << QByteArray("[S]\r\nA=1\r\r\nB=2\r\n");
        QTest::newRow("section without line break")
            << QByteArray("[S]") << "T"
            << "B"
            << "2" << QByteArray("[S]\r\n\r\n[T]\r\nB=2\r\n");
        QTest::newRow("Latin-1 value") << QByteArray("[S]\r\nA=1\r\n") << "S"
                                       << "A" << QString::fromLatin1("Aten\xE7\xE3o")
                                       << QByteArray("[S]\r\nA=Aten\xE7\xE3o\r\n");
        QTest::newRow("byte-order mark kept")
            << QByteArray("\xEF\xBB\xBF[S]\r\nA=1\r\n") << "S"
            << "B"
            << "2" << QByteArray("\xEF\xBB\xBF[S]\r\nA=1\r\nB=2\r\n");
        // A file holding just the mark counts as empty, so no blank line comes before the header.
        QTest::newRow("section added after a lone byte-order mark")
            << QByteArray("\xEF\xBB\xBF") << "S"
            << "B"
            << "2" << QByteArray("\xEF\xBB\xBF[S]\r\nB=2\r\n");
        QTest::newRow("file created")
            << QByteArray() << "PosAtualizacao"
            << "Aviso"
            << "Feito." << QByteArray("[PosAtualizacao]\r\nAviso=Feito.\r\n");
    }

    void writeChangesOnlyItsLine() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, ident);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        if (!before.isEmpty())
            QVERIFY(WriteFileContent(FilePath(), before));
        TIniFile ini(FilePath());
        ini.WriteString(section, ident, value);
        QCOMPARE(FileContent(FilePath()), after);
        // The row's own spelling is used to read back, so HOST must find the line still written as
        // host.
        QCOMPARE(ini.ReadString(section, ident, QString()), value);
    }

    void writeInteger() {
        TIniFile ini(FilePath());
        ini.WriteInteger(QStringLiteral("qvs"), QStringLiteral("portNumber"), -3050);
        QCOMPARE(FileContent(FilePath()), QByteArray("[qvs]\r\nportNumber=-3050\r\n"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("qvs"), QStringLiteral("portNumber"), 0), -3050);
    }

    // Written as it is, this value would turn into a section [Injected] with a key B that the
    // caller never asked for; WriteString throws instead and the file keeps its bytes.
    void lineBreakInValueIsRefused() {
        QVERIFY(WriteFileContent(FilePath(), "[S]\r\nA=1\r\n"));
        TIniFile ini(FilePath());
        try {
            ini.WriteString(QStringLiteral("S"), QStringLiteral("A"),
                            QStringLiteral("x\r\n[Injected]\r\nB=2"));
            QFAIL("a value with a line break was written");
        } catch (const EFileError &error) {
            QVERIFY2(error.Message().contains(QStringLiteral("quebra de linha")),
                     qPrintable(error.Message()));
        }
        QCOMPARE(FileContent(FilePath()), QByteArray("[S]\r\nA=1\r\n"));
    }

    // The new content cannot take the file's place: the error names the file and nothing is
    // left beside it.
    void failedWriteNamesTheFile_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // The messages show two different steps failing: a folder at the name stops the read that
        // comes before the change, while a missing parent folder stops only the write.
        QTest::newRow("file is a folder")
            << FFolder.filePath(QStringLiteral("pasta.ini")) << "Não foi possível ler o arquivo";
        QTest::newRow("folder missing") << FFolder.filePath(QStringLiteral("nada/suite.ini"))
                                        << "Não foi possível gravar o arquivo";
    }

    void failedWriteNamesTheFile() {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QVERIFY(QDir(FFolder.path()).mkpath(QStringLiteral("pasta.ini")));
        try {
            TIniFile(path).WriteString(QStringLiteral("S"), QStringLiteral("A"),
                                       QStringLiteral("1"));
            QFAIL("the write was reported as done");
        } catch (const EFileError &error) {
            QCOMPARE(error.FileName(), path);
            QVERIFY2(error.Message().startsWith(message + " \"" + path + "\""),
                     qPrintable(error.Message()));
        }
        // suite.ini was removed by init(), and the test that leaves killed.qvs in this folder runs
        // later, since Qt runs the slots in the order of declaration; placed earlier, it would
        // break this comparison.
        QCOMPARE(QDir(FFolder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{QStringLiteral("pasta.ini")});
    }

    // A writer killed at any moment leaves the former or the new content, never a part.
    void killedWriterLeavesWholeContent() {
        const QString path = FFolder.filePath(QStringLiteral("killed.qvs"));
        // The fixed seed repeats the delays, but where the writer stands when it is killed can
        // still vary from run to run.
        QRandomGenerator random(20261215);
        for (int trial = 0; trial < 20; ++trial) {
            QProcess writer;
            writer.start(QStringLiteral(QV_ATOMIC_WRITER), {path});
            // Waits for the writer's first output, so that the delay counts from a running program
            // and not from the start of the process.
            QVERIFY(writer.waitForReadyRead(10000));
            QTest::qWait(random.bounded(1, 40));
            // On Unix this is SIGKILL, which a process cannot catch, so the writer gets no chance
            // to tidy up.
            writer.kill();
            QVERIFY(writer.waitForFinished(10000));
            const QByteArray content = FileContent(path);
            // 4 << 20 is 4194304 bytes and 3 << 20 is 3145728; as letter and length both differ, a
            // cut-off content or a mix of the two matches neither.
            QVERIFY2(
                content == QByteArray(4 << 20, 'A') || content == QByteArray(3 << 20, 'B'),
                qPrintable(QStringLiteral("trial %1: %2 bytes").arg(trial).arg(content.size())));
        }
    }

    // The sections' names and lines are the text the administrator's editor shows: UTF-8 when
    // the whole file is, Latin-1 otherwise; a no-break space keeps both of its UTF-8 bytes,
    // although the reader trims a lone A0 byte as a Latin-1 blank.
    void sectionsAsWritten_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        QTest::newRow("ASCII") << QByteArray("[Seguranca]\r\nChave=1\r\n")
                               << QStringLiteral("Seguranca") << QStringLiteral("Chave=1");
        // E7 followed by a is not valid UTF-8, so the whole text is taken as Latin-1 and the A0 at
        // the end is trimmed as a blank. The literal is split because a hex escape would take in
        // the a as a further digit.
        QTest::newRow("Latin-1") << QByteArray("[Seguran\xE7"
                                               "a]\r\nT\xEDtulo=a\xA0\r\n")
                                 << QStringLiteral("Segurança") << QStringLiteral("Título=a");
        QTest::newRow("UTF-8") << QByteArray("[Seguran\xC3\xA7"
                                             "a]\r\nT\xC3\xADtulo=a\r\n")
                               << QStringLiteral("Segurança") << QStringLiteral("Título=a");
        // Trimming the A0 byte would leave a lone C2, half a character.
        QTest::newRow("UTF-8 with trailing no-break spaces")
            << QByteArray("[Seguranca\xC2\xA0]\r\nChave=1\xC2\xA0\r\n")
            << QStringLiteral("Seguranca\u00A0") << QStringLiteral("Chave=1\u00A0");
    }

    void sectionsAsWritten() {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QFETCH(QString, line);
        const QList<TIniSecao> sections = IniSections(content);
        // Comes before first(), which needs a list that is not empty.
        QCOMPARE(sections.size(), 1);
        QCOMPARE(sections.first().Nome, name);
        QCOMPARE(sections.first().Linhas, QStringList{line});
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_TIniFile.moc"
