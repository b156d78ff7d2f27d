// Faults of TLS, proxies and web servers that administrators meet on servers of their own, each
// checked for a message that names its fix: implicit FTPS (vsftpd with implicit_ssl) met by a
// setting of explicit FTPS or none, and explicit FTPS met by Tls=implicito; a server that agreed
// to AUTH TLS and then failed the handshake; a proxy that opened the tunnel and then answered in
// plain http itself; a web server that compressed the list unasked; a certificate of an authority
// the settings do not trust. The faults that no Debian server shows come from scripted servers on
// loopback.

#include "TestFiles.h"
#include "transfer/FtpClient.h"
#include "transfer/HttpClient.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <optional>

Q_DECLARE_METATYPE(TTransferFailure)

namespace {

const QString DebianServerState = QStringLiteral(QV_DEBIAN_SERVER_STATE);
const QString Modules = QStringLiteral("/hospitalar/executaveis");
const QString ListName = QStringLiteral("atualizacoes.qvs");
// Longer than the slowest failure a row waits for: the probe of a silent FTP server.
const int EndTimeoutMilliseconds = 60000;

int DebianServerPort(const QString &AServer) {
    return FileContent(DebianServerState + AServer + QStringLiteral("/port")).toInt();
}

QString Authority(const QString &AFile) {
    return DebianServerState + QStringLiteral("certs/") + AFile;
}

// One step of a scripted server: once the connection brought AWaitFor (at once when empty), it
// sends AReply, and closes the connection when AClose.
struct TStep {
    QByteArray WaitFor;
    QByteArray Reply;
    bool Close = false;
};

// Answers each connection by its script, from the thread of its server.
class TScriptedListener : public QObject {
public:
    explicit TScriptedListener(QList<TStep> AScript) : FScript(std::move(AScript)) {}

    int Listen() {
        auto *server = new QTcpServer(this);
        server->listen(QHostAddress::LocalHost);
        connect(server, &QTcpServer::newConnection, this, [this, server] {
            while (QTcpSocket *socket = server->nextPendingConnection())
                Follow(socket);
        });
        return server->serverPort();
    }

private:
    void Follow(QTcpSocket *ASocket) {
        auto step = std::make_shared<qsizetype>(0);
        auto received = std::make_shared<QByteArray>();
        const auto advance = [this, ASocket, step, received] {
            received->append(ASocket->readAll());
            while (*step < FScript.size() && received->contains(FScript[*step].WaitFor)) {
                const TStep &current = FScript[(*step)++];
                received->clear();
                ASocket->write(current.Reply);
                if (current.Close) {
                    ASocket->disconnectFromHost();
                    return;
                }
            }
        };
        connect(ASocket, &QTcpSocket::readyRead, this, advance);
        connect(ASocket, &QTcpSocket::disconnected, ASocket, &QObject::deleteLater);
        advance();
    }

    QList<TStep> FScript;
};

// A server on loopback that answers each connection by its script. It runs in a thread of its
// own: libcurl waits for the TLS handshake after AUTH TLS without returning to the event loop,
// which would hold up a server of the test's own thread until the time-out.
class TScriptedServer {
public:
    explicit TScriptedServer(QList<TStep> AScript)
        : FListener(new TScriptedListener(std::move(AScript))) {
        FListener->moveToThread(&FThread);
        FThread.start();
        QMetaObject::invokeMethod(
            FListener, [this] { FPort = FListener->Listen(); }, Qt::BlockingQueuedConnection);
    }
    ~TScriptedServer() {
        QMetaObject::invokeMethod(
            FListener, [this] { delete FListener; }, Qt::BlockingQueuedConnection);
        FThread.quit();
        FThread.wait();
    }
    TScriptedServer(const TScriptedServer &) = delete;
    TScriptedServer &operator=(const TScriptedServer &) = delete;

    int Port() const { return FPort; }

private:
    QThread FThread;
    TScriptedListener *FListener;
    int FPort = 0;
};

// The scripted servers of the rows, by name.
QList<TStep> Script(const QString &AName) {
    if (AName == QLatin1String("ftp-234"))
        // Agrees to TLS, then answers the client's hello in plain text.
        return {{"", "220 Servidor de testes\r\n"},
                {"AUTH", "234 AUTH TLS ok\r\n"},
                {"\x16", "500 Nada de TLS aqui\r\n", true}};
    if (AName == QLatin1String("proxy-http"))
        // Opens the tunnel, then answers what comes through it itself.
        return {{"\r\n\r\n", "HTTP/1.1 200 Connection established\r\n\r\n"},
                {"\x16",
                 "HTTP/1.1 403 Forbidden\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\n"
                 "Bloqueado",
                 true}};
    // Compresses the list, which nobody asked it to.
    const QByteArray body("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x8b\x8e\x05\x00", 14);
    return {{"\r\n\r\n",
             "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\n"
             "Content-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body,
             true}};
}

enum class TTarget { Ftp, Web };

} // namespace

