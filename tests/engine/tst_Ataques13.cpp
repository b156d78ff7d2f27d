/*
 * Replaces the update list on disk between an automatic check and the run that follows it, and
 * expects the run to stop at the first row whose module is no longer in its place. The modules are
 * published once; the original list is published anew for each data row, in a work folder of its
 * own. When the check ends, the test writes the changed list, then waits for the engine's request
 * to close and compares the log, the ticks, the JSON summary and the exit code.
 */
#include "EngineFixture.h"
#include "TestFiles.h"
#include "TestServers.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Modules = QStringLiteral("/hospitalar/executaveis");
const QString Packages = QStringLiteral("/hospitalar/executaveis/bpl");
// The log is compared as a whole, so this text must match the engine's message letter by letter;
// %1 takes the module's name.
const QString ListChanged =
    QStringLiteral("[Erro]: A lista de atualizações mudou depois da verificação e não traz mais "
                   "o módulo %1 como antes; clique em \"Atualiza Status\" para verificar de "
                   "novo.");

QByteArray Md5(const QByteArray &AContent) {
    return QCryptographicHash::hash(AContent, QCryptographicHash::Md5).toHex();
}

} // namespace

class TestAtaques13 : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    QString FWork;
    // Both contents are made once for the test object, so the digests in the lists keep matching
    // the files that initTestCase() published.
    QByteArray FPackage = RandomContent(300002);
    QByteArray FNewModule = RandomContent(200003);

    QString Work(const QString &AName) const { return FWork + AName; }

    QByteArray PackageEntry() const {
        // The entries are numbered 2 and 5, yet their rows are 0 and 1: a row's number is its
        // place in the list, not the number in its keys.
        return "Modulo2=QVMateriais.bpl\r\nVersao2=2.5.0.0\r\nMd52=" + Md5(FPackage) + "\r\n";
    }

    QByteArray NewModuleEntry() const {
        return "Modulo5=QVFinanceiro.exe\r\nVersao5=3.1.0.7\r\nMd55=" + Md5(FNewModule) + "\r\n";
    }

    // "module|result|destination file" of each item of the run's summary, then its exit code.
    QStringList Summary() const {
        // Content that is not valid JSON gives an empty object and so the single line "0", which
        // matches no expected summary. An item without a destination ends in an empty part, as in
        // "QVMateriais.bpl|interrompido|".
        const QJsonObject summary =
            QJsonDocument::fromJson(FileContent(Work(QStringLiteral("ultima-execucao.json"))))
                .object();
        QStringList lines;
        for (const QJsonValue &value : summary.value(QStringLiteral("itens")).toArray()) {
            const QJsonObject item = value.toObject();
            lines.append(item.value(QStringLiteral("modulo")).toString() + u'|' +
                         item.value(QStringLiteral("resultado")).toString() + u'|' +
                         QFileInfo(item.value(QStringLiteral("destino")).toString()).fileName());
        }
        lines.append(QString::number(summary.value(QStringLiteral("codigoSaida")).toInt()));
        return lines;
    }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
        qputenv("QV_FTP_PASSWORD", QV_TEST_FTP_PASSWORD);
        QVERIFY(UseTestDisplay());
        Publish(Packages, QStringLiteral("QVMateriais.bpl"), FPackage);
        Publish(Modules, QStringLiteral("QVFinanceiro.exe"), FNewModule);
    }

    void init() {
        // Work() builds on FWork, so the folder comes first. QVMateriais.bpl is installed to be
        // updated, while QVFinanceiro.exe is left out: its presence at the end would mean that the
        // run installed it.
        FWork = TestWorkFolder(FRoot);
        QVERIFY(QFile::copy(QStringLiteral(QV_PE_FIXTURES) + QStringLiteral("cpr.bpl"),
                            Work(QStringLiteral("QVMateriais.bpl"))));
        QVERIFY(WriteServerSettings(FWork, ServerPort("ftp")));
    }

    // The list on disk is read again by the run; when it changed after the check so that a row's
    // module is no longer the one taken at its place, the run stops there: no module is
    // installed, ticked or summed up under another row, and the automatic run does not end as
    // if every listed module had been installed.
    void listChangedAfterTheCheck_data() {
        QTest::addColumn<QByteArray>("changedList");
        QTest::addColumn<QStringList>("summary");
        QTest::addColumn<QStringList>("ticks");
        QTest::newRow("row's module left out")
            << QByteArray("[Atualizacoes]\r\n" + NewModuleEntry())
            << QStringList{"QVMateriais.bpl|interrompido|", "QVFinanceiro.exe|interrompido|",
                           "1"}
            << QStringList();
        // The package keeps its place, so row 0 is installed and ticked before the run stops at
        // row 1. In the row above, the new module has moved up to place 0 and the run stops with
        // nothing installed.
        QTest::newRow("last row's module left out")
            << QByteArray("[Atualizacoes]\r\n" + PackageEntry())
            << QStringList{"QVMateriais.bpl|instalado|QVMateriais.bpl",
                           "QVFinanceiro.exe|interrompido|", "1"}
            << QStringList{"0"};
    }

    void listChangedAfterTheCheck() {
        QFETCH(QByteArray, changedList);
        QFETCH(QStringList, summary);
        QFETCH(QStringList, ticks);
        PublishRemoteList("[Atualizacoes]\r\n" + PackageEntry() + NewModuleEntry());
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate")), true);
        // The end of the check is the moment to swap the file: the rows are already taken from the
        // original list and the run has not yet read it again. A QVERIFY that fails here marks the
        // test as failed but leaves only the lambda.
        connect(&engine.Engine, &TMotorAtualizacao::VerificacaoEncerrada, this, [&] {
            QVERIFY(WriteFileContent(Work(QStringLiteral("atualizacoes.qvs")), changedList));
        });
        engine.Engine.FormCreate();
        QVERIFY(QTest::qWaitFor([&] { return engine.CloseRequests > 0; }, 60000));

        QCOMPARE(engine.RowTexts().size(), 2);
        // The number of ticks is also the index of the first row not installed. With ticks {"0"}
        // it is 1, and the part before the first "|" there is QVFinanceiro.exe, the module the
        // message must name.
        const QString missing = summary.at(ticks.size()).section(u'|', 0, 0);
        QCOMPARE(engine.Log, QStringList(ListChanged.arg(missing)));
        QStringList ticked;
        for (int row : engine.Ticked)
            ticked.append(QString::number(row));
        QCOMPARE(ticked, ticks);
        QCOMPARE(Summary(), summary);
        QCOMPARE(engine.Engine.CodigoSaida(), 1);
        QVERIFY(!QFile::exists(Work(QStringLiteral("QVFinanceiro.exe"))));
    }
};

QTEST_MAIN(TestAtaques13)
#include "tst_Ataques13.moc"
