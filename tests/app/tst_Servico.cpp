#include "EngineFixture.h"
#include "TestFiles.h"
#include "TestServers.h"
#include "WindowFixture.h"
#include "service/ClienteServico.h"
#include "service/ProtocoloServico.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The accounts of the tests: the installation's, a member of the staff allowed to update, and
// one outside that group.
const QString Dono = QStringLiteral("qvtdono");
const QString Equipe = QStringLiteral("qvtequipe");
const QString Fora = QStringLiteral("qvtfora");
const QString Grupo = QStringLiteral("qvtgrupo");

bool Executa(const QString &APrograma, const QStringList &AArgumentos) {
    QProcess processo;
    processo.setProcessChannelMode(QProcess::ForwardedChannels);
    processo.start(APrograma, AArgumentos);
    return processo.waitForFinished(60000) && processo.exitStatus() == QProcess::NormalExit &&
           processo.exitCode() == 0;
}

// Leftovers of an earlier run that ended before its clean-up go first.
void RemoveContas() {
    for (const QString &conta : {Dono, Equipe, Fora})
        if (getpwnam(conta.toLocal8Bit().constData()))
            Executa(QStringLiteral("userdel"), {conta});
    Executa(QStringLiteral("groupdel"), {Grupo});
}

uid_t Uid(const QString &AConta) {
    const passwd *conta = getpwnam(AConta.toLocal8Bit().constData());
    return conta ? conta->pw_uid : uid_t(-1);
}

