#include "EngineFixture.h"
#include "TestFiles.h"
#include "TestServers.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// What another account of the workstation, or a program of its, may do to the installation
// while the updater is not looking, and what a run makes of it: the real updater, run
// unattended against the test servers, refuses or survives each attack with nothing written
// outside the work folder, the exit code that tells of it and a line in its journal (standard
// error).
//
// Covered elsewhere and not repeated here: a link at each name the updater writes (the lists,
// the trace, a partial download) in tst_HostileInput::plantedLinks; AppUpdt as a link or a file
// met by the engine in tst_HostileInput::appUpdtNotAFolder; an installed base that is a link to
// /dev/zero in tst_PatchModulos::patchOrWholeFile (row "installed file is a link to a device");
// a link, a device and a pipe as a patch's base or a digested file in tst_AplicacaoPatch and
// tst_FileDigest; a base cut short and written again while a patch is applied (the SIGBUS case)
// in tst_AplicacaoPatch::baseAlteradaDuranteAAplicacao; the lock in the work folder whatever
// XDG_RUNTIME_DIR says, held by another process, in tst_SingleInstance::lockNotTaken, and a
// lock and socket planted in the temporary folder in tst_SingleInstance::plantedInTemporaryFolder.
// The checks of a folder's handle, row by row, are in tst_PastaVerificada.

namespace {

enum class TAtaque {
    AppUpdtLinkAntes,
    AppUpdtTrocadaDurante,
    AppUpdtGravavel,
    ModuloLinkParaFora,
    ModuloDispositivo,
    ModuloFifo,
    DoisAmbientes,
    PastaGravavelPeloGrupo,
    PastaGravavelPorTodos,
    RootEmPastaAlheia,
    ContaEmPastaDoRoot,
};

// The account that plays the other user of the workstation.
const QString ContaAlheia = QStringLiteral("qvataque");

const QRegularExpression DatedLine(QStringLiteral("^.+? \\d{1,2}:\\d{2}:\\d{2} : (.*)$"));

struct TExecucaoUpdater {
    int Codigo = -1;
    // The texts of the dated lines of standard error, in order.
    QStringList Linhas;
};

// The file or link at the path, as lstat sees it.
bool ExisteNome(const QString &APath) {
    struct stat status {};
    return lstat(QFile::encodeName(APath).constData(), &status) == 0;
}

// Ends the run: its exit code and journal.
TExecucaoUpdater Termina(QProcess &AUpdater) {
    TExecucaoUpdater execucao;
    const bool terminou = AUpdater.waitForFinished(180000);
    const QString erros = QString::fromLocal8Bit(AUpdater.readAllStandardError());
    if (terminou && AUpdater.exitStatus() == QProcess::NormalExit)
        execucao.Codigo = AUpdater.exitCode();
    else
        qWarning("%s", qPrintable(erros));
    for (const QString &linha : erros.split(u'\n'))
        if (const QRegularExpressionMatch match = DatedLine.match(linha); match.hasMatch())
            execucao.Linhas.append(match.captured(1));
    return execucao;
}

// Starts the updater of the work folder in automatic mode without a display, as the account
// AConta (the test's own when empty), with XDG_RUNTIME_DIR set to ARuntime (unset when empty).
void Inicia(QProcess &AUpdater, const QString &AWork, const QString &AConta = {},
            const QString &ARuntime = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        environment.remove(QLatin1String(name));
    if (!ARuntime.isEmpty())
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), ARuntime);
    environment.insert(QStringLiteral("QV_FTP_PASSWORD"), QStringLiteral(QV_TEST_FTP_PASSWORD));
    AUpdater.setProcessEnvironment(environment);
    AUpdater.setWorkingDirectory(AWork);
    const QString programa = AWork + QStringLiteral("QuarvelUpdate");
    if (AConta.isEmpty())
        return AUpdater.start(programa, {QStringLiteral("auto")});
    const passwd *conta = getpwnam(AConta.toLocal8Bit().constData());
    AUpdater.start(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=%1").arg(conta ? conta->pw_uid : 0),
                    QStringLiteral("--regid=%1").arg(conta ? conta->pw_gid : 0),
                    QStringLiteral("--clear-groups"), programa, QStringLiteral("auto")});
}

