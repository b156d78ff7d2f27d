// Each operation of the engine alone, against the test servers: the fetch of the list, the size
// query, the check, the fetch of one module, the patch of one module and the run over a plan. Every
// operation ends with one signal, from the event loop, and then goes by itself; destroyed before
// its end, it stops, tells nothing and leaves nothing behind.

#include "EngineFixture.h"
#include "TestFiles.h"
#include "TestServers.h"
#include "engine/AtualizacaoEntrada.h"
#include "engine/BancoSuite.h"
#include "engine/BuscaLista.h"
#include "engine/Configuracoes.h"
#include "engine/ConsultaTamanho.h"
#include "engine/Execucao.h"
#include "engine/PatchModulo.h"
#include "engine/SessaoTransferencia.h"
#include "engine/Verificacao.h"
#include "platform/TIniFile.h"
#include "transfer/HttpConnections.h"
#include "transfer/ProtocolTrace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

Q_DECLARE_METATYPE(TTipoFalha)

namespace {

const QString Modules = QStringLiteral("/hospitalar/executaveis");
const QString Packages = QStringLiteral("/hospitalar/executaveis/bpl");
const QString Partial = QStringLiteral(".qvparcial");

// The state of the test servers, as the support code finds it: a run against servers of its own
// names their folder in the environment.
QString ServerFile(const QString &AName) {
    return qEnvironmentVariable("QV_SERVER_STATE", QStringLiteral(QV_SERVER_STATE)) + AName;
}

// A file published on the FTP server is taken away.
void Unpublish(const QString &ADirectory, const QString &AName) {
    QFile::remove(ServerFile(QStringLiteral("ftp-root")) + ADirectory + u'/' + AName);
}

QByteArray FtpCommands() {
    return FileContent(ServerFile(QStringLiteral("ftp-commands.log")));
}

QByteArray HttpRequests() {
    return FileContent(ServerFile(QStringLiteral("http-requests.log")));
}

QString Sha256Hex(const QByteArray &AContent) {
    return QString::fromLatin1(
        QCryptographicHash::hash(AContent, QCryptographicHash::Sha256).toHex());
}

// The MD5 as the vendor's tool writes it into the list, in upper case, so that the comparison
// is shown to ignore case.
QString ListedMd5(const QByteArray &AContent) {
    return QString::fromLatin1(Md5Hex(AContent).toUpper());
}

// QuarvelUpdate.ini of the work folder: the FTP server at AFtpPort, the download web server at
// AWebPort, and AExtra, lines of the same section unless they open another.
bool WriteSettings(const QString &AWork, int AFtpPort, int AWebPort,
                   const QByteArray &AExtra = {}) {
    return WriteFileContent(AWork + QStringLiteral("QuarvelUpdate.ini"),
                            QStringLiteral("[Servidores]\r\nHostFtp=127.0.0.1\r\nPortaFtp=%1\r\n"
                                           "UsuarioFtp=quarvel\r\nHostWeb=127.0.0.1:%2\r\n")
                                    .arg(AFtpPort)
                                    .arg(AWebPort)
                                    .toLatin1() +
                                AExtra);
}

// The settings of the work folder read once, and the transfers made with them, as a check or a
// run makes them. The trace goes outside the work folder, so that it never shows in what an
// operation leaves there.
struct TSessaoTeste {
    TSessaoTeste(const QString &AWork, const QString &ATrace, bool ASigned = false)
        : Configuracoes(LeConfiguracoes(AWork)), Rastro(ATrace),
          Sessao(Configuracoes.Transferencia, Rastro, ASigned,
                 std::make_shared<THttpConnections>()) {}

    TConfiguracoes Configuracoes;
    TProtocolTrace Rastro;
    TSessaoTransferencia Sessao;
};

// Starts the operation as its owners do and waits until it has gone by itself. Its end, recorded
// in AEnds by the caller's connection, must come exactly once and never within Inicia (the
// caller could not yet have stored the operation it is starting), and no error may escape it.
template <typename T, typename TEnds>
bool RunAlone(T *AOperacao, const TEnds &AEnds, int AMilliseconds = 60000) {
    QPointer<T> operacao(AOperacao);
    auto unhandled = std::make_shared<QStringList>();
    QObject::connect(AOperacao, &TOperacao::ErroNaoTratado, AOperacao,
                     [unhandled](QObject *, const std::exception &AErro) {
                         unhandled->append(QString::fromUtf8(AErro.what()));
                     });
    AOperacao->Inicia();
    if (!AEnds.isEmpty()) {
        qWarning("the end came within Inicia");
        return false;
    }
    if (!QTest::qWaitFor([&] { return operacao.isNull(); }, AMilliseconds)) {
        qWarning("the operation did not end and go");
        return false;
    }
    if (AEnds.size() != 1 || !unhandled->isEmpty()) {
        qWarning("%lld ends; errors that escaped: %s", qlonglong(AEnds.size()),
                 qPrintable(unhandled->join(u'|')));
        return false;
    }
    return true;
}

// The line of a transfer that found no FTP server at the port.
QRegularExpression NoFtpServer(int APort) {
    return QRegularExpression(
        QStringLiteral("^Não foi possível conectar ao servidor FTP 127\\.0\\.0\\.1 \\(porta %1\\): "
                       "Failed to connect to 127\\.0\\.0\\.1 port %1 after \\d+ ms: "
                       "(Couldn't connect to server|Connection refused)$")
            .arg(APort));
}

// An item of the plan for a module of the work folder, as the check makes it for an unsigned
// list: a package, or an executable that is not installed, goes in place of its own file.
TItemPlano Item(const QString &AWork, const QString &AModulo, const QString &AMd5,
                bool AInstalled = false) {
    TItemPlano item;
    item.Numero = 1;
    item.Modulo = AModulo;
    item.VersaoRemota = QStringLiteral("2.0.0.0");
    item.Pacote = AModulo.endsWith(QLatin1String(".bpl"), Qt::CaseInsensitive);
    item.Instalado = AInstalled;
    item.Md5 = AMd5;
    item.Destino = AWork + AModulo;
    if (AInstalled) {
        item.VersaoLocal = QStringLiteral("1.0.0.0");
        item.ArqInstalado = AWork + AModulo;
    }
    return item;
}

// "Module|size|local version|destination file" of each row of a plan.
QStringList PlanRows(const QList<TItemPlano> &AItens, const QString &AWork) {
    QStringList rows;
    for (const TItemPlano &item : AItens)
        rows.append(QStringList{item.Modulo, QString::number(item.Tamanho), item.VersaoLocal,
                                QDir(AWork).relativeFilePath(item.Destino)}
                        .join(u'|'));
    return rows;
}

QStringList FailureTexts(const QList<TFalha> &AFalhas) {
    QStringList texts;
    for (const TFalha &falha : AFalhas)
        texts.append(NomeTipoFalha(falha.Tipo) + u'|' + falha.Texto);
    return texts;
}

// "zstd --patch-from" as the publishing tool runs it: ANew compressed against ABase.
QByteArray MakePatch(const QString &AFolder, const QByteArray &ABase, const QByteArray &ANew) {
    const QString base = AFolder + QStringLiteral("patch-base");
    const QString build = AFolder + QStringLiteral("patch-new");
    const QString patch = AFolder + QStringLiteral("patch.zst");
    if (!WriteFileContent(base, ABase) || !WriteFileContent(build, ANew))
        return {};
    QProcess zstd;
    zstd.start(QStringLiteral("zstd"),
               {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("-19"),
                QStringLiteral("--long=27"), QStringLiteral("--patch-from=") + base, build,
                QStringLiteral("-o"), patch});
    if (!zstd.waitForFinished(60000) || zstd.exitStatus() != QProcess::NormalExit ||
        zstd.exitCode() != 0)
        return {};
    const QByteArray content = FileContent(patch);
    QFile::remove(base);
    QFile::remove(build);
    QFile::remove(patch);
    return content;
}

// A new build that shares most of its bytes with the base, as a new build of a module does.
QByteArray NewBuildOf(const QByteArray &ABase) {
    QByteArray build = ABase;
    build.replace(1000, 64, QByteArray(64, 'n'));
    build.append(RandomContent(5003));
    return build;
}

} // namespace

