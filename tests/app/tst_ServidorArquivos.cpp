// The update from a web server instead of the FTP server (UrlArquivos): nginx as Debian ships it,
// over https with the test authority and over plain http behind squid, a caching proxy, as a
// hospital's only way out. The list is signed, so the web server and the proxy need no trust.

#include "EngineFixture.h"
#include "MinisignTool.h"
#include "TestFiles.h"
#include "TestServers.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

namespace {

const QString DebianServerState = QStringLiteral(QV_DEBIAN_SERVER_STATE);
const QString Modules = QStringLiteral("/hospitalar/executaveis");

int Port(const QString &AServer) {
    return FileContent(DebianServerState + AServer + QStringLiteral("/port")).toInt();
}

// The lines a server logged from ASince (a size in bytes) on.
QStringList LogSince(const QString &AServer, qint64 ASince) {
    const QByteArray log = FileContent(DebianServerState + AServer + QStringLiteral("/access.log"));
    QStringList lines = QString::fromUtf8(log.mid(ASince)).split(u'\n');
    lines.removeAll(QString());
    return lines;
}

qint64 LogSize(const QString &AServer) {
    return QFileInfo(DebianServerState + AServer + QStringLiteral("/access.log")).size();
}

// nginx's lines ("connection status bytes "request" "range"") of the requests for AName.
QStringList RequestsFor(const QStringList &ALines, const QString &AName) {
    return ALines.filter(u'/' + AName);
}

QJsonObject Summary(const QString &AWork) {
    return QJsonDocument::fromJson(FileContent(AWork + QStringLiteral("ultima-execucao.json")))
        .object();
}

} // namespace

class tst_ServidorArquivos : public QObject {
    Q_OBJECT

    QTemporaryDir FRoot;
    TChaveDeTeste FChave;

    // The settings of a workstation that takes its files from AUrl, through AProxy when given;
    // no FTP server at all.
    bool WriteSettings(const QString &AWork, const QString &AUrl,
                       const QString &AProxy = {}) const {
        QString settings = QStringLiteral("[Servidores]\r\nUrlArquivos=%1\r\nArquivoCa=%2\r\n")
                               .arg(AUrl, DebianServerState + QStringLiteral("certs/ca.pem"));
        if (!AProxy.isEmpty())
            settings += QStringLiteral("Proxy=%1\r\n").arg(AProxy);
        settings += QStringLiteral("\r\n[Seguranca]\r\nChavePublica=%1\r\n").arg(FChave.Publica);
        return WriteFileContent(AWork + QStringLiteral("QuarvelUpdate.ini"), settings.toLatin1());
    }

    QString HttpsUrl(const QString &ALocation = QStringLiteral("quarvel")) const {
        return QStringLiteral("https://127.0.0.1:%1/%2/")
            .arg(Port(QStringLiteral("nginx-tls")))
            .arg(ALocation);
    }
    QString HttpUrl() const {
        return QStringLiteral("http://127.0.0.1:%1/quarvel/").arg(Port(QStringLiteral("nginx")));
    }
    static QString Proxy(const QString &AServer) {
        return QStringLiteral("http://127.0.0.1:%1").arg(Port(AServer));
    }

    // The demo's update, published with the vendor tool and signed with the vendor's key; with
    // AAltered, each build carries a few bytes more, so that the same names hold other content.
    bool PublishUpdate(bool AAltered = false) {
        const QString vendor = FRoot.filePath(QStringLiteral("fornecedor/"));
        if (!PublishDemoUpdates(vendor))
            return false;
        if (AAltered) {
            for (const QString &name :
                 QDir(vendor).entryList({QStringLiteral("*.exe"), QStringLiteral("*.bpl")})) {
                QFile file(vendor + name);
                if (!file.open(QIODevice::Append) || file.write("segunda publicação") < 0)
                    return false;
            }
            if (!PublishWithVendorTool(vendor))
                return false;
        }
        const QString list = vendor + QStringLiteral("atualizacoes.qvs");
        if (!AssinaComMinisign(list, FChave, QStringLiteral("publicação de testes")))
            return false;
        Publish(Modules, QStringLiteral("atualizacoes.qvs.minisig"),
                FileContent(list + QStringLiteral(".minisig")));
        return true;
    }

