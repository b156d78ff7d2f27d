/*
 * Fills a folder with fixture files under module names, runs TArquivosVersoes on it and compares
 * the written version list and the error list with expected bytes. Before each row init makes a
 * new module folder, sets a separate current directory, where the error list goes, and deletes the
 * old error list; Install then copies the files in. The expected texts come from ListText and
 * ErrorListText, which follow the catalogue's numbering: an entry without a file leaves one empty
 * line in the list and one line in the error list. Further tests cover repeated runs, locked
 * modules, full disks, links at the lists' names and getFileList.
 */
#include "ExclusiveLock.h"
#include "TestFiles.h"
#include "inventory/ArquivosVersoes.h"
#include "inventory/SistemasQuarvel.h"
#include "platform/QVError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

namespace {

// Entries found and entries missing add up to this number, so a row with two entries found expects
// 108 missing. A change to the catalogue's length has to be made here and in those counts.
constexpr int CatalogueSize = 110;

// The expected list: the given lines, then one empty line for each catalogue entry after
// ALastNumber.
QByteArray ListText(const QStringList &ALines, int ALastNumber) {
    // ALines must already hold the empty lines up to ALastNumber: one after each entry found and
    // one for each entry missing. With ALastNumber 3, 110 - 3 = 107 empty lines follow; with 0 and
    // the header alone, 110 follow. The list is compared as Latin-1, not UTF-8.
    return (ALines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n") +
            QStringLiteral("\r\n").repeated(CatalogueSize - ALastNumber))
        .toLatin1();
}

// The expected error list: every catalogue entry but the given ones.
QByteArray ErrorListText(const QStringList &AFound) {
    // Names in AFound need the catalogue's spelling and no extension, since the comparison is
    // exact. A name that the catalogue holds twice is left out both times.
    QByteArray text;
    for (const QString &name :
         TSistemasQuarvel().GetSistemas().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        if (!AFound.contains(name))
            text += "Arquivo nao encontrado " + name.toLatin1() + "\r\n";
    return text;
}

// Upper-case hexadecimal, the form in which the list carries its MD5 values.
QString Md5Of(const QString &APath) {
    return QString::fromLatin1(
        QCryptographicHash::hash(FileContent(APath), QCryptographicHash::Md5).toHex().toUpper());
}

// The lines of a published entry from Md5N on.
QStringList PublishedDigests(int N, const QString &AFixture) {
    // The entry's number is joined directly to the key: entry 5 gives "Md55=", "Sha2565=" and
    // "Tamanho5=". The SHA-256 is obtained through ReferenceDigest with the sha256sum name, not
    // computed here with Qt as the MD5 is.
    const QString path = QStringLiteral(QV_PE_FIXTURES) + AFixture;
    return {QStringLiteral("Md5%1=%2").arg(N).arg(Md5Of(path)),
            QStringLiteral("Sha256%1=%2")
                .arg(N)
                .arg(ReferenceDigest(QStringLiteral("sha256sum"), path)),
            QStringLiteral("Tamanho%1=%2").arg(N).arg(QFileInfo(path).size())};
}

} // namespace

// Each test compares files on disk and not just return values. FFolder always ends in a slash once
// init has run, and the helpers join names to it directly.
class TestArquivosVersoes : public QObject {
    Q_OBJECT

private:
    // Two folders, so that an error list written beside the modules and not in the current
    // directory would be noticed.
    QTemporaryDir FWork;
    QTemporaryDir FCurrent;
    QString FFolder;

    // Installs fixtures under module names: "Target=fixture", or "Target/" for a folder.
    void Install(const QStringList &AFiles) {
        // A failed check in this helper leaves only the helper: the test is marked as failed but
        // its remaining lines still run.
        for (const QString &file : AFiles) {
            if (file.endsWith(u'/')) {
                QVERIFY(QDir(FFolder).mkpath(file));
                continue;
            }
            // A source that starts with a slash is used as a full path; any other is looked up
            // among the PE fixtures. QFile::copy does not overwrite, so the rows with names that
            // differ only in case need a file system that tells them apart.
            const QString target = file.section(u'=', 0, 0);
            const QString source = file.section(u'=', 1);
            QVERIFY2(QFile::copy(source.startsWith(u'/') ? source : QV_PE_FIXTURES + source,
                                 FFolder + target),
                     qPrintable(file));
        }
    }

