/*
 * Checks how a program's software text becomes a system ordinal and how version texts are read,
 * formatted and ordered. The ordinals are first pinned at compile time; then SistemaFromSoftware
 * is tested on plain texts, and GetSoftwareFromFile and GetSistemaFromFile on prepared files and
 * the built program. Version texts go through a lenient and a strict parser, and FormatVersion
 * turns the result back into text for comparison. The order test relies on the lenient parser for
 * its operands.
 */
#include "inventory/QVTypes.h"
#include "platform/QVError.h"

#include <QTest>
#include <compare>

// The ordinals are stored in the database and in the connection settings file.
static_assert(sizeof(TQVSystemas) == 1 && qvsFinanceiro == 0 && qvsAmbulatorio == 3 &&
              qvsSoftwareUpdate == 14 && qvsEnfermagem == 18);

class TestQVTypes : public QObject {
    Q_OBJECT

private slots:
    void sistemaFromSoftware_data() {
        QTest::addColumn<QString>("software");
        // The enum travels as an int, so a failed comparison prints the two ordinals.
        QTest::addColumn<int>("sistema");
        // Unknown texts give qvsEstoque, the same value as the key "ESTOQUE", so the result alone
        // does not tell a match from the fallback. The last five rows show that the whole text
        // must match, in capitals: "cpr", "QVINTERNACAO2" and "O QVUPLOAD" all fall back.
        // "AMBULATORIO" does too, although qvsAmbulatorio exists.
        const std::pair<const char *, TQVSystemas> keys[] = {
            {"FINANCEIRO", qvsFinanceiro},
            {"ESTOQUE", qvsEstoque},
            {"ENTRADA", qvsInternacao},
            {"LAUDOS", qvsLaudo},
            {"CPR", qvsFinanceiro},
            {"QVINTERNACAO", qvsInternacaoNovo},
            {"QVFINANCEIRO", qvsFinanceiroNovo},
            {"PRONTOATENDIMENTO", qvsProntoAtendimento},
            {"QVFATURAMENTO", qvsFatConvenios},
            {"RAIOX", qvsRaioX},
            {"IMOBILIZADO", qvsImobilizado},
            {"QVUPLOAD", qvsUpload},
            {"QUARVELUPDATE", qvsSoftwareUpdate},
            {"QVDATABASEUPDATE", qvsDatabaseUpdate},
            {"QVINTEGRAL", qvsIntegral},
            {"QVHOSPITALAR", qvsHospitalar},
            {"QVENFERMAGEM", qvsEnfermagem},
            {"", qvsEstoque},
            {"AMBULATORIO", qvsEstoque},
            {"cpr", qvsEstoque},
            {"QVINTERNACAO2", qvsEstoque},
            {"O QVUPLOAD", qvsEstoque},
        };
        // The empty key gets a readable row name in place of an empty one.
        for (const auto &[software, sistema] : keys)
            QTest::newRow(*software ? software : "empty") << software << int(sistema);
    }

    void sistemaFromSoftware() {
        QFETCH(QString, software);
        QFETCH(int, sistema);
        QCOMPARE(int(SistemaFromSoftware(software)), sistema);
    }

