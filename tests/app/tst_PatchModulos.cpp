#include "EngineFixture.h"
#include "MinisignTool.h"
#include "TestFiles.h"
#include "TestServers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// How the publication of the demo's update is made and then spoiled on the server.
enum class TCaso {
    // The earlier builds are the installed ones: patches from them.
    DaInstalada,
    // The earlier builds are others: no patch has the installed build for its base.
    NenhumaBase,
    // The patch is cut short, and the list, signed again, gives its digest and size.
    Corrompido,
    // The patch is sound but gives another build of the same size, and the list, signed again,
    // gives it.
    ResultadoDifere,
    // The same with a build larger than the module: its application stops at the module's size.
    ResultadoMaior,
    // The patch is changed on the server after the list was signed.
    AlteradoNoServidor,
    // The list is not signed: its patch keys count for nothing.
    ListaSemAssinatura,
    // Another account put a link to a device that never ends in place of the installed build.
    InstaladaLink
};

// How the compressed copy of a new module is found on the server.
enum class TCopia {
    // As published.
    Usada,
    // As published, and an earlier run left the first half of it beside the module.
    Continuada,
    // Changed on the server after the list was signed.
    Corrompida,
    // Removed from the server.
    Ausente,
    // A copy of a build larger than the module, and the list, signed again, gives it.
    MaiorQueModulo,
    // The list is not signed: its copy keys count for nothing.
    ListaSemAssinatura
};

const QString Modules = QStringLiteral("/hospitalar/executaveis");

QString FtpPath(const QString &AName) {
    return QStringLiteral(QV_SERVER_STATE "ftp-root") + Modules + u'/' + AName;
}

QString Sha256(const QByteArray &AContent) {
    return QString::fromLatin1(
        QCryptographicHash::hash(AContent, QCryptographicHash::Sha256).toHex());
}

// "<date> <time> : [Erro]: <text>" lines of standard error, as their texts.
QStringList ErrorTexts(const QString &AStandardError) {
    static const QRegularExpression errorLine(QStringLiteral("^.+? : \\[Erro\\]: (.*)$"));
    QStringList texts;
    for (const QString &line : AStandardError.split(u'\n'))
        if (const QRegularExpressionMatch match = errorLine.match(line); match.hasMatch())
            texts.append(match.captured(1));
    return texts;
}

} // namespace