Q_DECLARE_METATYPE(TTarget)

class tst_TlsFaults : public QObject {
    Q_OBJECT

    QTemporaryDir FFolder;

    // The row's retrieval of the list, to its end; the failure it ended with, if any.
    std::optional<ETransferError> Retrieve(TTarget ATarget, int APort, const QString &ATls,
                                           const QString &ACaFile, int AProxyPort,
                                           TProtocolTrace &ATrace) {
        const TTlsSettings tls{!ATls.isEmpty(), ACaFile, ATls == QLatin1String("implicito")};
        const QString local = FFolder.filePath(ListName);
        TFileGet *get = nullptr;
        if (ATarget == TTarget::Ftp) {
            const TFtpServer server{QStringLiteral("127.0.0.1"), APort, QStringLiteral("anonymous"),
                                    QStringLiteral("x"), tls};
            get = TFtpClient(ATrace).Get(server, Modules, ListName, local);
        } else {
            const TWebRoute route{
                tls, AProxyPort ? QStringLiteral("http://127.0.0.1:%1").arg(AProxyPort) : QString(),
                nullptr};
            get = THttpClient(ATrace).Get(WebUrl(ATls, APort), route, local, false,
                                          DefaultMaxDownloadBytes, true);
        }
        std::optional<ETransferError> failure;
        bool ended = false;
        connect(get, &TFileGet::Finished, this, [&ended] { ended = true; });
        connect(get, &TFileGet::Failed, this, [&](const ETransferError &AError) {
            failure = AError;
            ended = true;
        });
        static_cast<void>(QTest::qWaitFor([&ended] { return ended; }, EndTimeoutMilliseconds));
        delete get;
        return failure;
    }

