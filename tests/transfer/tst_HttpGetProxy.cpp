// Resumed retrievals through squid, a forward proxy as Debian ships it, in front of nginx: https
// through a tunnel (CONNECT) and plain http. A proxy opens a tunnel for every new connection to
// the server, and answers the CONNECT before the server answers the request; a server that closes
// its connections after each answer makes every request the first on a new tunnel.

#include "TestFiles.h"
#include "transfer/FtpClient.h"
#include "transfer/HttpClient.h"
#include "transfer/HttpConnections.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

namespace {

const QString DebianServerState = QStringLiteral(QV_DEBIAN_SERVER_STATE);
// nginx serves the test FTP server's tree at /quarvel/; these files are this test's own.
const QString Folder = QStringLiteral(QV_SERVER_STATE "ftp-root/proxy-retomada/");
const QString Path = QStringLiteral("/quarvel/proxy-retomada/");
const qsizetype FileSize = 300000;
const qsizetype PartSize = 120000;
// Longer than the slowest failure: 15 seconds without anything arriving.
const int EndTimeoutMilliseconds = 60000;

// Whether the range request went over the connection that the size query opened.
enum class TConnection { New, Same, Either };

} // namespace

Q_DECLARE_METATYPE(TConnection)

namespace {

int Port(const QString &AServer) {
    return FileContent(DebianServerState + AServer + QStringLiteral("/port")).toInt();
}

QString AccessLog(const QString &AServer) {
    return DebianServerState + AServer + QStringLiteral("/access.log");
}

// The lines a server logged from ASince (a size in bytes) on.
QStringList LogSince(const QString &AServer, qint64 ASince) {
    QStringList lines = QString::fromUtf8(FileContent(AccessLog(AServer)).mid(ASince)).split(u'\n');
    lines.removeAll(QString());
    return lines;
}

// How a request ended: empty on success, else its failure's message.
template <typename TRequest, typename TFinished>
QString WaitForEnd(TRequest *ARequest, TFinished AFinished) {
    std::optional<QString> end;
    QObject::connect(ARequest, AFinished, [&end] { end = QString(); });
    QObject::connect(ARequest, &TRequest::Failed,
                     [&end](const ETransferError &AError) { end = AError.Message(); });
    static_cast<void>(QTest::qWaitFor([&end] { return end.has_value(); }, EndTimeoutMilliseconds));
    delete ARequest;
    return end.value_or(QStringLiteral("no end within the time"));
}

} // namespace

class TestHttpGetProxy : public QObject {
    Q_OBJECT

    QTemporaryDir FCurrent;
    TProtocolTrace FTrace;

private slots:
    void initTestCase() {
        QVERIFY(QDir::setCurrent(FCurrent.path()));
        for (const char *server : {"squid", "nginx", "nginx-tls", "nginx-tls-sem-persistencia"})
            QVERIFY2(Port(QLatin1String(server)) > 0, server);
        QVERIFY(QDir().mkpath(Folder));
    }

