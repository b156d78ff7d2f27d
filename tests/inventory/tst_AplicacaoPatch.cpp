/*
 * Makes a base and a changed build from seeded random bytes, lets the zstd command make a patch
 * between them, and checks what AplicaPatch leaves at the result's name or says in its EFileError.
 * The table in aplica_data pairs a TCaso with the expected message, and aplica spoils the base,
 * the patch or the size limit to suit that case. The spoiling comes after the patch is made, since
 * zstd needs both whole files. A second test applies one patch repeatedly while a thread rewrites
 * the base. Files of both tests live in one temporary folder and are kept apart by name.
 */
#include "TestFiles.h"
#include "inventory/AplicacaoPatch.h"
#include "platform/QVError.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Content that compresses poorly, the same at every run so that the decoder's failures are too.
QByteArray Conteudo(qint64 ASize, quint32 ASemente) {
    // ASize must be a multiple of 4: the fill goes by whole 32-bit words, so 4098 would leave the
    // last two bytes uninitialized and different between runs. The sizes used here, such as 300,
    // 2500 and 3 << 20, all divide by 4.
    QRandomGenerator generator(ASemente);
    QByteArray content(ASize, Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32 *>(content.data()), ASize / 4);
    return content;
}

// A build with a few functions changed: a few spans of the base replaced, one inserted.
QByteArray NovaBuild(const QByteArray &ABase) {
    // From a base of 3145728 bytes the build comes to 3150324: the first replacement keeps the
    // length, the second adds 500 and the insertion adds 4096. The base must reach past offset
    // 900000 for the edits to fall inside it.
    QByteArray build = ABase;
    build.replace(1000, 300, Conteudo(300, 7));
    build.replace(400000, 2000, Conteudo(2500, 8));
    build.insert(900000, Conteudo(4096, 9));
    return build;
}

// Selects what aplica spoils before the patch is applied; Bom leaves everything as made.
enum class TCaso {
    Bom,
    Corrompido,
    Truncado,
    OutraBase,
    JanelaGrande,
    SemBase,
    SemPatch,
    BaseLink,
    BasePipe,
    BasePasta,
    BaseGrande,
    MaiorQueOModulo
};

} // namespace

// Patches made by the zstd command, applied by the updater's own decoder.
class TestAplicacaoPatch : public QObject {
    Q_OBJECT

private:
    // One folder serves all rows and both tests, and is deleted together with the test object.
    QTemporaryDir FPasta;

    QString Caminho(const QString &ANome) const { return FPasta.filePath(ANome); }

    // "zstd --patch-from" as the publishing tool runs it, with the options given.
    static bool FazPatch(const QString &ABase, const QString &ANova, const QString &APatch,
                         const QStringList &AOpcoes = {QStringLiteral("-19"),
                                                       QStringLiteral("--long=27")}) {
        // A zstd command that is not installed also ends here as false, because waitForFinished
        // fails for a process that never started. The limit is 120000 ms, well above the 30
        // seconds Qt waits by default.
        QProcess zstd;
        zstd.start(QStringLiteral("zstd"),
                   AOpcoes + QStringList{QStringLiteral("-q"), QStringLiteral("-f"),
                                         QStringLiteral("--patch-from=") + ABase, ANova,
                                         QStringLiteral("-o"), APatch});
        return zstd.waitForFinished(120000) && zstd.exitStatus() == QProcess::NormalExit &&
               zstd.exitCode() == 0;
    }