    void fromFile_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("software");
        QTest::addColumn<int>("sistema");
        // File names are appended without a separator, so the macro's text has to supply it.
        const QString pe = QStringLiteral(QV_PE_FIXTURES);
        // SistemaFromSoftware does not accept lower case, so the text has to be trimmed and put in
        // capitals while it is read from the file.
        QTest::newRow("lower case with blanks") << pe + "qvinternacao.exe"
                                                << "QVINTERNACAO" << int(qvsInternacaoNovo);
        QTest::newRow("CPR package") << pe + "cpr.bpl"
                                     << "CPR" << int(qvsFinanceiro);
        QTest::newRow("ENTRADA, PE32") << pe + "entrada.exe"
                                       << "ENTRADA" << int(qvsInternacao);
        QTest::newRow("QVFATURAMENTO") << pe + "faturamento.exe"
                                       << "QVFATURAMENTO" << int(qvsFatConvenios);
        QTest::newRow("only begins with a key") << pe + "prefixo.exe"
                                                << "QVINTERNACAO NOVO" << int(qvsEstoque);
        QTest::newRow("only contains a key") << pe + "contem.exe"
                                             << "MEU QVUPLOAD" << int(qvsEstoque);
        // A version resource names its string table by language and code page in eight hex digits,
        // here 040904B0. The next row covers a language whose first hex digit is not zero.
        QTest::newRow("translation 0409 04B0") << pe + "ingles.exe"
                                               << "QVUPLOAD" << int(qvsUpload);
        QTest::newRow("translation above 0FFF") << pe + "altalingua.exe"
                                                << "QVENFERMAGEM" << int(qvsEnfermagem);
        // From here to the missing path no text can be had. Both functions must then return
        // normally, with an empty text and the fallback qvsEstoque, and not raise an error.
        QTest::newRow("table of another translation") << pe + "tabelatrocada.exe"
                                                      << "" << int(qvsEstoque);
        QTest::newRow("no Software string") << pe + "semsoftware.exe"
                                            << "" << int(qvsEstoque);
        QTest::newRow("no translation") << pe + "semtraducao.bpl"
                                        << "" << int(qvsEstoque);
        QTest::newRow("no version resource") << pe + "semversao.exe"
                                             << "" << int(qvsEstoque);
        QTest::newRow("text file") << QStringLiteral(QV_TEXT_FIXTURE) << "" << int(qvsEstoque);
        QTest::newRow("missing path") << pe + "missing.exe"
                                      << "" << int(qvsEstoque);
        QTest::newRow("the built program")
            << QStringLiteral(QV_PROGRAM) << "QUARVELUPDATE" << int(qvsSoftwareUpdate);
        // The text must still be found once the symbols are stripped from the program.
        QTest::newRow("the built program, stripped")
            << QStringLiteral(QV_ELF_FIXTURES "QuarvelUpdate.stripped") << "QUARVELUPDATE"
            << int(qvsSoftwareUpdate);
    }

    void fromFile() {
        QFETCH(QString, path);
        QFETCH(QString, software);
        QFETCH(int, sistema);
        // The text is checked before the ordinal, so a failure shows whether reading the file or
        // mapping the text went wrong.
        QCOMPARE(GetSoftwareFromFile(path), software);
        QCOMPARE(int(GetSistemaFromFile(path)), sistema);
    }

    // The update lists' reading: pieces that are missing or not numbers count as 0.
    void parseVersionLenient_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("version");
        QTest::newRow("empty") << ""
                               << "0.0.0.0";
        // The first three numbers each need a dot after them, and the build takes whatever
        // remains. So "7" is a build alone, and "1.2" gives major 1 and build 2 with zeros
        // between.
        QTest::newRow("one part") << "7"
                                  << "0.0.0.7";
        QTest::newRow("two parts") << "1.2"
                                   << "1.0.0.2";
        QTest::newRow("three parts") << "1.2.3"
                                     << "1.2.0.3";
        // The remainder after the third dot is "4.5", which is not a number, so the build becomes
        // 0 rather than 4.
        QTest::newRow("five parts") << "1.2.3.4.5"
                                    << "1.2.3.0";
        QTest::newRow("not a number") << "1.x.3.4"
                                      << "1.0.3.4";
        QTest::newRow("four parts") << "2.4.0.118"
                                    << "2.4.0.118";
        // Blanks around a piece are dropped here, while the strict reading refuses them.
        QTest::newRow("blanks around pieces") << " 2. 4 .0.118 "
                                              << "2.4.0.118";
    }

    void parseVersionLenient() {
        QFETCH(QString, text);
        QFETCH(QString, version);
        QCOMPARE(FormatVersion(ParseVersionLenient(text)), version);
    }

    // The version table's reading: four decimal integers or an error naming the first piece
    // that is not one.
    void parseVersionStrict_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("error");
        QTest::newRow("four numbers") << "10.0.0.7"
                                      << "10.0.0.7"
                                      << "";
        QTest::newRow("signed") << "-1.0.0.2"
                                << "-1.0.0.2"
                                << "";
        // No dot follows the 3, so the third piece counts as empty and is reported before the
        // build is looked at.
        QTest::newRow("three numbers") << "1.2.3"
                                       << ""
                                       << "'' não é um valor inteiro válido";
        // The build is the whole remainder after the third dot, hence '4.5' in the message and not
        // '5'.
        QTest::newRow("five numbers") << "1.2.3.4.5"
                                      << ""
                                      << "'4.5' não é um valor inteiro válido";
        QTest::newRow("empty piece") << "1..2.3"
                                     << ""
                                     << "'' não é um valor inteiro válido";
        QTest::newRow("letters") << "1.0.0.x"
                                 << ""
                                 << "'x' não é um valor inteiro válido";
        QTest::newRow("blanks") << "1.0.0. 2"
                                << ""
                                << "' 2' não é um valor inteiro válido";
        // A minus sign is accepted, as the "signed" row shows, but a plus sign is not.
        QTest::newRow("plus sign") << "+1.0.0.2"
                                   << ""
                                   << "'+1' não é um valor inteiro válido";
        QTest::newRow("empty") << ""
                               << ""
                               << "'' não é um valor inteiro válido";
    }

    void parseVersionStrict() {
        QFETCH(QString, text);
        QFETCH(QString, version);
        QFETCH(QString, error);
        // Either outcome is checked against the row. A text that parses although an error was
        // expected fails with the version it was read as; an unexpected EConvertError fails
        // because its message is compared with an empty text.
        try {
            const TFileVersionNumber parsed = ParseVersionStrict(text);
            QVERIFY2(error.isEmpty(), qPrintable("read as " + FormatVersion(parsed)));
            QCOMPARE(FormatVersion(parsed), version);
        } catch (const EConvertError &raised) {
            QCOMPARE(raised.Message(), error);
        }
    }

    // Numbers are compared, not texts, from the major version to the build.
    void versionOrder_data() {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("order");
        // Compared as text, "10" would come before "9" because "1" sorts before "9".
        QTest::newRow("numbers, not text") << "1.0.0.10"
                                           << "1.0.0.9" << 1;
        // Here text order would put "2" after "10", the opposite of the expected -1.
        QTest::newRow("major decides") << "2.0.0.0"
                                       << "10.0.0.0" << -1;
        QTest::newRow("equal") << "2.4.0.118"
                               << "2.4.0.118" << 0;
        QTest::newRow("lower") << "2.4.0.117"
                               << "2.4.0.118" << -1;
        // The higher minor version settles it, although release and build are both lower on the
        // left.
        QTest::newRow("minor") << "2.5.0.0"
                               << "2.4.9.9" << 1;
    }

    void versionOrder() {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, order);
        const std::strong_ordering compared =
            ParseVersionLenient(left) <=> ParseVersionLenient(right);
        // A std::strong_ordering does not convert to int, so it is folded into -1, 0 or 1 to match
        // the column.
        QCOMPARE(compared < 0 ? -1 : compared > 0 ? 1 : 0, order);
    }
};

// This macro defines main(), so the test is a program of its own and cannot be linked together
// with another test that does the same.
QTEST_GUILESS_MAIN(TestQVTypes)
#include "tst_QVTypes.moc"
