#include "FtpClient.h"
#include "HttpClient.h"
#include "QVError.h"
#include "TestFiles.h"
#include "TestServers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString Password = QStringLiteral(QV_TEST_FTP_PASSWORD);
const QString ServerState = QStringLiteral(QV_SERVER_STATE);
const QString Modules = QStringLiteral("/hospitalar/executaveis");
const QString Packages = QStringLiteral("/hospitalar/executaveis/bpl");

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
        QFile::remove(LocalPath());
        {
            QFile earlier(LocalPath());
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("versão anterior");
        }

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
        } catch (const EQVError &failure) {
            QVERIFY2(!error.isEmpty() && failure.Message().startsWith(error),
                     qPrintable(failure.Message()));
            QVERIFY(!failure.Message().contains(Password));
            if (!name.startsWith(QLatin1String("cut_")))
                QCOMPARE(FileContent(LocalPath()), QByteArray("versão anterior"));
        }
        AssertPasswordNowhere();
    }

    // The server saw the commands in the agreed order on a fresh connection, and the trace
    // holds them with the password masked.
    void ftpCommandOrder() {
        const QString log = ServerState + QStringLiteral("ftp-commands.log");
        QFile::remove(log);
        Publish(Modules, QStringLiteral("atualizacoes.qvs"), "[Atualizacoes]\r\n");
        TFtpClient(FTrace).Get(FServer, Modules, QStringLiteral("atualizacoes.qvs"), LocalPath());
        QStringList commands;
        for (const QByteArray &line : FileContent(log).split('\n'))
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
        try {
            TFtpClient(FTrace).Get(FServer, Modules, QStringLiteral("stall_QVEnfermagem.exe"),
                                   LocalPath());
            QFAIL("a stalled retrieval succeeded");
        } catch (const EQVError &failure) {
            QVERIFY2(failure.Message().contains(QStringLiteral("ficou 15 segundos sem responder")),
                     qPrintable(failure.Message()));
        }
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
        QVERIFY_THROWS_EXCEPTION(
            EQVError,
            client.Get(FServer, Modules, QStringLiteral("stall_QVMateriais.exe"), LocalPath()));
        QVERIFY(timer.elapsed() < 5000);
    }

    void ftpServerDown() {
        TFtpServer down = FServer;
        down.Port = ServerPort("http") + 1;
        try {
            TFtpClient(FTrace).Get(down, Modules, QStringLiteral("x.exe"), LocalPath());
            QFAIL("a retrieval from no server succeeded");
        } catch (const EQVError &failure) {
            QVERIFY2(failure.Message().startsWith(
                         QStringLiteral("Não foi possível conectar ao servidor FTP 127.0.0.1")),
                     qPrintable(failure.Message()));
        }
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
        const QString url = QStringLiteral("http://127.0.0.1:%1/site/downloads/sistemas/%2")
                                .arg(ServerPort("http"))
                                .arg(name);
        THttpClient client(FTrace);
        try {
            QCOMPARE(TamanhoAnunciado(client.Head(url)), size);
            QVERIFY2(error.isEmpty(), "the request succeeded");
        } catch (const EQVError &failure) {
            QVERIFY2(!error.isEmpty() && failure.Message().startsWith(error),
                     qPrintable(failure.Message()));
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

    // A server that never answers: the request fails after 30 seconds.
    void httpSilence() {
        QElapsedTimer timer;
        timer.start();
        try {
            THttpClient(FTrace).Head(
                QStringLiteral("http://127.0.0.1:%1/site/downloads/sistemas/silent.exe")
                    .arg(ServerPort("http")));
            QFAIL("a request without answer succeeded");
        } catch (const EQVError &failure) {
            QVERIFY2(failure.Message().contains(QStringLiteral("30 segundos sem responder")),
                     qPrintable(failure.Message()));
        }
        QVERIFY(timer.elapsed() >= 29000 && timer.elapsed() < 40000);
    }

    void traceLines() {
        const QStringList lines = QString::fromUtf8(FileContent(QStringLiteral("updateLogger.log")))
                                      .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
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
