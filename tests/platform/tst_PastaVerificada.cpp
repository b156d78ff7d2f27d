#include "TestFiles.h"
#include "platform/PastaVerificada.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

// The checked folder handles of the work folder and AppUpdt/: which folders are refused and why,
// and that the files named through a handle stay in the folder it opened, whatever is put at the
// folder's name afterwards.
class TestPastaVerificada : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;

    QString Pasta(const QString &ANome) const { return FRoot.filePath(ANome); }

private slots:
    void initTestCase() { QVERIFY(FRoot.isValid()); }

    // What stands at the folder's name, its mode and owner, with the refusal's message ("%1" for
    // the folder, "%2" for the running account as messages name it); empty when it is trusted.
    void abre_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<int>("modo");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("a folder of its own") << "pasta" << 0755 << QString();
        QTest::newRow("a folder only its owner reaches") << "pasta" << 0700 << QString();
        const QString gravavel = QStringLiteral(
            "A pasta \"%1\" (da conta %2) pode ser gravada por outras contas (permissões %3), que "
            "poderiam trocar os arquivos do atualizador: nada foi lido nem gravado nela. Tire "
            "delas essa permissão (chmod go-w \"%1\"); só a conta da instalação grava nela.");
        QTest::newRow("writable by the group")
            << "pasta" << 0775 << QString(gravavel).replace(QStringLiteral("%3"), "0775");
        QTest::newRow("writable by all, sticky")
            << "pasta" << 01777 << QString(gravavel).replace(QStringLiteral("%3"), "1777");
        QTest::newRow("a link to a folder")
            << "link" << 0755
            << "\"%1\" não é uma pasta real (é um link simbólico): o atualizador não trabalha "
               "através dele, e nada foi lido nem gravado ali. Ponha no lugar uma pasta da conta "
               "da instalação.";
        QTest::newRow("a file")
            << "arquivo" << 0644
            << "\"%1\" não é uma pasta real (é um arquivo): o atualizador não trabalha através "
               "dele, e nada foi lido nem gravado ali. Ponha no lugar uma pasta da conta da "
               "instalação.";
        QTest::newRow("missing") << "nada" << 0
                                 << "A pasta \"%1\" não pôde ser aberta: No such "
                                    "file or directory. Nada foi lido nem gravado "
                                    "nela.";
        QTest::newRow("another account's")
            << "alheia" << 0755
            << "A pasta \"%1\" pertence à conta nobody (uid 65534), e o atualizador está rodando "
               "como %2: nada foi lido nem gravado nela. Rode o atualizador como nobody (uid "
               "65534).";
    }

    void abre() {
        QFETCH(QString, caso);
        QFETCH(int, modo);
        QFETCH(QString, mensagem);
        const QString pasta =
            Pasta(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        if (caso == QLatin1String("alheia") && geteuid() != 0)
            QSKIP("Giving a folder to another account needs root.");
        if (caso == QLatin1String("pasta") || caso == QLatin1String("alheia")) {
            QVERIFY(QDir().mkpath(pasta));
            QCOMPARE(chmod(QFile::encodeName(pasta).constData(), mode_t(modo)), 0);
        } else if (caso == QLatin1String("link")) {
            QVERIFY(QDir().mkpath(pasta + QStringLiteral("-alvo")));
            QVERIFY(QFile::link(pasta + QStringLiteral("-alvo"), pasta));
        } else if (caso == QLatin1String("arquivo")) {
            QVERIFY(WriteFileContent(pasta, "um arquivo"));
        }
        if (caso == QLatin1String("alheia"))
            QCOMPARE(chown(QFile::encodeName(pasta).constData(), 65534, 65534), 0);

        QString recusa;
        try {
            const auto aberta = TPastaVerificada::Abre(pasta + u'/');
            QCOMPARE(aberta->Caminho(), pasta + u'/');
        } catch (const EPastaRecusada &error) {
            recusa = error.Message();
        }
        QCOMPARE(recusa, QString(mensagem)
                             .replace(QStringLiteral("%1"), pasta)
                             .replace(QStringLiteral("%2"), NomeConta(geteuid())));
        QCOMPARE(ExaminaPasta(pasta).Texto, recusa);
    }

    // A folder renamed and replaced by a link while its handle is open: what is written,
    // renamed and removed through the handle stays in the folder that was opened, and nothing
    // is created where the link leads.
    void pastaTrocadaPorLink() {
        const QString pasta = Pasta(QStringLiteral("trabalho"));
        const QString fora = Pasta(QStringLiteral("fora"));
        QVERIFY(QDir().mkpath(pasta) && QDir().mkpath(fora));
        const auto trabalho = TPastaVerificada::Abre(pasta);
        const auto appUpdt = trabalho->Subpasta(QStringLiteral("AppUpdt"));
        QCOMPARE(appUpdt->Caminho(), pasta + QStringLiteral("/AppUpdt/"));
        QVERIFY(
            QFile::rename(pasta + QStringLiteral("/AppUpdt"), pasta + QStringLiteral("/antiga")));
        QVERIFY(QFile::link(fora, pasta + QStringLiteral("/AppUpdt")));

        const TArquivoLocal modulo(appUpdt, QStringLiteral("QVModulo.exe"));
        SaveFileAtomically(modulo, "nova build");
        AppendToFile(TArquivoLocal(appUpdt, QStringLiteral("registro")), "linha\n");
        TOutputFile parcial(modulo.ComSufixo(QStringLiteral(".qvparcial")), TOutputFile::Truncate);
        parcial.Write("parte", 5);
        parcial.Finish();
        QVERIFY(modulo.ComSufixo(QStringLiteral(".qvparcial")).RenomeiaPara(modulo));
        QVERIFY(TArquivoLocal(appUpdt, QStringLiteral("registro")).Remove());

        QCOMPARE(QDir(fora).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(QDir(pasta + QStringLiteral("/antiga")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("QVModulo.exe")});
        QCOMPARE(FileContent(pasta + QStringLiteral("/antiga/QVModulo.exe")), QByteArray("parte"));
        // A subfolder is not opened through a link, nor made where it leads.
        QVERIFY_THROWS_EXCEPTION(EPastaRecusada, trabalho->Subpasta(QStringLiteral("AppUpdt")));
        QCOMPARE(QDir(fora).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestPastaVerificada)
#include "tst_PastaVerificada.moc"
