// The draw that stages a build: a workstation's number for a publication's staged builds, the
// share of a fleet it lets in, and the identity each workstation keeps for it.

#include "TestFiles.h"
#include "engine/Etapa.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <sys/stat.h>

namespace {

constexpr int Fleet = 4000;

QByteArray Identity(int AWorkstation) {
    return QByteArray::number(AWorkstation).rightJustified(16, '#');
}

// A signed list that stages the builds given as "module=sha256" at AShare percent.
TListaAtualizacoes Staged(const QStringList &ABuilds, int AShare) {
    TListaAtualizacoes list;
    int n = 0;
    for (const QString &build : ABuilds) {
        TEntradaLista entry;
        entry.Numero = ++n;
        entry.Modulo = build.section(u'=', 0, 0);
        entry.Sha256 = build.section(u'=', 1);
        entry.Etapa = AShare;
        list.Entradas.append(entry);
    }
    return list;
}

// The workstations of the fleet whose draw for AList falls within AShare percent.
QList<int> Taken(const TListaAtualizacoes &AList, int AShare) {
    const QByteArray key = ChaveDasEtapas(AList);
    QList<int> taken;
    for (int workstation = 0; workstation < Fleet; ++workstation)
        if (NaEtapa(SorteioEtapa(Identity(workstation), key), AShare))
            taken.append(workstation);
    return taken;
}

} // namespace

class tst_Etapa : public QObject {
    Q_OBJECT

private slots:
    // Across a fleet, a share lets in what chance allows: within four standard deviations of the
    // expected count.
    void shareOfTheFleet_data() {
        QTest::addColumn<int>("share");
        for (const int share : {0, 1, 5, 50, 99, 100})
            QTest::addRow("%d %%", share) << share;
    }

    void shareOfTheFleet() {
        QFETCH(int, share);
        const TListaAtualizacoes list = Staged({"QVA.exe=" + QString(64, u'a')}, share);
        const double p = share / 100.0;
        const double spread = 4 * std::sqrt(Fleet * p * (1 - p));
        const qsizetype taken = Taken(list, share).size();
        QVERIFY2(std::abs(taken - Fleet * p) <= spread,
                 qPrintable(QStringLiteral("%1 of %2").arg(taken).arg(Fleet)));
    }

    // Widening the same builds keeps every workstation already in; another build, or another
    // module staged beside it, draws the fleet again, so that the same workstations are not always
    // first; the draw ignores the case of a module's name and the entries not staged.
    void drawOfAPublication_data() {
        QTest::addColumn<TListaAtualizacoes>("other");
        QTest::addColumn<bool>("sameDraw");
        const QString a = "QVA.exe=" + QString(64, u'a');
        QTest::newRow("same build, wider") << Staged({a}, 50) << true;
        QTest::newRow("module's name in another case")
            << Staged({"qva.EXE=" + QString(64, u'a')}, 50) << true;
        TListaAtualizacoes withUnstaged = Staged({a, "QVB.exe=" + QString(64, u'b')}, 50);
        withUnstaged.Entradas[1].Etapa = 100;
        QTest::newRow("an entry for every workstation beside it") << withUnstaged << true;
        QTest::newRow("another build of the module")
            << Staged({"QVA.exe=" + QString(64, u'c')}, 50) << false;
        QTest::newRow("another module staged with it")
            << Staged({a, "QVB.exe=" + QString(64, u'b')}, 50) << false;
    }

    void drawOfAPublication() {
        QFETCH(TListaAtualizacoes, other);
        QFETCH(bool, sameDraw);
        const QList<int> first = Taken(Staged({"QVA.exe=" + QString(64, u'a')}, 5), 5);
        const QList<int> wider = Taken(other, 50);
        const qsizetype kept = std::count_if(first.cbegin(), first.cend(), [&](int AWorkstation) {
            return wider.contains(AWorkstation);
        });
        if (sameDraw) {
            QCOMPARE(kept, first.size());
        } else {
            // Half of the first workstations, give or take what chance allows.
            QVERIFY2(kept > first.size() / 4 && kept < first.size() * 3 / 4,
                     qPrintable(QStringLiteral("%1 of %2").arg(kept).arg(first.size())));
        }
    }

    // The identity is made once and kept; a file that does not hold one is made again.
    void identityKept_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("none") << QByteArray() << false;
        QTest::newRow("kept") << QByteArray("00112233445566778899aabbccddeeff\n") << true;
        QTest::newRow("too short") << QByteArray("00112233\n") << false;
        QTest::newRow("not hexadecimal")
            << QByteArray("zz112233445566778899aabbccddeeff\n") << false;
        QTest::newRow("upper case, as typed")
            << QByteArray("00112233445566778899AABBCCDDEEFF") << true;
    }

    // A pipe or a link planted at the name holds no identity: a new one replaces it, and the
    // check does not wait for a writer or read through the link.
    void plantedNameReplaced_data() {
        QTest::addColumn<QString>("planted");
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("link to an identity") << "link";
    }

    void plantedNameReplaced() {
        QFETCH(QString, planted);
        QTemporaryDir work;
        const QString folder = work.path() + u'/';
        const QString name = folder + NomeIdentidadeEstacao;
        const QByteArray other = "00112233445566778899aabbccddeeff\n";
        if (planted == "pipe") {
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        } else {
            QVERIFY(WriteFileContent(folder + QStringLiteral("outra"), other));
            QVERIFY(QFile::link(folder + QStringLiteral("outra"), name));
        }
        const QByteArray identity = IdentidadeEstacao(folder);
        QVERIFY(identity.toHex() + '\n' != other);
        QVERIFY(!QFileInfo(name).isSymLink());
        QCOMPARE(FileContent(name), identity.toHex() + '\n');
        QCOMPARE(FileContent(folder + QStringLiteral("outra")),
                 planted == "pipe" ? QByteArray("<missing>") : other);
    }

    void identityKept() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, kept);
        QTemporaryDir work;
        const QString folder = work.path() + u'/';
        if (!stored.isEmpty())
            QVERIFY(WriteFileContent(folder + NomeIdentidadeEstacao, stored));
        const QByteArray identity = IdentidadeEstacao(folder);
        QCOMPARE(identity.size(), 16);
        QCOMPARE(identity.toHex() == stored.trimmed().toLower(), kept);
        QCOMPARE(FileContent(folder + NomeIdentidadeEstacao),
                 kept ? stored : identity.toHex() + '\n');
        QCOMPARE(IdentidadeEstacao(folder), identity);
    }
};

QTEST_GUILESS_MAIN(tst_Etapa)
#include "tst_Etapa.moc"