    static QString WebUrl(const QString &ATls, int APort) {
        return QStringLiteral("%1://127.0.0.1:%2/quarvel/hospitalar/executaveis/%3")
            .arg(ATls.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"))
            .arg(APort)
            .arg(ListName);
    }

private slots:
    void initTestCase() { QVERIFY(FFolder.isValid()); }

    // Each row: where the list is asked for (a Debian server by name, or a scripted one), with
    // which Tls setting and authorities, through which scripted proxy; then the failure's kind and
    // its message (%1 the server's port, %2 the scripted proxy's, %3 the address asked for, each
    // where it appears), whole or, where it ends with libcurl's detail, up to it.
    void faultNamesItsFix_data() {
        QTest::addColumn<TTarget>("target");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("scripted");
        QTest::addColumn<QString>("tls");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<TTransferFailure>("kind");
        QTest::addColumn<QString>("message");
        const QString ca = Authority(QStringLiteral("ca.pem"));
        const QString implicitServer =
            QStringLiteral("O servidor FTP 127.0.0.1 (porta %1) fala TLS desde o início da conexão "
                           "(FTPS implícito), mas a configuração pede %m; defina Tls=implicito na "
                           "seção [Servidores] de QuarvelUpdate.ini.");

        QTest::newRow("implicit FTPS server, Tls=1")
            << TTarget::Ftp << "vsftpd-tls-implicito"
            << ""
            << "1" << ca << "" << TTransferFailure::ImplicitTls
            << QString(implicitServer)
                   .replace(QStringLiteral("%m"),
                            QStringLiteral("FTPS explícito (Tls=1, AUTH TLS)"));
        QTest::newRow("implicit FTPS server, TLS off")
            << TTarget::Ftp << "vsftpd-tls-implicito"
            << ""
            << ""
            << ""
            << "" << TTransferFailure::ImplicitTls
            << QString(implicitServer)
                   .replace(QStringLiteral("%m"),
                            QStringLiteral("FTP sem criptografia (Tls desligado)"));
        QTest::newRow("explicit FTPS server, Tls=implicito")
            << TTarget::Ftp << "vsftpd-tls"
            << ""
            << "implicito" << ca << "" << TTransferFailure::TlsHandshake
            << "O servidor FTP 127.0.0.1 (porta %1) não respondeu em TLS desde o início da "
               "conexão, como pede o FTPS implícito (Tls=implicito): ele fala FTP sem "
               "criptografia ou FTPS explícito. Se ele aceita AUTH TLS, defina Tls=1 e a porta "
               "dele (em geral 21) em PortaFtp na seção [Servidores] de QuarvelUpdate.ini; nada "
               "foi enviado sem criptografia. Detalhe: ";
        QTest::newRow("implicit FTPS, certificate of another authority")
            << TTarget::Ftp << "vsftpd-tls-implicito"
            << ""
            << "implicito" << Authority(QStringLiteral("outra-ca.pem")) << ""
            << TTransferFailure::Certificate
            << QStringLiteral("O certificado do servidor FTP 127.0.0.1 não é confiável: não foi "
                              "possível verificá-lo com as autoridades certificadoras de \"%1\" "
                              "(ArquivoCa). Verifique se esse arquivo contém a autoridade que "
                              "emitiu o certificado do servidor, ou corrija ArquivoCa na seção "
                              "[Servidores] de QuarvelUpdate.ini. Detalhe: ")
                   .arg(Authority(QStringLiteral("outra-ca.pem")));
        QTest::newRow("234 to AUTH TLS, then a failed handshake")
            << TTarget::Ftp << ""
            << "ftp-234"
            << "1" << ca << "" << TTransferFailure::TlsHandshake
            << "O servidor FTP 127.0.0.1 aceitou o AUTH TLS (resposta 234), mas a negociação TLS "
               "com ele falhou; nada foi enviado sem criptografia. Verifique no servidor o "
               "certificado, a chave e as versões de TLS aceitas. Detalhe: ";
        QTest::newRow("proxy answers through the tunnel itself")
            << TTarget::Web << "nginx-tls"
            << ""
            << "1" << ca << "proxy-http" << TTransferFailure::ProxyTunnel
            << "O proxy http://127.0.0.1:%2 aceitou abrir o túnel (CONNECT) para %3, mas o que "
               "veio por ele não foi o TLS do servidor: o proxy responde ele mesmo em vez de "
               "repassar a conexão. Peça ao administrador da rede que deixe esse endereço passar "
               "pelo proxy sem interceptação, ou corrija Proxy na seção [Servidores] de "
               "QuarvelUpdate.ini. Detalhe: ";
        QTest::newRow("list compressed unasked")
            << TTarget::Web << ""
            << "gzip"
            << ""
            << ""
            << "" << TTransferFailure::ContentEncoding
            << "O servidor de arquivos enviou %3 compactado (Content-Encoding: gzip) sem que o "
               "atualizador pedisse, e o arquivo recebido não seria o publicado; nada foi "
               "gravado. Desligue a compressão desse endereço no servidor (no nginx, gzip off; no "
               "Apache, sem mod_deflate nessa pasta).";
    }

    void faultNamesItsFix() {
        QFETCH(TTarget, target);
        QFETCH(QString, server);
        QFETCH(QString, scripted);
        QFETCH(QString, tls);
        QFETCH(QString, caFile);
        QFETCH(QString, proxy);
        QFETCH(TTransferFailure, kind);
        QFETCH(QString, message);
        std::optional<TScriptedServer> scriptedServer;
        if (!scripted.isEmpty())
            scriptedServer.emplace(Script(scripted));
        std::optional<TScriptedServer> scriptedProxy;
        if (!proxy.isEmpty())
            scriptedProxy.emplace(Script(proxy));
        const int port = scriptedServer ? scriptedServer->Port() : DebianServerPort(server);
        const int proxyPort = scriptedProxy ? scriptedProxy->Port() : 0;
        const QString traceFile = FFolder.filePath(QStringLiteral("rastro.log"));
        TProtocolTrace trace(traceFile);

        const std::optional<ETransferError> failure =
            Retrieve(target, port, tls, caFile, proxyPort, trace);
        QVERIFY2(failure, "the retrieval did not fail");
        const QString expected = QString(message)
                                     .replace(QStringLiteral("%1"), QString::number(port))
                                     .replace(QStringLiteral("%2"), QString::number(proxyPort))
                                     .replace(QStringLiteral("%3"), WebUrl(tls, port));
        if (expected.endsWith(QLatin1String("Detalhe: ")))
            QVERIFY2(failure->Message().startsWith(expected) &&
                         failure->Message().size() > expected.size(),
                     qPrintable(failure->Message() + u'\n' + FileContent(traceFile)));
        else
            QCOMPARE(failure->Message(), expected);
        QCOMPARE(failure->Kind(), kind);
        QVERIFY(!QFile::exists(FFolder.filePath(ListName)));
    }
};

QTEST_GUILESS_MAIN(tst_TlsFaults)
#include "tst_TlsFaults.moc"
