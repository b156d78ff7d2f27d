/*
 * Checks how module names are judged and how a name is matched to a file on disk. The slots for
 * MotivoNomeRecusado work on plain strings and compare the returned refusal text, where an empty
 * text means the name is accepted. The slots for ExistingSpelling build a temporary folder per
 * row, fill it with files, folders or links, and compare both the spelling found and the message
 * about names that differ only in case. Qt Test runs a slot once per row of the slot with the same
 * name plus "_data".
 */
#include "inventory/NomeModulo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestNomeModulo : public QObject {
    Q_OBJECT

private slots:
    void judgesNamesFromTheList_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");

        // Refusal texts are compared whole, so a change of wording in MotivoNomeRecusado has to be
        // repeated here.
        const QString notBare = QStringLiteral("não é um nome simples de arquivo");
        const QString notModule = QStringLiteral("só arquivos .exe e .bpl são módulos do sistema");
        const QString own = QStringLiteral("é um arquivo do próprio atualizador");
        QTest::newRow("executable") << "QVInternacao.exe"
                                    << "";
        QTest::newRow("package, capital extension") << "QVPkgBase.BPL"
                                                    << "";
        QTest::newRow("name with blank") << "Modulo Novo.exe"
                                         << "";
        // The ending decides, not whether the extension occurs somewhere: "QVInternacao.exe.so"
        // contains ".exe" but ends in ".so". A bare ".exe" is refused too, since nothing stands
        // before the extension.
        QTest::newRow("client library") << "libfbclient.so.2" << notModule;
        QTest::newRow("settings") << "QuarvelUpdate.ini" << notModule;
        QTest::newRow("local list") << "versoes.qvs" << notModule;
        QTest::newRow("updater without extension") << "QuarvelUpdate" << notModule;
        QTest::newRow("extension alone") << ".exe" << notModule;
        QTest::newRow("extension in the middle") << "QVInternacao.exe.so" << notModule;
        // The test passes "QuarvelUpdate.exe" as an own file, so this row needs a comparison that
        // ignores case. Both rows have an accepted extension, which leaves the list as the reason
        // for refusal.
        QTest::newRow("the updater's own executable") << "quarvelupdate.EXE" << own;
        QTest::newRow("the password file") << "senha.bpl" << own;
        // From here on the names end in ".exe", so the extension test alone would let them
        // through.
        QTest::newRow("parent folder") << "../QVInternacao.exe" << notBare;
        QTest::newRow("subfolder") << "AppUpdt/QVInternacao.exe" << notBare;
        QTest::newRow("absolute path") << "/usr/lib/QVInternacao.exe" << notBare;
        // Backslash and drive colon are ordinary file name characters on Unix, yet they are
        // refused there as well.
        QTest::newRow("Windows path") << "C:\\Quarvel\\QVInternacao.exe" << notBare;
        QTest::newRow("drive") << "C:QVInternacao.exe" << notBare;
        QTest::newRow("line break") << "QVInternacao.exe\r\nDELE x.exe" << notBare;
        // The length 17 counts the NUL: 2 + 1 + 10 + 4. Without it the text would end at "QV", and
        // the row would test a missing extension instead.
        QTest::newRow("NUL") << QString::fromUtf8("QV\0Internacao.exe", 17) << notBare;
        QTest::newRow("tab") << "QV\tInternacao.exe" << notBare;
    }

    void judgesNamesFromTheList() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QCOMPARE(MotivoNomeRecusado(
                     name, {QStringLiteral("QuarvelUpdate.exe"), QStringLiteral("senha.bpl")}),
                 reason);
    }

    void findsTheExistingSpelling_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("spelling");
        QTest::addColumn<QString>("ambiguity");

        // The four-argument arg() fills its places in one pass, so the "%1" that the rows pass for
        // the folder survives as text. Chained arg() calls would replace it too early; the
        // folder's path is known only when the row runs.
        const QString ambiguity =
            QStringLiteral("Os arquivos %1 da pasta \"%2\" diferem só em maiúsculas e "
                           "minúsculas; foi usado \"%3\" e %4.");
        const QString other = QStringLiteral("o outro foi deixado como está");
        const QString others = QStringLiteral("os outros foram deixados como estão");
        QTest::newRow("empty folder") << QStringList{} << "QVPkgBase.bpl"
                                      << ""
                                      << "";
        QTest::newRow("no match") << QStringList{"QVPkgCadastros.bpl", "QVPkgBase.exe"}
                                  << "QVPkgBase.bpl"
                                  << ""
                                  << "";
        QTest::newRow("exact") << QStringList{"QVPkgBase.bpl", "QVPkgCadastros.BPL"}
                               << "QVPkgBase.bpl"
                               << "QVPkgBase.bpl"
                               << "";
        QTest::newRow("other case") << QStringList{"qvpkgbase.BPL"} << "QVPkgBase.bpl"
                                    << "qvpkgbase.BPL"
                                    << "";
        // Case must be ignored beyond ASCII: Ç and ç, Ã and ã have to match.
        QTest::newRow("accented name") << QStringList{"INTERNAÇÃO.EXE"} << "Internação.exe"
                                       << "INTERNAÇÃO.EXE"
                                       << "";
        // An exact spelling wins over the others, but the message is still given. It names the
        // files in code order, capitals first, so "BPL" stands before "bpl".
        QTest::newRow("two spellings, one exact")
            << QStringList{"QVPkgBase.BPL", "QVPkgBase.bpl"} << "QVPkgBase.bpl"
            << "QVPkgBase.bpl"
            << ambiguity.arg("\"QVPkgBase.BPL\" e \"QVPkgBase.bpl\"", "%1", "QVPkgBase.bpl", other);
        // With no exact match the first name in code order is taken, not the first one created:
        // "Q" sorts before "q".
        QTest::newRow("two spellings, none exact")
            << QStringList{"qvpkgbase.bpl", "QVPKGBASE.BPL"} << "QVPkgBase.bpl"
            << "QVPKGBASE.BPL"
            << ambiguity.arg("\"QVPKGBASE.BPL\" e \"qvpkgbase.bpl\"", "%1", "QVPKGBASE.BPL", other);
        // Three files change the message twice: a comma joins the first two names, and the ending
        // turns to the plural.
        QTest::newRow("three spellings")
            << QStringList{"QVPkgBase.bpl", "QVPkgBase.Bpl", "QVPkgBase.BPL"} << "QVPkgBase.bpl"
            << "QVPkgBase.bpl"
            << ambiguity.arg("\"QVPkgBase.BPL\", \"QVPkgBase.Bpl\" e \"QVPkgBase.bpl\"", "%1",
                             "QVPkgBase.bpl", others);
        // The name is taken literally. Read as a pattern, "QV*.bpl" would find QVPkgBase.bpl; the
        // next row shows that a real star still matches, without regard to case.
        QTest::newRow("wildcard not expanded") << QStringList{"QVPkgBase.bpl"} << "QV*.bpl"
                                               << ""
                                               << "";
        QTest::newRow("name with a star") << QStringList{"QVPkgBase.bpl", "qv*.BPL"} << "QV*.bpl"
                                          << "qv*.BPL"
                                          << "";
        // As a character set, [Pk] would accept the P and find QVPgBase.bpl.
        QTest::newRow("bracket not a set") << QStringList{"QVPgBase.bpl"} << "QV[Pk]gBase.bpl"
                                           << ""
                                           << "";
        QTest::newRow("name with brackets")
            << QStringList{"QVPgBase.bpl", "qv[pk]gbase.bpl"} << "QV[Pk]gBase.bpl"
            << "qv[pk]gbase.bpl"
            << "";
        QTest::newRow("dot not any character") << QStringList{"QVPkgBaseXbpl"} << "QVPkgBase.bpl"
                                               << ""
                                               << "";
        QTest::newRow("subfolder of that name") << QStringList{"qvpkgbase.bpl/"} << "QVPkgBase.bpl"
                                                << ""
                                                << "";
        // The file exists under that relative path, but the search covers names directly in the
        // folder.
        QTest::newRow("file in a subfolder")
            << QStringList{"AppUpdt/", "AppUpdt/QVPkgBase.bpl"} << "AppUpdt/QVPkgBase.bpl"
            << ""
            << "";
    }

    // Files ending in "/" are folders. The folder's path stands for "%1" in the ambiguity.
    void findsTheExistingSpelling() {
        QFETCH(QStringList, files);
        QFETCH(QString, name);
        QFETCH(QString, spelling);
        QFETCH(QString, ambiguity);
        QTemporaryDir folder;
        // Entries are created in list order, so a folder must come before the files in it. Rows
        // whose names differ only in case need a file system that keeps such names apart.
        for (const QString &file : files) {
            if (file.endsWith(u'/'))
                QVERIFY(QDir(folder.path()).mkdir(file));
            else
                QVERIFY2(QFile(folder.filePath(file)).open(QIODevice::WriteOnly), qPrintable(file));
        }

        // A leftover text shows that the function empties the string when there is no ambiguity,
        // rather than leaving it untouched.
        QString found = QStringLiteral("anterior");
        QCOMPARE(ExistingSpelling(folder.path() + u'/', name, &found), spelling);
        // The call above passed the folder with a trailing slash, while the message is expected to
        // show it without one.
        QCOMPARE(found, ambiguity.replace(QStringLiteral("%1"), folder.path()));
        // The same result is due without the slash and without the third argument.
        QCOMPARE(ExistingSpelling(folder.path(), name), spelling);
    }

    void missingFolder() {
        QTemporaryDir folder;
        // The folder "nada" is never created. The result must be empty and the old text cleared,
        // as for a folder without a match.
        QString ambiguity = QStringLiteral("anterior");
        QCOMPARE(ExistingSpelling(folder.filePath(QStringLiteral("nada")),
                                  QStringLiteral("QVPkgBase.bpl"), &ambiguity),
                 QString());
        QCOMPARE(ambiguity, QString());
    }

    // A file whose name only a link gives counts as the file; a link to nothing does not.
    void links_data() {
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<QString>("spelling");
        QTest::newRow("link to a file") << true << "QVPKGBASE.bpl";
        QTest::newRow("dangling link") << false << "";
    }

    void links() {
        QFETCH(bool, targetExists);
        QFETCH(QString, spelling);
        QTemporaryDir folder;
        // The target's own name does not resemble the one searched for, so a match can come only
        // from the link.
        const QString target = folder.filePath(QStringLiteral("alvo"));
        if (targetExists)
            QVERIFY(QFile(target).open(QIODevice::WriteOnly));
        // On Unix a symbolic link can be made before its target exists, which is how the dangling
        // row gets its link.
        QVERIFY(QFile::link(target, folder.filePath(QStringLiteral("QVPKGBASE.bpl"))));
        QCOMPARE(ExistingSpelling(folder.path(), QStringLiteral("QVPkgBase.bpl")), spelling);
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestNomeModulo)
#include "tst_NomeModulo.moc"
