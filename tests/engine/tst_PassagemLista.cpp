// A pass over the remote list against the local one: a module's local version is found by file
// name, whatever the case in which each list spells it.

#include "TestFiles.h"
#include "engine/PassagemLista.h"

#include <QTemporaryDir>
#include <QTest>

class TestPassagemLista : public QObject {
    Q_OBJECT

private slots:
    void localVersionByFileName_data() {
        QTest::addColumn<QByteArray>("remoteName");
        QTest::addColumn<QByteArray>("remoteVersion");
        QTest::addColumn<QString>("localVersion");
        QTest::addColumn<bool>("selected");

        QTest::newRow("same spelling, same version")
            << QByteArray("QVPkgBase.BPL") << QByteArray("2.4.0.118") << "2.4.0.118" << false;
        QTest::newRow("package in other case, same version")
            << QByteArray("QVPkgBase.bpl") << QByteArray("2.4.0.118") << "2.4.0.118" << false;
        QTest::newRow("package in other case, newer")
            << QByteArray("qvpkgbase.bpl") << QByteArray("2.4.0.119") << "2.4.0.118" << true;
        QTest::newRow("executable in other case, same version")
            << QByteArray("QVInternacao.exe") << QByteArray("1.0.0.5") << "1.0.0.5" << false;
        QTest::newRow("not installed")
            << QByteArray("QVPkgCadastros.bpl") << QByteArray("1.0.0.0") << "" << true;
    }

    void localVersionByFileName() {
        QFETCH(QByteArray, remoteName);
        QFETCH(QByteArray, remoteVersion);
        QFETCH(QString, localVersion);
        QFETCH(bool, selected);
        QTemporaryDir folder;
        const QString local = folder.filePath(QStringLiteral("versoes.qvs"));
        const QString remote = folder.filePath(QStringLiteral("versoes_remoto.qvs"));
        QVERIFY(WriteFileContent(local, "[Atualizacoes]\r\nModulo3=QVINTERNACAO.Exe\r\n"
                                        "Versao3=1.0.0.5\r\n\r\nModulo9=QVPkgBase.BPL\r\n"
                                        "Versao9=2.4.0.118\r\n"));
        QVERIFY(WriteFileContent(remote, "[Atualizacoes]\r\nModulo1=" + remoteName +
                                             "\r\nVersao1=" + remoteVersion + "\r\n"));

        const TEntradaLista entrada =
            TPassagemLista(local, remote, {QStringLiteral("QuarvelUpdate.exe")}).Entrada(1);
        QCOMPARE(entrada.Modulo, QString::fromLatin1(remoteName));
        QCOMPARE(entrada.Recusa, QString());
        QCOMPARE(entrada.VersaoLocal, localVersion);
        QCOMPARE(entrada.VersaoRemota, QString::fromLatin1(remoteVersion));
        QCOMPARE(entrada.Selecionada, selected);
    }
};

QTEST_GUILESS_MAIN(TestPassagemLista)
#include "tst_PassagemLista.moc"
