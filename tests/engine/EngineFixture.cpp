#include "EngineFixture.h"

#include "TestFiles.h"
#include "TestServers.h"
#include "platform/X11Windows.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QMetaMethod>
#include <QTcpServer>
#include <QTest>

// The FTP port is a parameter, so a test can name a port where nothing answers, such as that of
// ClosedPort(); the web port is looked up here.
bool WriteServerSettings(const QString &AFolder, int AFtpPort) {
    return WriteFileContent(AFolder + QStringLiteral("/QuarvelUpdate.ini"),
                            QStringLiteral("[Servidores]\r\nHostFtp=127.0.0.1\r\nPortaFtp=%1\r\n"
                                           "UsuarioFtp=quarvel\r\nHostWeb=127.0.0.1:%2\r\n")
                                .arg(AFtpPort)
                                .arg(ServerPort("http"))
                                .toLatin1());
}

void PublishRemoteList(const QByteArray &AContent) {
    Publish(QStringLiteral("/hospitalar/executaveis"), QStringLiteral("atualizacoes.qvs"),
            AContent);
}

void TRecordedReports::ShowUpdateNotice(const QString &AExisting, const QString &AFound) {
    Notices.append(AExisting + QStringLiteral(" -> ") + AFound);
}

void TRecordedReports::ShowMessage(const QString &AText, bool) {
    Messages.append(AText);
}

// Reports, Engine and Texts are declared in this order in the class because the engine takes the
// reports and the texts take the engine; moving a member would hand over an object not yet
// constructed.
TRecordedEngine::TRecordedEngine(const QString &AExecutable, bool AAutoUpdate)
    : Engine(AAutoUpdate, Reports, AExecutable), Texts(Engine) {
    connect(&Texts, &TTextosMotor::LinhaLog, this,
            [this](const QString &ALine) { Log.append(ALine); });
    // The plain status leaves StatusColor alone, so the colour kept may belong to an earlier text
    // than the one in Status.
    connect(&Texts, &TTextosMotor::Status, this, [this](const QString &AText) { Status = AText; });
    connect(&Texts, &TTextosMotor::StatusColorido, this,
            [this](const QString &AText, TCorStatus AColor) {
                Status = AText;
                StatusColor = AColor;
            });
    connect(&Engine, &TMotorAtualizacao::Informacao, this,
            [this](const QString &AText) { Boxes.append(AText); });
    // Rows follow the latest list only, while Log, Ticked, Boxes and the progress lists keep
    // growing over all checks and runs of this object.
    connect(&Engine, &TMotorAtualizacao::ListaLimpa, this, [this] { Rows.clear(); });
    connect(&Engine, &TMotorAtualizacao::ModuloListado, this,
            [this](int, const TItemPlano &AItem) { Rows.append(AItem); });
    connect(&Engine, &TMotorAtualizacao::ModuloAtualizado, this,
            [this](int ARow) { Ticked.append(ARow); });
    // The outcome is stored before the counter rises, so whoever waits for ChecksEnded finds
    // LastCheck already filled; RunsEnded and LastRun follow the same order.
    connect(&Engine, &TMotorAtualizacao::VerificacaoEncerrada, this,
            [this](const TFimVerificacao &AFim) {
                LastCheck = AFim;
                ++ChecksEnded;
            });
    connect(&Engine, &TMotorAtualizacao::ExecucaoEncerrada, this,
            [this](const TResultadoExecucao &AResultado) {
                LastRun = AResultado;
                ++RunsEnded;
            });
    connect(&Engine, &TMotorAtualizacao::FecharSolicitado, this, [this] { ++CloseRequests; });
    // Both lists grow together, so entry n of ProgressFiles is the file of entry n of Progress.
    connect(&Engine, &TMotorAtualizacao::Progresso, this, [this](const TProgresso &AProgress) {
        Progress.append(AProgress);
        ProgressFiles.append(AProgress.Arquivo);
    });
    connect(&Texts, &TTextosMotor::Figuras, this,
            [this](const TFigurasProgresso &AFigures) { LastFigures = AFigures; });
    // The exception is received by reference, so its text is copied and the object itself is not
    // kept.
    connect(&Engine, &TMotorAtualizacao::ErroNaoTratado, this,
            [this](QObject *, const std::exception &AError) {
                UnhandledErrors.append(QString::fromUtf8(AError.what()));
            });
}

