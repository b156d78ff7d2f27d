// The plan's item for an entry of the update list against an installation: a module's local
// version, and the local entry where its new version is recorded, are found by file name,
// whatever the case in which each list spells it and whatever number the remote list gives it;
// the destination follows the file in the folder; a build already in place is not fetched again,
// and its record in the suite's database, when still due, is planned alone.

#include "TestFiles.h"
#include "engine/Plano.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray ListaLocal =
    "[Atualizacoes]\r\nModulo3=QVINTERNACAO.Exe\r\nVersao3=1.0.0.5\r\n\r\n"
    "Modulo9=QVPkgBase.BPL\r\nVersao9=2.4.0.118\r\n";
const QByteArray Build = "MZ the list's build";

QString Md5(const QByteArray &AContent) {
    return QString::fromLatin1(QCryptographicHash::hash(AContent, QCryptographicHash::Md5).toHex());
}

TEntradaLista Entrada(const QString &AModulo, const QString &AVersao) {
    TEntradaLista entrada;
    entrada.Numero = 6;
    entrada.Modulo = AModulo;
    entrada.Versao = AVersao;
    entrada.Md5 = Md5(Build);
    return entrada;
}

} // namespace

class TestPlano : public QObject {
    Q_OBJECT

private slots:
    void init() {
        FPasta = FRaiz.path() + u'/' + QString::number(++FContagem) + u'/';
        QVERIFY(QDir().mkpath(FPasta + QStringLiteral("AppUpdt")));
        QVERIFY(WriteFileContent(FPasta + QStringLiteral("QVINTERNACAO.Exe"), "MZ installed"));
        QVERIFY(WriteFileContent(FPasta + QStringLiteral("QVPkgBase.BPL"), "MZ installed"));
    }

    void itemByFileName_data() {
        QTest::addColumn<QString>("remoteName");
        QTest::addColumn<QString>("remoteVersion");
        QTest::addColumn<bool>("planned");
        QTest::addColumn<QString>("localVersion");
        QTest::addColumn<int>("localEntry");
        // The destination relative to the work folder.
        QTest::addColumn<QString>("destination");

        QTest::newRow("package, same spelling, same version")
            << "QVPkgBase.BPL"
            << "2.4.0.118" << false << "" << 0 << "";
        QTest::newRow("package in other case, same version")
            << "QVPkgBase.bpl"
            << "2.4.0.118" << false << "" << 0 << "";
        QTest::newRow("package in other case, newer: replaced under its own spelling")
            << "qvpkgbase.bpl"
            << "2.4.0.119" << true << "2.4.0.118" << 9 << "QVPkgBase.BPL";
        QTest::newRow("executable in other case, same version")
            << "QVInternacao.exe"
            << "1.0.0.5" << false << "" << 0 << "";
        QTest::newRow("installed executable, newer by number, not by text: waits in AppUpdt")
            << "QVInternacao.exe"
            << "1.0.0.10" << true << "1.0.0.5" << 3 << "AppUpdt/QVINTERNACAO.Exe";
        QTest::newRow("installed executable, older remote") << "QVInternacao.exe"
                                                            << "1.0.0.4" << false << "" << 0 << "";
        QTest::newRow("not installed: its catalogue entry")
            << "QVPkgCadastros.bpl"
            << "1.0.0.0" << true << "" << 10 << "QVPkgCadastros.bpl";
        QTest::newRow("not installed, unknown to the catalogue, version 0")
            << "QVNovo.exe"
            << "0.0.0.0" << true << "" << 0 << "QVNovo.exe";
    }

    void itemByFileName() {
        QFETCH(QString, remoteName);
        QFETCH(QString, remoteVersion);
        QFETCH(bool, planned);
        QFETCH(QString, localVersion);
        QFETCH(int, localEntry);
        QFETCH(QString, destination);

        const std::optional<TItemPlano> item =
            TInstalacao(FPasta, ListaLocal).Item(Entrada(remoteName, remoteVersion));
        QCOMPARE(item.has_value(), planned);
        if (!item)
            return;
        QCOMPARE(item->Modulo, remoteName);
        QCOMPARE(item->Numero, 6);
        QCOMPARE(item->VersaoLocal, localVersion);
        QCOMPARE(item->VersaoRemota, remoteVersion);
        QCOMPARE(item->NumeroLocal, localEntry);
        QCOMPARE(item->Destino, FPasta + destination);
        QCOMPARE(item->Acao, TAcaoItem::Baixa);
    }