    // A fresh workstation, with the demo's older builds installed.
    QString NewWorkstation(const QString &AName) {
        const QString work = FRoot.filePath(AName) + u'/';
        return InstallDemo(work) ? work : QString();
    }

    static int Run(const QString &AWork) {
        QProcess updater;
        StartUpdater(updater, AWork);
        if (!updater.waitForFinished(120000) || updater.exitStatus() != QProcess::NormalExit)
            return -1;
        return updater.exitCode();
    }

    static QByteArray RunRecords(const QString &AWork) {
        return FileContent(AWork + QStringLiteral("QuarvelUpdate.error.log")) + "\n--- trace\n" +
               FileContent(AWork + QStringLiteral("updateLogger.log")).right(6000);
    }

    // Every module of the summary installed, each the vendor's published file byte for byte.
    static void VerifyInstalled(const QString &AWork, const QString &AVendor) {
        const QJsonArray items = Summary(AWork).value(QStringLiteral("itens")).toArray();
        QCOMPARE(items.size(), 3);
        for (const QJsonValue &value : items) {
            const QJsonObject item = value.toObject();
            const QString module = item.value(QStringLiteral("modulo")).toString();
            QCOMPARE(item.value(QStringLiteral("resultado")).toString(),
                     QStringLiteral("instalado"));
            QVERIFY2(FileContent(item.value(QStringLiteral("destino")).toString()) ==
                         FileContent(AVendor + module),
                     qPrintable(module));
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(FRoot.isValid());
        UseTestSettingsWithoutDisplay();
        FChave = NovaChaveMinisign(FRoot.path(), QStringLiteral("fornecedor"));
    }

    void init() { RunIsql("DELETE FROM QV_VERSOES; COMMIT;"); }

    // Over https and HTTP/2, the list, its signature, the sizes and the modules all go over one
    // connection; nothing is asked of an FTP server, which the settings do not even name.
    void overHttps() {
        QVERIFY(PublishUpdate());
        const QString work = NewWorkstation(QStringLiteral("https"));
        QVERIFY(WriteSettings(work, HttpsUrl()));
        const qint64 since = LogSize(QStringLiteral("nginx-tls"));

        QVERIFY2(Run(work) == 0, RunRecords(work).constData());
        VerifyInstalled(work, FRoot.filePath(QStringLiteral("fornecedor/")));

        const QStringList lines = LogSince(QStringLiteral("nginx-tls"), since);
        QSet<QString> connections;
        for (const QString &line : lines)
            connections.insert(line.section(u' ', 0, 0));
        QVERIFY(lines.size() >= 5);
        QCOMPARE(connections.size(), 1);
        QVERIFY2(lines.filter(QStringLiteral("HTTP/2.0")).size() == lines.size(),
                 qPrintable(lines.join(u'\n')));
    }

    void resumed_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("answer");
        QTest::newRow("range honoured") << "nginx-tls"
                                        << "quarvel"
                                        << ""
                                        << "206";
        QTest::newRow("range ignored, whole file") << "nginx-tls"
                                                   << "quarvel-sem-faixas"
                                                   << ""
                                                   << "200";
        // The server closes every connection, so the range request opens a tunnel of its own and
        // the proxy's answer to CONNECT comes before the server's.
        QTest::newRow("https through squid, connections closed") << "nginx-tls-sem-persistencia"
                                                                 << "quarvel"
                                                                 << "squid"
                                                                 << "206";
        // The range request goes over the tunnel that the list opened.
        QTest::newRow("https through squid, connection kept") << "nginx-tls"
                                                              << "quarvel"
                                                              << "squid"
                                                              << "206";
        QTest::newRow("http through squid") << "nginx"
                                            << "quarvel"
                                            << "squid"
                                            << "206";
    }