QString NomeConta(const QString &AConta) {
    const passwd *conta = getpwnam(AConta.toLocal8Bit().constData());
    return QStringLiteral("%1 (uid %2)").arg(AConta).arg(conta ? conta->pw_uid : 0);
}

// The lines as AEsperadas give them: a line whose expected text ends in "…" only has to begin
// with the text before it, and is replaced by that expectation.
QStringList ComoEsperadas(QStringList ALinhas, const QStringList &AEsperadas) {
    for (qsizetype i = 0; i < qMin(ALinhas.size(), AEsperadas.size()); ++i)
        if (AEsperadas[i].endsWith(u'…') && ALinhas[i].startsWith(AEsperadas[i].chopped(1)))
            ALinhas[i] = AEsperadas[i];
    return ALinhas;
}

// The names a folder holds, one level, with what each is: to tell what a run created where.
QStringList Nomes(const QString &AFolder) {
    return QDir(AFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                   QDir::NoDotAndDotDot);
}

} // namespace

Q_DECLARE_METATYPE(TAtaque)

class TestAtaquesLocais : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    QTemporaryDir FRuntime;
    bool FContaCriada = false;

    QString FtpFaults() const { return QStringLiteral(QV_SERVER_STATE "ftp-faults"); }

    // The installed executable's download is slowed down to a trickle, so that the test acts
    // while it is under way (its partial file is there).
    void Retarda() { QVERIFY(WriteFileContent(FtpFaults(), "QVInternacao.exe trickle\n")); }