// Updates by patch: published by scripts/publish from earlier builds, fetched and applied by real
// automatic runs against the test FTP server; whenever a patch cannot be used, the whole file is.
class TestPatchModulos : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    TChaveDeTeste FChave;

    QString Pasta(const QString &AName) const { return FRoot.filePath(AName) + u'/'; }

    // Publishes the demo's update with the vendor's script, the earlier builds from AEarlier and
    // AOptions for the list.
    bool Publica(const QString &AEarlier, bool ASigned, const QStringList &AOptions = {}) {
        const QString vendor = Pasta(QStringLiteral("fornecedor"));
        QDir(vendor).removeRecursively();
        QDir().mkpath(vendor);
        for (const char *name : {"QVInternacao.exe", "QVPkgBase.bpl", "QVFinanceiro.exe"})
            QFile::copy(PublishedBuild(QLatin1String(name)), vendor + QLatin1String(name));
        QFile::copy(InstalledBuild(QStringLiteral("QVFaturamento.exe")),
                    vendor + QStringLiteral("QVFaturamento.exe"));
        QStringList arguments = QStringList{QStringLiteral("--anteriores"), AEarlier} + AOptions;
        if (ASigned)
            arguments << QStringLiteral("--chave") << FChave.ArquivoSecreto;
        QProcess publish;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QV_BUILD"), QStringLiteral(QV_BUILD_DIR));
        publish.setProcessEnvironment(environment);
        publish.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        publish.start(QStringLiteral(QV_PUBLISH_SCRIPT),
                      arguments << vendor << QStringLiteral(QV_SERVER_STATE "ftp-root"));
        return publish.waitForFinished(120000) && publish.exitStatus() == QProcess::NormalExit &&
               publish.exitCode() == 0;
    }

    // The earlier builds: the installed ones, or others under the same names.
    QString Anteriores(bool AInstalled) const {
        const QString earlier = Pasta(QStringLiteral("anteriores"));
        QDir(earlier).removeRecursively();
        QDir().mkpath(earlier + QStringLiteral("2.4.0.118"));
        for (const char *name : {"QVInternacao.exe", "QVPkgBase.bpl", "QVFaturamento.exe"}) {
            const QString target = earlier + QStringLiteral("2.4.0.118/") + QLatin1String(name);
            if (AInstalled)
                QFile::copy(InstalledBuild(QLatin1String(name)), target);
            else
                WriteFileContent(target, RandomContent(3000));
        }
        return earlier;
    }

    // The patch of QVInternacao.exe as the list names it, and the list's number of the entry.
    static QString PatchDaInternacao(int &ANumber) {
        static const QRegularExpression key(
            QStringLiteral("\r\nPatch(\\d+)_1=(QVInternacao\\.exe\\.[0-9a-f-]+\\.zst)\r\n"));
        const QRegularExpressionMatch match = key.match(
            QString::fromLatin1(FileContent(FtpPath(QStringLiteral("atualizacoes.qvs")))));
        ANumber = match.captured(1).toInt();
        return match.captured(2);
    }

    // Puts AContent on the server as the patch of QVInternacao.exe and, when ASignAgain, the
    // list with its digest and size, signed again.
    void ReplacePatch(const QByteArray &AContent, bool ASignAgain) {
        int n = 0;
        const QString patch = PatchDaInternacao(n);
        QVERIFY(!patch.isEmpty());
        ReplaceListed(patch, QStringLiteral("PatchSha256%1_1").arg(n),
                      QStringLiteral("PatchTamanho%1_1").arg(n), AContent, ASignAgain);
    }

    // Puts AContent on the server as the listed file AName and, when ASignAgain, the list with
    // its digest and size under the keys ASha256Key and ASizeKey, signed again.
    void ReplaceListed(const QString &AName, const QString &ASha256Key, const QString &ASizeKey,
                       const QByteArray &AContent, bool ASignAgain) {
        QVERIFY(WriteFileContent(FtpPath(AName), AContent));
        if (!ASignAgain)
            return;
        const QString list = FtpPath(QStringLiteral("atualizacoes.qvs"));
        QString text = QString::fromLatin1(FileContent(list));
        text.replace(QRegularExpression(QStringLiteral("\r\n%1=[0-9a-f]+\r\n").arg(ASha256Key)),
                     QStringLiteral("\r\n%1=%2\r\n").arg(ASha256Key, Sha256(AContent)));
        text.replace(QRegularExpression(QStringLiteral("\r\n%1=\\d+\r\n").arg(ASizeKey)),
                     QStringLiteral("\r\n%1=%2\r\n").arg(ASizeKey).arg(AContent.size()));
        QVERIFY(WriteFileContent(list, text.toLatin1()));
        QVERIFY(AssinaComMinisign(list, FChave, QStringLiteral("lista de testes")));
    }

    // The compressed copy of QVFinanceiro.exe as the list names it, and the list's number of the
    // entry.
    static QString CopiaDaFinanceira(int &ANumber) {
        static const QRegularExpression key(
            QStringLiteral("\r\nCompactado(\\d+)=(QVFinanceiro\\.exe\\.[0-9a-f]{16}\\.zst)\r\n"));
        const QRegularExpressionMatch match = key.match(
            QString::fromLatin1(FileContent(FtpPath(QStringLiteral("atualizacoes.qvs")))));
        ANumber = match.captured(1).toInt();
        return match.captured(2);
    }

    // The settings of a work folder that takes only lists signed by the test vendor.
    bool ExigeAssinatura(const QString &AWork) {
        return WriteFileContent(AWork + QStringLiteral("QuarvelUpdate.ini"),
                                FileContent(AWork + QStringLiteral("QuarvelUpdate.ini")) +
                                    "\r\n[Seguranca]\r\nChavePublica=" + FChave.Publica.toLatin1() +
                                    "\r\n");
    }

    // The item of AModule in the summary of the run in AWork.
    static QJsonObject ItemDoResumo(const QString &AWork, const QString &AModule) {
        const QJsonObject summary =
            QJsonDocument::fromJson(FileContent(AWork + QStringLiteral("ultima-execucao.json")))
                .object();
        for (const QJsonValue &value : summary.value(QStringLiteral("itens")).toArray())
            if (value.toObject().value(QStringLiteral("modulo")) == AModule)
                return value.toObject();
        return {};
    }

    // A patch from the installed build to another one: the new build with its last 100 bytes
    // changed, or with 100 bytes added.
    QByteArray PatchParaOutraBuild(bool AMaior) {
        const QString other = FRoot.filePath(QStringLiteral("outra.exe"));
        const QString patch = FRoot.filePath(QStringLiteral("outra.zst"));
        QFile::remove(patch);
        QByteArray build = FileContent(PublishedBuild(QStringLiteral("QVInternacao.exe")));
        if (AMaior)
            build.append(100, 'x');
        else
            build.replace(build.size() - 100, 100, QByteArray(100, 'x'));
        if (!WriteFileContent(other, build) ||
            QProcess::execute(QStringLiteral("zstd"),
                              {QStringLiteral("-q"), QStringLiteral("--long=27"),
                               QStringLiteral("--patch-from=") +
                                   InstalledBuild(QStringLiteral("QVInternacao.exe")),
                               other, QStringLiteral("-o"), patch}) != 0)
            return {};
        return FileContent(patch);
    }

    // AContent compressed as scripts/publish compresses a module.
    QByteArray Compacta(const QByteArray &AContent) {
        const QString input = FRoot.filePath(QStringLiteral("compactar"));
        const QString output = input + QStringLiteral(".zst");
        QFile::remove(output);
        if (!WriteFileContent(input, AContent) ||
            QProcess::execute(QStringLiteral("zstd"),
                              {QStringLiteral("-q"), QStringLiteral("--ultra"),
                               QStringLiteral("-22"), QStringLiteral("--long=27"), input,
                               QStringLiteral("-o"), output}) != 0)
            return {};
        return FileContent(output);
    }

    static QString Run(const QString &AWork, int &AExitCode) {
        QProcess updater;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QV_RASTRO"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("QV_FTP_PASSWORD"), QStringLiteral(QV_TEST_FTP_PASSWORD));
        updater.setProcessEnvironment(environment);
        updater.setWorkingDirectory(AWork);
        updater.start(AWork + QStringLiteral("QuarvelUpdate"), {QStringLiteral("auto")});
        const bool ended = updater.waitForFinished(120000);
        AExitCode = ended && updater.exitStatus() == QProcess::NormalExit ? updater.exitCode() : -1;
        return QString::fromLocal8Bit(updater.readAllStandardError());
    }