bool TRecordedEngine::StartAndCheck(int ASeconds) {
    // The count is taken before the start, so a check that ends inside Inicia() is noticed too.
    // With 2 checks ended before, the wait needs a third, and it also needs the engine to be no
    // longer busy; false means that the time ran out.
    const int before = ChecksEnded;
    Engine.Inicia();
    return QTest::qWaitFor([&] { return ChecksEnded > before && !Engine.Ocupado(); },
                           ASeconds * 1000);
}

bool TRecordedEngine::Check(int ASeconds) {
    const int before = ChecksEnded;
    Engine.VerificaDeNovo();
    return QTest::qWaitFor([&] { return ChecksEnded > before && !Engine.Ocupado(); },
                           ASeconds * 1000);
}

bool TRecordedEngine::Run(int ASeconds) {
    const int before = RunsEnded;
    Engine.AtualizaModulos();
    // Unlike the waits for a check, this one does not ask Ocupado(): true says that the run's
    // outcome is in LastRun, not that the engine is idle.
    return QTest::qWaitFor([&] { return RunsEnded > before; }, ASeconds * 1000);
}

QStringList TRecordedEngine::Errors() const {
    QStringList errors;
    // The prefix has 8 characters, which mid(8) cuts off, so "[Erro]: falhou" gives "falhou".
    // Lines with the mark further on do not count.
    for (const QString &line : Log)
        if (line.startsWith(QLatin1String("[Erro]: ")))
            errors.append(line.mid(8));
    return errors;
}

QStringList TRecordedEngine::RowTexts() const {
    QStringList rows;
    for (const TItemPlano &row : Rows)
        rows.append(QStringList{row.Modulo, row.VersaoLocal, row.VersaoRemota,
                                QLocale().toString(row.TamanhoKb()) + QStringLiteral(" Kb")}
                        .join(u'|'));
    return rows;
}

// The name is simply appended, so an empty one gives the folder itself, which InstallDemo() uses
// to list the builds.
QString InstalledBuild(const QString &AName) {
    return QStringLiteral(QV_PE_FIXTURES "demo/instalada/") + AName;
}

QString PublishedBuild(const QString &AName) {
    return QStringLiteral(QV_PE_FIXTURES "demo/publicada/") + AName;
}

bool PublishWithVendorTool(const QString &AVendorFolder) {
    // execute() blocks until the tool ends and gives a negative number when it cannot start or
    // crashes, so nothing is published after any failure. The folder is listed afterwards, which
    // lets the list written by the tool go out with the modules.
    if (QProcess::execute(QStringLiteral(QV_QVPUBLISH), {AVendorFolder}) != 0)
        return false;
    const QDir vendor(AVendorFolder);
    for (const QString &name : vendor.entryList(QDir::Files)) {
        const bool package = name.endsWith(QLatin1String(".bpl"), Qt::CaseInsensitive);
        Publish(package ? QStringLiteral("/hospitalar/executaveis/bpl")
                        : QStringLiteral("/hospitalar/executaveis"),
                name, FileContent(vendor.filePath(name)));
    }
    return true;
}

bool PublishDemoUpdates(const QString &AVendorFolder) {
    // Whatever the folder held is deleted, because QFile::copy() refuses to overwrite and a
    // leftover module would be published too. The path must end with "/", since the names are
    // appended to it directly.
    QDir(AVendorFolder).removeRecursively();
    if (!QDir().mkpath(AVendorFolder))
        return false;
    for (const char *name : {"QVInternacao.exe", "QVPkgBase.bpl", "QVFinanceiro.exe"})
        if (!QFile::copy(PublishedBuild(QLatin1String(name)), AVendorFolder + name))
            return false;
    return QFile::copy(InstalledBuild(QStringLiteral("QVFaturamento.exe")),
                       AVendorFolder + "QVFaturamento.exe") &&
           PublishWithVendorTool(AVendorFolder);
}

