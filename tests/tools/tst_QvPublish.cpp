// The vendor tool run as the vendor runs it, on a folder with one module: the list it writes, the
// publication's series and validity it closes the list with, the patches it adds to the list, and
// the command lines it refuses.

#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// qvpublish prints this after the message when the command line itself is wrong. The tests compare
// it character by character, so a change to the tool's usage text has to be made here too.
const QString Usage =
    QStringLiteral("Uso: qvpublish [--serie N] [--validade DATA] [--etapa [MODULO=]PORCENTAGEM]... "
                   "[--retorno MODULO]... [--canal NOME] PASTA\n"
                   "     qvpublish [--patches ARQUIVO] [--compactados ARQUIVO] PASTA\n"
                   "     qvpublish --confere-patch BASE PATCH MODULO\n");
// Digests in form alone: 64 lower-case hexadecimal digits, as the patches file wants them. The
// tests expect a base's digest to reach the list as given, so no file needs to have it.
const QString ShaA = QString(64, u'a');
const QString ShaB = QString(64, u'b');

struct TRun {
    int ExitCode = -1;
    QString Output;
    QString Errors;
};

// Hands back the result unjudged, since many tests expect a refusal. The arguments go to the
// process as a list, without a shell, so blanks and empty values reach the tool as they are.
TRun RunQvPublish(const QStringList &AArguments) {
    QProcess process;
    process.start(QStringLiteral(QV_QVPUBLISH), AArguments);
    // A tool that cannot start, hangs for 60 seconds or crashes has no exit code worth comparing,
    // so the whole test program stops here.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        qFatal("qvpublish did not end");
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

} // namespace

// Each test function, and each row of its data, works in a folder of its own that init() fills
// with one module. The tests run the tool there and compare its outputs, its exit code and the
// list file. Code 0 goes with an empty error output, 1 with a refusal of what the folder or the
// files hold, and 2 with a wrong command line, which also brings the usage text.
class TestQvPublish : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FWork;
    // Ends in a slash, so that file names are appended directly; set by init() before each test.
    QString FFolder;

    QString ListPath() const { return FFolder + QStringLiteral("atualizacoes.qvs"); }

    // Writes the patches file of the lines given, "%1" standing for the folder, and the patch
    // files "name=content" beside it.
    // Publishes the folder with a known series (ABefore is that list), writes the patches' file
    // of the lines (AFile) and hands it to qvpublish (ARun).
    // AOption names the file for qvpublish: "--patches" or "--compactados".
    bool AddPatches(const QStringList &ALines, const QStringList &APatches, QByteArray &ABefore,
                    QString &AFile, TRun &ARun,
                    const QString &AOption = QStringLiteral("--patches")) {
        // A fixed series and a validity far ahead make the list the same in each run. It has to
        // exist first, since the second call adds to it.
        if (RunQvPublish({"--serie", "7", "--validade", "2099-01-14T18:30:00Z", FFolder})
                .ExitCode != 0)
            return false;
        ABefore = FileContent(ListPath());
        // mid(2) drops the two dashes, so "--patches" gives the file "patches.txt" and
        // "--compactados" gives "compactados.txt".
        AFile = WritePatches(ALines, APatches, AOption.mid(2) + QStringLiteral(".txt"));
        if (AFile.isEmpty())
            return false;
        // The run's exit code is left to the caller: true means that the tool was run, not that it
        // accepted the file.
        ARun = RunQvPublish({AOption, AFile, FFolder});
        return true;
    }

    QString WritePatches(const QStringList &ALines, const QStringList &APatches,
                         const QString &AName = QStringLiteral("patches.txt")) {
        // The name ends at the first equals sign and the rest is the content, so "a.zst=" gives an
        // empty file. A subfolder in the name must exist already, as no folder is created here.
        for (const QString &patch : APatches)
            if (!WriteFileContent(FFolder + patch.section(u'=', 0, 0),
                                  patch.section(u'=', 1).toLatin1()))
                return {};
        const QString file = FFolder + AName;
        QString text;
        // Unlike arg(), replace() leaves a line without "%1" as it is, with no warning. No lines
        // at all give an empty file.
        for (const QString &line : ALines)
            text += QString(line).replace(QStringLiteral("%1"), FFolder) + u'\n';
        return WriteFileContent(file, text.toUtf8()) ? file : QString();
    }

    // The value of a key of the section [Publicacao], the list's last section.
    QString Publication(const QString &AKey) const {
        const QString list = QString::fromLatin1(FileContent(ListPath()));
        const qsizetype section = list.indexOf(QStringLiteral("\r\n[Publicacao]\r\n"));
        // The search starts at the section's heading, so a key of the same name in an entry above
        // is not found. The line break before the key keeps "Serie" from matching the end of a
        // longer name. A missing section or key gives an empty string.
        const QRegularExpression line(QStringLiteral("\r\n%1=([^\r]*)\r\n").arg(AKey));
        return section < 0 ? QString() : line.match(list, section).captured(1);
    }