class TestOperacoes : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    QString FWork;

    QString Work(const QString &AName) const { return FWork + AName; }
    QString Trace() const { return FRoot.filePath(QStringLiteral("updateLogger.log")); }
    // The partial files the work folder and AppUpdt/ hold.
    QStringList PartialFiles() const {
        QStringList files = QDir(FWork).entryList({u'*' + Partial}, QDir::Files | QDir::Hidden);
        for (const QString &file :
             QDir(Work(PastaAppUpdt)).entryList({u'*' + Partial}, QDir::Files | QDir::Hidden))
            files.append(PastaAppUpdt + u'/' + file);
        return files;
    }

private slots:
    void initTestCase() {
        UseTestSettingsWithoutDisplay();
        qunsetenv("WAYLAND_DISPLAY");
    }

    void init() {
        FWork = TestWorkFolder(FRoot);
        QVERIFY(WriteServerSettings(FWork, ServerPort("ftp")));
    }

    void cleanup() { QFile::remove(ServerFile(QStringLiteral("ftp-faults"))); }

    // The list is taken only when it passes; the record of the list in the work folder changes
    // only then, and nothing the fetch brought stays otherwise.
    void listFetch_data() {
        QTest::addColumn<QByteArray>("published");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<TTipoFalha>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("sent");

        const QByteArray list = "[Atualizacoes]\r\nModulo1=QVOperacao.exe\r\nVersao1=1.0.0.0\r\n"
                                "Md51=0123456789abcdef0123456789abcdef\r\n";
        QTest::newRow("accepted") << list << QByteArray() << TTipoFalha::Nenhuma << QString()
                                  << true;
        QTest::newRow("missing on the server")
            << QByteArray() << QByteArray() << TTipoFalha::Transferencia
            << QStringLiteral("O arquivo \"atualizacoes.qvs\" não existe na pasta "
                              "\"/hospitalar/executaveis\" do servidor FTP 127.0.0.1.")
            << true;
        QTest::newRow("larger than a list")
            << list + QByteArray(1024 * 1024, ';') << QByteArray() << TTipoFalha::ListaRecusada
            << QStringLiteral("A lista de atualizações \"atualizacoes.qvs\" do servidor FTP passa "
                              "de 1048576 bytes e foi recusada.")
            << true;
        // Broken keys refuse every list before anything is asked of a server.
        QTest::newRow("[Seguranca] without a key")
            << list << QByteArray("[Seguranca]\r\nChavePublica=\r\n") << TTipoFalha::Configuracao
            << QStringLiteral("A configuração ChavePublica da seção [Seguranca] de "
                              "QuarvelUpdate.ini está vazia; preencha-a com a chave pública do "
                              "fornecedor (a segunda linha do arquivo .pub).")
            << false;
        // The settings lack what the fetch needs: nothing is sent either.
        QTest::newRow("no FTP user")
            << list << QByteArray("[Servidores]\r\nHostFtp=127.0.0.1\r\nUsuarioFtp=\r\n")
            << TTipoFalha::Configuracao
            << QStringLiteral("A configuração \"UsuarioFtp\" da seção [Servidores] de "
                              "QuarvelUpdate.ini não está preenchida.")
            << false;
    }

    void listFetch() {
        QFETCH(QByteArray, published);
        QFETCH(QByteArray, settings);
        QFETCH(TTipoFalha, kind);
        QFETCH(QString, message);
        QFETCH(bool, sent);
        if (published.isEmpty())
            Unpublish(Modules, TBuscaLista::NomeLista);
        else
            PublishRemoteList(published);
        if (settings.startsWith("[Servidores]"))
            QVERIFY(WriteFileContent(Work(QStringLiteral("QuarvelUpdate.ini")), settings));
        else
            QVERIFY(WriteSettings(FWork, ServerPort("ftp"), ServerPort("http"), settings));
        // The record a former check left.
        const QByteArray former = "[Atualizacoes]\r\nModulo1=QVAnterior.exe\r\nVersao1=0.1\r\n";
        QVERIFY(WriteFileContent(Work(TBuscaLista::NomeLista), former));
        TSessaoTeste sessao(FWork, Trace());

        auto *busca = new TBuscaLista(sessao.Sessao, sessao.Configuracoes, FWork);
        QList<TResultadoBusca> ends;
        connect(busca, &TBuscaLista::Concluida, this,
                [&](const TResultadoBusca &AResultado) { ends.append(AResultado); });
        QVERIFY(RunAlone(busca, ends));

        const TResultadoBusca &resultado = ends.first();
        QCOMPARE(resultado.Falha.Tipo, kind);
        QCOMPARE(resultado.Falha.Texto, message);
        const bool accepted = kind == TTipoFalha::Nenhuma;
        QCOMPARE(resultado.Lista.Texto, accepted ? published : QByteArray());
        QVERIFY(!resultado.Lista.Assinada);
        QCOMPARE(FileContent(Work(TBuscaLista::NomeLista)), accepted ? published : former);
        QCOMPARE(PartialFiles(), QStringList());
        QCOMPARE(sessao.Sessao.Enviou(), sent);
    }

    // The size of a module: taken from a signed list without a request, whether the files come
    // over FTP or the web, else asked of the download web server; a query that fails counts as 0.
    void sizeQuery_data() {
        QTest::addColumn<QString>("module");
        // The download web server: "up", "down" (nothing listens at its port) or "none" (the
        // settings do not name it).
        QTest::addColumn<QString>("web");
        QTest::addColumn<bool>("filesOverWeb");
        QTest::addColumn<qint64>("signedSize");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<TTipoFalha>("kind");
        QTest::addColumn<QString>("failure");

        QTest::newRow("from the web server")
            << QStringLiteral("len1234.exe") << QStringLiteral("up") << false << qint64(-1)
            << qint64(1234) << TTipoFalha::Nenhuma << QString();
        QTest::newRow("package from the web server")
            << QStringLiteral("QVOperacao.bpl") << QStringLiteral("up") << false << qint64(-1)
            << qint64(2048000) << TTipoFalha::Nenhuma << QString();
        // Over FTP too the signed size spares the query: the download web server may be down or
        // unnamed without an error.
        QTest::newRow("signed size, files over FTP, web server down")
            << QStringLiteral("len1234.exe") << QStringLiteral("down") << false << qint64(99)
            << qint64(99) << TTipoFalha::Nenhuma << QString();
        QTest::newRow("signed size, files over FTP, no web server in the settings")
            << QStringLiteral("len1234.exe") << QStringLiteral("none") << false << qint64(99)
            << qint64(99) << TTipoFalha::Nenhuma << QString();
        // The web server of the files is down: a request would fail, so none may be made.
        QTest::newRow("signed size, files over the web")
            << QStringLiteral("len1234.exe") << QStringLiteral("down") << true << qint64(4321)
            << qint64(4321) << TTipoFalha::Nenhuma << QString();
        QTest::newRow("web server down")
            << QStringLiteral("QVOperacao.exe") << QStringLiteral("down") << false << qint64(-1)
            << qint64(0) << TTipoFalha::Transferencia
            << QStringLiteral("^Não foi possível consultar o tamanho de \"QVOperacao\\.exe\": "
                              "Não foi possível consultar http://127\\.0\\.0\\.1:%1/site/downloads/"
                              "sistemas/QVOperacao\\.exe: Failed to connect to 127\\.0\\.0\\.1 "
                              "port %1 after \\d+ ms: (Couldn't connect to server|Connection "
                              "refused)$");
        // Nothing was asked of a server: the settings are at fault, as for every other request
        // they cannot make.
        QTest::newRow("no web server in the settings")
            << QStringLiteral("QVOperacao.exe") << QStringLiteral("none") << false << qint64(-1)
            << qint64(0) << TTipoFalha::Configuracao
            << QStringLiteral("^A configuração \"HostWeb\" da seção \\[Servidores\\] de "
                              "QuarvelUpdate\\.ini não está preenchida\\.$");
    }

    void sizeQuery() {
        QFETCH(QString, module);
        QFETCH(QString, web);
        QFETCH(bool, filesOverWeb);
        QFETCH(qint64, signedSize);
        QFETCH(qint64, size);
        QFETCH(TTipoFalha, kind);
        QFETCH(QString, failure);
        const int webPort = web == QLatin1String("down") ? ClosedPort() : ServerPort("http");
        if (web == QLatin1String("none"))
            QVERIFY(WriteFileContent(Work(QStringLiteral("QuarvelUpdate.ini")),
                                     QStringLiteral("[Servidores]\r\nHostFtp=127.0.0.1\r\n"
                                                    "PortaFtp=%1\r\nUsuarioFtp=quarvel\r\n")
                                         .arg(ServerPort("ftp"))
                                         .toLatin1()));
        else if (filesOverWeb)
            QVERIFY(WriteSettings(FWork, ServerPort("ftp"), ServerPort("http"),
                                  QStringLiteral("UrlArquivos=http://127.0.0.1:%1/arquivos/\r\n")
                                      .arg(webPort)
                                      .toLatin1()));
        else
            QVERIFY(WriteSettings(FWork, ServerPort("ftp"), webPort));
        TSessaoTeste sessao(FWork, Trace(), signedSize >= 0);
        const qsizetype requestsBefore = HttpRequests().size();

        auto *consulta = new TConsultaTamanho(
            sessao.Sessao, module, module.endsWith(QLatin1String(".bpl")),
            QStringLiteral("md5=0123456789abcdef0123456789abcdef"), signedSize);
        QList<std::pair<qint64, TFalha>> ends;
        connect(consulta, &TConsultaTamanho::Concluida, this,
                [&](qint64 ATamanho, const TFalha &AFalha) {
                    ends.append({ATamanho, AFalha});
                });
        QVERIFY(RunAlone(consulta, ends));

        QCOMPARE(ends.first().first, size);
        const TFalha &falha = ends.first().second;
        if (failure.isEmpty())
            QCOMPARE(falha.Texto, QString());
        else
            QVERIFY2(QRegularExpression(failure.arg(webPort)).match(falha.Texto).hasMatch(),
                     qPrintable(falha.Texto));
        QCOMPARE(falha.Tipo, kind);
        const bool asked = signedSize < 0 && !filesOverWeb && web != QLatin1String("none");
        QCOMPARE(sessao.Sessao.Enviou(), asked);
        QCOMPARE(HttpRequests().mid(requestsBefore).contains(module.toLatin1()),
                 asked && web == QLatin1String("up"));
    }

    // The check goes over the list in the order of its entries, whatever numbers are missing:
    // refused entries are told and skipped, current modules are left out, and each row gets the
    // size the web server announces (0, told, when it cannot).
    void checkMakesThePlan() {
        QVERIFY(WriteFileContent(Work(QStringLiteral("QVMateriais.exe")), "installed build"));
        QVERIFY(WriteFileContent(Work(QStringLiteral("QVInternacao.exe")), "installed build"));
        QVERIFY(WriteFileContent(Work(QStringLiteral("versoes.qvs")),
                                 "[Atualizacoes]\r\nModulo1=QVMateriais.exe\r\nVersao1=10.0.0.0\r\n"
                                 "Modulo2=QVInternacao.exe\r\nVersao2=2.4.0.118\r\n"));
        TListaAceita lista;
        lista.Texto = "[Atualizacoes]\r\n"
                      "Modulo2=len1234.exe\r\nVersao2=1.0.0.0\r\n\r\n"
                      "Modulo4=sub/x.exe\r\nVersao4=9.0.0.0\r\n\r\n"
                      "Modulo5=QVMateriais.exe\r\nVersao5=10.0.0.1\r\n\r\n"
                      "Modulo6=QVInternacao.exe\r\nVersao6=2.4.0.118\r\n\r\n"
                      "Modulo9=QuarvelUpdate.exe\r\nVersao9=9.0.0.0\r\n\r\n"
                      "Modulo12=missing.bpl\r\nVersao12=3.0.0.0\r\n";
        TSessaoTeste sessao(FWork, Trace());
        const qsizetype requestsBefore = HttpRequests().size();

        auto *verificacao =
            new TVerificacao(sessao.Sessao, lista, FWork, {QStringLiteral("QuarvelUpdate.exe")});
        QList<TItemPlano> listed;
        QList<int> lines;
        QList<TFalha> errors;
        QStringList looked;
        QList<TResultadoVerificacao> ends;
        connect(verificacao, &TVerificacao::ModuloListado, this,
                [&](int ALinha, const TItemPlano &AItem) {
                    lines.append(ALinha);
                    listed.append(AItem);
                });
        connect(verificacao, &TVerificacao::Erro, this,
                [&](const TFalha &AFalha) { errors.append(AFalha); });
        connect(verificacao, &TVerificacao::Verificando, this,
                [&](const QString &AModulo) { looked.append(AModulo); });
        connect(verificacao, &TVerificacao::Concluida, this,
                [&](const TResultadoVerificacao &AResultado) { ends.append(AResultado); });
        QVERIFY(RunAlone(verificacao, ends));

        const TResultadoVerificacao &resultado = ends.first();
        QCOMPARE(resultado.Falha.Tipo, TTipoFalha::Nenhuma);
        const QStringList rows = {"len1234.exe|1234||len1234.exe",
                                  "QVMateriais.exe|2048000|10.0.0.0|AppUpdt/QVMateriais.exe",
                                  "missing.bpl|0||missing.bpl"};
        QCOMPARE(PlanRows(resultado.Plano.Itens, FWork), rows);
        QCOMPARE(PlanRows(listed, FWork), rows);
        QCOMPARE(lines, (QList<int>{0, 1, 2}));
        QCOMPARE(resultado.Plano.Itens[1].Numero, 5);
        QCOMPARE(resultado.Plano.Itens[1].NumeroLocal, 1);
        QCOMPARE(resultado.Plano.Itens[1].ArqInstalado, Work(QStringLiteral("QVMateriais.exe")));
        QVERIFY(resultado.Plano.Itens[2].Pacote);
        QCOMPARE(looked, (QStringList{"len1234.exe", "QVMateriais.exe", "QVInternacao.exe",
                                      "missing.bpl"}));
        const int http = ServerPort("http");
        QCOMPARE(
            FailureTexts(errors),
            (QStringList{
                QStringLiteral("lista-recusada|A entrada Modulo4=\"sub/x.exe\" da lista de "
                               "atualizações foi ignorada: não é um nome simples de arquivo."),
                QStringLiteral("lista-recusada|A entrada Modulo9=\"QuarvelUpdate.exe\" da lista "
                               "de atualizações foi ignorada: é um arquivo do próprio "
                               "atualizador."),
                QStringLiteral("transferencia|Não foi possível consultar o tamanho de "
                               "\"missing.bpl\": O servidor de downloads respondeu \"404 Arquivo "
                               "Inexistente\" à consulta de http://127.0.0.1:%1/site/downloads/"
                               "sistemas/bpl/missing.bpl.")
                    .arg(http)}));
        // The sizes were asked for the rows only.
        const QByteArray requests = HttpRequests().mid(requestsBefore);
        QVERIFY(requests.contains("HEAD /site/downloads/sistemas/len1234.exe"));
        QVERIFY(requests.contains("HEAD /site/downloads/sistemas/QVMateriais.exe"));
        QVERIFY(!requests.contains("QVInternacao.exe"));
    }

    // A list whose text is no list makes an empty plan; a local list that cannot be read stops
    // the check.
    void checkOfUnreadableLists_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<bool>("localListUnreadable");
        QTest::addColumn<TTipoFalha>("kind");
        QTest::addColumn<QString>("message");

        QTest::newRow("list of random bytes")
            << RandomContent(4096) << false << TTipoFalha::Nenhuma << QString();
        QTest::newRow("local list unreadable")
            << QByteArray("[Atualizacoes]\r\nModulo1=QVOperacao.exe\r\nVersao1=1.0.0.0\r\n") << true
            << TTipoFalha::Arquivo
            << QStringLiteral("Não foi possível ler o arquivo \"%1versoes.qvs\": file to open is a "
                              "directory");
    }

    void checkOfUnreadableLists() {
        QFETCH(QByteArray, list);
        QFETCH(bool, localListUnreadable);
        QFETCH(TTipoFalha, kind);
        QFETCH(QString, message);
        if (localListUnreadable)
            QVERIFY(QDir(FWork).mkdir(QStringLiteral("versoes.qvs")));
        TSessaoTeste sessao(FWork, Trace());

        auto *verificacao = new TVerificacao(sessao.Sessao, {list, false}, FWork, {});
        QList<TResultadoVerificacao> ends;
        int listed = 0;
        connect(verificacao, &TVerificacao::ModuloListado, this, [&] { ++listed; });
        connect(verificacao, &TVerificacao::Concluida, this,
                [&](const TResultadoVerificacao &AResultado) { ends.append(AResultado); });
        QVERIFY(RunAlone(verificacao, ends));

        QCOMPARE(ends.first().Falha.Tipo, kind);
        QCOMPARE(ends.first().Falha.Texto, message.isEmpty() ? message : message.arg(FWork));
        QCOMPARE(ends.first().Plano.Itens.size(), 0);
        QCOMPARE(listed, 0);
        QVERIFY(!sessao.Sessao.Enviou());
    }

    // One module fetched and put in place, or not: a file that is not the list's never takes
    // the target's place and does not stay; a part left by a former run is continued.
    void entryUpdate_data() {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QByteArray>("installed");
        QTest::addColumn<QByteArray>("published");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<QByteArray>("partial");
        QTest::addColumn<bool>("ftpDown");
        QTest::addColumn<TTipoFalha>("kind");
        QTest::addColumn<QString>("message");
        // Bytes that crossed the network; -1 where the server's sending decides.
        QTest::addColumn<qint64>("networkBytes");
        // The size a signed list gives, -1 for an unsigned list.
        QTest::addColumn<qint64>("signedSize");

        const QByteArray build = RandomContent(150001);
        const QByteArray former = "the package as it was installed";
        QTest::newRow("fetched and installed")
            << QStringLiteral("QVOperacao.exe") << QByteArray() << build << ListedMd5(build)
            << QByteArray() << false << TTipoFalha::Nenhuma << QString() << qint64(build.size())
            << qint64(-1);
        QTest::newRow("package replaced")
            << QStringLiteral("QVOperacao.bpl") << former << build << ListedMd5(build)
            << QByteArray() << false << TTipoFalha::Nenhuma << QString() << qint64(build.size())
            << qint64(-1);
        QTest::newRow("digest mismatch")
            << QStringLiteral("QVOperacao.bpl") << former << build << ListedMd5(former)
            << QByteArray() << false << TTipoFalha::Integridade
            << QStringLiteral("O módulo QVOperacao.bpl não foi instalado: o arquivo baixado não "
                              "confere com o MD5 da lista de atualizações (esperado %1, recebido "
                              "%2).")
                   .arg(ListedMd5(former), ListedMd5(build))
            << qint64(build.size()) << qint64(-1);
        QTest::newRow("server down")
            << QStringLiteral("QVOperacao.bpl") << former << build << ListedMd5(build)
            << QByteArray() << true << TTipoFalha::Transferencia << QString() << qint64(0)
            << qint64(-1);
        QTest::newRow("partial file continued")
            << QStringLiteral("QVOperacao.exe") << QByteArray() << build << ListedMd5(build)
            << build.first(60000) << false << TTipoFalha::Nenhuma << QString()
            << qint64(build.size() - 60000) << qint64(-1);
        // The part left is of another build: continued, it fails the digest, and the whole
        // file is fetched once more.
        QTest::newRow("stale partial file fetched whole")
            << QStringLiteral("QVOperacao.bpl") << former << build << ListedMd5(build)
            << RandomContent(60000) << false << TTipoFalha::Nenhuma << QString()
            << qint64(build.size() - 60000 + build.size()) << qint64(-1);
        // A file larger than the signed list gives is not the list's file; the transfer stops
        // at the size the list gives.
        QTest::newRow("larger than the signed size")
            << QStringLiteral("QVOperacao.bpl") << former << build << ListedMd5(build)
            << QByteArray() << false << TTipoFalha::Integridade
            << QStringLiteral("O módulo QVOperacao.bpl não foi instalado: o servidor FTP enviou "
                              "mais do que os 100000 bytes que a lista de atualizações assinada "
                              "traz para ele; a transferência foi interrompida e o arquivo "
                              "baixado, descartado.")
            << qint64(-1) << qint64(100000);
    }

    void entryUpdate() {
        QFETCH(QString, module);
        QFETCH(QByteArray, installed);
        QFETCH(QByteArray, published);
        QFETCH(QString, md5);
        QFETCH(QByteArray, partial);
        QFETCH(bool, ftpDown);
        QFETCH(TTipoFalha, kind);
        QFETCH(QString, message);
        QFETCH(qint64, networkBytes);
        QFETCH(qint64, signedSize);
        const bool package = module.endsWith(QLatin1String(".bpl"));
        Publish(package ? Packages : Modules, module, published);
        if (!installed.isEmpty())
            QVERIFY(WriteFileContent(Work(module), installed));
        if (!partial.isEmpty())
            QVERIFY(WriteFileContent(Work(module + Partial), partial));
        const int ftp = ftpDown ? ClosedPort() : ServerPort("ftp");
        QVERIFY(WriteSettings(FWork, ftp, ServerPort("http")));
        TSessaoTeste sessao(FWork, Trace(), signedSize >= 0);
        TItemPlano item = Item(FWork, module, md5, !installed.isEmpty());
        if (signedSize >= 0)
            item.Integridade = {Sha256Hex(published), signedSize};

        auto *entrada = new TAtualizacaoEntrada(sessao.Sessao, item);
        QList<TResultadoEntrada> ends;
        connect(entrada, &TAtualizacaoEntrada::Concluida, this,
                [&](const TResultadoEntrada &AResultado) { ends.append(AResultado); });
        QVERIFY(RunAlone(entrada, ends));

        const TResultadoEntrada &resultado = ends.first();
        if (ftpDown)
            QVERIFY2(NoFtpServer(ftp).match(resultado.Falha.Texto).hasMatch(),
                     qPrintable(resultado.Falha.Texto));
        else
            QCOMPARE(resultado.Falha.Texto, message);
        QCOMPARE(resultado.Falha.Tipo, kind);
        const bool done = kind == TTipoFalha::Nenhuma;
        QCOMPARE(FileContent(Work(module)),
                 done ? published : (installed.isEmpty() ? QByteArray("<missing>") : installed));
        if (networkBytes >= 0)
            QCOMPARE(resultado.BytesRede, quint64(networkBytes));
        if (done)
            QCOMPARE(resultado.Bytes, qint64(published.size()));
        QVERIFY(!resultado.Patch);
        QCOMPARE(PartialFiles(), QStringList());
    }

    // The patch to take: the first whose base is the installed build, and only for a module
    // that a signed list vouches for and that is installed.
    void patchChoice_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("signedList");
        QTest::addColumn<QStringList>("bases");
        QTest::addColumn<int>("chosen");

        const QString installedBase = Sha256Hex("installed build");
        const QString otherBase = Sha256Hex("another build");
        QTest::newRow("no patch") << true << true << QStringList() << -1;
        QTest::newRow("second matches")
            << true << true << QStringList{otherBase, installedBase, installedBase} << 1;
        QTest::newRow("base differs") << true << true << QStringList{otherBase} << -1;
        QTest::newRow("module not installed") << false << true << QStringList{installedBase} << -1;
        QTest::newRow("unsigned list") << true << false << QStringList{installedBase} << -1;
    }

    void patchChoice() {
        QFETCH(bool, installed);
        QFETCH(bool, signedList);
        QFETCH(QStringList, bases);
        QFETCH(int, chosen);
        const QString module = QStringLiteral("QVOperacao.bpl");
        QVERIFY(WriteFileContent(Work(module), "installed build"));
        TItemPlano item = Item(FWork, module, ListedMd5("new build"), installed);
        if (signedList)
            item.Integridade = {Sha256Hex("new build"), 9};
        for (int k = 0; k < bases.size(); ++k)
            item.Patches.append({module + QStringLiteral(".%1.zst").arg(k + 1), bases[k],
                                 Sha256Hex(QByteArray::number(k)), 100});

        const std::optional<TPatchLista> patch =
            TPatchModulo::PatchAplicavel(item, item.ArqInstalado);
        QCOMPARE(patch.has_value(), chosen >= 0);
        if (patch)
            QCOMPARE(*patch, item.Patches[chosen]);
    }

    // A patch from the FTP server applied to the installed build; a patch or a result that is
    // not the listed one leaves the target as it was and nothing of the patch.
    void patchInstall_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<TTipoFalha>("kind");
        QTest::addColumn<QString>("reason");

        QTest::newRow("applied") << 0 << TTipoFalha::Nenhuma << QString();
        QTest::newRow("patch differs")
            << 1 << TTipoFalha::Integridade
            << QStringLiteral("o patch baixado não confere com o SHA-256 e o tamanho que a lista "
                              "de atualizações assinada traz para ele.");
        QTest::newRow("result differs")
            << 2 << TTipoFalha::Integridade
            << QStringLiteral("o arquivo montado com ele não é o da lista: ");
        QTest::newRow("patch missing on the server")
            << 3 << TTipoFalha::Transferencia
            << QStringLiteral("O arquivo \"QVOperacao.bpl.4.zst\" não existe na pasta "
                              "\"/hospitalar/executaveis/bpl\" do servidor FTP 127.0.0.1.");
    }

    void patchInstall() {
        QFETCH(int, fault);
        QFETCH(TTipoFalha, kind);
        QFETCH(QString, reason);
        const QString module = QStringLiteral("QVOperacao.bpl");
        const QByteArray base = RandomContent(200003);
        const QByteArray build = NewBuildOf(base);
        const QByteArray patch = MakePatch(FRoot.path() + u'/', base, build);
        QVERIFY(!patch.isEmpty());
        QVERIFY(patch.size() < build.size() / 4);
        const QString patchName = module + QStringLiteral(".%1.zst").arg(fault + 1);
        Unpublish(Packages, patchName);
        if (fault != 3)
            Publish(Packages, patchName, patch);
        QVERIFY(WriteFileContent(Work(module), base));

        TItemPlano item = Item(FWork, module, ListedMd5(build), true);
        item.Integridade = {Sha256Hex(build), build.size()};
        if (fault == 2)
            item.Integridade.Sha256 = Sha256Hex("another build");
        const TPatchLista listed{patchName, Sha256Hex(base),
                                 fault == 1 ? Sha256Hex("another patch") : Sha256Hex(patch),
                                 patch.size()};
        TSessaoTeste sessao(FWork, Trace(), true);
        auto *patchModulo =
            new TPatchModulo(sessao.Sessao, item, listed, item.Destino, item.ArqInstalado);
        QList<std::pair<TFalha, quint64>> ends;
        connect(patchModulo, &TPatchModulo::Concluido, this,
                [&](const TFalha &AFalha, quint64 ABytesRede) {
                    ends.append({AFalha, ABytesRede});
                });
        QVERIFY(RunAlone(patchModulo, ends));

        const TFalha &falha = ends.first().first;
        QCOMPARE(falha.Tipo, kind);
        if (kind == TTipoFalha::Nenhuma) {
            QCOMPARE(falha.Texto, QString());
        } else {
            const QString told = QStringLiteral("O patch %1 do módulo %2 não foi usado, e o "
                                                "arquivo inteiro será baixado: ")
                                     .arg(patchName, module) +
                                 reason;
            QVERIFY2(falha.Texto.startsWith(told), qPrintable(falha.Texto));
        }
        QCOMPARE(ends.first().second, quint64(fault == 3 ? 0 : patch.size()));
        QCOMPARE(FileContent(Work(module)), kind == TTipoFalha::Nenhuma ? build : base);
        QCOMPARE(PartialFiles(), QStringList());
        QCOMPARE(QDir(FWork).entryList({QStringLiteral("*.zst*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // The run over a plan, without a display: each row in order, a row that fails told and
    // passed, a build that only waits for its record not fetched again, and the local list
    // given the versions of the modules put in place.
    void runOverThePlan() {
        const QByteArray fetched = RandomContent(90001);
        const QByteArray cut = RandomContent(200003);
        const QByteArray recorded = RandomContent(30002);
        Publish(Modules, QStringLiteral("QVOperacao.exe"), fetched);
        Unpublish(Modules, QStringLiteral("QVAusente.exe"));
        Publish(Modules, QStringLiteral("QVCortado.exe"), cut);
        QVERIFY(WriteFileContent(ServerFile(QStringLiteral("ftp-faults")), "QVCortado.exe cut\n"));
        // Other bytes under the recorded module's name: a fetch would bring them.
        Publish(Modules, QStringLiteral("QVRegistrado.exe"), RandomContent(40003));
        QVERIFY(WriteFileContent(Work(QStringLiteral("QVRegistrado.exe")), recorded));
        QVERIFY(WriteFileContent(Work(QStringLiteral("versoes.qvs")),
                                 "[Atualizacoes]\r\nModulo1=QVAntigo.exe\r\nVersao1=1.0.0.0\r\n"));
        // A part of a module that is not in this plan.
        QVERIFY(WriteFileContent(Work(QStringLiteral("QVOutro.exe") + Partial), "orphan"));

        TPlano plano;
        plano.Itens = {Item(FWork, QStringLiteral("QVOperacao.exe"), ListedMd5(fetched)),
                       Item(FWork, QStringLiteral("QVAusente.exe"), ListedMd5("absent")),
                       Item(FWork, QStringLiteral("QVCortado.exe"), ListedMd5(cut)),
                       Item(FWork, QStringLiteral("QVRegistrado.exe"), ListedMd5(recorded))};
        for (int row = 0; row < plano.Itens.size(); ++row)
            plano.Itens[row].NumeroLocal = row + 3;
        plano.Itens[3].VersaoRemota = QStringLiteral("3.0.0.1");
        plano.Itens[3].Acao = TAcaoItem::Registra;
        TSessaoTeste sessao(FWork, Trace());
        TRecordedReports reports;
        // No connections.ini in the work folder: the installation records nothing.
        TBancoSuite banco(true, reports, Work(QStringLiteral("QuarvelUpdate")));
        const qsizetype commandsBefore = FtpCommands().size();

        auto *execucao = new TExecucao(sessao.Sessao, plano, TPastaVerificada::Abre(FWork), banco);
        QList<int> ticked;
        QList<std::pair<int, TDesfechoItem>> outcomes;
        QList<TFalha> errors;
        QList<TResultadoExecucao> ends;
        int closing = 0;
        connect(execucao, &TExecucao::FechandoModulos, this, [&] { ++closing; });
        connect(execucao, &TExecucao::ModuloAtualizado, this,
                [&](int ALinha, int) { ticked.append(ALinha); });
        connect(execucao, &TExecucao::ItemEncerrado, this,
                [&](int ALinha, const TDesfechoItem &ADesfecho) {
                    outcomes.append({ALinha, ADesfecho});
                });
        connect(execucao, &TExecucao::Erro, this,
                [&](const TFalha &AFalha) { errors.append(AFalha); });
        connect(execucao, &TExecucao::Concluida, this,
                [&](const TResultadoExecucao &AResultado) { ends.append(AResultado); });
        QVERIFY(RunAlone(execucao, ends));

        QCOMPARE(closing, 1);
        QVERIFY(ends.first().Completa);
        QCOMPARE(ends.first().Falhas, 2);
        QCOMPARE(ends.first().Itens, 4);
        QCOMPARE(ends.first().Aviso, std::nullopt);
        QCOMPARE(ticked, (QList<int>{0, 3}));
        QCOMPARE(outcomes.size(), 4);
        for (int row = 0; row < outcomes.size(); ++row) {
            const auto &[line, desfecho] = outcomes[row];
            const bool done = row == 0 || row == 3;
            QCOMPARE(line, row);
            QCOMPARE(desfecho.NoLugar, done);
            QCOMPARE(desfecho.Instalado(), done);
            QCOMPARE(desfecho.Entrada.Falha.Tipo,
                     done ? TTipoFalha::Nenhuma : TTipoFalha::Transferencia);
        }
        QCOMPARE(outcomes[0].second.Entrada.BytesRede, quint64(fetched.size()));
        QCOMPARE(outcomes[1].second.Entrada.BytesRede, quint64(0));
        QCOMPARE(outcomes[3].second.Entrada.BytesRede, quint64(0));
        const QString missing = QStringLiteral("O arquivo \"QVAusente.exe\" não existe na pasta "
                                               "\"/hospitalar/executaveis\" do servidor FTP "
                                               "127.0.0.1.");
        const QString cutShort = QStringLiteral("A conexão com o servidor FTP 127.0.0.1 caiu "
                                                "durante a transferência de \"QVCortado.exe\": ");
        QCOMPARE(outcomes[1].second.Entrada.Falha.Texto, missing);
        QVERIFY2(outcomes[2].second.Entrada.Falha.Texto.startsWith(cutShort),
                 qPrintable(outcomes[2].second.Entrada.Falha.Texto));
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors[0].Texto, missing);
        QCOMPARE(errors[1].Texto, outcomes[2].second.Entrada.Falha.Texto);

        QCOMPARE(FileContent(Work(QStringLiteral("QVOperacao.exe"))), fetched);
        QCOMPARE(FileContent(Work(QStringLiteral("QVRegistrado.exe"))), recorded);
        QVERIFY(!FtpCommands().mid(commandsBefore).contains("QVRegistrado.exe"));
        QVERIFY(!QFile::exists(Work(QStringLiteral("QVCortado.exe"))));
        // The part of the module cut short stays for the next run to continue; the orphan goes.
        const QByteArray part = FileContent(Work(QStringLiteral("QVCortado.exe") + Partial));
        QVERIFY(part.size() >= 64 * 1024 && part.size() < cut.size());
        QVERIFY(cut.startsWith(part));
        QCOMPARE(PartialFiles(), QStringList{QStringLiteral("QVCortado.exe") + Partial});
        const TIniFile local(Work(QStringLiteral("versoes.qvs")));
        const auto version = [&](int AN) {
            return local.ReadString(QStringLiteral("Atualizacoes"),
                                    QStringLiteral("Versao%1").arg(AN), QStringLiteral("-"));
        };
        QCOMPARE((QStringList{version(1), version(3), version(4), version(5), version(6)}),
                 (QStringList{"1.0.0.0", "2.0.0.0", "-", "-", "3.0.0.1"}));
        QCOMPARE(QDir(FWork).entryList({QStringLiteral("*.qvregistro")}, QDir::Files),
                 QStringList());
    }

    // Destroyed while its transfer is under way, an operation stops it at once, tells nothing
    // and leaves the work folder as it found it; the record of the list and an installed package
    // keep their bytes.
    void stoppedMidway_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("list fetch") << QStringLiteral("BuscaLista");
        QTest::newRow("size query") << QStringLiteral("ConsultaTamanho");
        QTest::newRow("module, size query") << QStringLiteral("AtualizacaoEntrada/tamanho");
        QTest::newRow("module, download") << QStringLiteral("AtualizacaoEntrada/download");
        QTest::newRow("patch download") << QStringLiteral("PatchModulo");
        QTest::newRow("check, size query") << QStringLiteral("Verificacao");
        QTest::newRow("run, download") << QStringLiteral("Execucao");
    }

    void stoppedMidway() {
        QFETCH(QString, operation);
        QVERIFY(WriteFileContent(Work(TBuscaLista::NomeLista), "the record of the former list"));
        QVERIFY(WriteFileContent(Work(QStringLiteral("QVLento.bpl")), "the installed package"));
        // The stalled transfers send 64 KiB, then nothing while their connections stay open;
        // the silent size query gets no answer for 40 s.
        const QByteArray big = RandomContent(300007);
        PublishRemoteList("[Atualizacoes]\r\n;" + big.toHex() + "\r\n");
        Publish(Packages, QStringLiteral("QVLento.bpl"), big);
        Publish(Packages, QStringLiteral("QVLento.bpl.1.zst"), big);
        QVERIFY(WriteFileContent(ServerFile(QStringLiteral("ftp-faults")),
                                 "atualizacoes.qvs stall\nQVLento.bpl stall\n"
                                 "QVLento.bpl.1.zst stall\n"));
        // The run makes AppUpdt/ as it starts.
        QVERIFY(QDir(FWork).mkdir(PastaAppUpdt));
        TSessaoTeste sessao(FWork, Trace(), operation == QLatin1String("PatchModulo"));
        TRecordedReports reports;
        TBancoSuite banco(true, reports, Work(QStringLiteral("QuarvelUpdate")));
        const QStringList before = FolderSnapshot(FWork);

        TItemPlano item = Item(FWork, QStringLiteral("QVLento.bpl"), ListedMd5(big), true);
        QString partial = Work(QStringLiteral("QVLento.bpl") + Partial);
        QByteArray request;
        TOperacao *started = nullptr;
        std::function<void()> start;
        if (operation == QLatin1String("BuscaLista")) {
            auto *busca = new TBuscaLista(sessao.Sessao, sessao.Configuracoes, FWork);
            start = [busca] { busca->Inicia(); };
            started = busca;
            partial = Work(TBuscaLista::NomeLista + Partial);
        } else if (operation == QLatin1String("ConsultaTamanho")) {
            auto *consulta =
                new TConsultaTamanho(sessao.Sessao, QStringLiteral("silent_QV.exe"), false);
            start = [consulta] { consulta->Inicia(); };
            started = consulta;
            request = "HEAD /site/downloads/sistemas/silent_QV.exe";
        } else if (operation == QLatin1String("AtualizacaoEntrada/tamanho")) {
            auto *entrada = new TAtualizacaoEntrada(
                sessao.Sessao, Item(FWork, QStringLiteral("silent_QVLento.exe"), ListedMd5(big)));
            start = [entrada] { entrada->Inicia(); };
            started = entrada;
            request = "HEAD /site/downloads/sistemas/silent_QVLento.exe";
        } else if (operation == QLatin1String("AtualizacaoEntrada/download")) {
            auto *entrada = new TAtualizacaoEntrada(sessao.Sessao, item);
            start = [entrada] { entrada->Inicia(); };
            started = entrada;
        } else if (operation == QLatin1String("Verificacao")) {
            auto *verificacao = new TVerificacao(
                sessao.Sessao,
                {"[Atualizacoes]\r\nModulo1=silent_QVVerificado.exe\r\nVersao1=1.0.0.0\r\n", false},
                FWork, {});
            start = [verificacao] { verificacao->Inicia(); };
            started = verificacao;
            request = "HEAD /site/downloads/sistemas/silent_QVVerificado.exe";
        } else if (operation == QLatin1String("Execucao")) {
            auto *execucao =
                new TExecucao(sessao.Sessao, {{item}, {}}, TPastaVerificada::Abre(FWork), banco);
            start = [execucao] { execucao->Inicia(); };
            started = execucao;
        } else {
            item.Integridade = {Sha256Hex(big), big.size()};
            auto *patch =
                new TPatchModulo(sessao.Sessao, item,
                                 {QStringLiteral("QVLento.bpl.1.zst"),
                                  Sha256Hex("the installed package"), Sha256Hex(big), big.size()},
                                 item.Destino, item.ArqInstalado);
            start = [patch] { patch->Inicia(); };
            started = patch;
            partial = Work(QStringLiteral("QVLento.bpl.zst") + Partial);
        }
        TSignalLog emitted(started);
        start();
        if (request.isEmpty())
            QVERIFY(QTest::qWaitFor([&] { return QFileInfo(partial).size() > 0; }, 20000));
        else
            QVERIFY(QTest::qWaitFor([&] { return HttpRequests().contains(request); }, 20000));

        delete started;
        QCOMPARE(FolderSnapshot(FWork), before);
        QTest::qWait(1000);
        QCOMPARE(FolderSnapshot(FWork), before);
        for (const QString &name : emitted.Names)
            QVERIFY2(!name.startsWith(QLatin1String("Conclu")) &&
                         name != QLatin1String("ErroNaoTratado"),
                     qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(TestOperacoes)
#include "tst_Operacoes.moc"