    // A download cut half-way is continued by the next run with a range request, also through a
    // proxy; a server that ignores ranges sends the whole file, which replaces the part. The
    // environment's no_proxy names the server, and the proxy of the settings carries the requests
    // all the same.
    void resumed() {
        QFETCH(QString, server);
        QFETCH(QString, location);
        QFETCH(QString, proxy);
        QFETCH(QString, answer);
        QVERIFY(PublishUpdate());
        const QString work = NewWorkstation(
            QStringLiteral("continua-") +
            QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u','));
        const bool https = server.startsWith(QLatin1String("nginx-tls"));
        const QString url = QStringLiteral("%1://127.0.0.1:%2/%3/")
                                .arg(https ? QStringLiteral("https") : QStringLiteral("http"))
                                .arg(Port(server))
                                .arg(location);
        QVERIFY(WriteSettings(work, url, proxy.isEmpty() ? QString() : Proxy(proxy)));
        const QString module = QStringLiteral("QVFinanceiro.exe");
        const QByteArray published = FileContent(PublishedBuild(module));
        // Half of the module, as a run that was cut off leaves it beside its target.
        QVERIFY(WriteFileContent(work + module + QStringLiteral(".qvparcial"),
                                 published.left(published.size() / 2)));
        const qint64 since = LogSize(server);
        const qint64 proxySince = proxy.isEmpty() ? 0 : LogSize(proxy);
        qputenv("no_proxy", "127.0.0.1");
        const auto noProxyGone = qScopeGuard([] { qunsetenv("no_proxy"); });

        QVERIFY2(Run(work) == 0, RunRecords(work).constData());
        QCOMPARE(FileContent(work + module), published);
        QVERIFY(!QFileInfo::exists(work + module + QStringLiteral(".qvparcial")));