private slots:
    void init() {
        // The tag is null in a test without data and then adds nothing. With data, the row "one
        // patch" of addsPatches works in "addsPatchesonepatch/", so two rows of one function must
        // still differ once their blanks are gone.
        FFolder = FWork.path() + u'/' + QTest::currentTestFunction() +
                  QString::fromLatin1(QTest::currentDataTag()).remove(u' ') + u'/';
        QVERIFY(QDir().mkpath(FFolder));
        // copy() does not overwrite, so a folder used twice fails here. The tests count on this
        // fixture: it is listed as entry 5 and its size is 2560 bytes.
        QVERIFY(QFile::copy(QStringLiteral(QV_PE_FIXTURES "faturamento.exe"),
                            FFolder + QStringLiteral("QVFinanceiro.exe")));
    }

    // The series is the UTC time of the run and the validity 30 days later; the entry carries
    // the file's digests and size.
    void defaults() {
        // The tool writes whole seconds. If it runs at 10:00:05.700 it writes 10:00:05, which is
        // earlier than a moment of 10:00:05.600 taken just before; 999 milliseconds cover the
        // largest part that can be cut off.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-999);
        const TRun run = RunQvPublish({FFolder});
        const QDateTime after = QDateTime::currentDateTimeUtc();
        QCOMPARE(run.Errors, QString());
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(run.Output, ListPath() + u'\n');

        const QString fixture = FFolder + QStringLiteral("QVFinanceiro.exe");
        // The keys end in the entry's number, so "Md55" is Md5 of entry 5 and "Sha2565" is Sha256
        // of entry 5. MD5 is expected in capitals, SHA-256 in lower case. The expected digests
        // come from coreutils, not from the tool.
        QVERIFY(FileContent(ListPath())
                    .startsWith(
                        "[Atualizacoes]\r\n\r\n\r\n\r\n\r\nModulo5=QVFinanceiro.exe\r\n"
                        "Versao5=1.0.0.0\r\nTitulo5=QVFinanceiro\r\nMd55=" +
                        ReferenceDigest(QStringLiteral("md5sum"), fixture).toUpper().toLatin1() +
                        "\r\nSha2565=" +
                        ReferenceDigest(QStringLiteral("sha256sum"), fixture).toLatin1() +
                        "\r\nTamanho5=2560\r\n\r\n"));

        const QString series = Publication(QStringLiteral("Serie"));
        // The length is checked first, because the comparison below is one of texts: with 14
        // digits, from the year down to the second, the order of the texts is the order of the
        // times.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{14}$")).match(series).hasMatch(),
                 qPrintable(series));
        const QString timeFormat = QStringLiteral("yyyyMMddHHmmss");
        QVERIFY2(series >= before.toString(timeFormat) && series <= after.toString(timeFormat),
                 qPrintable(series));

        const QString validity = Publication(QStringLiteral("Validade"));
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:"
                                                   "[0-9]{2}Z$"))
                     .match(validity)
                     .hasMatch(),
                 qPrintable(validity));
        // Qt::ISODate also reads other forms, such as one without a zone, so the exact form is
        // checked above before the text is parsed. The final Z makes the moment UTC.
        const QDateTime moment = QDateTime::fromString(validity, Qt::ISODate);
        QVERIFY2(moment >= before.addDays(30) && moment <= after.addDays(30), qPrintable(validity));
    }

    void givenOptions_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("series");
        QTest::addColumn<QString>("validity");
        QTest::newRow("UTC") << QStringList{"--serie", "20261215183000", "--validade",
                                            "2099-01-14T18:30:00Z"}
                             << "20261215183000"
                             << "2099-01-14T18:30:00Z";
        // 15:30 at three hours behind UTC is 18:30 in UTC. The options also come in the other
        // order than in the row above.
        QTest::newRow("offset, written in UTC")
            << QStringList{"--validade", "2099-01-14T15:30:00-03:00", "--serie", "7"} << "7"
            << "2099-01-14T18:30:00Z";
        // 22:30 plus three hours is 01:30 of the next day, which here also moves the month and the
        // year.
        QTest::newRow("with equals signs, into the next day in UTC")
            << QStringList{"--serie=42", "--validade=2099-12-31T22:30:00-03:00"} << "42"
            << "2100-01-01T01:30:00Z";
        QTest::newRow("series of the most digits")
            << QStringList{"--serie", "99999999999999", "--validade", "2099-01-14T18:30:00Z"}
            << "99999999999999"
            << "2099-01-14T18:30:00Z";
        // 18 digits are given, but 14 are left without the four zeros, so the limit counts the
        // digits of the number and not those typed.
        QTest::newRow("leading zeros beyond the most digits")
            << QStringList{"--serie", "000099999999999999", "--validade", "2099-01-14T18:30:00Z"}
            << "99999999999999"
            << "2099-01-14T18:30:00Z";
        // The last second before the limit; the row "validity beyond the year 9999 in UTC" of
        // badOptions goes past it.
        QTest::newRow("last second of the year 9999")
            << QStringList{"--serie", "8", "--validade", "9999-12-31T23:59:59Z"} << "8"
            << "9999-12-31T23:59:59Z";
        // The 750 milliseconds are cut off, not rounded, which would give 18:30:01. The series
        // loses its leading zeros as well.
        QTest::newRow("fraction of a second left out")
            << QStringList{"--serie", "0042", "--validade", "2099-01-14T18:30:00.750Z"} << "42"
            << "2099-01-14T18:30:00Z";
    }

    void givenOptions() {
        QFETCH(QStringList, options);
        QFETCH(QString, series);
        QFETCH(QString, validity);
        const TRun run = RunQvPublish(options << FFolder);
        QCOMPARE(run.Errors, QString());
        QCOMPARE(run.ExitCode, 0);
        // Matching the end of the list shows that this section is the last one and that no share
        // or channel is written when none was given.
        QVERIFY(FileContent(ListPath())
                    .endsWith("\r\n\r\n[Publicacao]\r\nSerie=" + series.toLatin1() +
                              "\r\nValidade=" + validity.toLatin1() + "\r\n"));
    }

    // The publication's share and channel close the list; a module's share and its return
    // follow its entry's size, the return naming the series it holds for.
    void stagesAndChannel_data() {
        QTest::addColumn<QStringList>("options");
        // entryEnd is what the module's entry must end with, from its size on; publicationEnd is
        // what the whole list must end with.
        QTest::addColumn<QByteArray>("entryEnd");
        QTest::addColumn<QByteArray>("publicationEnd");
        const QByteArray size = "Tamanho5=2560\r\n";
        QTest::newRow("publication's share")
            << QStringList{"--etapa", "5"} << size << QByteArray("Etapa=5\r\n");
        QTest::newRow("halt") << QStringList{"--etapa=0"} << size << QByteArray("Etapa=0\r\n");
        // The name is matched without regard to case. The list must still end with the validity,
        // so a module's share does not become the publication's.
        QTest::newRow("module's share, any case")
            << QStringList{"--etapa", "qvfinanceiro.EXE=50"} << size + "Etapa5=50\r\n"
            << QByteArray("Validade=2099-01-14T18:30:00Z\r\n");
        QTest::newRow("return and channel")
            << QStringList{"--retorno", "QVFinanceiro.exe", "--canal", "beta-2"}
            << size + "Retorno5=7\r\n"
            << QByteArray("Canal=beta-2\r\n");
        // --etapa may be given more than once: with a module's name it goes to the entry, without
        // one to the publication.
        QTest::newRow("all of them")
            << QStringList{"--etapa",   "QVFinanceiro.exe=100", "--etapa", "20",
                           "--retorno", "QVFinanceiro.exe",     "--canal", "principal"}
            << size + "Etapa5=100\r\nRetorno5=7\r\n"
            << QByteArray("Etapa=20\r\nCanal=principal\r\n");
    }

    void stagesAndChannel() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, entryEnd);
        QFETCH(QByteArray, publicationEnd);
        const TRun run = RunQvPublish(options << "--serie"
                                              << "7"
                                              << "--validade"
                                              << "2099-01-14T18:30:00Z" << FFolder);
        QCOMPARE(run.Errors, QString());
        QCOMPARE(run.ExitCode, 0);
        const QByteArray list = FileContent(ListPath());
        // An entry ends in an empty line. The extra line break therefore shows that no further key
        // follows the expected ones, for instance an Etapa5 that was not asked for.
        QVERIFY2(list.contains(entryEnd + "\r\n"), list.constData());
        QVERIFY2(list.endsWith(publicationEnd), list.constData());
    }

    // A module the folder does not hold cannot be staged or sent back: nothing is published.
    void unknownModuleRefused_data() {
        QTest::addColumn<QString>("option");
        QTest::newRow("share") << "--etapa=QVOutro.exe=5";
        QTest::newRow("return") << "--retorno=QVOutro.exe";
    }

    void unknownModuleRefused() {
        QFETCH(QString, option);
        const TRun run = RunQvPublish({option, FFolder});
        // The message names the option without its value: from "--etapa=QVOutro.exe=5" the part
        // before the first equals sign, "--etapa", is taken.
        QCOMPARE(run.Errors, QStringLiteral("O módulo \"QVOutro.exe\" de \"%1\" não está na "
                                            "pasta publicada.\n")
                                 .arg(option.section(u'=', 0, 0)));
        QCOMPARE(run.ExitCode, 1);
    }

    // Nothing is written; "%1" stands for the folder.
    void badOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QString series = QStringLiteral("A série \"%1\" não é um número inteiro positivo.");
        const QString validity =
            QStringLiteral("A validade \"%1\" não é uma data e hora ISO 8601 com fuso horário, "
                           "como 2027-01-14T18:30:00Z ou 2027-01-14T15:30:00-03:00.");
        QTest::newRow("no folder")
            << QStringList{"--serie", "7"} << "Falta a pasta dos módulos a publicar.";
        QTest::newRow("two folders")
            << QStringList{"%1", "%1"}
            << "Só uma pasta de módulos é publicada de cada vez, e foram dadas 2.";
        QTest::newRow("unknown option")
            << QStringList{"--chave", "quarvel.sec", "%1"} << "A opção \"--chave\" não existe.";
        QTest::newRow("unknown short option")
            << QStringList{"-s", "7", "%1"} << "A opção \"-s\" não existe.";
        QTest::newRow("no value") << QStringList{"%1", "--validade"}
                                  << "A opção \"--validade\" precisa de um valor.";
        QTest::newRow("series zero") << QStringList{"--serie", "0", "%1"} << series.arg("0");
        QTest::newRow("negative series") << QStringList{"--serie", "-5", "%1"} << series.arg("-5");
        QTest::newRow("series with a fraction")
            << QStringList{"--serie", "1.5", "%1"} << series.arg("1.5");
        QTest::newRow("series with a blank")
            << QStringList{"--serie", " 7", "%1"} << series.arg(" 7");
        const QString tooLong =
            QStringLiteral("A série \"%1\" tem mais de 14 dígitos: as estações recusariam a "
                           "lista. A série padrão, a data e hora UTC como aaaaMMddhhmmss, tem 14.");
        // One more than 99999999999999, the largest series that givenOptions accepts.
        QTest::newRow("series of 15 digits")
            << QStringList{"--serie", "100000000000000", "%1"} << tooLong.arg("100000000000000");
        // This is 2 to the power of 64, which a 64-bit conversion cannot hold. It must still get
        // the message about the length, not the one for a text that is no number.
        QTest::newRow("series beyond 64 bits")
            << QStringList{"--serie", "18446744073709551616", "%1"}
            << tooLong.arg("18446744073709551616");
        QTest::newRow("empty series") << QStringList{"--serie=", "%1"} << series.arg("");
        QTest::newRow("validity not a date")
            << QStringList{"--validade", "amanhã", "%1"} << validity.arg("amanhã");
        QTest::newRow("validity without a time")
            << QStringList{"--validade", "2099-01-14", "%1"} << validity.arg("2099-01-14");
        // Without a zone the text does not name one moment, so it is refused rather than read as
        // local time.
        QTest::newRow("validity without a zone")
            << QStringList{"--validade", "2099-01-14T18:30:00", "%1"}
            << validity.arg("2099-01-14T18:30:00");
        // The test writes no p.txt: the clash of options has to be reported without the file being
        // there.
        QTest::newRow("patches with a series")
            << QStringList{"--patches", "p.txt", "--serie", "7", "%1"}
            << "A opção \"--serie\" não vale com \"--patches\": a lista mantém a série e a "
               "validade com que foi escrita.";
        QTest::newRow("patches with a validity")
            << QStringList{"--validade=2099-01-14T18:30:00Z", "--patches=p.txt", "%1"}
            << "A opção \"--validade\" não vale com \"--patches\": a lista mantém a série e a "
               "validade com que foi escrita.";
        QTest::newRow("compressed copies with a channel")
            << QStringList{"--compactados", "x", "--canal", "beta", "%1"}
            << "A opção \"--canal\" não vale com \"--compactados\": a lista mantém a série e a "
               "validade com que foi escrita.";
        QTest::newRow("patches without a file")
            << QStringList{"%1", "--patches"} << "A opção \"--patches\" precisa de um valor.";
        // 23:00 at five hours behind UTC is 04:00 on the first day of the year 10000, so the limit
        // applies to the time in UTC and not to the year as typed.
        QTest::newRow("validity beyond the year 9999 in UTC")
            << QStringList{"--validade", "9999-12-31T23:00:00-05:00", "%1"}
            << "A validade \"9999-12-31T23:00:00-05:00\" passa do ano 9999 em UTC: as estações "
               "recusariam a lista.";
        const QString share =
            QStringLiteral("A etapa \"%1\" não é uma porcentagem inteira de 0 a 100.");
        QTest::newRow("share above 100") << QStringList{"--etapa", "101", "%1"} << share.arg("101");
        QTest::newRow("share with a fraction")
            << QStringList{"--etapa", "QVFinanceiro.exe=2.5", "%1"} << share.arg("2.5");
        QTest::newRow("negative share") << QStringList{"--etapa=-1", "%1"} << share.arg("-1");
        QTest::newRow("channel with a capital")
            << QStringList{"--canal", "Beta", "%1"}
            << "O canal \"Beta\" não serve: use letras minúsculas sem acento, algarismos, \"-\" "
               "e \"_\", começando por letra ou algarismo, até 32 caracteres.";
        QTest::newRow("patches with a share")
            << QStringList{"--patches", "p.txt", "--etapa", "5", "%1"}
            << "A opção \"--etapa\" não vale com \"--patches\": a lista mantém a série e a "
               "validade com que foi escrita.";
        QTest::newRow("validity past")
            << QStringList{"--validade", "2020-01-01T00:00:00Z", "%1"}
            << "A validade \"2020-01-01T00:00:00Z\" já passou: as estações recusariam a lista.";
    }

    void badOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        arguments.replaceInStrings(QStringLiteral("%1"), FFolder);
        const TRun run = RunQvPublish(arguments);
        QCOMPARE(run.Errors, message + u'\n' + Usage);
        QCOMPARE(run.Output, QString());
        QCOMPARE(run.ExitCode, 2);
        QVERIFY(!QFile::exists(ListPath()));
    }

    // The patches go right after their entry's size, each with the SHA-256 and size of its file,
    // and nothing else of the list changes.
    void addsPatches_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("patches");
        QTest::addColumn<QByteArray>("keys");
        // Builds the keys expected for one patch of entry 5, numbered from 1. Each arg() call
        // fills the lowest markers left, so the order of the calls matters: first the number, then
        // name, base and digest in one step, then the size. The content "zstd" gives
        // PatchTamanho5_1=4.
        const auto keys = [](int K, const QString &AName, const QString &ABase,
                             const QByteArray &AContent) {
            return QStringLiteral("Patch5_%1=%2\r\nPatchBase5_%1=%3\r\nPatchSha2565_%1=%4\r\n"
                                  "PatchTamanho5_%1=%5\r\n")
                .arg(K)
                .arg(AName, ABase,
                     QString::fromLatin1(
                         QCryptographicHash::hash(AContent, QCryptographicHash::Sha256).toHex()))
                .arg(AContent.size())
                .toLatin1();
        };
        // The patch files hold plain words, since these rows look at names, digests and sizes;
        // checksPatch() applies a real patch.
        QTest::newRow("one patch") << QStringList{"5\t" + ShaA + "\t%1QVFinanceiro.exe.a-b.zst"}
                                   << QStringList{"QVFinanceiro.exe.a-b.zst=zstd"}
                                   << keys(1, "QVFinanceiro.exe.a-b.zst", ShaA, "zstd");
        // ShaB comes before ShaA, so a list sorted by base would fail. The second patch lies in a
        // subfolder, of which its key shows nothing: the name alone is listed.
        QTest::newRow("two patches, in the file's order, a path with blanks")
            << QStringList{"5\t" + ShaB + "\t%1QVFinanceiro.exe.b-c.zst",
                           "5\t" + ShaA + "\t%1sub pasta/QVFinanceiro.exe.a-c.zst"}
            << QStringList{"QVFinanceiro.exe.b-c.zst=primeiro",
                           "sub pasta/QVFinanceiro.exe.a-c.zst=segundo patch"}
            << keys(1, "QVFinanceiro.exe.b-c.zst", ShaB, "primeiro") +
                   keys(2, "QVFinanceiro.exe.a-c.zst", ShaA, "segundo patch");
        QTest::newRow("no patch") << QStringList{} << QStringList{} << QByteArray();
    }

    void addsPatches() {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, patches);
        QFETCH(QByteArray, keys);
        // WritePatches() creates no folders, so the one the second row writes into is made first.
        QVERIFY(QDir(FFolder).mkpath(QStringLiteral("sub pasta")));
        QByteArray before;
        QString file;
        TRun run;
        QVERIFY(AddPatches(lines, patches, before, file, run));
        QCOMPARE(run.Errors, QString());
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(run.Output, ListPath() + u'\n');
        const qsizetype size = before.indexOf("Tamanho5=2560\r\n");
        QVERIFY(size > 0);
        // The expected list is the earlier one with the keys put in after the 15 bytes of the size
        // line. Comparing whole files shows that the series, the validity and all other bytes stay
        // the same.
        QCOMPARE(FileContent(ListPath()),
                 QByteArray(before).insert(size + qsizetype(strlen("Tamanho5=2560\r\n")), keys));
    }

    // Nothing is written; "%1" stands for the folder, "%2" for the patches file.
    void refusedPatches_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("patches");
        QTest::addColumn<QString>("message");
        // The line's number is filled in by the rows, while "%2" is put back in its own place,
        // because the path of the patches file is not known until refusedPatches() has written it.
        const QString line = QStringLiteral("A linha %1 do arquivo de patches \"%2\" ");
        QTest::newRow("no path")
            << QStringList{"5\t" + ShaA} << QStringList{}
            << line.arg("1", "%2") +
                   "não traz o número da entrada, o SHA-256 da base e o caminho do patch "
                   "separados por tabulações.";
        // The first line is good and the second is not: the message must count lines from 1, and
        // the good line must not reach the list either.
        QTest::newRow("number not a number")
            << QStringList{"5\t" + ShaA + "\t%1QVFinanceiro.exe.a.zst", "cinco\t" + ShaA + "\tx"}
            << QStringList{"QVFinanceiro.exe.a.zst=zstd"}
            << line.arg("2", "%2") +
                   "não traz o número da entrada, o SHA-256 da base e o caminho do patch "
                   "separados por tabulações.";
        QTest::newRow("base in capitals")
            << QStringList{"5\t" + ShaA.toUpper() + "\t%1QVFinanceiro.exe.a.zst"}
            << QStringList{"QVFinanceiro.exe.a.zst=zstd"}
            << line.arg("1", "%2") + "dá como base \"" + ShaA.toUpper() +
                   "\", que não é um SHA-256 em hexadecimal minúsculo.";
        QTest::newRow("entry not in the list")
            << QStringList{"6\t" + ShaA + "\t%1QVFinanceiro.exe.a.zst"}
            << QStringList{"QVFinanceiro.exe.a.zst=zstd"}
            << line.arg("1", "%2") + "dá um patch à entrada 6, que a lista \"%1atualizacoes.qvs\" "
                                     "não tem.";
        QTest::newRow("patch file missing")
            << QStringList{"5\t" + ShaA + "\t%1QVFinanceiro.exe.a.zst"} << QStringList{}
            << "Não foi possível abrir o arquivo \"%1QVFinanceiro.exe.a.zst\": No such file or "
               "directory";
        QTest::newRow("empty patch") << QStringList{"5\t" + ShaA + "\t%1QVFinanceiro.exe.a.zst"}
                                     << QStringList{"QVFinanceiro.exe.a.zst="}
                                     << "O patch \"%1QVFinanceiro.exe.a.zst\" está vazio.";
        QTest::newRow("name of another module")
            << QStringList{"5\t" + ShaA + "\t%1QVInternacao.exe.a.zst"}
            << QStringList{"QVInternacao.exe.a.zst=zstd"}
            << "O patch \"QVInternacao.exe.a.zst\" não pode ser dado à entrada 5: as estações só "
               "aceitam um nome que seja o do módulo \"QVFinanceiro.exe\", um ponto, sem "
               "separador nem caractere de controle, e \".zst\" no fim.";
    }

    void refusedPatches() {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, patches);
        QFETCH(QString, message);
        QByteArray before;
        QString file;
        TRun run;
        QVERIFY(AddPatches(lines, patches, before, file, run));
        // Some messages hold both markers, some one, and one row neither; replace() fills in what
        // is there and leaves the rest.
        QCOMPARE(run.Errors, QString(message)
                                     .replace(QStringLiteral("%2"), file)
                                     .replace(QStringLiteral("%1"), FFolder) +
                                 u'\n');
        QCOMPARE(run.ExitCode, 1);
        QCOMPARE(run.Output, QString());
        QCOMPARE(FileContent(ListPath()), before);
    }

    // A module's compressed copy goes right after its entry's size, before its patches, with the
    // SHA-256 and size of its file; both files may be given in one call.
    void addsCopies_data() {
        QTest::addColumn<QStringList>("patchLines");
        QTest::addColumn<QStringList>("copyLines");
        QTest::addColumn<QByteArray>("keys");
        const auto sha = [](const QByteArray &AContent) {
            return QCryptographicHash::hash(AContent, QCryptographicHash::Sha256).toHex();
        };
        // "copia zstd" is 10 bytes long. The keys carry no number after the entry's, unlike those
        // of a patch, since an entry takes one copy.
        const QByteArray copyKeys = "Compactado5=QVFinanceiro.exe.0123456789abcdef.zst\r\n"
                                    "CompactadoSha2565=" +
                                    sha("copia zstd") + "\r\nCompactadoTamanho5=10\r\n";
        QTest::newRow("one copy") << QStringList{}
                                  << QStringList{"5\t%1QVFinanceiro.exe.0123456789abcdef.zst"}
                                  << copyKeys;
        // The copy's keys are expected before the patch's. The content "patch" gives the size 5.
        QTest::newRow("a copy and a patch in one call")
            << QStringList{"5\t" + ShaA + "\t%1QVFinanceiro.exe.a-b.zst"}
            << QStringList{"5\t%1QVFinanceiro.exe.0123456789abcdef.zst"}
            << copyKeys + "Patch5_1=QVFinanceiro.exe.a-b.zst\r\nPatchBase5_1=" + ShaA.toLatin1() +
                   "\r\nPatchSha2565_1=" + sha("patch") + "\r\nPatchTamanho5_1=5\r\n";
    }

    void addsCopies() {
        QFETCH(QStringList, patchLines);
        QFETCH(QStringList, copyLines);
        QFETCH(QByteArray, keys);
        QVERIFY(RunQvPublish({"--serie", "7", "--validade", "2099-01-14T18:30:00Z", FFolder})
                    .ExitCode == 0);
        const QByteArray before = FileContent(ListPath());
        // The patches' file is written in both rows but named to the tool in one only. The copies'
        // file gets another name, or it would replace the patches' file in the same folder.
        const QString patches = WritePatches(patchLines, {"QVFinanceiro.exe.a-b.zst=patch"});
        const QString copies =
            WritePatches(copyLines, {"QVFinanceiro.exe.0123456789abcdef.zst=copia zstd"},
                         QStringLiteral("compactados.txt"));
        QStringList arguments{"--compactados", copies};
        if (!patchLines.isEmpty())
            arguments << "--patches" << patches;
        const TRun run = RunQvPublish(arguments << FFolder);
        QCOMPARE(run.Errors, QString());
        QCOMPARE(run.ExitCode, 0);
        const qsizetype size = before.indexOf("Tamanho5=2560\r\n");
        QVERIFY(size > 0);
        QCOMPARE(FileContent(ListPath()),
                 QByteArray(before).insert(size + qsizetype(strlen("Tamanho5=2560\r\n")), keys));
    }

    // Nothing is written; "%1" stands for the folder, "%2" for the copies' file.
    void refusedCopies_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("copies");
        QTest::addColumn<QString>("message");
        const QString line = QStringLiteral("A linha %1 do arquivo de cópias compactadas \"%2\" ");
        QTest::newRow("no path")
            << QStringList{"5"} << QStringList{}
            << line.arg("1", "%2") +
                   "não traz o número da entrada e o caminho da cópia compactada separados por "
                   "uma tabulação.";
        QTest::newRow("entry not in the list")
            << QStringList{"6\t%1QVFinanceiro.exe.a.zst"}
            << QStringList{"QVFinanceiro.exe.a.zst=zstd"}
            << line.arg("1", "%2") + "dá uma cópia compactada à entrada 6, que a lista "
                                     "\"%1atualizacoes.qvs\" não tem.";
        QTest::newRow("empty copy")
            << QStringList{"5\t%1QVFinanceiro.exe.a.zst"} << QStringList{"QVFinanceiro.exe.a.zst="}
            << "O arquivo compactado \"%1QVFinanceiro.exe.a.zst\" está "
               "vazio.";
        QTest::newRow("name of another module")
            << QStringList{"5\t%1QVInternacao.exe.a.zst"}
            << QStringList{"QVInternacao.exe.a.zst=zstd"}
            << "O arquivo compactado \"QVInternacao.exe.a.zst\" não pode ser dado à entrada 5: "
               "as estações só aceitam um nome que seja o do módulo \"QVFinanceiro.exe\", um "
               "ponto, sem separador nem caractere de controle, e \".zst\" no fim.";
        // Each line would be accepted alone; the message has to name both files, in the order
        // given.
        QTest::newRow("two copies for one entry")
            << QStringList{"5\t%1QVFinanceiro.exe.a.zst", "5\t%1QVFinanceiro.exe.b.zst"}
            << QStringList{"QVFinanceiro.exe.a.zst=zstd", "QVFinanceiro.exe.b.zst=zstd"}
            << "A entrada 5 recebeu duas cópias compactadas, \"QVFinanceiro.exe.a.zst\" e "
               "\"QVFinanceiro.exe.b.zst\"; a lista dá uma só a cada módulo.";
    }

    void refusedCopies() {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, copies);
        QFETCH(QString, message);
        QByteArray before;
        QString file;
        TRun run;
        // AddPatches() serves for the copies too: the option makes it write the lines to
        // compactados.txt and pass that.
        QVERIFY(AddPatches(lines, copies, before, file, run, QStringLiteral("--compactados")));
        QCOMPARE(run.Errors, QString(message)
                                     .replace(QStringLiteral("%2"), file)
                                     .replace(QStringLiteral("%1"), FFolder) +
                                 u'\n');
        QCOMPARE(run.ExitCode, 1);
        QCOMPARE(run.Output, QString());
        QCOMPARE(FileContent(ListPath()), before);
    }

    // A patch is checked by applying it as the updaters do: only one that gives the module byte
    // for byte passes. "%1" stands for the folder.
    void checksPatch_data() {
        QTest::addColumn<QByteArray>("patchedBuild");
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QByteArray module = FileContent(QStringLiteral(QV_PE_FIXTURES "faturamento.exe"));
        QTest::newRow("patch of the module") << module << false << 0 << QString();
        // Four bytes from offset 100 are overwritten and the length stays the same, so a
        // comparison of sizes could not tell this build from the module.
        QTest::newRow("patch of another build")
            << QByteArray(module).replace(100, 4, "QVQV") << false << 1
            << "O patch \"%1patch.zst\" aplicado sobre \"%1base.exe\" não dá o módulo "
               "\"%1QVFinanceiro.exe\": as estações o recusariam.";
        QTest::newRow("patch cut short")
            << module << true << 1
            << "Não foi possível aplicar o patch \"%1patch.zst\" sobre \"%1base.exe\": o patch "
               "termina antes do fim (está truncado).";
    }

    void checksPatch() {
        QFETCH(QByteArray, patchedBuild);
        QFETCH(bool, corrupt);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const QString base = FFolder + QStringLiteral("base.exe");
        const QString build = FFolder + QStringLiteral("build.exe");
        const QString patch = FFolder + QStringLiteral("patch.zst");
        QVERIFY(QFile::copy(QStringLiteral(QV_PE_FIXTURES "qvinternacao.exe"), base));
        QVERIFY(WriteFileContent(build, patchedBuild));
        // zstd makes the patch by compressing the build with the base as reference. Levels above
        // 19 need --ultra, and --long=27 sets a window of 2 to the power of 27 bytes, 128 MiB. A
        // zstd that is missing or fails stops the test here.
        QCOMPARE(
            QProcess::execute(QStringLiteral("zstd"), {"-qq", "--ultra", "-22", "--long=27",
                                                       "--patch-from=" + base, build, "-o", patch}),
            0);
        // zstd closes a frame with a checksum of 4 bytes by default, so cutting 8 bytes off
        // removes that and 4 bytes before it.
        if (corrupt)
            QVERIFY(WriteFileContent(patch, FileContent(patch).chopped(8)));
        const TRun run = RunQvPublish(
            {"--confere-patch", base, patch, FFolder + QStringLiteral("QVFinanceiro.exe")});
        // A patch that passes must give no error output at all, not even the line break that ends
        // a message.
        QCOMPARE(run.Errors, message.isEmpty()
                                 ? QString()
                                 : QString(message).replace(QStringLiteral("%1"), FFolder) + u'\n');
        QCOMPARE(run.ExitCode, exitCode);
    }

    void checksPatchWithoutModule() {
        const TRun run = RunQvPublish({"--confere-patch", FFolder, FFolder});
        // Two paths are given where three are needed, so it is their count that must be reported,
        // with the usage text.
        QCOMPARE(run.Errors, QStringLiteral("A opção \"--confere-patch\" precisa da base, do patch "
                                            "e do módulo.\n") +
                                 Usage);
        QCOMPARE(run.ExitCode, 2);
    }
};

// Builds a main() without a graphical interface, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestQvPublish)
#include "tst_QvPublish.moc"
