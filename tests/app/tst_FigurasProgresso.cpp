/*
 * Checks the texts and numbers that CalculaProgresso builds for a progress display from a file
 * size, the bytes received, the elapsed milliseconds and the previous rate. QTest runs report()
 * once per row of report_data(), which holds the inputs and the four expected results, formatted
 * for Brazilian Portuguese.
 */
#include "app/FigurasProgresso.h"

#include <QTest>

class TestFigurasProgresso : public QObject {
    Q_OBJECT

private slots:
    void report_data() {
        QTest::addColumn<quint32>("size");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<double>("previousRate");
        QTest::addColumn<QString>("contador");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("percentual");
        QTest::addColumn<QString>("rodape");

        // 524288 bytes are 512 Kb, and over 4 s that gives 128 Kb/s. The time shown is the 4 s
        // elapsed, not the 12 s still to go at that rate.
        QTest::newRow("worked example")
            << quint32(2097152) << qint64(524288) << qint64(4000) << 0.0
            << "Transmitidos: 512 Kb de 2.048 Kb; Restam: 1.536 Kb"
            << "Taxa de transferência: 128,00 Kb/s; Tempo de download 00:00:04" << 25
            << "2.097.152,00 - 100,00 - 25,00";
        QTest::newRow("first report, no time elapsed")
            << quint32(2097152) << qint64(0) << qint64(0) << 0.0
            << "Transmitidos: 0 Kb de 2.048 Kb; Restam: 2.048 Kb"
            << "Taxa de transferência: 0,00 Kb/s; " << 0 << "2.097.152,00 - 100,00 - 0,00";
        // With no time elapsed there is no rate to divide out, so the previous 12.5 is shown and
        // the time part is left out.
        QTest::newRow("no time elapsed keeps the last rate")
            << quint32(4096) << qint64(2048) << qint64(0) << 12.5
            << "Transmitidos: 2 Kb de 4 Kb; Restam: 2 Kb"
            << "Taxa de transferência: 12,50 Kb/s; " << 50 << "4.096,00 - 100,00 - 50,00";
        // Whole Kb and the percentage are cut, not rounded: 1000 of 1023 bytes is 97.75%, shown as
        // 97. The rate is rounded: 0.977 becomes 0,98.
        QTest::newRow("file under one Kb")
            << quint32(1023) << qint64(1000) << qint64(1000) << 0.0
            << "Transmitidos: 0 Kb de 0 Kb; Restam: 0 Kb"
            << "Taxa de transferência: 0,98 Kb/s; Tempo de download 00:00:01" << 97
            << "1.023,00 - 100,00 - 97,00";
        QTest::newRow("whole file") << quint32(3000000) << qint64(3000000) << qint64(2000) << 0.0
                                    << "Transmitidos: 2.929 Kb de 2.929 Kb; Restam: 0 Kb"
                                    << "Taxa de transferência: 1464,84 Kb/s; Tempo de download "
                                       "00:00:02"
                                    << 100 << "3.000.000,00 - 100,00 - 100,00";
        // Percentual stops at 100, while the footer keeps the real 400% and the remainder goes
        // negative.
        QTest::newRow("more than announced")
            << quint32(1024) << qint64(4096) << qint64(1000) << 0.0
            << "Transmitidos: 4 Kb de 1 Kb; Restam: -3 Kb"
            << "Taxa de transferência: 4,00 Kb/s; Tempo de download 00:00:01" << 100
            << "1.024,00 - 100,00 - 400,00";
        // A size of zero gives 0% instead of a division by zero. The LL keeps the product, about
        // 3.8 billion, from overflowing int.
        QTest::newRow("an hour, two minutes, five and a half seconds")
            << quint32(0) << qint64(3725500 * 1024LL / 1000) << qint64(3725500) << 0.0
            << "Transmitidos: 3.725 Kb de 0 Kb; Restam: -3.725 Kb"
            << "Taxa de transferência: 1,00 Kb/s; Tempo de download 01:02:05" << 0
            << "0,00 - 100,00 - 0,00";
    }

    void report() {
        QFETCH(quint32, size);
        QFETCH(qint64, received);
        QFETCH(qint64, elapsed);
        QFETCH(double, previousRate);
        QFETCH(QString, contador);
        QFETCH(QString, status);
        QFETCH(int, percentual);
        QFETCH(QString, rodape);
        // The fixed locale keeps the expected separators independent of the machine's settings.
        const TFigurasProgresso figures = CalculaProgresso(size, received, elapsed, previousRate,
                                                           QLocale(QStringLiteral("pt_BR")));
        QCOMPARE(figures.Contador, contador);
        QCOMPARE(figures.Status, status);
        QCOMPARE(figures.Percentual, percentual);
        QCOMPARE(figures.Rodape, rodape);
    }
};

QTEST_GUILESS_MAIN(TestFigurasProgresso)
#include "tst_FigurasProgresso.moc"