// Starts ACommand as AConta, with its own groups, in the work folder AWork; on the test display
// when ADisplay is given.
void ComoConta(QProcess &AProcesso, const QString &AConta, const QString &AWork,
               const QStringList &ACommand, const QString &ADisplay = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QV_FTP_PASSWORD"));
    if (!ADisplay.isEmpty()) {
        environment.insert(QStringLiteral("DISPLAY"), ADisplay);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    AProcesso.setProcessEnvironment(environment);
    AProcesso.setWorkingDirectory(AWork);
    AProcesso.start(QStringLiteral("setpriv"),
                    QStringList{QStringLiteral("--reuid"), AConta, QStringLiteral("--regid"),
                                AConta, QStringLiteral("--init-groups")} +
                        ACommand);
}

struct TResultado {
    int Codigo = -1;
    QString Erros;
};

TResultado Espera(QProcess &AProcesso) {
    TResultado resultado;
    const bool terminou = AProcesso.waitForFinished(180000);
    resultado.Erros = QString::fromLocal8Bit(AProcesso.readAllStandardError());
    if (terminou && AProcesso.exitStatus() == QProcess::NormalExit)
        resultado.Codigo = AProcesso.exitCode();
    else
        qWarning("%s", qPrintable(resultado.Erros));
    return resultado;
}

// The paths under AFolder that AConta does not own.
QStringList DeOutraConta(const QString &AFolder, uid_t AConta) {
    QStringList outras;
    QDirIterator arquivos(AFolder,
                          QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
    while (arquivos.hasNext()) {
        const QString caminho = arquivos.next();
        struct stat dados {};
        if (lstat(QFile::encodeName(caminho).constData(), &dados) != 0 || dados.st_uid != AConta)
            outras.append(caminho);
    }
    return outras;
}

// What the window shows, as text: every label, the rows with their marks, the log, the gauges and
// which buttons and panels are on.
QStringList Mostrado(TfrmPrincipalQuarvelUpdate &AJanela) {
    QStringList mostrado;
    for (const QLabel *rotulo :
         {AJanela.lblListandoAtalizacoes, AJanela.lblTotalBytes, AJanela.lblNomeModulo})
        mostrado.append(rotulo->objectName() + u'=' + rotulo->text() + u'|' + rotulo->styleSheet());
    // The transfer's figures are measured (rates, times): their words, not their numbers.
    for (const QLabel *rotulo : {AJanela.lblStatus, AJanela.lblContador, AJanela.lblRodape})
        mostrado.append(
            rotulo->objectName() + u'=' +
            QString(rotulo->text())
                .replace(QRegularExpression(QStringLiteral("\\d+")), QStringLiteral("#")));
    for (int linha = 0; linha < AJanela.lstModulos->topLevelItemCount(); ++linha) {
        const QTreeWidgetItem *item = AJanela.lstModulos->topLevelItem(linha);
        QStringList colunas;
        for (int coluna = 0; coluna < 4; ++coluna)
            colunas.append(item->text(coluna));
        mostrado.append(colunas.join(u'|') + u'|' + QString::number(item->checkState(0)));
    }
    for (const QWidget *parte :
         {static_cast<QWidget *>(AJanela.lstModulos), static_cast<QWidget *>(AJanela.pnlNomeModulo),
          static_cast<QWidget *>(AJanela.btnAtualizar),
          static_cast<QWidget *>(AJanela.btnAtualizaStatus),
          static_cast<QWidget *>(AJanela.btnFechar)})
        mostrado.append(
            parte->objectName() +
            QStringLiteral(" visível=%1 ativo=%2").arg(parte->isVisible()).arg(parte->isEnabled()));
    mostrado.append(
        QStringLiteral("Gauge2=%1/%2").arg(AJanela.Gauge2->value()).arg(AJanela.Gauge2->maximum()));
    mostrado.append(AJanela.mmoLog->toPlainText());
    return mostrado;
}

// The window's check and then its run, as the user clicks them: what it showed after each.
QStringList ChecaEAtualiza(TfrmPrincipalQuarvelUpdate &AJanela) {
    if (!StartAndCheck(AJanela))
        return {QStringLiteral("a verificação não terminou")};
    QStringList mostrado = Mostrado(AJanela);
    QSignalSpy fim(&AJanela.Motor(), &TMotor::ExecucaoEncerrada);
    AJanela.btnAtualizar->click();
    if (!fim.wait(60000))
        return mostrado << QStringLiteral("a atualização não terminou");
    return mostrado + Mostrado(AJanela);
}

} // namespace

// The updater of an installation owned by its own account, served on a system bus of the test's
// own (with the package's bus policy) to real accounts: the staff's runs go through the service,
// which alone writes the folder; others watch and are refused; with no service, a start by an
// account that does not own the folder is refused before it reads anything.
class TestServico : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    QString FBarramento;
    qint64 FPidBarramento = 0;
    QProcess FServico;
    // The service's signals that the test (root, outside the group) received, by name.
    QStringList FSinais;

    // The demo installation, its update published, owned by the installation's account.
    QString Instalacao() {
        const QString work = TestWorkFolder(FRoot);
        if (!InstallDemo(work) ||
            !PublishDemoUpdates(FRoot.filePath(QStringLiteral("fornecedor/"))) ||
            !WriteFileContent(work + QStringLiteral("QuarvelUpdate.ini"),
                              FileContent(work + QStringLiteral("QuarvelUpdate.ini")) +
                                  "[Servico]\r\nGrupo=" + Grupo.toLatin1() + "\r\n") ||
            !Executa(QStringLiteral("chown"), {QStringLiteral("-R"), Dono + u':' + Dono, work}))
            return {};
        return work;
    }

    // The service of the work folder, started as the folder's owner, once it holds its name.
    bool IniciaServico(const QString &AWork) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QV_FTP_PASSWORD"), QStringLiteral(QV_TEST_FTP_PASSWORD));
        FServico.setProcessEnvironment(environment);
        FServico.setStandardErrorFile(AWork + QStringLiteral("../servico.stderr"));
        FServico.start(QStringLiteral("setpriv"),
                       {QStringLiteral("--reuid"), Dono, QStringLiteral("--regid"), Dono,
                        QStringLiteral("--init-groups"), AWork + QStringLiteral("QuarvelUpdate"),
                        ProtocoloServico::ArgumentoServico});
        QDBusConnectionInterface *barramento = QDBusConnection::systemBus().interface();
        return FServico.waitForStarted() &&
               QTest::qWaitFor(
                   [barramento] {
                       return barramento->isServiceRegistered(ProtocoloServico::Nome).value();
                   },
                   60000);
    }

    TResultado Auto(const QString &AConta, const QString &AWork, const QString &ADisplay = {}) {
        QProcess cliente;
        ComoConta(cliente, AConta, AWork, {AWork + QStringLiteral("QuarvelUpdate"), "auto"},
                  ADisplay);
        return Espera(cliente);
    }

