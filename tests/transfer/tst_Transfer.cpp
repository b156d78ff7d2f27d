#include "transfer/CurlTransfer.h"
#include "ExclusiveLock.h"
#include "transfer/FtpClient.h"
#include "transfer/HttpClient.h"
#include "platform/QVError.h"
#include "TestFiles.h"
#include "TestServers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

namespace {

const QString Password = QStringLiteral(QV_TEST_FTP_PASSWORD);
const QString ServerState = QStringLiteral(QV_SERVER_STATE);
const QString CommandLog = ServerState + QStringLiteral("ftp-commands.log");
const QString Modules = QStringLiteral("/hospitalar/executaveis");
const QString Packages = QStringLiteral("/hospitalar/executaveis/bpl");
// The test server's second account, whose password is also the server's greeting code.
const QString ReplyCodeUser = QStringLiteral("respostas");
const QString ReplyCodePassword = QStringLiteral("220");
const int Succeeds = -1;

// The transfer error a call raised; none when it succeeded.
template <typename TCall> std::optional<ETransferError> FailureOf(TCall ACall) {
    try {
        ACall();
        return std::nullopt;
    } catch (const ETransferError &error) {
        return error;
    }
}

QString MessageOf(const std::optional<ETransferError> &AFailure) {
    return AFailure ? AFailure->Message() : QString();
}

// Neither a file nor a link at the path.
bool Gone(const QString &APath) {
    return !QFileInfo::exists(APath) && !QFileInfo(APath).isSymLink();
}

QStringList TraceLines(const QString &AFileName) {
    return QString::fromUtf8(FileContent(AFileName))
        .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QString HttpUrl(const QString &AName) {
    return QStringLiteral("http://127.0.0.1:%1/site/downloads/sistemas/%2")
        .arg(ServerPort("http"))
        .arg(AName);
}

} // namespace

class TestTransfer : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FCurrent;
    TProtocolTrace FTrace;
    TFtpServer FServer;

    QString LocalPath() const { return FCurrent.filePath(QStringLiteral("baixado.tmp")); }

    // Every file this program wrote, scanned for the password's text.
    void AssertPasswordNowhere() {
        const QStringList files = QDir(FCurrent.path()).entryList(QDir::Files);
        for (const QString &name : files)
            QVERIFY2(!FileContent(FCurrent.filePath(name)).contains(Password.toUtf8()),
                     qPrintable(name));
    }

    void PutLocalFile(const QByteArray &AContent) {
        QFile::remove(LocalPath());
        QVERIFY(WriteFileContent(LocalPath(), AContent));
    }

private slots:
    void initTestCase() {
        QVERIFY(QDir::setCurrent(FCurrent.path()));
        FServer = {QStringLiteral("127.0.0.1"), ServerPort("ftp"), QStringLiteral("quarvel"),
                   Password};
        QVERIFY(FServer.Port > 0);
    }

    void ftpRetrieval_data() {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<quint64>("reported");
        QTest::addColumn<QString>("error");

        QTest::newRow("module") << Modules << "QVInternacao.exe" << Password << quint64(300000)
                                << "";
        QTest::newRow("package, capital extension")
            << Packages << "QVPkgBase.BPL" << Password << quint64(300000) << "";
        QTest::newRow("name with blank")
            << Modules << "Modulo Novo.exe" << Password << quint64(300000) << "";
        QTest::newRow("SIZE refused with 550")
            << Modules << "size550_QVUpload.exe" << Password << quint64(0) << "";
        QTest::newRow("SIZE refused with 500")
            << Modules << "size500_QVUpload.exe" << Password << quint64(0) << "";
        QTest::newRow("missing file") << Modules << "nada.exe" << Password << quint64(0)
                                      << "O arquivo \"nada.exe\" não existe na pasta "
                                         "\"/hospitalar/executaveis\" do servidor FTP 127.0.0.1.";
        QTest::newRow("missing folder") << "/hospitalar/outra"
                                        << "QVInternacao.exe" << Password << quint64(0)
                                        << "A pasta \"/hospitalar/outra\" não existe no servidor "
                                           "FTP 127.0.0.1 ou não pode ser acessada.";
        QTest::newRow("refused login")
            << Modules << "QVInternacao.exe"
            << "Err4d4Senh" << quint64(0)
            << "O servidor FTP 127.0.0.1 recusou o login do usuário \"quarvel\".";
        QTest::newRow("connection cut during RETR")
            << Modules << "cut_QVFinanceiro.exe" << Password << quint64(0)
            << "A conexão com o servidor FTP 127.0.0.1 caiu durante a transferência de "
               "\"cut_QVFinanceiro.exe\"";
    }

