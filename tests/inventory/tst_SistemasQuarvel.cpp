/*
 * Checks the two parallel lists that a TSistemasQuarvel hands out as text, names from
 * GetSistemas() and titles from GetTitle(), which belong together by line position. The shape test
 * settles the line count and the line ends, and the other tests rely on both when they index into
 * the split text. Chosen entries are compared by number, and the long run of equal titles is
 * compared as a whole.
 */
#include "inventory/SistemasQuarvel.h"

#include <QTest>

namespace {

// The split keeps the empty piece after the last CR LF, so 110 ended lines give 111 elements.
QStringList Lines(const QString &AText) {
    return AText.split(QStringLiteral("\r\n"));
}

} // namespace

class TestSistemasQuarvel : public QObject {
    Q_OBJECT

private slots:
    // Each text is 110 lines, each ended by CR LF, the last one too, with nothing else.
    void shape() {
        TSistemasQuarvel catalogue;
        for (const QString &text : {catalogue.GetSistemas(), catalogue.GetTitle()}) {
            QVERIFY(text.endsWith(QStringLiteral("\r\n")));
            QStringList lines = Lines(text);
            QCOMPARE(lines.size(), 111);
            QCOMPARE(lines.last(), QString());
            lines.removeLast();
            for (const QString &line : lines) {
                QVERIFY(!line.isEmpty());
                // A lone CR or LF survives a split on the pair, so it is looked for here.
                QVERIFY(!line.contains(u'\r') && !line.contains(u'\n'));
            }
        }
    }

    void entries_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("1") << 1 << "QuarvelUpdate"
                           << "QuarvelUpdate";
        QTest::newRow("3") << 3 << "QVInternacao"
                           << "QVInternacao - Controle de internamentos hospitalares";
        QTest::newRow("7, title with capital L") << 7 << "QVUpload"
                                                 << "QVUpLoad";
        QTest::newRow("11") << 11 << "QVPkgRelatoriosImpressos"
                            << "Pacote Relatorio e impresso";
        QTest::newRow("12") << 12 << "JvControls140"
                            << "Pacote para dependencia de ambiente";
        QTest::newRow("40") << 40 << "dxSkiniMaginaryD14"
                            << "Pacote para dependencia de ambiente";
        // The name of entry 12 comes again here, so a name alone does not identify an entry.
        QTest::newRow("86, second JvControls140") << 86 << "JvControls140"
                                                  << "Pacote para dependencia de ambiente";
        QTest::newRow("90") << 90 << "madBasic_"
                            << "Pacote para dependencia de ambiente";
        QTest::newRow("110") << 110 << "xmlrtl140"
                             << "Pacote para dependencia de ambiente";
    }

    void entries() {
        QFETCH(int, number);
        QFETCH(QString, name);
        QFETCH(QString, title);
        TSistemasQuarvel catalogue;
        QCOMPARE(Lines(catalogue.GetSistemas()).at(number - 1), name);
        QCOMPARE(Lines(catalogue.GetTitle()).at(number - 1), title);
    }

    void packageTitleFromTwelveOn() {
        const QStringList titles = Lines(TSistemasQuarvel().GetTitle());
        // Index 11 is entry 12, and 11 + 99 = 110 is the index of the empty last element, which
        // stays out.
        QCOMPARE(titles.mid(11, 99),
                 QStringList(99, QStringLiteral("Pacote para dependencia de ambiente")));
    }
};

QTEST_GUILESS_MAIN(TestSistemasQuarvel)
#include "tst_SistemasQuarvel.moc"
