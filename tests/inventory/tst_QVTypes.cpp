#include "inventory/QVTypes.h"

#include <QTest>

// The ordinals are stored in the database and in the connection settings file.
static_assert(sizeof(TQVSystemas) == 1 && qvsFinanceiro == 0 && qvsAmbulatorio == 3 &&
              qvsSoftwareUpdate == 14 && qvsEnfermagem == 18);

class TestQVTypes : public QObject {
    Q_OBJECT

private slots:
    void sistemaFromSoftware_data() {
        QTest::addColumn<QString>("software");
        QTest::addColumn<int>("sistema");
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
        const QString pe = QStringLiteral(QV_PE_FIXTURES);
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
        QTest::newRow("translation 0409 04B0") << pe + "ingles.exe"
                                               << "QVUPLOAD" << int(qvsUpload);
        QTest::newRow("translation above 0FFF") << pe + "altalingua.exe"
                                                << "QVENFERMAGEM" << int(qvsEnfermagem);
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
        QTest::newRow("the built program, stripped")
            << QStringLiteral(QV_ELF_FIXTURES "QuarvelUpdate.stripped") << "QUARVELUPDATE"
            << int(qvsSoftwareUpdate);
    }

    void fromFile() {
        QFETCH(QString, path);
        QFETCH(QString, software);
        QFETCH(int, sistema);
        QCOMPARE(GetSoftwareFromFile(path), software);
        QCOMPARE(int(GetSistemaFromFile(path)), sistema);
    }
};

QTEST_GUILESS_MAIN(TestQVTypes)
#include "tst_QVTypes.moc"