    // Each row: the web server, the scheme, and the connection the range request goes over.
    void resumeThroughProxy_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<TConnection>("connection");
        QTest::newRow("https through squid, connections closed") << "nginx-tls-sem-persistencia"
                                                                 << "https" << TConnection::New;
        QTest::newRow("https through squid, connection kept") << "nginx-tls"
                                                              << "https" << TConnection::Same;
        QTest::newRow("http through squid") << "nginx"
                                            << "http" << TConnection::Either;
    }

    // A size query and then the rest of a part, on the connections the route shares, as a check
    // and its run do. The part is continued with a range request that the server answers 206, and
    // the file ends as the server's, byte for byte. The environment's no_proxy names the server,
    // and the proxy of the route carries the requests all the same.
    void resumeThroughProxy() {
        QFETCH(QString, server);
        QFETCH(QString, scheme);
        QFETCH(TConnection, connection);
        const QString name =
            QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u',') +
            QStringLiteral(".exe");
        QByteArray content(FileSize, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(content.data()),
                                              FileSize / qsizetype(sizeof(quint32)));
        QVERIFY(WriteFileContent(Folder + name, content));
        const QString local = FCurrent.filePath(name);
        QVERIFY(WriteFileContent(local, content.left(PartSize)));
        const QString url =
            QStringLiteral("%1://127.0.0.1:%2%3%4").arg(scheme).arg(Port(server)).arg(Path, name);
        TWebRoute route;
        route.Tls.ArquivoCa = DebianServerState + QStringLiteral("certs/ca.pem");
        route.Proxy = QStringLiteral("http://127.0.0.1:%1").arg(Port(QStringLiteral("squid")));
        route.Connections = std::make_shared<THttpConnections>();
        const qint64 serverSince = QFileInfo(AccessLog(server)).size();
        const qint64 proxySince = QFileInfo(AccessLog(QStringLiteral("squid"))).size();
        qputenv("no_proxy", "127.0.0.1");
        const auto noProxyGone = qScopeGuard([] { qunsetenv("no_proxy"); });

        THttpClient client(FTrace);
        QCOMPARE(WaitForEnd(client.Head(url, route), &THttpHead::Finished), QString());
        QCOMPARE(WaitForEnd(client.Get(url, route, local, true, DefaultMaxDownloadBytes, false),
                            &TFileGet::Finished),
                 QString());
        QCOMPARE(FileContent(local), content);

        // nginx's lines: "connection status bytes "request" "range"".
        const QStringList lines = LogSince(server, serverSince);
        const QString log = lines.join(u'\n');
        QVERIFY2(lines.size() == 2 && lines[0].contains(QStringLiteral("\"HEAD ")),
                 qPrintable(log));
        const QString range = lines[1];
        QVERIFY2(range.contains(QStringLiteral("\"GET ") + Path + name), qPrintable(log));
        QCOMPARE(range.section(u' ', 1, 2), QStringLiteral("206 %1").arg(FileSize - PartSize));
        QVERIFY2(range.endsWith(QStringLiteral("\"bytes=%1-\"").arg(PartSize)), qPrintable(log));
        const bool same = range.section(u' ', 0, 0) == lines[0].section(u' ', 0, 0);
        if (connection != TConnection::Either)
            QVERIFY2(same == (connection == TConnection::Same), qPrintable(log));

        // squid's lines: "time elapsed client code/status bytes method address ...". Every
        // request crossed it: in a tunnel to the server, one per connection, or asked by its
        // address. squid logs a tunnel when it closes, so the connections kept go first.
        route.Connections.reset();
        const bool https = scheme == QLatin1String("https");
        const QString request = https ? QStringLiteral(" CONNECT 127.0.0.1:%1 ").arg(Port(server))
                                      : QStringLiteral(" GET ") + url;
        const qsizetype expected = https ? (same ? 1 : 2) : 1;
        QTRY_VERIFY2(LogSince(QStringLiteral("squid"), proxySince).filter(request).size() ==
                         expected,
                     qPrintable(LogSince(QStringLiteral("squid"), proxySince).join(u'\n')));
    }

    // The environment's proxy variables never change where a request goes: they name squid
    // while the route has no proxy, or exclude every host while the route's proxy is squid.
    void environmentChangesNothing_data() {
        QTest::addColumn<QList<QByteArray>>("variables");
        QTest::addColumn<bool>("routeProxy");
        QTest::addColumn<QString>("scheme");
        const QList<QByteArray> naming = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                          "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
        const QList<QByteArray> excluding = {"no_proxy", "NO_PROXY"};
        for (const char *scheme : {"http", "https"}) {
            const QString name = QString::fromLatin1(scheme);
            QTest::newRow(qPrintable(name + QStringLiteral(", variables name squid, no proxy")))
                << naming << false << name;
            QTest::newRow(qPrintable(name + QStringLiteral(", variables exclude all, squid set")))
                << excluding << true << name;
        }
    }

    void environmentChangesNothing() {
        QFETCH(QList<QByteArray>, variables);
        QFETCH(bool, routeProxy);
        QFETCH(QString, scheme);
        const QString squid =
            QStringLiteral("http://127.0.0.1:%1").arg(Port(QStringLiteral("squid")));
        const QByteArray value = routeProxy ? QByteArray("*") : squid.toLatin1();
        for (const QByteArray &variable : variables)
            qputenv(variable.constData(), value);
        const auto variablesGone = qScopeGuard([&variables] {
            for (const QByteArray &variable : variables)
                qunsetenv(variable.constData());
        });
        const QString name = QStringLiteral("ambiente.exe");
        QVERIFY(WriteFileContent(Folder + name, "conteúdo do módulo"));
        const qint64 proxySince = QFileInfo(AccessLog(QStringLiteral("squid"))).size();
        const QString server = scheme == QLatin1String("https") ? QStringLiteral("nginx-tls")
                                                                : QStringLiteral("nginx");
        const QString url =
            QStringLiteral("%1://127.0.0.1:%2%3%4").arg(scheme).arg(Port(server)).arg(Path, name);
        TWebRoute route;
        route.Tls.ArquivoCa = DebianServerState + QStringLiteral("certs/ca.pem");
        if (routeProxy)
            route.Proxy = squid;
        THttpClient client(FTrace);
        QCOMPARE(WaitForEnd(client.Head(url, route), &THttpHead::Finished), QString());

        // squid's line for the request: a tunnel for https, the address for http.
        const QString asked = scheme == QLatin1String("https")
                                  ? QStringLiteral(" CONNECT 127.0.0.1:%1 ").arg(Port(server))
                                  : QStringLiteral(" HEAD ") + url;
        if (routeProxy) {
            QTRY_VERIFY2(LogSince(QStringLiteral("squid"), proxySince).filter(asked).size() == 1,
                         qPrintable(LogSince(QStringLiteral("squid"), proxySince).join(u'\n')));
            return;
        }
        // A request that squid surely carries, asked last: once squid has logged it, it has
        // logged the request before it, had it crossed squid.
        const QString marker = QStringLiteral("http://127.0.0.1:%1%2marcador-%3")
                                   .arg(Port(QStringLiteral("nginx")))
                                   .arg(Path)
                                   .arg(proxySince);
        TWebRoute markerRoute;
        markerRoute.Proxy = squid;
        static_cast<void>(WaitForEnd(client.Head(marker, markerRoute), &THttpHead::Finished));
        QTRY_VERIFY(!LogSince(QStringLiteral("squid"), proxySince).filter(marker).isEmpty());
        const QStringList crossed = LogSince(QStringLiteral("squid"), proxySince);
        QVERIFY2(crossed.filter(asked).isEmpty(), qPrintable(crossed.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestHttpGetProxy)
#include "tst_HttpGetProxy.moc"