// These changes hold for the whole process and for the programs it starts later. A test that needs
// windows calls UseTestDisplay() after this, or DISPLAY would be removed again.
void UseTestSettingsWithoutDisplay() {
    QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
    qputenv("QV_FTP_PASSWORD", QV_TEST_FTP_PASSWORD);
    qunsetenv("DISPLAY");
}

// The result is a path with no room for an error, so a failed step aborts the test program through
// qFatal() instead of letting a test run on half an installation.
QString SmallInstallation(const QTemporaryDir &ARoot) {
    const QString work = TestWorkFolder(ARoot);
    for (const auto &[target, fixture] :
         {std::pair{"QuarvelUpdate.exe", "v1009.exe"}, std::pair{"QVMateriais.exe", "v10.exe"},
          std::pair{"QVInternacao.exe", "qvinternacao.exe"}})
        if (!QFile::copy(QStringLiteral(QV_PE_FIXTURES) + fixture, work + QLatin1String(target)))
            qFatal("cannot install %s", target);
    if (!WriteServerSettings(work, ServerPort("ftp")))
        qFatal("cannot write the settings of %s", qPrintable(work));
    return work;
}

bool InstallDemo(const QString &AWork) {
    // The copies fail when a target already exists, so the folder must not hold an earlier demo,
    // and AWork must end with "/".
    if (!QDir().mkpath(AWork) ||
        !QFile::copy(QStringLiteral(QV_PROGRAM), AWork + QStringLiteral("QuarvelUpdate")))
        return false;
    for (const QString &name : QDir(InstalledBuild(QString())).entryList(QDir::Files))
        if (!QFile::copy(InstalledBuild(name), AWork + name))
            return false;
    return WriteServerSettings(AWork, ServerPort("ftp")) &&
           WriteDatabaseSettings(AWork, TestDatabase());
}

// The user and password in connections.ini are fixed texts; the login of ADatabase goes into
// dbxqvs.ini, which is written only after the first file succeeded.
bool WriteDatabaseSettings(const QString &AWork, const TTestDatabase &ADatabase) {
    return WriteFileContent(AWork + QStringLiteral("connections.ini"),
                            QStringLiteral("[qvs]\r\nhost=%1\r\nportNumber=%2\r\npath=%3\r\n"
                                           "user=QUARVEL\r\npassword=SenhaDoBanco\r\n"
                                           "databaseServerVersion=2\r\n")
                                .arg(ADatabase.Host)
                                .arg(ADatabase.Port)
                                .arg(ADatabase.Path)
                                .toLatin1()) &&
           WriteFileContent(AWork + QStringLiteral("dbxqvs.ini"),
                            ("[FBCONNECTION]\r\nUser_Name=" + ADatabase.User +
                             "\r\nPassword=" + ADatabase.Password + "\r\n")
                                .toLatin1());
}

QString TestWorkFolder(const QTemporaryDir &ARoot) {
    // The name joins the test function and the data tag without its spaces: function "copia" with
    // row "sem rede" works in "copiasemrede/". Without a data row the tag is null and adds
    // nothing. Tags that differ only in spaces would share a folder.
    const QString work = ARoot.filePath(QString::fromLatin1(QTest::currentTestFunction()) +
                                        QString::fromLatin1(QTest::currentDataTag()).remove(u' ')) +
                         u'/';
    if (!QDir().mkpath(work) || !QDir::setCurrent(work))
        qFatal("cannot make the work folder %s", qPrintable(work));
    return work;
}

void StartUpdater(QProcess &AUpdater, const QString &AWork, const QString &APlatform) {
    StartUpdaterWith(AUpdater, AWork, {QStringLiteral("auto")}, APlatform);
}

void StartUpdaterWith(QProcess &AUpdater, const QString &AWork, const QStringList &AArguments,
                      const QString &APlatform) {
    // The variables are set in a copy of the environment, so the test's own process stays as it
    // was. start() does not wait: the caller has to wait for the updater and check that it
    // started.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), APlatform);
    environment.insert(QStringLiteral("QV_FTP_PASSWORD"), QStringLiteral(QV_TEST_FTP_PASSWORD));
    AUpdater.setProcessEnvironment(environment);
    AUpdater.setWorkingDirectory(AWork);
    AUpdater.setStandardOutputFile(QProcess::nullDevice());
    AUpdater.setStandardErrorFile(QProcess::nullDevice());
    AUpdater.start(AWork + QStringLiteral("QuarvelUpdate"), AArguments);
}