    void ftpRetrieval() {
        QFETCH(QString, directory);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(quint64, reported);
        QFETCH(QString, error);
        const QByteArray content = RandomContent(300000);
        if (name != QLatin1String("nada.exe")) {
            Publish(Modules, name, content);
            Publish(Packages, name, content);
        }
        Publish(Modules, QStringLiteral("cut_QVFinanceiro.exe"), RandomContent(1 << 20));
        PutLocalFile("versão anterior");

        TFtpServer server = FServer;
        server.Password = password;
        qint64 lastProgress = -1;
        TFtpClient client(FTrace);
        try {
            const quint64 size =
                client.Get(server, directory, name, LocalPath(),
                           [&](qint64 AReceived, quint64) { lastProgress = AReceived; });
            QVERIFY2(error.isEmpty(), "the retrieval succeeded");
            QCOMPARE(size, reported);
            QCOMPARE(FileContent(LocalPath()), content);
            QCOMPARE(lastProgress, qint64(content.size()));
        } catch (const ETransferError &failure) {
            QVERIFY2(!error.isEmpty() && failure.Message().startsWith(error),
                     qPrintable(failure.Message()));
            QCOMPARE(failure.Kind(), ETransferError::Failed);
            QVERIFY(!failure.Message().contains(Password));
            if (!name.startsWith(QLatin1String("cut_")))
                QCOMPARE(FileContent(LocalPath()), QByteArray("versão anterior"));
        }
        AssertPasswordNowhere();
    }

    // The server saw the commands in the agreed order on a fresh connection, and the trace
    // holds them with the password masked.
    void ftpCommandOrder() {
        QFile::remove(CommandLog);
        Publish(Modules, QStringLiteral("atualizacoes.qvs"), "[Atualizacoes]\r\n");
        TFtpClient(FTrace).Get(FServer, Modules, QStringLiteral("atualizacoes.qvs"), LocalPath());
        QStringList commands;
        for (const QByteArray &line : FileContent(CommandLog).split('\n'))
            if (!line.isEmpty())
                commands.append(QString::fromLatin1(line.split(' ').first()));
        commands.removeAll(QStringLiteral("PWD"));
        QCOMPARE(commands,
                 (QStringList{"USER", "PASS", "CWD", "PASV", "TYPE", "SIZE", "RETR", "QUIT"}));
        const QString trace = QString::fromUtf8(FileContent(QStringLiteral("updateLogger.log")));
        QVERIFY(trace.contains(QStringLiteral("> PASS ****\r\n")));
        QVERIFY(trace.contains(QStringLiteral("> CWD /hospitalar/executaveis\r\n")));
        QVERIFY(trace.contains(QStringLiteral("> TYPE I\r\n")));
        QVERIFY(trace.contains(QStringLiteral("> RETR atualizacoes.qvs\r\n")));
        AssertPasswordNowhere();
    }

    // The local file never grows past the size the server announced, nor past the largest size
    // allowed; one that would is removed.
    void ftpBoundedDownload_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("heldBefore");
        QTest::addColumn<quint64>("maxBytes");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");