private slots:
    void Sinal(const QDBusMessage &ASinal) { FSinais.append(ASinal.member()); }

    void initTestCase() {
        if (geteuid() != 0)
            QSKIP("Os testes do serviço criam contas e as usam: execute-os como root.");
        QVERIFY(FRoot.isValid());
        QVERIFY(QFile::setPermissions(FRoot.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ReadGroup |
                                                        QFile::ExeGroup | QFile::ReadOther |
                                                        QFile::ExeOther));
        UseTestSettingsWithoutDisplay();
        RemoveContas();
        QVERIFY(Executa(QStringLiteral("groupadd"), {Grupo}));
        QVERIFY(Executa(QStringLiteral("useradd"),
                        {QStringLiteral("--system"), QStringLiteral("--user-group"),
                         QStringLiteral("--no-create-home"), Dono}));
        QVERIFY(Executa(QStringLiteral("useradd"),
                        {QStringLiteral("--user-group"), QStringLiteral("--no-create-home"),
                         QStringLiteral("-G"), Grupo, Equipe}));
        QVERIFY(Executa(QStringLiteral("useradd"), {QStringLiteral("--user-group"),
                                                    QStringLiteral("--no-create-home"), Fora}));

        // A system bus of the test's own, with the default policy of Debian's system bus and
        // the package's policy for the service.
        const QString pasta = FRoot.filePath(QStringLiteral("barramento"));
        QVERIFY(QDir().mkpath(pasta));
        const QString configuracao = pasta + QStringLiteral("/system.conf");
        QVERIFY(WriteFileContent(
            configuracao,
            QStringLiteral(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>system</type><listen>unix:path=%1/socket</listen>"
                "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                "<deny own=\"*\"/><deny send_type=\"method_call\"/>"
                "<allow send_type=\"signal\"/>"
                "<allow send_requested_reply=\"true\" send_type=\"method_return\"/>"
                "<allow send_requested_reply=\"true\" send_type=\"error\"/>"
                "<allow receive_type=\"method_call\"/><allow receive_type=\"method_return\"/>"
                "<allow receive_type=\"error\"/><allow receive_type=\"signal\"/>"
                "<allow send_destination=\"org.freedesktop.DBus\" "
                "send_interface=\"org.freedesktop.DBus\"/>"
                "<allow send_destination=\"org.freedesktop.DBus\" "
                "send_interface=\"org.freedesktop.DBus.Introspectable\"/>"
                "</policy><include>%2</include></busconfig>\n")
                .arg(pasta, QStringLiteral(QV_POLITICA_SERVICO))
                .toUtf8()));
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + configuracao, QStringLiteral("--fork"),
                      QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
        QVERIFY(daemon.waitForFinished(30000) && daemon.exitCode() == 0);
        const QStringList saida =
            QString::fromLatin1(daemon.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(saida.size(), 2);
        FBarramento = saida[0];
        FPidBarramento = saida[1].toLongLong();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", FBarramento.toLatin1());
        QVERIFY(QDBusConnection::systemBus().connect(
            ProtocoloServico::Nome, ProtocoloServico::Caminho, ProtocoloServico::Interface,
            QString(), this, SLOT(Sinal(QDBusMessage))));
    }

    // The version table as the demo expects it: no build of the updater from another test.
    void init() {
        RunIsql("DELETE FROM QV_VERSOES; COMMIT;");
        FSinais.clear();
    }

    void cleanup() {
        if (FServico.state() != QProcess::NotRunning) {
            FServico.terminate();
            QVERIFY(FServico.waitForFinished(30000));
        }
        QFile::remove(QStringLiteral(QV_SERVER_STATE "ftp-faults"));
    }

    void cleanupTestCase() {
        if (FPidBarramento > 0)
            kill(pid_t(FPidBarramento), SIGTERM);
        RemoveContas();
    }

    // With no service on the bus, an account that does not own the folder (root included) is
    // refused before it reads a setting or writes a file, and told whose folder it is and what to
    // do.
    void semServico_data() {
        QTest::addColumn<QString>("conta");
        QTest::newRow("equipe") << Equipe;
        QTest::newRow("root") << QStringLiteral("root");
    }

    void semServico() {
        QFETCH(QString, conta);
        const QString work = Instalacao();
        QVERIFY(!work.isEmpty());
        // Settings that cannot be read would fail any run that read them.
        QVERIFY(QFile::setPermissions(work + QStringLiteral("QuarvelUpdate.ini"), {}));
        const QStringList antes = FolderSnapshot(work);
        const TResultado resultado = Auto(conta, work);
        QCOMPARE(resultado.Codigo, 5);
        QVERIFY2(resultado.Erros.contains(
                     QStringLiteral("A pasta de trabalho \"%1\" pertence à conta \"%2\"")
                         .arg(QDir(work).absolutePath(), Dono)),
                 qPrintable(resultado.Erros));
        QVERIFY2(resultado.Erros.contains(
                     QStringLiteral("Execute o atualizador pela conta \"%1\"").arg(Dono)),
                 qPrintable(resultado.Erros));
        QCOMPARE(FolderSnapshot(work), antes);
    }

    // A member of the staff asks for an unattended run, without a display or in the window on
    // the test display: the service installs the modules, the client ends with the run's exit
    // code, the folder holds only the installation account's files, and an account outside the
    // group watched every step.
    void autoPelaEquipe_data() {
        QTest::addColumn<bool>("janela");
        QTest::newRow("sem tela") << false;
        QTest::newRow("janela") << true;
    }

    void autoPelaEquipe() {
        QFETCH(bool, janela);
        QString display;
        if (janela) {
            const QByteArray porta = FileContent(QStringLiteral(QV_SERVER_STATE "xvfb/port"));
            QVERIFY2(!porta.trimmed().isEmpty(), "no test display");
            display = u':' + QString::fromLatin1(porta.trimmed());
        }
        const QString work = Instalacao();
        QVERIFY(!work.isEmpty());
        QVERIFY(IniciaServico(work));
        QProcess observador;
        ComoConta(observador, Fora, work,
                  {QStringLiteral("gdbus"), QStringLiteral("monitor"), QStringLiteral("--system"),
                   QStringLiteral("--dest"), ProtocoloServico::Nome});
        QVERIFY(observador.waitForStarted());
        // The watcher subscribes before it tells so.
        QTRY_VERIFY_WITH_TIMEOUT(observador.bytesAvailable() > 0, 30000);

        const TResultado resultado = Auto(Equipe, work, display);
        QCOMPARE(resultado.Codigo, 0);
        QVERIFY2(!resultado.Erros.contains(QStringLiteral("[Erro]")), qPrintable(resultado.Erros));
        for (const QString &modulo :
             {QStringLiteral("QVFinanceiro.exe"), QStringLiteral("QVPkgBase.bpl")})
            QCOMPARE(FileContent(work + modulo), FileContent(PublishedBuild(modulo)));
        QCOMPARE(FileContent(work + QStringLiteral("AppUpdt/QVInternacao.exe")),
                 FileContent(PublishedBuild(QStringLiteral("QVInternacao.exe"))));
        QCOMPARE(DeOutraConta(work, Uid(Dono)), QStringList());

        QTRY_VERIFY_WITH_TIMEOUT(FSinais.contains(QStringLiteral("Encerrado")), 30000);
        for (const char *sinal : {"VerificacaoIniciada", "ModuloListado", "VerificacaoEncerrada",
                                  "ExecucaoIniciada", "ModuloAtualizado", "ExecucaoEncerrada"})
            QVERIFY2(FSinais.contains(QLatin1String(sinal)), sinal);
        QTRY_VERIFY_WITH_TIMEOUT(
            observador.peek(1 << 20).contains("br.com.quarvel.QuarvelUpdate.Encerrado (0,)"),
            30000);
        const QByteArray observado = observador.readAllStandardOutput();
        for (const char *sinal : {".ModuloListado (", ".ExecucaoEncerrada (true, 0, 3"})
            QVERIFY2(observado.contains(sinal), observado.constData());
        observador.terminate();
        QVERIFY(observador.waitForFinished(30000));
    }

    // The window of a member of the staff (root, put in the group), a client of the service,
    // shows the check and the run exactly as the window of the folder's owner shows them in its
    // own process, and the modules are the service's.
    void janelaMostraOMesmo() {
        QVERIFY(Executa(QStringLiteral("gpasswd"),
                        {QStringLiteral("-a"), QStringLiteral("root"), Grupo}));
        const QString propria = FRoot.filePath(QStringLiteral("janela-propria/"));
        QVERIFY(InstallDemo(propria));
        QVERIFY(PublishDemoUpdates(FRoot.filePath(QStringLiteral("fornecedor/"))));
        TRecordedReports avisos;
        QStringList esperado;
        {
            TMotorAtualizacao motor(false, avisos, propria + QStringLiteral("QuarvelUpdate"));
            TfrmPrincipalQuarvelUpdate janela(motor);
            esperado = ChecaEAtualiza(janela);
            janela.close();
        }
        QVERIFY2(esperado.join(u'\n').contains(
                     QStringLiteral("Todos os módulos listados foram atualizados com sucesso")),
                 qPrintable(esperado.join(u'\n')));
        RunIsql("DELETE FROM QV_VERSOES; COMMIT;");
        const QString work = Instalacao();
        QVERIFY(!work.isEmpty());
        QVERIFY(IniciaServico(work));
        TClienteServico cliente(false, avisos, QDBusConnection::systemBus());
        TfrmPrincipalQuarvelUpdate janela(cliente);
        QCOMPARE(ChecaEAtualiza(janela), esperado);
        janela.close();
        QCOMPARE(FileContent(work + QStringLiteral("QVFinanceiro.exe")),
                 FileContent(PublishedBuild(QStringLiteral("QVFinanceiro.exe"))));
        QCOMPARE(DeOutraConta(work, Uid(Dono)), QStringList());
        QVERIFY(avisos.Messages.isEmpty());
    }

    // An account outside the group may not start a check or a run, nor stop one; nothing in the
    // folder changes.
    void foraDoGrupoRecusada() {
        const QString work = Instalacao();
        QVERIFY(!work.isEmpty());
        QVERIFY(IniciaServico(work));
        const QStringList antes = FolderSnapshot(work);
        const TResultado resultado = Auto(Fora, work);
        QCOMPARE(resultado.Codigo, 3);
        QVERIFY2(resultado.Erros.contains(
                     QStringLiteral("A conta \"%1\" não pode iniciar uma verificação nem uma "
                                    "atualização dos módulos: só os membros do grupo \"%2\" "
                                    "podem.")
                         .arg(Fora, Grupo)),
                 qPrintable(resultado.Erros));
        QCOMPARE(FolderSnapshot(work), antes);
    }

    // While a run is under way (a module arrives a byte a second), a second request is refused
    // with its reason; the first run's client ends when a member of the staff stops it.
    void segundaExecucaoRecusada() {
        const QString work = Instalacao();
        QVERIFY(!work.isEmpty());
        QVERIFY(WriteFileContent(QStringLiteral(QV_SERVER_STATE "ftp-faults"),
                                 "QVFinanceiro.exe drip\n"));
        QVERIFY(IniciaServico(work));
        QProcess primeira;
        ComoConta(primeira, Equipe, work, {work + QStringLiteral("QuarvelUpdate"), "auto"});
        QTRY_VERIFY_WITH_TIMEOUT(FSinais.contains(QStringLiteral("ExecucaoIniciada")), 60000);

        const TResultado segunda = Auto(Equipe, work);
        QCOMPARE(segunda.Codigo, 4);
        QVERIFY2(segunda.Erros.contains(QStringLiteral("Uma verificação ou atualização dos "
                                                       "módulos já está em andamento")),
                 qPrintable(segunda.Erros));

        QProcess fecha;
        ComoConta(fecha, Equipe, work,
                  {QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--system"),
                   QStringLiteral("--dest"), ProtocoloServico::Nome,
                   QStringLiteral("--object-path"), ProtocoloServico::Caminho,
                   QStringLiteral("--method"),
                   ProtocoloServico::Interface + QStringLiteral(".Fecha")});
        QCOMPARE(Espera(fecha).Codigo, 0);
        QCOMPARE(Espera(primeira).Codigo, 1);
        QCOMPARE(DeOutraConta(work, Uid(Dono)), QStringList());
    }
};

QTEST_MAIN(TestServico)
#include "tst_Servico.moc"
