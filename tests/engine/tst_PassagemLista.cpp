// A pass over the remote list against the local one: a module's local version, and the local
// entry where its new version is recorded, are found by file name, whatever the case in which
// each list spells it and whatever number the remote list gives it.

#include "TestFiles.h"
#include "engine/PassagemLista.h"

#include <QTemporaryDir>
#include <QTest>

// Passes one remote entry per data row through TPassagemLista against a fixed local list in a
// fresh temporary folder, and checks every field expected of the result. Qt Test runs the test
// method once for each row of its data method. The remote entry is number 6 while the local list
// holds only 3 and 9, so a match by number would fail.
class TestPassagemLista : public QObject {
    Q_OBJECT

private slots:
    void localVersionByFileName_data() {
        QTest::addColumn<QByteArray>("remoteName");
        QTest::addColumn<QByteArray>("remoteVersion");
        QTest::addColumn<QString>("localVersion");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("localEntry");

        QTest::newRow("same spelling, same version")
            << QByteArray("QVPkgBase.BPL") << QByteArray("2.4.0.118") << "2.4.0.118" << false << 9;
        QTest::newRow("package in other case, same version")
            << QByteArray("QVPkgBase.bpl") << QByteArray("2.4.0.118") << "2.4.0.118" << false << 9;
        // Build 119 against the local 118 selects the entry, and the new version belongs in local
        // entry 9, not in remote entry 6.
        QTest::newRow("package in other case, newer")
            << QByteArray("qvpkgbase.bpl") << QByteArray("2.4.0.119") << "2.4.0.118" << true << 9;
        QTest::newRow("executable in other case, same version")
            << QByteArray("QVInternacao.exe") << QByteArray("1.0.0.5") << "1.0.0.5" << false << 3;
        // Neither list holds a 10 for this module: the number comes from the catalogue, and the
        // local version stays empty.
        QTest::newRow("not installed")
            << QByteArray("QVPkgCadastros.bpl") << QByteArray("1.0.0.0") << "" << true << 10;
        // With no local entry and no catalogue number, the entry is still selected and its local
        // number is 0.
        QTest::newRow("not installed, unknown to the catalogue")
            << QByteArray("QVNovo.exe") << QByteArray("1.0.0.0") << "" << true << 0;
    }

    void localVersionByFileName() {
        QFETCH(QByteArray, remoteName);
        QFETCH(QByteArray, remoteVersion);
        QFETCH(QString, localVersion);
        QFETCH(bool, selected);
        QFETCH(int, localEntry);
        QTemporaryDir folder;
        const QString local = folder.filePath(QStringLiteral("versoes.qvs"));
        QVERIFY(WriteFileContent(local, "[Atualizacoes]\r\nModulo3=QVINTERNACAO.Exe\r\n"
                                        "Versao3=1.0.0.5\r\n\r\nModulo9=QVPkgBase.BPL\r\n"
                                        "Versao9=2.4.0.118\r\n"));
        const QByteArray remote =
            "[Atualizacoes]\r\nModulo6=" + remoteName + "\r\nVersao6=" + remoteVersion + "\r\n";

        // The pass is a temporary that ends with this statement, so the entry is kept by value.
        const TEntradaLista entrada =
            TPassagemLista(local, remote, {QStringLiteral("QuarvelUpdate.exe")}).Entrada(6);
        // The remote spelling is kept, even where the local list spells the name otherwise.
        QCOMPARE(entrada.Modulo, QString::fromLatin1(remoteName));
        QCOMPARE(entrada.Recusa, QString());
        QCOMPARE(entrada.VersaoLocal, localVersion);
        QCOMPARE(entrada.VersaoRemota, QString::fromLatin1(remoteVersion));
        QCOMPARE(entrada.Selecionada, selected);
        QCOMPARE(entrada.NumeroLocal, localEntry);
    }
};

QTEST_GUILESS_MAIN(TestPassagemLista)
#include "tst_PassagemLista.moc"