        const QStringList lines = LogSince(server, since);
        const QStringList requests = RequestsFor(lines, module).filter(QStringLiteral("\"GET "));
        QVERIFY2(requests.size() == 1, qPrintable(lines.join(u'\n')));
        const QString range = QStringLiteral("\"bytes=%1-\"").arg(published.size() / 2);
        QVERIFY2(requests.first().endsWith(range), qPrintable(requests.first()));
        QCOMPARE(requests.first().section(u' ', 1, 1), answer);
        // Each request of the run came on a connection of its own.
        if (server == QLatin1String("nginx-tls-sem-persistencia")) {
            QSet<QString> connections;
            for (const QString &line : lines)
                connections.insert(line.section(u' ', 0, 0));
            QVERIFY2(lines.size() >= 3 && connections.size() == lines.size(),
                     qPrintable(lines.join(u'\n')));
        }
        // squid's lines ("time elapsed client code/status bytes method address ...") show that
        // the module crossed the proxy: in a tunnel to the server, or asked by its address.
        if (!proxy.isEmpty()) {
            const QStringList crossed = LogSince(proxy, proxySince);
            const QString request =
                https ? QStringLiteral(" CONNECT 127.0.0.1:%1 ").arg(Port(server))
                      : QStringLiteral(" GET %1hospitalar/executaveis/%2").arg(url, module);
            QVERIFY2(!crossed.filter(request).isEmpty(), qPrintable(crossed.join(u'\n')));
        }
    }

    // Twenty workstations behind one caching proxy, updating at the same time: each module
    // crosses the proxy's upstream link once. The next publication holds other builds under the
    // same names, and a workstation that updates after it gets them, never a cached copy of the
    // first.
    void throughSquid() {
        const QString vendor = FRoot.filePath(QStringLiteral("fornecedor/"));
        const QString proxy = Proxy(QStringLiteral("squid"));
        QVERIFY(PublishUpdate());
        const qint64 since = LogSize(QStringLiteral("nginx"));
        QStringList works;
        std::vector<std::unique_ptr<QProcess>> updaters;
        for (int workstation = 1; workstation <= 20; ++workstation) {
            works.append(NewWorkstation(QStringLiteral("squid-%1").arg(workstation)));
            QVERIFY(WriteSettings(works.last(), HttpUrl(), proxy));
            updaters.push_back(std::make_unique<QProcess>());
            StartUpdater(*updaters.back(), works.last());
        }
        for (std::size_t n = 0; n < updaters.size(); ++n) {
            QVERIFY(updaters[n]->waitForFinished(300000));
            QVERIFY2(updaters[n]->exitStatus() == QProcess::NormalExit &&
                         updaters[n]->exitCode() == 0,
                     RunRecords(works[n]).constData());
            VerifyInstalled(works[n], vendor);
        }
        const QStringList upstream = LogSince(QStringLiteral("nginx"), since);
        for (const char *module : {"QVInternacao.exe", "QVPkgBase.bpl", "QVFinanceiro.exe"}) {
            const QStringList served =
                RequestsFor(upstream, QLatin1String(module))
                    .filter(QRegularExpression(QStringLiteral("^\\d+ 200 [1-9]\\d* \"GET ")));
            QVERIFY2(served.size() == 1, qPrintable(upstream.join(u'\n')));
        }

        QVERIFY(PublishUpdate(true));
        const QString work = NewWorkstation(QStringLiteral("squid-segunda"));
        QVERIFY(WriteSettings(work, HttpUrl(), proxy));
        QVERIFY2(Run(work) == 0, RunRecords(work).constData());
        VerifyInstalled(work, vendor);
        QVERIFY(
            FileContent(work + QStringLiteral("QVFinanceiro.exe")).endsWith("segunda publicação"));
    }

    void proxyRefuses_data() {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("message");
        const QString refused = QStringLiteral("O proxy %1 recusou o acesso a %2.");
        const QString authentication =
            QStringLiteral("O proxy %1 exige autenticação (407) para acessar %2, e o atualizador "
                           "não envia usuário e senha a proxies.");
        QTest::newRow("refuses the tunnel") << "squid-recusa" << true << refused;
        QTest::newRow("refuses in plain http") << "squid-recusa" << false << QString();
        QTest::newRow("asks for credentials, https")
            << "squid-autenticacao" << true << authentication;
        QTest::newRow("asks for credentials, http")
            << "squid-autenticacao" << false << authentication;
    }

    // The proxy's refusal and its request for credentials are told apart from the server's, and
    // the run ends without a list: exit code 2.
    void proxyRefuses() {
        QFETCH(QString, proxy);
        QFETCH(bool, https);
        QFETCH(QString, message);
        QVERIFY(PublishUpdate());
        const QString work =
            NewWorkstation(QStringLiteral("proxy-") +
                           QString::fromLatin1(QTest::currentDataTag()).remove(u' ').remove(u','));
        const QString url = https ? HttpsUrl() : HttpUrl();
        QVERIFY(WriteSettings(work, url, Proxy(proxy)));
        QCOMPARE(Run(work), 2);
        const QString journal =
            QString::fromLatin1(FileContent(work + QStringLiteral("QuarvelUpdate.error.log")));
        const QString expected =
            message.isEmpty()
                ? QStringLiteral("O servidor de arquivos (ou o proxy %1) respondeu \"403 "
                                 "Forbidden\" ao pedido de %2.")
                      .arg(Proxy(proxy),
                           url + QStringLiteral("hospitalar/executaveis/atualizacoes.qvs"))
                : message.arg(Proxy(proxy),
                              url + QStringLiteral("hospitalar/executaveis/atualizacoes.qvs"));
        QVERIFY2(journal.contains(expected), qPrintable(journal));
    }
};

QTEST_GUILESS_MAIN(tst_ServidorArquivos)
#include "tst_ServidorArquivos.moc"
