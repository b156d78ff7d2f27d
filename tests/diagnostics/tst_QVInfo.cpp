/*
 * Checks sizes written as text, values taken from os-release content and the properties of
 * TQVInfo. The first two are data-driven: a _data slot fills the rows that the slot of the same
 * name fetches, so they do not depend on the machine. thisMachine() reads the real machine and
 * mostly checks formats and limits, but it rebuilds the expected system name with the same
 * OsReleaseValue() that the rows test.
 */
#include "diagnostics/QVInfo.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

class TestQVInfo : public QObject {
    Q_OBJECT

private slots:
    // thisMachine() expects a decimal comma from getters that take no locale, so the default has
    // to be set before it runs; textoTamanho() passes its own locale.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("pt_BR"))); }

    // The first step is 1024 and the later ones are 1000: a Kb is 1024 bytes, a Mb 1,024,000 and a
    // Gb 1,024,000,000. So 2147483648 / 1,024,000,000 = 2.097, shown as 2,10 Gb.
    void textoTamanho_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("below a Kb") << qint64(1023) << "pt_BR"
                                    << "1023 bytes";
        QTest::newRow("nothing") << qint64(0) << "pt_BR"
                                 << "0 bytes";
        QTest::newRow("one Kb") << qint64(1024) << "pt_BR"
                                << "1,00 Kb";
        // 1023999 / 1024 is 999.999, which rounds to 1000,00 but stays in Kb: the byte count picks
        // the unit, not the rounded figure.
        QTest::newRow("just below a Mb") << qint64(1023999) << "pt_BR"
                                         << "1000,00 Kb";
        QTest::newRow("one Mb is 1,024,000") << qint64(1024000) << "pt_BR"
                                             << "1,00 Mb";
        QTest::newRow("1,500,000") << qint64(1500000) << "pt_BR"
                                   << "1,46 Mb";
        QTest::newRow("2 GiB") << qint64(2147483648) << "pt_BR"
                               << "2,10 Gb";
        QTest::newRow("2 GiB, English") << qint64(2147483648) << "en_US"
                                        << "2.10 Gb";
        QTest::newRow("no group separator") << qint64(10000000000000) << "pt_BR"
                                            << "9765,63 Gb";
    }

    void textoTamanho() {
        QFETCH(qint64, bytes);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QCOMPARE(TextoTamanho(bytes, QLocale(locale)), text);
    }

    void osReleaseValue_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("double quotes") << QByteArray("NAME") << "Debian GNU/Linux";
        QTest::newRow("no quotes") << QByteArray("VERSION_ID") << "12";
        QTest::newRow("single quotes") << QByteArray("ID_LIKE") << "rhel fedora";
        QTest::newRow("missing") << QByteArray("BUILD_ID") << "";
    }

    void osReleaseValue() {
        QFETCH(QByteArray, key);
        QFETCH(QString, value);
        // PRETTY_NAME stands first and contains NAME=, so a plain search for that text would give
        // the longer name instead of the value expected for NAME.
        const QByteArray release = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                   "NAME=\"Debian GNU/Linux\"\n"
                                   "VERSION_ID=12\n"
                                   "ID_LIKE='rhel fedora'\n";
        QCOMPARE(OsReleaseValue(release, key), value);
    }

    // Each property of this machine in its format, where the machine has the source.
    void thisMachine() {
        TQVInfo info;
        QFile release(QStringLiteral("/etc/os-release"));
        QVERIFY(release.open(QIODevice::ReadOnly));
        const QByteArray content = release.readAll();
        QCOMPARE(info.GetWindowsVersion(),
                 QStringLiteral("%1 (%2)").arg(OsReleaseValue(content, "NAME"),
                                               OsReleaseValue(content, "VERSION_ID")));
        QVERIFY(!info.GetComputerName().isEmpty() && info.GetComputerName().size() <= 15);
        QVERIFY(!info.GetUserName().isEmpty());
        QCOMPARE(info.GetUserName(), info.GetUserName().trimmed());

        auto matches = [](const QString &AText, const char *APattern) {
            return QRegularExpression(QString::fromLatin1(APattern)).match(AText).hasMatch();
        };
        QVERIFY2(matches(info.GetIPAddress(), "^\\d{1,3}(\\.\\d{1,3}){3}$"),
                 qPrintable(info.GetIPAddress()));
        QVERIFY2(matches(info.GetMac(), "^[0-9A-F]{2}(-[0-9A-F]{2}){5}$"),
                 qPrintable(info.GetMac()));
        QVERIFY(info.GetMac() != QStringLiteral("00-00-00-00-00-00"));
        QVERIFY2(matches(info.GetTotalMemory(), "^\\d+,\\d\\d (Gb|Mb)$"),
                 qPrintable(info.GetTotalMemory()));
        // The free space may be under 1024 and then comes as plain bytes; the total must reach at
        // least a Kb.
        QVERIFY2(matches(info.GetHardDiskSize(),
                         "^Total: \\d+,\\d\\d [GMK]b Livre: (\\d+,\\d\\d [GMK]b|\\d+ bytes)$"),
                 qPrintable(info.GetHardDiskSize()));
        QVERIFY2(matches(info.GetHardDiskSerial(), "^[0-9A-F]{8}$"),
                 qPrintable(info.GetHardDiskSerial()));
        const QString ideSerial = info.GetHardDiskIdeSerial();
        QVERIFY2(ideSerial.isEmpty() || ideSerial.size() == 20, qPrintable(ideSerial));
        // The temporary file only asks whether the source can be read; where it cannot, the
        // processor's name is not checked.
        if (QFile(QStringLiteral("/proc/cpuinfo")).open(QIODevice::ReadOnly))
            QVERIFY(!info.GetProcessorName().isEmpty());
    }

    void assigningOnlyStores() {
        TQVInfo info;
        // The name has 19 characters, over the 15 that thisMachine() allows, and the getter must
        // not give it back unchanged.
        info.SetComputerName(QStringLiteral("OUTRA-MAQUINA-LONGA"));
        QVERIFY(info.GetComputerName() != QStringLiteral("OUTRA-MAQUINA-LONGA"));
    }
};

QTEST_GUILESS_MAIN(TestQVInfo)
#include "tst_QVInfo.moc"