bool UseTestDisplay() {
    const QByteArray display = FileContent(QStringLiteral(QV_SERVER_STATE "xvfb/port")).trimmed();
    // Content that is empty or begins with "<" is not taken as a display number, and DISPLAY then
    // stays unchanged. A content of "99" gives ":99".
    if (display.isEmpty() || display.startsWith('<'))
        return false;
    qputenv("DISPLAY", ':' + display);
    return true;
}

TModuleWindow::TModuleWindow(const QString &AClass, int ACloseAt, const QString &ALog,
                             const QString &APathToCheck)
    : FClass(AClass) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    FProgram.setProcessEnvironment(environment);
    // Only the error channel is passed through; the standard output stays readable here because
    // its first line carries the window's number.
    FProgram.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProgram.start(QStringLiteral(QV_MODULE_WINDOW),
                   {AClass, QString::number(ACloseAt), ALog, APathToCheck});
    // The stand-in names its own window, so windows of earlier stand-ins that the display has
    // not removed yet cannot be taken for it.
    if (!QTest::qWaitFor([&] { return FProgram.canReadLine(); }, 10000))
        return;
    // Text that is not a decimal number becomes 0, for which IsListed() is false, so FShown stays
    // false after the wait. The same holds when no line came, and tests have to ask IsShown().
    FWindow = FProgram.readLine().trimmed().toUInt();
    FShown = QTest::qWaitFor([&] { return IsListed(); }, 10000);
}

TModuleWindow::~TModuleWindow() {
    FProgram.kill();
    FProgram.waitForFinished(5000);
    // The display may list the window for a while after its process ended; waiting here keeps it
    // from being found by the next test. A destructor cannot report failure, so the result is
    // dropped.
    const bool gone = QTest::qWaitFor([&] { return !IsListed(); }, 5000);
    Q_UNUSED(gone);
}

bool TModuleWindow::IsListed() const {
    TX11Windows display;
    return FWindow != 0 && display.FindWindowsByClass(FClass).contains(FWindow);
}

TSignalLog::TSignalLog(QObject *ASender) {
    const QMetaObject *type = ASender->metaObject();
    const int record = metaObject()->indexOfSlot("Record()");
    // A slot without parameters takes any signal: only the signal's name is kept.
    for (int i = QObject::staticMetaObject.methodCount(); i < type->methodCount(); ++i)
        if (type->method(i).methodType() == QMetaMethod::Signal)
            QMetaObject::connect(ASender, i, this, record);
}

void TSignalLog::Record() {
    // sender() and senderSignalIndex() are valid only while a signal is calling this slot, so
    // Record() must not be called directly. Overloads of a signal are recorded under the same
    // name.
    Names.append(QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name()));
}

QStringList FolderSnapshot(const QString &AFolder) {
    const QDir folder(AFolder);
    QStringList lines;
    QDirIterator entries(AFolder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QString relative = folder.relativeFilePath(path);
        // A link to a folder is not entered by the iterator, so it gets a line like a file's
        // instead of the "path/" of a real folder.
        if (entries.fileInfo().isDir() && !entries.fileInfo().isSymLink()) {
            lines.append(relative + u'/');
            continue;
        }
        const QByteArray content = FileContent(path);
        lines.append(QStringLiteral("%1 %2 %3")
                         .arg(relative)
                         .arg(content.size())
                         .arg(QString::fromLatin1(Md5Hex(content))));
    }
    // The iterator promises no order, so without sorting two snapshots of an unchanged folder
    // could differ.
    lines.sort();
    return lines;
}

QByteArray Md5Hex(const QByteArray &AContent) {
    return QCryptographicHash::hash(AContent, QCryptographicHash::Md5).toHex();
}

int ClosedPort() {
    QTcpServer server;
    // Without a port given, listen() takes a free one from the system; the number is read before
    // the server's destructor closes it.
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}