private slots:
    void initTestCase() {
        QVERIFY(FRoot.isValid() && FRuntime.isValid());
        QVERIFY(PublishDemoUpdates(FRoot.filePath(QStringLiteral("fornecedor/"))));
        if (geteuid() != 0)
            return;
        // Another account must reach the updater to be refused by it.
        QCOMPARE(chmod(QFile::encodeName(FRoot.path()).constData(), 0711), 0);
        if (getpwnam(ContaAlheia.toLocal8Bit().constData()) == nullptr) {
            QCOMPARE(
                QProcess::execute(QStringLiteral("useradd"),
                                  {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                                   QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                                   ContaAlheia}),
                0);
            FContaCriada = true;
        }
    }

    void cleanupTestCase() {
        if (FContaCriada)
            QProcess::execute(QStringLiteral("userdel"), {ContaAlheia});
    }

    void init() { RunIsql("DELETE FROM QV_VERSOES; COMMIT;"); }

    void cleanup() { QFile::remove(FtpFaults()); }

    // Each attack with the exit code of the run it meets and the lines it leaves in the journal.
    // In the texts "%1" stands for the work folder (without the trailing "/"), "%2" for the
    // other account and "%4" for the test's own, as messages name them.
    void ataques_data() {
        QTest::addColumn<TAtaque>("ataque");
        QTest::addColumn<int>("codigo");
        QTest::addColumn<QStringList>("linhas");

        QTest::newRow("AppUpdt trocada por um link antes da execução")
            << TAtaque::AppUpdtLinkAntes << 1
            << QStringList{QStringLiteral(
                   "[Erro]: \"%1/AppUpdt\" não é uma pasta (é um link simbólico ou um arquivo); o "
                   "módulo QVInternacao.exe não foi baixado.")};
        QTest::newRow("AppUpdt trocada por um link durante o download")
            << TAtaque::AppUpdtTrocadaDurante << 0 << QStringList();
        QTest::newRow("AppUpdt gravável pelo grupo")
            << TAtaque::AppUpdtGravavel << 1
            << QStringList{QStringLiteral(
                   "[Erro]: A pasta \"%1/AppUpdt\" (da conta %4) pode ser gravada por "
                   "outras contas (permissões 0775), que poderiam trocar os arquivos do "
                   "atualizador: nada foi lido nem gravado nela. Tire delas essa permissão (chmod "
                   "go-w \"%1/AppUpdt\"); só a conta da instalação grava nela. O módulo "
                   "QVInternacao.exe não foi baixado.")};
        QTest::newRow("módulo que é um link para um arquivo de fora")
            << TAtaque::ModuloLinkParaFora << 0 << QStringList();
        QTest::newRow("módulo que é um link para /dev/zero")
            << TAtaque::ModuloDispositivo << 0 << QStringList();
        QTest::newRow("fifo no nome de um módulo") << TAtaque::ModuloFifo << 0 << QStringList();
        QTest::newRow("dois inícios, com e sem XDG_RUNTIME_DIR")
            << TAtaque::DoisAmbientes << 0 << QStringList();
        const QString gravavel = QStringLiteral(
            "A pasta \"%1\" (da conta %4) pode ser gravada por outras contas "
            "(permissões %3), que poderiam trocar os arquivos do atualizador: nada foi lido nem "
            "gravado nela. Tire delas essa permissão (chmod go-w \"%1\"); só a conta da "
            "instalação grava nela.");
        QTest::newRow("pasta de trabalho gravável pelo grupo")
            << TAtaque::PastaGravavelPeloGrupo << 3
            << QStringList{QString(gravavel).replace(QStringLiteral("%3"), QStringLiteral("0775"))};
        QTest::newRow("pasta de trabalho gravável por todos")
            << TAtaque::PastaGravavelPorTodos << 3
            << QStringList{QString(gravavel).replace(QStringLiteral("%3"), QStringLiteral("1777"))};
        // No update service answers on the test's system bus: the start is refused, the owner
        // named, before anything is read. The bus's own words for why follow the "(".
        const QString semServico = QStringLiteral(
            "A pasta de trabalho \"%1\" pertence à conta \"%5\": só essa conta atualiza os "
            "módulos nela, e as demais contas usam o serviço de atualização "
            "(br.com.quarvel.QuarvelUpdate) no barramento do sistema, que não respondeu (…");
        QTest::newRow("root numa pasta de outra conta")
            << TAtaque::RootEmPastaAlheia << 5
            << QStringList{QString(semServico).replace(QStringLiteral("%5"), ContaAlheia)};
        QTest::newRow("outra conta numa pasta do root")
            << TAtaque::ContaEmPastaDoRoot << 5
            << QStringList{
                   QString(semServico).replace(QStringLiteral("%5"), QStringLiteral("root"))};
    }

    void ataques() {
        QFETCH(TAtaque, ataque);
        QFETCH(int, codigo);
        QFETCH(QStringList, linhas);
        const bool deConta =
            ataque == TAtaque::RootEmPastaAlheia || ataque == TAtaque::ContaEmPastaDoRoot;
        if (deConta && geteuid() != 0)
            QSKIP("Running the updater as another account needs root.");
        const QString work = FRoot.filePath(QStringLiteral("ataque%1/").arg(int(ataque)));
        QVERIFY(InstallDemo(work));
        // Where the attacker would have the updater write, with a file of its own.
        const QString fora =
            FRoot.filePath(QString::number(int(ataque)) + QStringLiteral("-fora/"));
        QVERIFY(QDir().mkpath(fora));
        QVERIFY(WriteFileContent(fora + QStringLiteral("QVPkgBase.bpl"), "do atacante"));
        const QStringList foraAntes = FolderSnapshot(fora);
        const QString appUpdt = work + QStringLiteral("AppUpdt");
        const QString pacote = work + QStringLiteral("QVPkgBase.bpl");

        QString conta;
        switch (ataque) {
        case TAtaque::AppUpdtLinkAntes:
            QVERIFY(QFile::link(fora, appUpdt));
            break;
        case TAtaque::AppUpdtTrocadaDurante:
        case TAtaque::DoisAmbientes:
            Retarda();
            break;
        case TAtaque::AppUpdtGravavel:
            QVERIFY(QDir().mkpath(appUpdt));
            QCOMPARE(chmod(QFile::encodeName(appUpdt).constData(), 0775), 0);
            break;
        case TAtaque::ModuloLinkParaFora:
            QVERIFY(QFile::remove(pacote) && QFile::link(fora + "QVPkgBase.bpl", pacote));
            break;
        case TAtaque::ModuloDispositivo:
            QVERIFY(QFile::remove(pacote) && QFile::link(QStringLiteral("/dev/zero"), pacote));
            break;
        case TAtaque::ModuloFifo:
            QVERIFY(QFile::remove(pacote));
            QCOMPARE(mkfifo(QFile::encodeName(pacote).constData(), 0600), 0);
            break;
        case TAtaque::PastaGravavelPeloGrupo:
            QCOMPARE(chmod(QFile::encodeName(work).constData(), 0775), 0);
            break;
        case TAtaque::PastaGravavelPorTodos:
            QCOMPARE(chmod(QFile::encodeName(work).constData(), 01777), 0);
            break;
        case TAtaque::RootEmPastaAlheia: {
            const passwd *alheia = getpwnam(ContaAlheia.toLocal8Bit().constData());
            QVERIFY(alheia != nullptr);
            QCOMPARE(chown(QFile::encodeName(work).constData(), alheia->pw_uid, alheia->pw_gid), 0);
            break;
        }
        case TAtaque::ContaEmPastaDoRoot:
            conta = ContaAlheia;
            break;
        }
        const bool recusada = codigo >= 3;
        const QStringList workAntes = recusada ? FolderSnapshot(work) : QStringList();

        QProcess updater;
        Inicia(updater, work, conta,
               ataque == TAtaque::DoisAmbientes ? FRuntime.path() : QString());
        QVERIFY(updater.waitForStarted());
        std::optional<TExecucaoUpdater> segunda;
        if (ataque == TAtaque::AppUpdtTrocadaDurante || ataque == TAtaque::DoisAmbientes) {
            const QString parcial = appUpdt + QStringLiteral("/QVInternacao.exe.qvparcial");
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(parcial), 120000);
            if (ataque == TAtaque::AppUpdtTrocadaDurante) {
                QVERIFY(QFile::rename(appUpdt, work + QStringLiteral("AppUpdt.original")));
                QVERIFY(QFile::link(fora, appUpdt));
            } else {
                // One lock, in the work folder, whatever the environment names.
                QVERIFY(ExisteNome(work + QStringLiteral("QuarvelUpdate.lock")));
                QProcess outra;
                Inicia(outra, work);
                QVERIFY(outra.waitForStarted());
                segunda = Termina(outra);
            }
        }
        const TExecucaoUpdater execucao = Termina(updater);

        QStringList esperadas;
        for (const QString &linha : linhas)
            esperadas.append(
                QString(linha)
                    .replace(QStringLiteral("%1"), work.chopped(1))
                    .replace(QStringLiteral("%2"), NomeConta(ContaAlheia))
                    .replace(QStringLiteral("%4"), NomeConta(getpwuid(geteuid())->pw_name)));
        QCOMPARE(execucao.Codigo, codigo);
        QCOMPARE(ComoEsperadas(execucao.Linhas, esperadas), esperadas);
        QCOMPARE(FolderSnapshot(fora), foraAntes);
        if (recusada) {
            QCOMPARE(FolderSnapshot(work), workAntes);
            return;
        }
        const QByteArray internacao =
            FileContent(PublishedBuild(QStringLiteral("QVInternacao.exe")));
        const QByteArray pkgBase = FileContent(PublishedBuild(QStringLiteral("QVPkgBase.bpl")));
        switch (ataque) {
        case TAtaque::AppUpdtLinkAntes:
            QCOMPARE(FileContent(pacote), pkgBase);
            break;
        case TAtaque::AppUpdtGravavel:
            QCOMPARE(FileContent(pacote), pkgBase);
            QCOMPARE(Nomes(appUpdt), QStringList());
            break;
        case TAtaque::AppUpdtTrocadaDurante:
            // The download went on in the folder it began in, wherever that folder now is.
            QCOMPARE(FileContent(work + QStringLiteral("AppUpdt.original/QVInternacao.exe")),
                     internacao);
            QCOMPARE(FileContent(pacote), pkgBase);
            break;
        case TAtaque::ModuloLinkParaFora:
        case TAtaque::ModuloDispositivo:
        case TAtaque::ModuloFifo:
            // The module's new build took the name's place; what stood there led nowhere.
            QVERIFY(!QFileInfo(pacote).isSymLink());
            QCOMPARE(FileContent(pacote), pkgBase);
            break;
        case TAtaque::DoisAmbientes:
            QVERIFY(segunda.has_value());
            QCOMPARE(segunda->Codigo, 0);
            QCOMPARE(segunda->Linhas, QStringList());
            QCOMPARE(FileContent(appUpdt + QStringLiteral("/QVInternacao.exe")), internacao);
            QCOMPARE(Nomes(FRuntime.path()), QStringList());
            break;
        default:
            break;
        }
    }
};

QTEST_GUILESS_MAIN(TestAtaquesLocais)
#include "tst_AtaquesLocais.moc"