    // Folder and list name are joined as plain text, in the way missingFolder shows
    // TArquivosVersoes to do it.
    QString ListPath() const { return FFolder + QStringLiteral("versoes.qvs"); }
    QString ErrorListPath() const { return FCurrent.filePath(QStringLiteral("_updateError.log")); }

private slots:
    void init() {
        // The row "with digests" of writesTheList gets the folder "writesTheListwithdigests/". A
        // test without rows has no data tag and adds nothing to the name.
        FFolder = FWork.path() + u'/' + QTest::currentTestFunction() +
                  QString::fromLatin1(QTest::currentDataTag()).remove(u' ') + u'/';
        QVERIFY(QDir().mkpath(FFolder));
        // Set again before every row because fullDisk may have moved it to its own file system.
        QVERIFY(QDir::setCurrent(FCurrent.path()));
        // Without this, an error list left by the row before could satisfy a check on this one.
        QFile::remove(ErrorListPath());
    }

    void writesTheList_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("withMd5");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("missing");

        // The "Atualizacoes" section opens the list in every row, also where no module was found.
        const QString header = QStringLiteral("[Atualizacoes]");
        // A folder named as a module does not count as one, so entry 2 leaves just its empty line.
        // Of the two empty lines before Modulo3, the first closes entry 1 and the second stands
        // for entry 2.
        QTest::newRow("entries 1 and 3, 2 missing")
            << QStringList{"QuarvelUpdate.exe=quarvelupdate.exe",
                           "QVInternacao.exe=qvinternacao.exe", "QVMateriais.exe/"}
            << false
            << ListText({header, "Modulo1=QuarvelUpdate.exe", "Versao1=1.0.0.1",
                         "Titulo1=QuarvelUpdate", "", "", "Modulo3=QVInternacao.exe",
                         "Versao3=2.4.0.118",
                         "Titulo3=QVInternacao - Controle de internamentos hospitalares", ""},
                        3)
            << 108;
        // The version tells which file was read: 65535.0.65535.1 is that of entrada.exe, while
        // cpr.bpl would give 2.4.0.118. The eight empty lines stand for entries 1 to 8.
        QTest::newRow("executable wins over package")
            << QStringList{"QVPkgBase.exe=entrada.exe", "QVPkgBase.bpl=cpr.bpl"} << false
            << ListText({header, "", "", "", "", "", "", "", "", "Modulo9=QVPkgBase.exe",
                         "Versao9=65535.0.65535.1", "Titulo9=Pacote Base", ""},
                        9)
            << 109;
        // Modulo carries the name as spelled on disk, while Titulo does not follow that spelling.
        // The six empty lines are the one that closes entry 3 and those of entries 4 to 8.
        QTest::newRow("name and extension in other case")
            << QStringList{"qvpkgbase.BPL=cpr.bpl", "QVINTERNACAO.Exe=qvinternacao.exe"} << false
            << ListText(QStringList{header, "", "", "Modulo3=QVINTERNACAO.Exe", "Versao3=2.4.0.118",
                                    "Titulo3=QVInternacao - Controle de internamentos hospitalares"}
                            << QStringList(6, QString())
                            << QStringList{"Modulo9=qvpkgbase.BPL", "Versao9=2.4.0.118",
                                           "Titulo9=Pacote Base", ""},
                        9)
            << 108;
        // The preference for the executable must hold whatever the case of its name, and also when
        // the package is the one spelled as in the catalogue.
        QTest::newRow("executable in capitals wins over package")
            << QStringList{"QVPKGBASE.EXE=entrada.exe", "QVPkgBase.bpl=cpr.bpl"} << false
            << ListText({header, "", "", "", "", "", "", "", "", "Modulo9=QVPKGBASE.EXE",
                         "Versao9=65535.0.65535.1", "Titulo9=Pacote Base", ""},
                        9)
            << 109;
        QTest::newRow("no version resource")
            << QStringList{"QVUpload.exe=semversao.exe", "QVEnfermagem.bpl=" QV_TEXT_FIXTURE}
            << false
            << ListText({header, "", "", "", "", "", "", "Modulo7=QVUpload.exe", "Versao7=0.0.0.0",
                         "Titulo7=QVUpLoad", "", "Modulo8=QVEnfermagem.bpl", "Versao8=0.0.0.0",
                         "Titulo8=QVEnfermagem", ""},
                        8)
            << 108;
        // Entries 12 and 86 name the same package. Eleven empty lines stand for entries 1 to 11
        // and 73 for entries 13 to 85.
        QStringList twice{header};
        twice << QStringList(11, QString())
              << QStringList{"Modulo12=JvControls140.bpl", "Versao12=2.4.0.118",
                             "Titulo12=Pacote para dependencia de ambiente", ""}
              << QStringList(73, QString())
              << QStringList{"Modulo86=JvControls140.bpl", "Versao86=2.4.0.118",
                             "Titulo86=Pacote para dependencia de ambiente", ""};
        // One file fills two entries, so 110 - 2 = 108 are missing.
        QTest::newRow("one package under two numbers")
            << QStringList{"JvControls140.bpl=cpr.bpl"} << false << ListText(twice, 86) << 108;
        // The key is "Md5" followed by the entry's number, so "Md55" belongs to entry 5 and "Md56"
        // to entry 6. The digest comes after the title and before the empty line that closes the
        // entry.
        QTest::newRow("with digests")
            << QStringList{"QVFinanceiro.exe=faturamento.exe", "QVFaturamento.bpl=cpr.bpl"} << true
            << ListText({header, "", "", "", "", "Modulo5=QVFinanceiro.exe", "Versao5=1.0.0.0",
                         "Titulo5=QVFinanceiro", "Md55=" + Md5Of(QV_PE_FIXTURES "faturamento.exe"),
                         "", "Modulo6=QVFaturamento.bpl", "Versao6=2.4.0.118",
                         "Titulo6=QVFaturamento", "Md56=" + Md5Of(QV_PE_FIXTURES "cpr.bpl"), ""},
                        6)
            << 108;
    }