        const QString endless =
            QStringLiteral("O servidor FTP 127.0.0.1 enviou mais dados do que os 100000 bytes que "
                           "anunciou para \"endless_QVLaudos.exe\"; a transferência foi "
                           "interrompida e o arquivo baixado, descartado.");
        const QString overLimit =
            QStringLiteral("O arquivo \"%1\" do servidor FTP 127.0.0.1 passa do tamanho máximo de "
                           "100000 bytes permitido para downloads (TamanhoMaximoDownload); a "
                           "transferência foi interrompida e o arquivo baixado, descartado.");
        QTest::newRow("data without end after the announced size")
            << "endless_QVLaudos.exe" << 100000 << 0 << DefaultMaxDownloadBytes
            << int(ETransferError::TooLarge) << endless;
        QTest::newRow("data without end, resumed")
            << "endless_QVLaudos.exe" << 100000 << 40000 << DefaultMaxDownloadBytes
            << int(ETransferError::TooLarge) << endless;
        QTest::newRow("size refused, larger than allowed")
            << "size550_QVEstoque.exe" << 300000 << 0 << quint64(100000)
            << int(ETransferError::TooLarge)
            << overLimit.arg(QStringLiteral("size550_QVEstoque.exe"));
        QTest::newRow("size refused, exactly as large as allowed")
            << "size550_QVEstoque.exe" << 300000 << 0 << quint64(300000) << Succeeds << "";
        QTest::newRow("announced size larger than allowed")
            << "QVEstoque.exe" << 300000 << 0 << quint64(100000) << int(ETransferError::TooLarge)
            << overLimit.arg(QStringLiteral("QVEstoque.exe"));
        QTest::newRow("resumed within the announced size")
            << "QVEstoque.exe" << 300000 << 120000 << DefaultMaxDownloadBytes << Succeeds << "";
        QTest::newRow("part held larger than the file")
            << "QVEstoque.exe" << 300000 << 400000 << DefaultMaxDownloadBytes
            << int(ETransferError::TooLarge)
            << "A parte já baixada de \"QVEstoque.exe\" (400000 bytes) é maior do que o arquivo "
               "pode ser (300000 bytes); o arquivo baixado foi descartado.";
        QTest::newRow("size refused, part held larger than the file")
            << "size550_QVEstoque.exe" << 300000 << 400000 << DefaultMaxDownloadBytes
            << int(ETransferError::TooLarge)
            << "O servidor FTP 127.0.0.1 recusou continuar \"size550_QVEstoque.exe\" depois dos "
               "400000 bytes já baixados; o arquivo baixado foi descartado.";
    }

    void ftpBoundedDownload() {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(int, heldBefore);
        QFETCH(quint64, maxBytes);
        QFETCH(int, kind);
        QFETCH(QString, error);
        const QByteArray content = RandomContent(size);
        Publish(Modules, name, content);
        PutLocalFile(heldBefore <= size ? content.left(heldBefore) : RandomContent(heldBefore));

        const auto failure = FailureOf([&] {
            TFtpClient(FTrace).Get(FServer, Modules, name, LocalPath(), {}, heldBefore > 0,
                                   maxBytes);
        });
        if (kind == Succeeds) {
            QVERIFY2(!failure, qPrintable(MessageOf(failure)));
            QCOMPARE(FileContent(LocalPath()), content);
            return;
        }
        QVERIFY2(failure, "the download succeeded");
        QCOMPARE(failure->Message(), error);
        QCOMPARE(int(failure->Kind()), kind);
        QVERIFY(Gone(LocalPath()));
    }

    // A server that sends a byte a second keeps the inactivity limit from ever ending the
    // download; a minute below 1 KiB/s ends it.
    void ftpLowSpeed() {
        Publish(Modules, QStringLiteral("drip_QVProntuario.exe"), RandomContent(4096));
        QElapsedTimer timer;
        timer.start();
        const auto failure = FailureOf([&] {
            TFtpClient(FTrace).Get(FServer, Modules, QStringLiteral("drip_QVProntuario.exe"),
                                   LocalPath());
        });
        QVERIFY2(failure, "a download at a byte a second succeeded");
        QCOMPARE(failure->Message(),
                 QStringLiteral("A transferência de \"drip_QVProntuario.exe\" do servidor FTP "
                                "127.0.0.1 ficou abaixo de 1 KiB/s durante 60 segundos."));
        QCOMPARE(failure->Kind(), ETransferError::TimedOut);
        QVERIFY2(timer.elapsed() >= 59000 && timer.elapsed() < 80000,
                 qPrintable(QString::number(timer.elapsed())));
    }

    // Nothing arrives for 15 seconds: the retrieval fails, and the window's events keep being
    // processed all the while.
    void ftpStall() {
        Publish(Modules, QStringLiteral("stall_QVEnfermagem.exe"), RandomContent(1 << 20));
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        QElapsedTimer timer;
        timer.start();
        const auto failure = FailureOf([&] {
            TFtpClient(FTrace).Get(FServer, Modules, QStringLiteral("stall_QVEnfermagem.exe"),
                                   LocalPath());
        });
        QVERIFY2(failure, "a stalled retrieval succeeded");
        QCOMPARE(failure->Message(),
                 QStringLiteral("O servidor FTP 127.0.0.1 ficou 15 segundos sem responder durante "
                                "a transferência de \"stall_QVEnfermagem.exe\"."));
        QCOMPARE(failure->Kind(), ETransferError::TimedOut);
        QVERIFY2(timer.elapsed() >= 14000 && timer.elapsed() < 25000,
                 qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(ticks > 200, qPrintable(QString::number(ticks)));
    }

    void ftpCancel() {
        Publish(Modules, QStringLiteral("stall_QVMateriais.exe"), RandomContent(1 << 20));
        TFtpClient client(FTrace);
        QTimer::singleShot(500, [&] { client.Cancel(); });
        QElapsedTimer timer;
        timer.start();
        const auto failure = FailureOf([&] {
            client.Get(FServer, Modules, QStringLiteral("stall_QVMateriais.exe"), LocalPath());
        });
        QVERIFY2(failure, "a cancelled retrieval succeeded");
        QCOMPARE(failure->Message(),
                 QStringLiteral("A transferência de \"stall_QVMateriais.exe\" foi cancelada."));
        QCOMPARE(failure->Kind(), ETransferError::Cancelled);
        QVERIFY(timer.elapsed() < 5000);
    }

    void ftpServerDown() {
        TFtpServer down = FServer;
        down.Port = ServerPort("http") + 1;
        const auto failure = FailureOf(
            [&] { TFtpClient(FTrace).Get(down, Modules, QStringLiteral("x.exe"), LocalPath()); });
        QVERIFY2(failure, "a retrieval from no server succeeded");
        QVERIFY2(failure->Message().startsWith(
                     QStringLiteral("Não foi possível conectar ao servidor FTP 127.0.0.1")),
                 qPrintable(failure->Message()));
        QCOMPARE(failure->Kind(), ETransferError::Failed);
    }

    // A line break or a NUL would end the command early and smuggle in one of its own: the
    // retrieval is refused before anything reaches the server.
    void ftpUnsafeCredentials_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        const QString unsafePassword =
            QStringLiteral("A senha do FTP contém uma quebra de linha ou um caractere nulo e não "
                           "pode ser enviada ao servidor.");
        QTest::newRow("LF in the password") << "quarvel"
                                            << "Senh4\nTeste" << unsafePassword;
        QTest::newRow("CR in the password") << "quarvel"
                                            << "Senh4\rTeste" << unsafePassword;
        QTest::newRow("NUL in the password")
            << "quarvel" << QStringLiteral("Senh4") + QChar(0) + QStringLiteral("Teste")
            << unsafePassword;
        QTest::newRow("command after the user")
            << "quarvel\r\nDELE QVInternacao.exe" << Password
            << "O usuário do FTP contém uma quebra de linha ou um caractere nulo e não pode ser "
               "enviado ao servidor.";
    }

    void ftpUnsafeCredentials() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, error);
        QFile::remove(CommandLog);
        Publish(Modules, QStringLiteral("QVInternacao.exe"), RandomContent(1000));
        const TFtpServer server{FServer.Host, FServer.Port, user, password};
        const auto failure = FailureOf([&] {
            TFtpClient(FTrace).Get(server, Modules, QStringLiteral("QVInternacao.exe"),
                                   LocalPath());
        });
        QVERIFY2(failure, "the retrieval succeeded");
        QCOMPARE(failure->Message(), error);
        QCOMPARE(failure->Kind(), ETransferError::Failed);
        QVERIFY2(!QFile::exists(CommandLog), FileContent(CommandLog).constData());
    }

    // The password "220" is also the server's greeting code: the trace masks the password
    // command and shows every reply as it came.
    void ftpTraceWithReplyCodePassword() {
        const QString traceFile = FCurrent.filePath(QStringLiteral("traco-220.log"));
        TProtocolTrace trace(traceFile);
        Publish(Modules, QStringLiteral("atualizacoes.qvs"), "[Atualizacoes]\r\n");
        TFtpClient(trace).Get({FServer.Host, FServer.Port, ReplyCodeUser, ReplyCodePassword},
                              Modules, QStringLiteral("atualizacoes.qvs"), LocalPath());
        QStringList messages;
        for (const QString &line : TraceLines(traceFile))
            messages.append(line.section(u' ', 1));
        QVERIFY2(messages.contains(QStringLiteral("< 220 pyftpdlib 1.5.7 ready.")),
                 qPrintable(messages.join(u'\n')));
        QVERIFY(messages.contains(QStringLiteral("> USER respostas")));
        QVERIFY(messages.contains(QStringLiteral("> PASS ****")));
        QVERIFY(messages.contains(QStringLiteral("< 230 Login successful.")));
        QCOMPARE(messages.filter(QStringLiteral("****")).size(), 1);
    }

    void maskedCommand_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("traced");
        QTest::newRow("as libcurl sends it") << "PASS Senh4Teste"
                                             << "PASS ****";
        QTest::newRow("small letters") << "pass Senh4Teste"
                                       << "PASS ****";
        QTest::newRow("blanks before, tab after") << "  Pass\tSenh4Teste"
                                                  << "PASS ****";
        QTest::newRow("no blank after") << "PASS\x01Senh4Teste"
                                        << "PASS ****";
        QTest::newRow("passive mode") << "PASV"
                                      << "PASV";
        QTest::newRow("user") << "USER quarvel"
                              << "USER quarvel";
        QTest::newRow("file named like the command") << "RETR PASS.exe"
                                                     << "RETR PASS.exe";
    }

    void maskedCommand() {
        QFETCH(QString, line);
        QFETCH(QString, traced);
        QCOMPARE(MaskedCommand(line), traced);
    }

    // A link planted where the download goes is replaced by a regular file; its target stays
    // as it was, and a resume starts afresh instead of after the target's bytes.
    void ftpLocalPathLink_data() {
        QTest::addColumn<bool>("resume");
        QTest::newRow("new download") << false;
        QTest::newRow("resumed download") << true;
    }

    void ftpLocalPathLink() {
        QFETCH(bool, resume);
        const QString target = FCurrent.filePath(QStringLiteral("alvo-do-link.txt"));
        const QByteArray targetContent = "conteúdo que não pode mudar\n";
        QVERIFY(WriteFileContent(target, targetContent));
        QFile::remove(LocalPath());
        QVERIFY(QFile::link(target, LocalPath()));
        const QByteArray content = RandomContent(300000);
        Publish(Modules, QStringLiteral("QVInternacao.exe"), content);

        TFtpClient(FTrace).Get(FServer, Modules, QStringLiteral("QVInternacao.exe"), LocalPath(),
                               {}, resume);
        QCOMPARE(FileContent(target), targetContent);
        QVERIFY(!QFileInfo(LocalPath()).isSymLink());
        QCOMPARE(FileContent(LocalPath()), content);
    }

    // A file that another program holds locked is left as it was.
    void ftpLocalFileInUse() {
        PutLocalFile("versão anterior");
        Publish(Modules, QStringLiteral("QVInternacao.exe"), RandomContent(300000));
        const TExclusiveLock writer(LocalPath());
        QVERIFY(writer.IsHeld());
        const auto failure = FailureOf([&] {
            TFtpClient(FTrace).Get(FServer, Modules, QStringLiteral("QVInternacao.exe"),
                                   LocalPath());
        });
        QVERIFY2(failure, "the download succeeded");
        QCOMPARE(failure->Message(), QStringLiteral("O arquivo \"%1\" está em uso por outro "
                                                    "programa, que não permite a sua gravação.")
                                         .arg(LocalPath()));
        QCOMPARE(failure->Kind(), ETransferError::Failed);
        QCOMPARE(FileContent(LocalPath()), QByteArray("versão anterior"));
    }

    // A disk that fills up during the download: the failure is reported, never a success.
    void ftpDiskFull() {
        const QString folder = FCurrent.filePath(QStringLiteral("disco"));
        const TFullDisk disk(folder, 64 * 1024);
        if (!disk.Mounted())
            QSKIP("mounting a small file system needs root");
        Publish(Modules, QStringLiteral("QVInternacao.exe"), RandomContent(300000));
        const QString localPath = folder + QStringLiteral("/QVInternacao.exe.qvparcial");
        const auto failure = FailureOf([&] {
            TFtpClient(FTrace).Get(FServer, Modules, QStringLiteral("QVInternacao.exe"), localPath);
        });
        QVERIFY2(failure, "a download larger than the disk succeeded");
        QVERIFY2(failure->Message().startsWith(
                     QStringLiteral("Não foi possível gravar o arquivo \"%1\": ").arg(localPath)),
                 qPrintable(failure->Message()));
        QCOMPARE(failure->Kind(), ETransferError::Failed);
    }

    // A link planted at the trace file's name, before its first line or between two lines:
    // the lines go to a regular file and the link's target stays as it was.
    void traceFileLink_data() {
        QTest::addColumn<int>("linesBefore");
        QTest::newRow("before the first line") << 0;
        QTest::newRow("before a later line") << 1;
    }

    void traceFileLink() {
        QFETCH(int, linesBefore);
        const QString traceFile = FCurrent.filePath(QStringLiteral("traco-link.log"));
        const QString target = FCurrent.filePath(QStringLiteral("alvo-do-traco.txt"));
        const QByteArray targetContent = "não pode mudar\n";
        QVERIFY(WriteFileContent(target, targetContent));
        QFile::remove(traceFile);
        TProtocolTrace trace(traceFile);
        for (int line = 0; line < linesBefore; ++line)
            trace.Log(QStringLiteral("linha anterior"));
        QFile::remove(traceFile);
        QVERIFY(QFile::link(target, traceFile));

        trace.Log(QStringLiteral("linha nova"));
        QCOMPARE(FileContent(target), targetContent);
        QVERIFY(!QFileInfo(traceFile).isSymLink());
        const QStringList lines = TraceLines(traceFile);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().endsWith(QStringLiteral(" linha nova")));
    }

    void httpHead_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("error");
        QTest::newRow("Content-Length") << "len1234.exe" << qint64(1234) << "";
        QTest::newRow("last length line wins") << "x99.exe" << qint64(99) << "";
        QTest::newRow("blanks around the digits") << "blanks.bpl" << qint64(777) << "";
        QTest::newRow("not a number") << "nan.exe" << qint64(0) << "";
        QTest::newRow("404 gives its reason phrase")
            << "missing.exe" << qint64(0) << "Arquivo Inexistente";
        QTest::newRow("401 is no error") << "auth.exe" << qint64(555) << "";
        QTest::newRow("five redirections") << "redirect5.exe" << qint64(42) << "";
        QTest::newRow("six redirections")
            << "redirect6.exe" << qint64(0) << "O servidor de downloads redirecionou";
    }

    void httpHead() {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, error);
        THttpClient client(FTrace);
        try {
            QCOMPARE(TamanhoAnunciado(client.Head(HttpUrl(name))), size);
            QVERIFY2(error.isEmpty(), "the request succeeded");
        } catch (const ETransferError &failure) {
            QVERIFY2(!error.isEmpty() && failure.Message().startsWith(error),
                     qPrintable(failure.Message()));
            QCOMPARE(failure.Kind(), ETransferError::Failed);
        }
    }

    void httpRequestHeaders() {
        const QString log = ServerState + QStringLiteral("http-requests.log");
        QFile::remove(log);
        THttpClient(FTrace).Head(
            QStringLiteral("http://127.0.0.1:%1/site/downloads/sistemas/bpl/QVPkgBase.bpl")
                .arg(ServerPort("http")));
        const QByteArray request = FileContent(log);
        QVERIFY2(request.startsWith("HEAD /site/downloads/sistemas/bpl/QVPkgBase.bpl HTTP/1.0\n"),
                 request.constData());
        QVERIFY(request.contains("User-Agent: Mozilla/4.0 (compatible; ICS)\n"));
        QVERIFY(
            request.contains("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\n"));
        QVERIFY(request.contains("Pragma: no-cache\n"));
    }

    // The whole request ends within 30 seconds, also when the server keeps sending a line now
    // and then.
    void httpTimeLimit_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("no answer") << "silent.exe";
        QTest::newRow("a header line every 5 seconds") << "drip.exe";
    }

    void httpTimeLimit() {
        QFETCH(QString, name);
        QElapsedTimer timer;
        timer.start();
        const auto failure = FailureOf([&] { THttpClient(FTrace).Head(HttpUrl(name)); });
        QVERIFY2(failure, "the request succeeded");
        QCOMPARE(failure->Message(),
                 QStringLiteral("O servidor de downloads não respondeu em 30 segundos à consulta "
                                "de %1.")
                     .arg(HttpUrl(name)));
        QCOMPARE(failure->Kind(), ETransferError::TimedOut);
        QVERIFY2(timer.elapsed() >= 29000 && timer.elapsed() < 40000,
                 qPrintable(QString::number(timer.elapsed())));
    }

    void traceLines() {
        const QStringList lines = TraceLines(QStringLiteral("updateLogger.log"));
        QVERIFY(!lines.isEmpty());
        for (const QString &line : lines)
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d \\S"))
                         .match(line)
                         .hasMatch(),
                     qPrintable(line));
        QVERIFY(!FileContent(QStringLiteral("updateLogger.log")).startsWith("\xEF\xBB\xBF"));
    }
};

QTEST_GUILESS_MAIN(TestTransfer)
#include "tst_Transfer.moc"