private slots:
    void initTestCase() {
        QVERIFY(FRoot.isValid());
        FChave = NovaChaveMinisign(FRoot.path(), QStringLiteral("fornecedor"));
    }

    void init() { RunIsql("DELETE FROM QV_VERSOES; COMMIT;"); }

    // What a row published stays for no other test.
    void cleanup() {
        const QDir folder(QStringLiteral(QV_SERVER_STATE "ftp-root") + Modules);
        for (const QString &name : folder.entryList({QStringLiteral("*.zst")}, QDir::Files))
            QFile::remove(folder.filePath(name));
        const QDir packages(folder.filePath(QStringLiteral("bpl")));
        for (const QString &name : packages.entryList({QStringLiteral("*.zst")}, QDir::Files))
            QFile::remove(packages.filePath(name));
        QFile::remove(FtpPath(QStringLiteral("atualizacoes.qvs.minisig")));
    }

    // The options of a staged publication reach the list, and the signature made afterwards
    // covers them; an option qvpublish refuses publishes nothing.
    void publicationOptions_data() {
        QTest::addColumn<QStringList>("options");
        // The key's module (none for [Publicacao]), its name and its value; "%serie" stands for
        // the list's series. No key when the options are refused.
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("publication's share")
            << QStringList{QStringLiteral("--etapa"), QStringLiteral("5")} << QString()
            << QStringLiteral("Etapa") << QStringLiteral("5");
        QTest::newRow("share after =") << QStringList{QStringLiteral("--etapa=50")} << QString()
                                       << QStringLiteral("Etapa") << QStringLiteral("50");
        QTest::newRow("one module's share")
            << QStringList{QStringLiteral("--etapa"), QStringLiteral("QVInternacao.exe=20")}
            << QStringLiteral("QVInternacao.exe") << QStringLiteral("Etapa")
            << QStringLiteral("20");
        QTest::newRow("halt") << QStringList{QStringLiteral("--suspende")} << QString()
                              << QStringLiteral("Etapa") << QStringLiteral("0");
        QTest::newRow("rollback") << QStringList{QStringLiteral("--retorno"),
                                                 QStringLiteral("QVFaturamento.exe")}
                                  << QStringLiteral("QVFaturamento.exe")
                                  << QStringLiteral("Retorno") << QStringLiteral("%serie");
        QTest::newRow("channel") << QStringList{QStringLiteral("--canal"),
                                                QStringLiteral("homologacao")}
                                 << QString() << QStringLiteral("Canal")
                                 << QStringLiteral("homologacao");
        QTest::newRow("share above 100")
            << QStringList{QStringLiteral("--etapa"), QStringLiteral("101")} << QString()
            << QString() << QString();
        QTest::newRow("channel in capitals")
            << QStringList{QStringLiteral("--canal"), QStringLiteral("Homologacao")} << QString()
            << QString() << QString();
    }

    void publicationOptions() {
        QFETCH(QStringList, options);
        QFETCH(QString, module);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QString listPath = FtpPath(QStringLiteral("atualizacoes.qvs"));
        const QByteArray before = FileContent(listPath);
        QCOMPARE(Publica(Anteriores(true), true, options), !key.isEmpty());
        const QByteArray list = FileContent(listPath);
        if (key.isEmpty()) {
            QCOMPARE(list, before);
            return;
        }
        if (!module.isEmpty()) {
            const QRegularExpressionMatch entry =
                QRegularExpression(QStringLiteral("\r\nModulo(\\d+)=") +
                                   QRegularExpression::escape(module) + QStringLiteral("\r\n"))
                    .match(QString::fromLatin1(list));
            QVERIFY(entry.hasMatch());
            key += entry.captured(1);
        }
        const QRegularExpressionMatch series =
            QRegularExpression(QStringLiteral("\r\nSerie=(\\d+)\r\n"))
                .match(QString::fromLatin1(list));
        QVERIFY(series.hasMatch());
        value.replace(QStringLiteral("%serie"), series.captured(1));
        QVERIFY2(
            list.contains(
                (QStringLiteral("\r\n") + key + u'=' + value + QStringLiteral("\r\n")).toLatin1()),
            list.constData());

        QProcess minisign;
        minisign.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        minisign.start(QStringLiteral("minisign"),
                       {QStringLiteral("-V"), QStringLiteral("-q"), QStringLiteral("-p"),
                        FRoot.filePath(QStringLiteral("fornecedor.pub")), QStringLiteral("-m"),
                        listPath});
        QVERIFY(minisign.waitForFinished(30000));
        QCOMPARE(minisign.exitCode(), 0);
    }

    void patchOrWholeFile_data() {
        QTest::addColumn<TCaso>("caso");
        QTest::addColumn<bool>("patchUsed");
        QTest::addColumn<bool>("patchFetched");
        // Why the patch was not used; %1 stands for the patch's name, %2 for the work folder.
        QTest::addColumn<QString>("error");
        const QString notUsed = QStringLiteral("O patch %1 do módulo QVInternacao.exe não foi "
                                               "usado, e o arquivo inteiro será baixado: ");
        QTest::newRow("patch from the installed build")
            << TCaso::DaInstalada << true << true << QString();
        QTest::newRow("installed file matches no base")
            << TCaso::NenhumaBase << false << false << QString();
        QTest::newRow("corrupt patch")
            << TCaso::Corrompido << false << true
            << notUsed + QStringLiteral("Não foi possível aplicar o patch "
                                        "\"%2AppUpdt/QVInternacao.exe.zst.qvparcial\" sobre "
                                        "\"%2QVInternacao.exe\": o patch termina antes do fim "
                                        "(está truncado).");
        const QByteArray published =
            FileContent(PublishedBuild(QStringLiteral("QVInternacao.exe")));
        QByteArray differs = published;
        differs.replace(differs.size() - 100, 100, QByteArray(100, 'x'));
        QTest::newRow("patch whose result differs")
            << TCaso::ResultadoDifere << false << true
            << notUsed + QStringLiteral("o arquivo montado com ele não é o da lista: o arquivo "
                                        "baixado não confere com o SHA-256 da lista de "
                                        "atualizações assinada (esperado %3, recebido %4).")
                             .arg(Sha256(published), Sha256(differs));
        QTest::newRow("patch whose result is larger than the module")
            << TCaso::ResultadoMaior << false << true
            << notUsed + QStringLiteral("Não foi possível aplicar o patch "
                                        "\"%2AppUpdt/QVInternacao.exe.zst.qvparcial\" sobre "
                                        "\"%2QVInternacao.exe\": o resultado passaria dos %3 "
                                        "bytes que a lista de atualizações dá ao módulo.")
                             .replace(QStringLiteral("%3"), QString::number(published.size()));
        QTest::newRow("patch changed on the server")
            << TCaso::AlteradoNoServidor << false << true
            << notUsed + QStringLiteral("o patch baixado não confere com o SHA-256 e o tamanho "
                                        "que a lista de atualizações assinada traz para ele.");
        QTest::newRow("patch in an unsigned list")
            << TCaso::ListaSemAssinatura << false << false << QString();
        const QString noBase =
            QStringLiteral("Nenhum patch do módulo QVInternacao.exe foi usado, e o arquivo "
                           "inteiro será baixado: O arquivo \"%2QVInternacao.exe\" não foi lido: "
                           "ele é %3, e o atualizador só lê arquivos comuns. Apague-o ou ponha no "
                           "lugar o arquivo do módulo.");
        QTest::newRow("installed file is a link to a device")
            << TCaso::InstaladaLink << false << false
            << QString(noBase).replace(QStringLiteral("%3"), QStringLiteral("um link simbólico"));
    }

    void patchOrWholeFile() {
        QFETCH(TCaso, caso);
        QFETCH(bool, patchUsed);
        QFETCH(bool, patchFetched);
        QFETCH(QString, error);
        const QString work =
            Pasta(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(InstallDemo(work));
        const bool signedList = caso != TCaso::ListaSemAssinatura;
        QVERIFY(Publica(Anteriores(caso != TCaso::NenhumaBase), signedList));
        if (signedList)
            QVERIFY(ExigeAssinatura(work));
        int n = 0;
        const QString patch = PatchDaInternacao(n);
        // Every publication from earlier builds that differ lists a patch, signed or not.
        QVERIFY(!patch.isEmpty());
        const QByteArray published = FileContent(FtpPath(patch));
        if (caso == TCaso::Corrompido)
            ReplacePatch(published.left(published.size() * 2 / 3), true);
        else if (caso == TCaso::ResultadoDifere || caso == TCaso::ResultadoMaior)
            ReplacePatch(PatchParaOutraBuild(caso == TCaso::ResultadoMaior), true);
        else if (caso == TCaso::AlteradoNoServidor)
            ReplacePatch(QByteArray(published).replace(0, 4, "QVQV"), false);
        const qint64 patchSize = QFileInfo(FtpPath(patch)).size();
        const QString installed = work + QStringLiteral("QVInternacao.exe");
        if (caso == TCaso::InstaladaLink) {
            QVERIFY(QFile::remove(installed));
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), installed));
        }

        int code = -1;
        const QString standardError = Run(work, code);
        QCOMPARE(code, 0);
        QCOMPARE(ErrorTexts(standardError),
                 error.isEmpty() ? QStringList()
                                 : QStringList{QString(error)
                                                   .replace(QStringLiteral("%1"), patch)
                                                   .replace(QStringLiteral("%2"), work)});
        const QByteArray newBuild = FileContent(PublishedBuild(QStringLiteral("QVInternacao.exe")));
        QVERIFY(FileContent(work + QStringLiteral("AppUpdt/QVInternacao.exe")) == newBuild);
        QCOMPARE(FileContent(work + QStringLiteral("QVPkgBase.bpl")),
                 FileContent(PublishedBuild(QStringLiteral("QVPkgBase.bpl"))));
        QVERIFY(QDir(work + QStringLiteral("AppUpdt")).entryList(QDir::Files) ==
                QStringList{QStringLiteral("QVInternacao.exe")});

        // Only the patch crosses the network when it is used; after it when not, the whole
        // file's compressed copy from a signed list, the whole file itself from an unsigned one.
        static const QRegularExpression copyKey(
            QStringLiteral("\r\nCompactado%1=(QVInternacao\\.exe\\.[0-9a-f]{16}\\.zst)\r\n")
                .arg(n));
        const QString copy = copyKey
                                 .match(QString::fromLatin1(
                                     FileContent(FtpPath(QStringLiteral("atualizacoes.qvs")))))
                                 .captured(1);
        QVERIFY(!copy.isEmpty());
        const bool copyUsed = !patchUsed && signedList;
        const QByteArray trace = FileContent(work + QStringLiteral("updateLogger.log"));
        QCOMPARE(trace.contains("RETR " + patch.toLatin1() + "\r\n"), patchFetched);
        QCOMPARE(trace.contains("RETR " + copy.toLatin1() + "\r\n"), copyUsed);
        QCOMPARE(trace.contains("RETR QVInternacao.exe\r\n"), !patchUsed && !signedList);
        const QJsonObject item = ItemDoResumo(work, QStringLiteral("QVInternacao.exe"));
        QCOMPARE(item.value(QStringLiteral("resultado")).toString(), QStringLiteral("instalado"));
        QCOMPARE(item.value(QStringLiteral("patch")).toBool(), patchUsed);
        QCOMPARE(item.value(QStringLiteral("compactado")).toBool(), copyUsed);
        QCOMPARE(item.value(QStringLiteral("bytes")).toInteger(), qint64(newBuild.size()));
        const qint64 wholeBytes = copyUsed ? QFileInfo(FtpPath(copy)).size() : newBuild.size();
        QCOMPARE(item.value(QStringLiteral("bytesRede")).toInteger(),
                 (patchFetched ? patchSize : 0) + (patchUsed ? 0 : wholeBytes));
    }

    // A module fetched whole comes as its compressed copy from a signed list; whenever the copy
    // cannot be used, the whole file does.
    void compressedCopyOrWholeFile_data() {
        QTest::addColumn<TCopia>("caso");
        QTest::addColumn<bool>("copyUsed");
        // Why the copy was not used; %1 stands for the copy's name, %2 for the path of its
        // download, %3 for the module's size.
        QTest::addColumn<QString>("error");
        const QString notUsed = QStringLiteral("A cópia compactada %1 do módulo QVFinanceiro.exe "
                                               "não foi usada, e o arquivo inteiro será baixado: ");
        QTest::newRow("copy of a new module") << TCopia::Usada << true << QString();
        QTest::newRow("part of the copy left by an earlier run")
            << TCopia::Continuada << true << QString();
        QTest::newRow("copy changed on the server")
            << TCopia::Corrompida << false
            << notUsed + QStringLiteral("a cópia baixada não confere com o SHA-256 e o tamanho "
                                        "que a lista de atualizações assinada traz para ela.");
        QTest::newRow("copy missing on the server")
            << TCopia::Ausente << false
            << notUsed + QStringLiteral("O arquivo \"%1\" não existe na pasta "
                                        "\"/hospitalar/executaveis\" do servidor FTP");
        QTest::newRow("copy that decompresses past the module's size")
            << TCopia::MaiorQueModulo << false
            << notUsed + QStringLiteral("Não foi possível descompactar \"%2\": o resultado "
                                        "passaria dos %3 bytes que a lista de atualizações dá ao "
                                        "módulo.");
        QTest::newRow("copy in an unsigned list")
            << TCopia::ListaSemAssinatura << false << QString();
    }

    void compressedCopyOrWholeFile() {
        QFETCH(TCopia, caso);
        QFETCH(bool, copyUsed);
        QFETCH(QString, error);
        const QString work =
            Pasta(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(InstallDemo(work));
        const bool signedList = caso != TCopia::ListaSemAssinatura;
        QVERIFY(Publica(Anteriores(true), signedList));
        if (signedList)
            QVERIFY(ExigeAssinatura(work));
        int n = 0;
        const QString copy = CopiaDaFinanceira(n);
        // Every publication lists a copy of each module zstd makes smaller, signed or not.
        QVERIFY(!copy.isEmpty());
        const QByteArray module = FileContent(PublishedBuild(QStringLiteral("QVFinanceiro.exe")));
        QByteArray published = FileContent(FtpPath(copy));
        QVERIFY(!published.isEmpty() && published.size() < module.size());
        if (caso == TCopia::Corrompida)
            ReplaceListed(copy, {}, {}, QByteArray(published).replace(0, 4, "QVQV"), false);
        else if (caso == TCopia::Ausente)
            QVERIFY(QFile::remove(FtpPath(copy)));
        else if (caso == TCopia::MaiorQueModulo)
            ReplaceListed(copy, QStringLiteral("CompactadoSha256%1").arg(n),
                          QStringLiteral("CompactadoTamanho%1").arg(n),
                          Compacta(module + QByteArray(100, 'x')), true);
        const QByteArray listed = caso == TCopia::Ausente ? published : FileContent(FtpPath(copy));
        const QString download =
            work + QStringLiteral("QVFinanceiro.exe.%1.zst.qvparcial").arg(Sha256(listed).left(16));
        const qint64 resumed = caso == TCopia::Continuada ? published.size() / 2 : 0;
        if (resumed > 0)
            QVERIFY(WriteFileContent(download, published.left(resumed)));

        int code = -1;
        const QStringList errors = ErrorTexts(Run(work, code));
        QCOMPARE(code, 0);
        if (caso == TCopia::Ausente) {
            // The server's name ends the sentence.
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.constFirst().startsWith(QString(error).arg(copy)),
                     qPrintable(errors.constFirst()));
        } else {
            QCOMPARE(errors, error.isEmpty()
                                 ? QStringList()
                                 : QStringList{QString(error)
                                                   .replace(QStringLiteral("%1"), copy)
                                                   .replace(QStringLiteral("%2"), download)
                                                   .replace(QStringLiteral("%3"),
                                                            QString::number(module.size()))});
        }
        QVERIFY(FileContent(work + QStringLiteral("QVFinanceiro.exe")) == module);
        QVERIFY(!QFile::exists(download));

        // The copy crosses the network instead of the whole file, and the whole file follows a
        // copy that cannot be used; a part already here is continued, not fetched again.
        const QByteArray trace = FileContent(work + QStringLiteral("updateLogger.log"));
        QCOMPARE(trace.contains("RETR " + copy.toLatin1() + "\r\n"), signedList);
        QCOMPARE(trace.contains("RETR QVFinanceiro.exe\r\n"), !copyUsed);
        QCOMPARE(trace.contains("REST " + QByteArray::number(resumed) + "\r\n"), resumed > 0);
        const QJsonObject item = ItemDoResumo(work, QStringLiteral("QVFinanceiro.exe"));
        QCOMPARE(item.value(QStringLiteral("resultado")).toString(), QStringLiteral("instalado"));
        QCOMPARE(item.value(QStringLiteral("compactado")).toBool(), copyUsed);
        QCOMPARE(item.value(QStringLiteral("bytes")).toInteger(), qint64(module.size()));
        const qint64 copyBytes = signedList && caso != TCopia::Ausente ? listed.size() : 0;
        QCOMPARE(item.value(QStringLiteral("bytesRede")).toInteger(),
                 copyBytes - resumed + (copyUsed ? 0 : module.size()));
    }
};

QTEST_GUILESS_MAIN(TestPatchModulos)
#include "tst_PatchModulos.moc"