    // The vendor's form: also each file's SHA-256 and size, and the publication at the end.
    void writesThePublicationList_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<quint64>("series");
        QTest::addColumn<QDateTime>("validity");
        QTest::addColumn<QByteArray>("expected");

        // The publication's section comes after the empty lines of the whole catalogue, not
        // straight after the last module found.
        const QString header = QStringLiteral("[Atualizacoes]");
        QTest::newRow("two modules")
            << QStringList{"QVFinanceiro.exe=faturamento.exe", "QVFaturamento.bpl=cpr.bpl"}
            << quint64(20261215183000) << QDateTime(QDate(2027, 1, 14), QTime(18, 30), Qt::UTC)
            << ListText(QStringList{header, "", "", "", "", "Modulo5=QVFinanceiro.exe",
                                    "Versao5=1.0.0.0", "Titulo5=QVFinanceiro"}
                            << PublishedDigests(5, "faturamento.exe")
                            << QStringList{"", "Modulo6=QVFaturamento.bpl", "Versao6=2.4.0.118",
                                           "Titulo6=QVFaturamento"}
                            << PublishedDigests(6, "cpr.bpl") << QStringList{""},
                        6) +
                   "[Publicacao]\r\nSerie=20261215183000\r\nValidade=2027-01-14T18:30:00Z\r\n";
        // 22:15:30 on 1 March at three hours behind UTC is 01:15:30 on 2 March, so the conversion
        // must carry over into the next day.
        QTest::newRow("validity at an offset, written in UTC")
            << QStringList{"QuarvelUpdate.exe=quarvelupdate.exe"} << quint64(7)
            << QDateTime(QDate(2027, 3, 1), QTime(22, 15, 30), Qt::OffsetFromUTC, -3 * 3600)
            << ListText(QStringList{header, "Modulo1=QuarvelUpdate.exe", "Versao1=1.0.0.1",
                                    "Titulo1=QuarvelUpdate"}
                            << PublishedDigests(1, "quarvelupdate.exe") << QStringList{""},
                        1) +
                   "[Publicacao]\r\nSerie=7\r\nValidade=2027-03-02T01:15:30Z\r\n";
        // Even with nothing to publish, the header, the 110 empty lines and the publication's
        // section are written.
        QTest::newRow("no module")
            << QStringList{} << quint64(1) << QDateTime(QDate(2027, 1, 14), QTime(18, 30), Qt::UTC)
            << ListText({header}, 0) +
                   "[Publicacao]\r\nSerie=1\r\nValidade=2027-01-14T18:30:00Z\r\n";
    }

    void writesThePublicationList() {
        QFETCH(QStringList, files);
        QFETCH(quint64, series);
        QFETCH(QDateTime, validity);
        QFETCH(QByteArray, expected);
        Install(files);

        // The returned list holds warnings, and these rows install no names that differ only in
        // case, so it must be empty. The last two fields of the argument are left empty.
        QCOMPARE(TArquivosVersoes(FFolder, QStringLiteral("versoes.qvs"))
                     .CriarListaPublicacao({series, validity, {}, {}}),
                 QStringList());
        QCOMPARE(FileContent(ListPath()), expected);
    }

    void writesTheList() {
        QFETCH(QStringList, files);
        QFETCH(bool, withMd5);
        QFETCH(QByteArray, expected);
        QFETCH(int, missing);
        Install(files);

        // An empty return value means no warnings; missing entries are reported in the error list
        // and not here.
        QCOMPARE(
            TArquivosVersoes(FFolder, QStringLiteral("versoes.qvs")).CriarVersaoArquivos(withMd5),
            QStringList());
        QCOMPARE(FileContent(ListPath()), expected);
        // The error list has one line for each missing entry, so counting line ends counts the
        // entries. In the row with one package under two numbers, both count as found.
        QCOMPARE(FileContent(ErrorListPath()).count("\r\n"), missing);
        // The error list belongs in the current directory and must not appear among the modules as
        // well.
        QVERIFY(!QFile::exists(FFolder + QStringLiteral("_updateError.log")));
    }

    // Of files that differ only in case, the list takes the one spelled as the catalogue with
    // a lower-case extension, else the first in sorted order, and the caller is told once.
    void filesThatDifferOnlyInCase_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QStringList>("warnings");

        const QString header = QStringLiteral("[Atualizacoes]");
        // Passing "%1" as the second argument keeps that marker for the folder, which is known
        // only when the row runs. This works because arg with several arguments fills all markers
        // in one pass and does not look again at the text it put in.
        const QString warning =
            QStringLiteral("Os arquivos %1 da pasta \"%2\" diferem só em maiúsculas e "
                           "minúsculas; foi usado \"%3\" e o outro foi deixado como está.");
        QTest::newRow("catalogue spelling present")
            << QStringList{"QVPkgBase.BPL=entrada.exe", "QVPkgBase.bpl=cpr.bpl"}
            << ListText({header, "", "", "", "", "", "", "", "", "Modulo9=QVPkgBase.bpl",
                         "Versao9=2.4.0.118", "Titulo9=Pacote Base", ""},
                        9)
            << QStringList{"QVPkgBase"}
            << QStringList{
                   warning.arg("\"QVPkgBase.BPL\" e \"QVPkgBase.bpl\"", "%1", "QVPkgBase.bpl")};
        // Neither name is the catalogue's spelling, so the order decides: "QVPKGBASE.BPL" sorts
        // before "qvpkgbase.bpl".
        QTest::newRow("first in sorted order")
            << QStringList{"qvpkgbase.bpl=cpr.bpl", "QVPKGBASE.BPL=entrada.exe"}
            << ListText({header, "", "", "", "", "", "", "", "", "Modulo9=QVPKGBASE.BPL",
                         "Versao9=65535.0.65535.1", "Titulo9=Pacote Base", ""},
                        9)
            << QStringList{"QVPkgBase"}
            << QStringList{
                   warning.arg("\"QVPKGBASE.BPL\" e \"qvpkgbase.bpl\"", "%1", "QVPKGBASE.BPL")};
        // The two packages also differ only in case, but as an executable was found they are not
        // considered and no second warning is expected.
        QTest::newRow("executables, packages not looked at")
            << QStringList{"QVPkgBase.exe=entrada.exe", "QVPkgBase.EXE=semversao.exe",
                           "QVPkgBase.bpl=cpr.bpl", "QVPkgBase.BPL=cpr.bpl"}
            << ListText({header, "", "", "", "", "", "", "", "", "Modulo9=QVPkgBase.exe",
                         "Versao9=65535.0.65535.1", "Titulo9=Pacote Base", ""},
                        9)
            << QStringList{"QVPkgBase"}
            << QStringList{
                   warning.arg("\"QVPkgBase.EXE\" e \"QVPkgBase.exe\"", "%1", "QVPkgBase.exe")};
        // The same two-entry layout as in writesTheList_data: the package stands at numbers 12 and
        // 86.
        QStringList twice{header};
        twice << QStringList(11, QString())
              << QStringList{"Modulo12=JvControls140.bpl", "Versao12=2.4.0.118",
                             "Titulo12=Pacote para dependencia de ambiente", ""}
              << QStringList(73, QString())
              << QStringList{"Modulo86=JvControls140.bpl", "Versao86=2.4.0.118",
                             "Titulo86=Pacote para dependencia de ambiente", ""};
        // Both entries must take the same file, while the pair of names is reported at the first
        // of them only.
        QTest::newRow("package under two numbers, told once")
            << QStringList{"jvcontrols140.bpl=entrada.exe", "JvControls140.bpl=cpr.bpl"}
            << ListText(twice, 86) << QStringList{"JvControls140"}
            << QStringList{warning.arg("\"JvControls140.bpl\" e \"jvcontrols140.bpl\"", "%1",
                                       "JvControls140.bpl")};
        // The files are installed with entry 9 before entry 3, yet the warnings must come in
        // catalogue order. Entry 7 has a single file and gives no warning. The four empty lines
        // close entry 3 and stand for entries 4 to 6.
        QTest::newRow("two modules, catalogue order")
            << QStringList{"QVPkgBase.bpl=cpr.bpl", "QVPKGBASE.bpl=cpr.bpl",
                           "QVInternacao.exe=qvinternacao.exe", "qvinternacao.exe=entrada.exe",
                           "QVUpload.exe=semversao.exe"}
            << ListText(QStringList{header, "", "", "Modulo3=QVInternacao.exe", "Versao3=2.4.0.118",
                                    "Titulo3=QVInternacao - Controle de internamentos hospitalares"}
                            << QStringList(4, QString())
                            << QStringList{"Modulo7=QVUpload.exe", "Versao7=0.0.0.0",
                                           "Titulo7=QVUpLoad", "", "", "Modulo9=QVPkgBase.bpl",
                                           "Versao9=2.4.0.118", "Titulo9=Pacote Base", ""},
                        9)
            << QStringList{"QVInternacao", "QVUpload", "QVPkgBase"}
            << QStringList{
                   warning.arg("\"QVInternacao.exe\" e \"qvinternacao.exe\"", "%1",
                               "QVInternacao.exe"),
                   warning.arg("\"QVPKGBASE.bpl\" e \"QVPkgBase.bpl\"", "%1", "QVPkgBase.bpl")};
    }

    // The folder's path stands for "%1" in the warnings; they stay out of the error list.
    void filesThatDifferOnlyInCase() {
        QFETCH(QStringList, files);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, found);
        QFETCH(QStringList, warnings);
        Install(files);
        // absolutePath drops the slash at the end of FFolder, and the warnings show the folder in
        // that form.
        const QString folder = QDir(FFolder).absolutePath();
        for (QString &warning : warnings)
            warning.replace(QStringLiteral("%1"), folder);

        QCOMPARE(
            TArquivosVersoes(FFolder, QStringLiteral("versoes.qvs")).CriarVersaoArquivos(false),
            warnings);
        QCOMPARE(FileContent(ListPath()), expected);
        // Compared whole: a warning that slipped into the error list would show up as an extra
        // line.
        QCOMPARE(FileContent(ErrorListPath()), ErrorListText(found));
    }

    void errorListNamesTheMissingEntries() {
        Install({"QuarvelUpdate.exe=quarvelupdate.exe", "QVInternacao.exe=qvinternacao.exe"});
        TArquivosVersoes(FFolder, QStringLiteral("versoes.qvs")).CriarVersaoArquivos(false);
        const QByteArray errors = FileContent(ErrorListPath());
        // Entries 2 and 4 come first because 1 and 3 are installed, so the start of the text
        // proves both the order and the skipping. The check on the last line proves that the pass
        // reached the catalogue's end.
        QVERIFY2(errors.startsWith("Arquivo nao encontrado QVMateriais\r\n"
                                   "Arquivo nao encontrado QVProntoAtendimento\r\n"),
                 errors.left(100).constData());
        QVERIFY(errors.endsWith("Arquivo nao encontrado xmlrtl140\r\n"));
        QVERIFY(!errors.contains("QuarvelUpdate") && !errors.contains("QVInternacao"));
    }

    // The same object runs twice, so nothing gathered in the first pass may carry over into the
    // second.
    void secondRunGivesTheSameBytes() {
        Install({"QuarvelUpdate.exe=quarvelupdate.exe", "QVPkgBase.bpl=cpr.bpl"});
        TArquivosVersoes writer(FFolder, QStringLiteral("versoes.qvs"));
        writer.CriarVersaoArquivos(false);
        const QByteArray first = FileContent(ListPath());
        // A section added by hand must not survive: the list is written anew, neither extended nor
        // merged with what the file held.
        QFile list(ListPath());
        QVERIFY(list.open(QIODevice::Append));
        list.write("[PosAtualizacao]\r\nAviso=Reinicie o computador.\r\n");
        list.close();

        writer.CriarVersaoArquivos(false);
        QCOMPARE(FileContent(ListPath()), first);
    }

    // The folder to inventory does not exist, the place of the list does.
    void missingFolder() {
        // The name is only a prefix here: the folder "missing_" does not exist, but joined with
        // the list's name it gives "missing_versoes.qvs" inside FFolder, which does.
        TArquivosVersoes(FFolder + QStringLiteral("missing_"), QStringLiteral("versoes.qvs"))
            .CriarVersaoArquivos(false);
        // Only the header is expected, without the 110 empty lines, and the error list stays
        // empty: a missing folder is not reported as 110 missing modules.
        QCOMPARE(FileContent(FFolder + QStringLiteral("missing_versoes.qvs")),
                 QByteArray("[Atualizacoes]\r\n"));
        QCOMPARE(FileContent(ErrorListPath()), QByteArray());
    }

    // A module that another program is writing stops the pass; what was gathered up to it is
    // still saved, and so is the error list.
    void digestFailureStillSavesWhatWasGathered() {
        Install({"QuarvelUpdate.exe=quarvelupdate.exe", "QVInternacao.exe=qvinternacao.exe"});
        // The lock has to be held during the whole pass, and it is checked first because without
        // it the pass would succeed and the test would fail for a misleading reason.
        TExclusiveLock writer(FFolder + QStringLiteral("QVInternacao.exe"));
        QVERIFY(writer.IsHeld());
        try {
            // Digests are asked for because computing them is the step that fails on the locked
            // module; its version and title are still gathered.
            TArquivosVersoes(FFolder, QStringLiteral("versoes.qvs")).CriarVersaoArquivos(true);
            QFAIL("the pass ended without error");
        } catch (const EFileError &error) {
            // FFolder already ends in a slash, so the expected name holds two slashes in a row.
            QCOMPARE(error.FileName(), FFolder + QStringLiteral("/QVInternacao.exe"));
        }
        // The text stops right after Titulo3: no Md53, no closing empty line and none of the 107
        // empty lines for later entries. The error list likewise knows only entry 2, the one
        // missing entry passed before the stop.
        QCOMPARE(FileContent(ListPath()),
                 QByteArray("[Atualizacoes]\r\nModulo1=QuarvelUpdate.exe\r\nVersao1=1.0.0.1\r\n"
                            "Titulo1=QuarvelUpdate\r\nMd51=" +
                            Md5Of(QV_PE_FIXTURES "quarvelupdate.exe").toLatin1() +
                            "\r\n\r\n\r\nModulo3=QVInternacao.exe\r\nVersao3=2.4.0.118\r\n"
                            "Titulo3=QVInternacao - Controle de internamentos hospitalares\r\n"));
        QCOMPARE(FileContent(ErrorListPath()),
                 QByteArray("Arquivo nao encontrado QVMateriais\r\n"));
    }

    void listThatCannotBeWritten() {
        // A folder at the list's name cannot be replaced by a file, and this holds for root too,
        // whom permission bits would not stop.
        Install({"versoes.qvs/"});
        try {
            TArquivosVersoes(FFolder, QStringLiteral("versoes.qvs")).CriarVersaoArquivos(false);
            QFAIL("the list was reported as written");
        } catch (const EFileError &error) {
            QCOMPARE(error.FileName(), ListPath());
            QVERIFY2(error.Message().contains(ListPath()), qPrintable(error.Message()));
        }
    }

    // On a full disk the list that cannot be written keeps its former bytes and the error names
    // it; the error list is in the current directory, which may be on another disk.
    void fullDisk_data() {
        // Each row puts one of the two output places on the full disk and leaves the other on a
        // normal one.
        QTest::addColumn<bool>("listFull");
        QTest::newRow("list") << true;
        QTest::newRow("error list") << false;
    }

    void fullDisk() {
        QFETCH(bool, listFull);
        const QString folder = listFull ? FFolder : FCurrent.filePath(QStringLiteral("cheio"));
        // Mounted before the fixtures are installed, because a file system mounted over a folder
        // hides what the folder already held.
        TFullDisk disk(folder);
        if (!disk.Mounted())
            QSKIP("a file system of the test's own cannot be mounted here (needs root)");
        // In the error list row the current directory becomes the small disk. This follows the
        // mount, as a process that entered the folder earlier would stay in the one underneath.
        QVERIFY(QDir::setCurrent(listFull ? FCurrent.path() : folder));
        Install({"QuarvelUpdate.exe=quarvelupdate.exe"});
        // The error list is known by its relative name, and FileName() must return it so, while
        // the message gives the absolute path.
        const QString name = listFull ? ListPath() : QStringLiteral("_updateError.log");
        const QByteArray former = "[Atualizacoes]\r\nModulo1=antigo.exe\r\n";
        QVERIFY(WriteFileContent(name, former));
        // The disk is filled only after the module and the former list are in place, so that the
        // writing of the new list is what fails.
        QVERIFY(disk.Fill());
        try {
            TArquivosVersoes(FFolder, QStringLiteral("versoes.qvs")).CriarVersaoArquivos(false);
            QFAIL("the lists were reported as written");
        } catch (const EFileError &error) {
            QCOMPARE(error.FileName(), name);
            QCOMPARE(error.Message(),
                     QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2")
                         .arg(QFileInfo(name).absoluteFilePath(), qt_error_string(ENOSPC)));
        }
        // Space is freed before the folder is examined. Hidden entries are included, so a
        // temporary file left behind by the failed save would be found.
        QVERIFY(disk.Free());
        QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 (listFull ? QStringList{"QuarvelUpdate.exe", "versoes.qvs"}
                           : QStringList{"_updateError.log"}));
        QCOMPARE(FileContent(name), former);
        // A failure to save the error list must not cost the version list: it is expected
        // complete, with 110 - 1 = 109 empty lines after entry 1.
        if (!listFull)
            QCOMPARE(FileContent(ListPath()),
                     ListText({"[Atualizacoes]", "Modulo1=QuarvelUpdate.exe", "Versao1=1.0.0.1",
                               "Titulo1=QuarvelUpdate", ""},
                              1));
    }

    // A link at a list's name is replaced by the list, byte for byte what a run without the link
    // writes; the link's target stays as it was.
    void linkAtTheListsName_data() {
        QTest::addColumn<bool>("list");
        QTest::newRow("list") << true;
        QTest::newRow("error list") << false;
    }

    void linkAtTheListsName() {
        QFETCH(bool, list);
        Install({"QuarvelUpdate.exe=quarvelupdate.exe"});
        TArquivosVersoes writer(FFolder, QStringLiteral("versoes.qvs"));
        // This first run, without a link, supplies the reference bytes for both lists.
        writer.CriarVersaoArquivos(false);
        const QByteArray listContent = FileContent(ListPath());
        const QByteArray errorListContent = FileContent(ErrorListPath());
        // The target lies outside both working folders, so writing through the link would change a
        // file that has nothing to do with the lists.
        QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("alvo"));
        QVERIFY(WriteFileContent(target, "fora da pasta\r\n"));
        const QString name = list ? ListPath() : ErrorListPath();
        // QFile::link fails when the name is already taken, so the list of the first run has to go
        // first.
        QVERIFY(QFile::remove(name));
        QVERIFY(QFile::link(target, name));

        writer.CriarVersaoArquivos(false);
        // The link itself must be gone. Comparing content alone would not tell, since reading
        // through a link gives the target's bytes.
        QVERIFY(!QFileInfo(name).isSymLink());
        QCOMPARE(FileContent(target), QByteArray("fora da pasta\r\n"));
        QCOMPARE(FileContent(ListPath()), listContent);
        QCOMPARE(FileContent(ErrorListPath()), errorListContent);
    }

    void getFileList_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("expected");
        // The pattern ignores case and takes in hidden files. The expected names are in byte
        // order: a dot sorts before capitals and capitals before small letters.
        QTest::newRow("executables") << "*.exe" << QStringList{".hidden.exe", "A.exe", "b.EXE"};
        QTest::newRow("packages") << "*.bpl" << QStringList{"C.bpl"};
        QTest::newRow("no match") << "*.dll" << QStringList{};
        // An empty pattern stands for executables and packages together, not for every file, so
        // notes.txt stays out.
        QTest::newRow("empty pattern")
            << "" << QStringList{".hidden.exe", "A.exe", "b.EXE", "C.bpl"};
    }

    void getFileList() {
        QFETCH(QString, pattern);
        QFETCH(QStringList, expected);
        // Empty files are enough, as getFileList goes by name. The folder sub.exe, added next,
        // matches "*.exe" but must not be listed.
        for (const char *name : {"A.exe", "b.EXE", ".hidden.exe", "C.bpl", "notes.txt"})
            QVERIFY(QFile(FFolder + name).open(QIODevice::WriteOnly));
        Install({"sub.exe/"});

        const QString list =
            TArquivosVersoes(FFolder, QStringLiteral("versoes.qvs")).getFileList(pattern);
        // Each path is closed by a line end, the last one too; with no match the text is empty,
        // without a lone line end.
        QVERIFY(list.isEmpty() || list.endsWith(QStringLiteral("\r\n")));
        // Only the first three paths are sorted, the number of executables created here. With the
        // empty pattern C.bpl is the fourth and stays where getFileList put it, so a package
        // placed before an executable would still fail the test.
        QStringList paths = list.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // Directory order within one pattern; executables before packages.
        std::sort(paths.begin(), paths.begin() + std::min<qsizetype>(paths.size(), 3));
        QStringList names;
        // The paths come with the folder in front; it is cut off so that the expected names do not
        // depend on the temporary folder.
        for (const QString &path : paths) {
            QVERIFY(path.startsWith(FFolder));
            names.append(path.mid(FFolder.size()));
        }
        QCOMPARE(names, expected);
    }
};

QTEST_GUILESS_MAIN(TestArquivosVersoes)
#include "tst_ArquivosVersoes.moc"
