#include "inventory/NomeModulo.h"

#include <QTest>

class TestNomeModulo : public QObject {
    Q_OBJECT

private slots:
    void judgesNamesFromTheList_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");

        const QString notBare = QStringLiteral("não é um nome simples de arquivo");
        const QString notModule = QStringLiteral("só arquivos .exe e .bpl são módulos do sistema");
        const QString own = QStringLiteral("é um arquivo do próprio atualizador");
        QTest::newRow("executable") << "QVInternacao.exe"
                                    << "";
        QTest::newRow("package, capital extension") << "QVPkgBase.BPL"
                                                    << "";
        QTest::newRow("name with blank") << "Modulo Novo.exe"
                                         << "";
        QTest::newRow("client library") << "libfbclient.so.2" << notModule;
        QTest::newRow("settings") << "QuarvelUpdate.ini" << notModule;
        QTest::newRow("local list") << "versoes.qvs" << notModule;
        QTest::newRow("updater without extension") << "QuarvelUpdate" << notModule;
        QTest::newRow("extension alone") << ".exe" << notModule;
        QTest::newRow("extension in the middle") << "QVInternacao.exe.so" << notModule;
        QTest::newRow("the updater's own executable") << "quarvelupdate.EXE" << own;
        QTest::newRow("the password file") << "senha.bpl" << own;
        QTest::newRow("parent folder") << "../QVInternacao.exe" << notBare;
        QTest::newRow("subfolder") << "AppUpdt/QVInternacao.exe" << notBare;
        QTest::newRow("absolute path") << "/usr/lib/QVInternacao.exe" << notBare;
        QTest::newRow("Windows path") << "C:\\Quarvel\\QVInternacao.exe" << notBare;
        QTest::newRow("drive") << "C:QVInternacao.exe" << notBare;
        QTest::newRow("line break") << "QVInternacao.exe\r\nDELE x.exe" << notBare;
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
};

QTEST_GUILESS_MAIN(TestNomeModulo)
#include "tst_NomeModulo.moc"