    // A base and a new build larger than 2^27 bytes, mostly holes, so that the patch's window
    // is larger than the updater takes.
    bool FazPatchJanelaGrande(const QString &ABase, const QString &APatch) {
        // ABase is overwritten too: the patch has to start from a file as large as the new one,
        // not from the 3 MiB base that aplica wrote first.
        const QString nova = Caminho(QStringLiteral("grande-nova"));
        // With a limit of 27 this is 134217728 + 8388608 = 142606336 bytes, so a window that spans
        // the file passes the limit.
        const qint64 size = (qint64(1) << JanelaPatchLogMaximo) + (8 << 20);
        // Resizing before writing leaves holes around the 4096 random bytes at offset 1000, so
        // neither file takes much disk. The seeds 1 and 2 make that block the one difference
        // between the two.
        for (const QString &file : {ABase, nova}) {
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) || !out.resize(size) || !out.seek(1000) ||
                out.write(Conteudo(4096, file == nova ? 2 : 1)) != 4096)
                return false;
        }
        // A window log of 28 is asked for because 27 could not cover the whole file.
        const bool made =
            FazPatch(ABase, nova, APatch, {QStringLiteral("-1"), QStringLiteral("--long=28")});
        QFile::remove(nova);
        return made;
    }

private slots:
    // A failure here makes Qt Test skip the other tests, which would otherwise write to paths
    // outside a temporary folder.
    void initTestCase() { QVERIFY(FPasta.isValid()); }

    void aplica_data() {
        QTest::addColumn<TCaso>("caso");
        // %1 the patch, %2 the base; empty when it applies.
        QTest::addColumn<QString>("mensagem");
        // The markers stay in the text because the paths depend on the row's name and on the
        // temporary folder, which aplica puts in later.
        const QString naoAplica = QStringLiteral("Não foi possível aplicar o patch \"%1\" sobre "
                                                 "\"%2\": ");
        QTest::newRow("good patch") << TCaso::Bom << QString();
        QTest::newRow("corrupt patch")
            << TCaso::Corrompido
            << naoAplica + QStringLiteral("o resultado não confere com a soma de verificação do "
                                          "patch (ele não foi feito a partir deste arquivo, ou "
                                          "está corrompido).");
        QTest::newRow("truncated patch")
            << TCaso::Truncado
            << naoAplica + QStringLiteral("o patch termina antes do fim (está "
                                          "truncado).");
        // The message is that of the corrupt patch: a wrong base shows only when the checksum of
        // the finished result does not match.
        QTest::newRow("patch from another base")
            << TCaso::OutraBase
            << naoAplica + QStringLiteral("o resultado não confere com a soma de verificação do "
                                          "patch (ele não foi feito a partir deste arquivo, ou "
                                          "está corrompido).");
        // The base in this row is itself larger than 2^27 bytes, yet the message expected is the
        // one about the window, so this row also fixes which of the two refusals comes first.
        QTest::newRow("window above the limit")
            << TCaso::JanelaGrande
            << naoAplica + QStringLiteral("ele pede uma janela maior que os 134217728 bytes "
                                          "(2^27) que o atualizador aceita.");
        QTest::newRow("base missing")
            << TCaso::SemBase
            << QStringLiteral("Não foi possível ler o arquivo \"%2\", base do patch: No such file "
                              "or directory.");
        QTest::newRow("patch missing")
            << TCaso::SemPatch
            << QStringLiteral("Não foi possível ler o patch \"%1\": No such file or directory.");
        // Another account's name at the base: refused before it is read, never followed.
        const QString naoComum =
            QStringLiteral("O arquivo \"%2\" não foi lido: ele é %3, e o atualizador só lê "
                           "arquivos comuns. Apague-o ou ponha no lugar o arquivo do módulo.");
        // Here %3 is the kind of file and is filled in at once, on a copy because replace changes
        // the string in place. In the last row %3 is left for aplica, where it becomes the
        // module's size.
        QTest::newRow("base is a link to a device that never ends")
            << TCaso::BaseLink
            << QString(naoComum).replace(QStringLiteral("%3"), QStringLiteral("um link simbólico"));
        QTest::newRow("base is a pipe without a writer")
            << TCaso::BasePipe
            << QString(naoComum).replace(QStringLiteral("%3"), QStringLiteral("um pipe (FIFO)"));
        QTest::newRow("base is a folder")
            << TCaso::BasePasta
            << QString(naoComum).replace(QStringLiteral("%3"), QStringLiteral("uma pasta"));
        QTest::newRow("base larger than the largest window")
            << TCaso::BaseGrande
            << QStringLiteral("O arquivo \"%2\", base do patch, tem 134217729 bytes, mais que os "
                              "134217728 (2^27) de que um patch parte.");
        // The result stops at the module's size: a patch cannot fill the disk.
        QTest::newRow("result larger than the module")
            << TCaso::MaiorQueOModulo
            << naoAplica + QStringLiteral("o resultado passaria dos %3 bytes que a lista de "
                                          "atualizações dá ao módulo.");
    }

    void aplica() {
        QFETCH(TCaso, caso);
        QFETCH(QString, mensagem);
        // The row's name becomes part of the file names: "good patch" gives good-patch.base,
        // good-patch.zst and so on, so rows do not meet each other's files.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const QString base = Caminho(tag + QStringLiteral(".base"));
        const QString nova = Caminho(tag + QStringLiteral(".nova"));
        const QString patch = Caminho(tag + QStringLiteral(".zst"));
        const QString destino = Caminho(tag + QStringLiteral(".resultado"));
        const QByteArray conteudoBase = Conteudo(3 << 20, 1);
        const QByteArray conteudoNova = NovaBuild(conteudoBase);
        QVERIFY(WriteFileContent(base, conteudoBase));
        QVERIFY(WriteFileContent(nova, conteudoNova));
        if (caso == TCaso::JanelaGrande)
            QVERIFY(FazPatchJanelaGrande(base, patch));
        else
            QVERIFY(FazPatch(base, nova, patch));
        // Made from the base, the patch is a small part of the whole build.
        QVERIFY(QFileInfo(patch).size() < conteudoNova.size() / 50);

        // The corrupt case flips one bit in the middle byte and keeps the length; the truncated
        // case drops the last third. In the other cases the same bytes are written back.
        QByteArray bytes = FileContent(patch);
        if (caso == TCaso::Corrompido)
            bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x20);
        else if (caso == TCaso::Truncado)
            bytes.chop(bytes.size() / 3);
        QVERIFY(WriteFileContent(patch, bytes));
        // The base is spoiled only now, after the patch was made from the good one. For the link,
        // the pipe and the folder the name must first be free, as none of them can be created over
        // an existing file.
        if (caso == TCaso::OutraBase)
            QVERIFY(WriteFileContent(base, NovaBuild(Conteudo(3 << 20, 5))));
        else if (caso == TCaso::SemBase)
            QVERIFY(QFile::remove(base));
        else if (caso == TCaso::SemPatch)
            QVERIFY(QFile::remove(patch));
        else if (caso == TCaso::BaseLink || caso == TCaso::BasePipe || caso == TCaso::BasePasta)
            QVERIFY(QFile::remove(base));
        // The oversized base is the good one extended with a hole to 134217728 + 1 bytes, one past
        // the limit.
        if (caso == TCaso::BaseLink)
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), base));
        else if (caso == TCaso::BasePipe)
            QCOMPARE(mkfifo(QFile::encodeName(base).constData(), 0600), 0);
        else if (caso == TCaso::BasePasta)
            QVERIFY(QDir().mkdir(base));
        else if (caso == TCaso::BaseGrande)
            QVERIFY(QFile(base).resize((qint64(1) << JanelaPatchLogMaximo) + 1));
        // The limit is the exact size of the new build, 3150324, which must be accepted; the last
        // row gives 3150323 and must fail.
        const qint64 tamanhoModulo = conteudoNova.size() - (caso == TCaso::MaiorQueOModulo ? 1 : 0);
        // What stood at the result's name before is replaced, or removed on a failure.
        QVERIFY(WriteFileContent(destino, "antes"));

        // Stays empty when nothing is thrown, which matches the empty message of the good row. An
        // exception of another type is not caught here and fails the test.
        QString erro;
        try {
            AplicaPatch(base, patch, destino, tamanhoModulo);
        } catch (const EFileError &error) {
            erro = error.Message();
        }
        // Uses replace and not arg, because arg fills the lowest marker present: in a message that
        // holds only "%2" the patch's path would land in the base's place.
        QCOMPARE(erro, QString(mensagem)
                           .replace(QStringLiteral("%1"), patch)
                           .replace(QStringLiteral("%2"), base)
                           .replace(QStringLiteral("%3"), QString::number(tamanhoModulo)));
        if (mensagem.isEmpty())
            QVERIFY(FileContent(destino) == conteudoNova);
        else if (caso == TCaso::MaiorQueOModulo)
            QVERIFY(!QFile::exists(destino));
        // QFile::remove does not delete a folder, so this case needs its own cleanup.
        if (caso == TCaso::BasePasta)
            QVERIFY(QDir(base).removeRecursively());
        // The result is ignored because the base may already be gone. For the link case this
        // removes the link and not the device.
        QFile::remove(base);
    }

    // Another program cuts the base short and writes it again, over and over, while the patch
    // is applied: each application ends with the new build or with a failure that names the
    // base or the patch, and the process goes on (a base mapped into memory would end it with
    // SIGBUS as soon as a page it reads is cut off).
    void baseAlteradaDuranteAAplicacao() {
        const QString base = Caminho(QStringLiteral("alterada.base"));
        const QString nova = Caminho(QStringLiteral("alterada.nova"));
        const QString patch = Caminho(QStringLiteral("alterada.zst"));
        const QString destino = Caminho(QStringLiteral("alterada.resultado"));
        const QByteArray conteudoBase = Conteudo(3 << 20, 1);
        const QByteArray conteudoNova = NovaBuild(conteudoBase);
        QVERIFY(WriteFileContent(base, conteudoBase));
        QVERIFY(WriteFileContent(nova, conteudoNova));
        QVERIFY(FazPatch(base, nova, patch));

        // Declared before the thread, as are the base's name and bytes, because the lambda holds
        // them by reference.
        std::atomic<bool> fim = false;
        std::thread outroPrograma([&] {
            const QByteArray nome = QFile::encodeName(base);
            while (!fim) {
                // Opened without O_CREAT or O_TRUNC, so the same file is cut to 4096 bytes and
                // refilled in place, and a reader that has it open sees both states. Failed or
                // short writes are ignored: they only leave one more damaged state to meet.
                const int handle = open(nome.constData(), O_WRONLY);
                if (handle < 0)
                    continue;
                static_cast<void>(ftruncate(handle, 4096));
                static_cast<void>(
                    pwrite(handle, conteudoBase.constData(), size_t(conteudoBase.size()), 0));
                close(handle);
            }
        });
        // A failing QVERIFY returns from the test early, and destroying a thread that was not
        // joined ends the process. Being declared after the thread, the guard runs before the
        // thread's destructor on every way out.
        const auto para = qScopeGuard([&] {
            fim = true;
            outroPrograma.join();
        });
        int aplicados = 0;
        for (int vez = 0; vez < 40; ++vez) {
            // The result of the round before must go, or the check that a failure leaves no file
            // would find that one.
            QFile::remove(destino);
            try {
                AplicaPatch(base, patch, destino, conteudoNova.size());
                QVERIFY(FileContent(destino) == conteudoNova);
                ++aplicados;
            } catch (const EFileError &error) {
                // Which of the two is named depends on the moment of the cut, so both are
                // accepted.
                QVERIFY2(error.FileName() == base || error.FileName() == patch,
                         qPrintable(error.Message()));
                QVERIFY(!QFile::exists(destino));
            }
        }
        // The count is reported and not checked, since it depends on how the two threads are
        // scheduled.
        qInfo("%d of 40 applications found the whole base", aplicados);
    }
};

// The tests need no window system, so this main creates a QCoreApplication. The .moc include below
// is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestAplicacaoPatch)
#include "tst_AplicacaoPatch.moc"