    // The new build of an installed executable already in AppUpdt/ is not fetched again; with the
    // mark that its record is due, only the record is planned.
    void buildInPlace_data() {
        QTest::addColumn<QByteArray>("inAppUpdt");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("planned");
        QTest::addColumn<TAcaoItem>("action");

        QTest::newRow("the list's build, recorded") << Build << false << false << TAcaoItem::Baixa;
        QTest::newRow("the list's build, record due")
            << Build << true << true << TAcaoItem::Registra;
        QTest::newRow("another build, record due of it")
            << QByteArray("MZ an older build") << true << true << TAcaoItem::Baixa;
        QTest::newRow("nothing there") << QByteArray() << false << true << TAcaoItem::Baixa;
    }

    void buildInPlace() {
        QFETCH(QByteArray, inAppUpdt);
        QFETCH(bool, marked);
        QFETCH(bool, planned);
        QFETCH(TAcaoItem, action);
        const QString waiting = FPasta + QStringLiteral("AppUpdt/QVINTERNACAO.Exe");
        if (!inAppUpdt.isEmpty())
            QVERIFY(WriteFileContent(waiting, inAppUpdt));
        if (marked)
            QVERIFY(WriteFileContent(MarcaRegistroPendente(waiting), "1.0.0.6"));

        const std::optional<TItemPlano> item =
            TInstalacao(FPasta, ListaLocal).Item(Entrada("QVInternacao.exe", "1.0.0.6"));
        QCOMPARE(item.has_value(), planned);
        if (!item)
            return;
        QCOMPARE(item->Acao, action);
        QCOMPARE(item->Destino, waiting);
    }

    // A module that was not installed went into the work folder, and the check after lists it
    // as current: a record still due is planned all the same, of that file.
    void recordDueOfNewModule_data() {
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("planned");

        QTest::newRow("recorded") << false << Build << false;
        QTest::newRow("record due") << true << Build << true;
        QTest::newRow("record due of a file that is not the list's")
            << true << QByteArray("MZ other") << false;
    }

    void recordDueOfNewModule() {
        QFETCH(bool, marked);
        QFETCH(QByteArray, content);
        QFETCH(bool, planned);
        const QString file = FPasta + QStringLiteral("QVFinanceiro.exe");
        QVERIFY(WriteFileContent(file, content));
        if (marked)
            QVERIFY(WriteFileContent(MarcaRegistroPendente(file), "1.0.0.0"));
        const QByteArray local =
            ListaLocal + "\r\nModulo14=QVFinanceiro.exe\r\nVersao14=1.0.0.0\r\n";

        const std::optional<TItemPlano> item =
            TInstalacao(FPasta, local).Item(Entrada("QVFinanceiro.exe", "1.0.0.0"));
        QCOMPARE(item.has_value(), planned);
        if (!item)
            return;
        QCOMPARE(item->Acao, TAcaoItem::Registra);
        QCOMPARE(item->Destino, file);
        QCOMPARE(item->NumeroLocal, 14);
    }

    // A package is never recorded: a mark beside one plans nothing.
    void packageNeverRecorded() {
        const QString file = FPasta + QStringLiteral("QVPkgBase.BPL");
        QVERIFY(WriteFileContent(file, Build));
        QVERIFY(WriteFileContent(MarcaRegistroPendente(file), "2.4.0.118"));
        QVERIFY(!TInstalacao(FPasta, ListaLocal).Item(Entrada("QVPkgBase.BPL", "2.4.0.118")));
    }

    void totalInKb() {
        TPlano plano;
        for (const qint64 size : {1023, 2048000, 0}) {
            TItemPlano item;
            item.Tamanho = size;
            plano.Itens.append(item);
        }
        QCOMPARE(plano.KbTotal(), quint32(2000));
    }

private:
    QTemporaryDir FRaiz;
    QString FPasta;
    int FContagem = 0;
};

Q_DECLARE_METATYPE(TAcaoItem)

QTEST_GUILESS_MAIN(TestPlano)
#include "tst_Plano.moc"
