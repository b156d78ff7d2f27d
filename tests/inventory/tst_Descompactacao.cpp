#include "TestFiles.h"
#include "inventory/Descompactacao.h"
#include "platform/SafeFile.h"

#include <QBuffer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A module's bytes: half of them random, half repeated, as a build compresses.
QByteArray Modulo() {
    QRandomGenerator generator(11);
    QByteArray content(40000, Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32 *>(content.data()), 5000);
    return content + QByteArray(40000, 'Q');
}

// AContent compressed by the zstd command with AOptions, read from its standard input: the frame
// then does not know the content's size, and keeps the window it is given.
QByteArray Zstd(const QByteArray &AContent, const QStringList &AOptions) {
    QProcess zstd;
    zstd.start(QStringLiteral("zstd"),
               QStringList{QStringLiteral("-q"), QStringLiteral("-c")} + AOptions);
    if (!zstd.waitForStarted(30000))
        return {};
    zstd.write(AContent);
    zstd.closeWriteChannel();
    if (!zstd.waitForFinished(60000) || zstd.exitCode() != 0)
        return {};
    return zstd.readAllStandardOutput();
}

} // namespace

// A module's compressed copy decompressed by the updater's decoder into the module's file, never
// past the module's size and never with a window above 2^27 bytes.
class TestDescompactacao : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FPasta;

private slots:
    // %1 stands for the module's size.
    void descompacta_data() {
        QTest::addColumn<QByteArray>("copia");
        QTest::addColumn<qint64>("limite");
        QTest::addColumn<QString>("motivo");
        const QByteArray modulo = Modulo();
        const QByteArray copia = Zstd(modulo, {QStringLiteral("--ultra"), QStringLiteral("-22"),
                                               QStringLiteral("--long=27")});
        QTest::newRow("the whole frame") << copia << qint64(modulo.size()) << "";
        QTest::newRow("a limit above the module") << copia << qint64(modulo.size()) + 1 << "";
        QTest::newRow("a frame past the module's size")
            << copia << qint64(modulo.size()) - 1
            << "o resultado passaria dos %1 bytes que a lista de atualizações dá ao módulo";
        QTest::newRow("cut short") << copia.left(copia.size() - 10) << qint64(modulo.size())
                                   << "ela termina antes do fim (está truncada)";
        QTest::newRow("data after the frame") << copia + "QV" << qint64(modulo.size())
                                              << "ela traz dados depois do fim do quadro zstd";
        QTest::newRow("not zstd")
            << QByteArray(300, 'x') << qint64(modulo.size())
            << "ela está corrompida ou não é um arquivo do zstd (Unknown frame descriptor)";
        QTest::newRow("a window above 2^27 bytes")
            << Zstd(modulo, {QStringLiteral("--long=28")}) << qint64(modulo.size())
            << "ela pede uma janela maior que os 134217728 bytes (2^27) que o atualizador aceita";
    }

    void descompacta() {
        QFETCH(QByteArray, copia);
        QFETCH(qint64, limite);
        QFETCH(QString, motivo);
        QVERIFY(!copia.isEmpty());
        QBuffer entrada(&copia);
        QVERIFY(entrada.open(QIODevice::ReadOnly));
        const QString destino = FPasta.filePath(QStringLiteral("QVModulo.exe.qvparcial"));
        QString obtido;
        {
            TOutputFile saida(destino, TOutputFile::Truncate);
            obtido = DescompactaModulo(entrada, saida, limite);
            saida.Finish();
        }
        QCOMPARE(obtido, QString(motivo).replace(QStringLiteral("%1"), QString::number(limite)));
        const QByteArray escrito = FileContent(destino);
        QVERIFY(escrito.size() <= limite);
        if (motivo.isEmpty())
            QVERIFY(escrito == Modulo());
    }
};

QTEST_GUILESS_MAIN(TestDescompactacao)
#include "tst_Descompactacao.moc"
