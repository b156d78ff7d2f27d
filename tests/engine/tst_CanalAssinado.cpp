// The signed update channel against the real test servers, with lists signed by the minisign
// command: what a server in the vendor's place can no longer do (change a module or the list,
// send an old list again, keep sending one past its validity, send a different file with the
// same MD5, send endless data), and what a vendor does (sign with either algorithm, move to a
// new key).

#include "EngineFixture.h"
#include "PublicacaoAssinada.h"
#include "TestFiles.h"
#include "engine/ListaAssinada.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <tuple>

namespace {

const QString ServerState = QStringLiteral(QV_SERVER_STATE);
const QString FaultsFile = ServerState + QStringLiteral("ftp-faults");

// Two messages of Wang et al.'s published MD5 collision: different bytes, one MD5 digest, which
// stays common when the same bytes follow both.
const QByteArray CollisionA = QByteArray::fromHex(
    "d131dd02c5e6eec4693d9a0698aff95c2fcab58712467eab4004583eb8fb7f8955ad340609f4b30283e4888325"
    "71415a085125e8f7cdc99fd91dbdf280373c5bd8823e3156348f5bae6dacd436c919c6dd53e2b487da03fd0239"
    "6306d248cda0e99f33420f577ee8ce54b67080a80d1ec69821bcb6a8839396f9652b6ff72a70");
const QByteArray CollisionB = QByteArray::fromHex(
    "d131dd02c5e6eec4693d9a0698aff95c2fcab50712467eab4004583eb8fb7f8955ad340609f4b30283e4888325"
    "f1415a085125e8f7cdc99fd91dbd7280373c5bd8823e3156348f5bae6dacd436c919c6dd53e23487da03fd0239"
    "6306d248cda0e99f33420f577ee8ce54b67080280d1ec69821bcb6a8839396f965ab6ff72a70");
const QByteArray CollisionSuffix = RandomContent(1500);

} // namespace

class tst_CanalAssinado : public QObject {
    Q_OBJECT

    QTemporaryDir FRoot;
    QString FVendor;
    QString FWork;
    TChaveDeTeste FChave;
    TChaveDeTeste FNovaChave;
    TChaveDeTeste FChaveEstranha;
    TModulo FFinanceiro{QStringLiteral("QVFinanceiro.exe"), QStringLiteral("3.1.0.7"),
                        RandomContent(3000)};
    TModulo FPacote{QStringLiteral("QVPkgBase.bpl"), QStringLiteral("2.5.0.0"),
                    RandomContent(2000)};

    QString Work(const QString &AName) const { return FWork + AName; }

    bool PublishModules(const QList<TModulo> &AModulos, bool ATls = false) {
        for (const TModulo &modulo : AModulos)
            PublishModule(modulo.Nome, modulo.Conteudo, ATls);
        return true;
    }

    // The list signed with AChave, published with its signature.
    bool PublishSigned(const QByteArray &AList, const TChaveDeTeste &AChave, bool ALegado = false,
                       bool ATls = false) {
        return ::PublishSigned(FVendor, AList, AChave, ALegado, ATls);
    }

    bool TrustKeys(const QStringList &AKeys) { return ::TrustKeys(FWork, AKeys); }

    void VerifyInstalled(const TRecordedEngine &AEngine) {
        QCOMPARE(AEngine.Errors().join(u'\n'), QString());
        QCOMPARE(AEngine.Engine.CodigoSaida(), 0);
        QCOMPARE(FileContent(Work(FFinanceiro.Nome)), FFinanceiro.Conteudo);
        QCOMPARE(FileContent(Work(FPacote.Nome)), FPacote.Conteudo);
        QCOMPARE(Leftovers(FWork), QStringList());
    }

private slots:
    void initTestCase() {
        UseTestSettingsWithoutDisplay();
        FVendor = FRoot.filePath(QStringLiteral("fornecedor")) + u'/';
        QVERIFY(QDir().mkpath(FVendor));
        FChave = NovaChaveMinisign(FRoot.path(), QStringLiteral("fornecedor"));
        FNovaChave = NovaChaveMinisign(FRoot.path(), QStringLiteral("nova"));
        FChaveEstranha = NovaChaveMinisign(FRoot.path(), QStringLiteral("estranha"));
        QVERIFY(!FChave.Publica.isEmpty() && FChave.Publica != FNovaChave.Publica);
    }

    void init() {
        FWork = SmallInstallation(FRoot);
        QVERIFY(PublishModules({FFinanceiro, FPacote}));
    }

    void cleanup() { QFile::remove(FaultsFile); }

    // Either algorithm of minisign, and a list signed with the newer of two keys the settings
    // name, as while a vendor moves to a new key.
    void signedListsAccepted_data() {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<bool>("newKey");
        QTest::newRow("hash signed") << false << false;
        QTest::newRow("file signed (legacy)") << true << false;
        QTest::newRow("second of two keys") << false << true;
    }

    void signedListsAccepted() {
        QFETCH(bool, legacy);
        QFETCH(bool, newKey);
        QVERIFY(TrustKeys({FChave.Publica, FNovaChave.Publica}));
        QVERIFY(PublishSigned(Lista({FFinanceiro, FPacote}, 20261215000000),
                              newKey ? FNovaChave : FChave, legacy));
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(RunAutomatically(engine));
        VerifyInstalled(engine);
        QCOMPARE(QJsonDocument::fromJson(FileContent(Work(TListaAssinada::NomeEstado)))
                     .object()
                     .value(QStringLiteral("serie"))
                     .toString(),
                 QStringLiteral("20261215000000"));
    }

    // The channel as a hospital runs it: a signed list and its files over FTPS, the servers'
    // certificates issued by the hospital's own authority. The list gives every module's size,
    // so the download web server is asked none.
    void signedListOverTls() {
        const QString requests = TlsServerFile(QStringLiteral("http-requests.log"));
        const qsizetype requestsBefore = FileContent(requests).size();
        QVERIFY(WriteFileContent(
            Work(QStringLiteral("QuarvelUpdate.ini")),
            QStringLiteral("[Servidores]\r\nHostFtp=127.0.0.1\r\nPortaFtp=%1\r\nUsuarioFtp=quarvel"
                           "\r\nHostWeb=127.0.0.1:%2\r\nTls=1\r\nArquivoCa=%3\r\n")
                .arg(TlsServerPort("ftps"))
                .arg(TlsServerPort("https"))
                .arg(TlsCertificate(QStringLiteral("ca.pem")))
                .toLatin1()));
        QVERIFY(TrustKeys({FChave.Publica}));
        QVERIFY(PublishModules({FFinanceiro, FPacote}, true));
        QVERIFY(PublishSigned(Lista({FFinanceiro, FPacote}, 5), FChave, false, true));
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(RunAutomatically(engine));
        VerifyInstalled(engine);
        const QByteArray commands = FileContent(TlsServerFile(QStringLiteral("ftp-commands.log")));
        QVERIFY(commands.contains("AUTH TLS\nUSER quarvel\n"));
        QVERIFY(commands.contains("RETR atualizacoes.qvs.minisig\n"));
        QVERIFY(!FileContent(requests).mid(requestsBefore).contains("HEAD "));
    }

    // The same publication fetched again is the one accepted, not an older one.
    void samePublicationAcceptedAgain() {
        QVERIFY(TrustKeys({FChave.Publica}));
        QVERIFY(PublishSigned(Lista({FFinanceiro, FPacote}, 7), FChave));
        TRecordedEngine first(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(RunAutomatically(first));
        VerifyInstalled(first);
        TRecordedEngine second(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(RunAutomatically(second));
        QCOMPARE(second.Errors(), QStringList());
        QCOMPARE(second.Engine.CodigoSaida(), 0);
    }

    // Whatever is wrong with the list or its signature, the whole list is refused: nothing is
    // listed or fetched, the check ends incomplete, and the message tells why.
    void listsRefused_data() {
        QTest::addColumn<QString>("attack");
        QTest::addColumn<QString>("reason");
        QTest::newRow("module and MD5 changed, signature not renewed")
            << "tampered"
            << "a assinatura não confere com o conteúdo.";
        QTest::newRow("signed by a key not configured")
            << "strangeKey"
            << QStringLiteral("a assinatura foi feita com a chave %1, que não está entre as "
                              "chaves públicas configuradas.")
                   .arg(LeChavesMinisign(FChaveEstranha.Publica).value(0).IdTexto());
        QTest::newRow("signature missing")
            << "noSignature"
            << "o servidor FTP não tem a assinatura \"atualizacoes.qvs.minisig\" ao lado dela.";
        QTest::newRow("signature garbage")
            << "garbage"
            << "a assinatura não está no formato do minisign (a linha 2 não está em base64).";
        QTest::newRow("validity passed")
            << "expired"
            << "a validade dela terminou em 2020-01-01T00:00:00Z (UTC); o servidor não traz uma "
               "publicação recente.";
        QTest::newRow("older list sent again")
            << "replayed"
            << "a série 19 dela é anterior à série 20, já aceita por esta instalação; uma lista "
               "antiga foi enviada de novo.";
        QTest::newRow("no series")
            << "noSeries"
            << "ela não traz a série da publicação ([Publicacao] Serie) como um número inteiro "
               "positivo.";
    }

    void listsRefused() {
        QFETCH(QString, attack);
        QFETCH(QString, reason);
        QVERIFY(TrustKeys({FChave.Publica}));
        const QByteArray genuine = Lista({FFinanceiro, FPacote}, 20);
        QVERIFY(PublishSigned(genuine, attack == "strangeKey" ? FChaveEstranha : FChave));
        if (attack == "tampered") {
            TModulo planted = FFinanceiro;
            planted.Conteudo = RandomContent(3100);
            PublishModule(planted.Nome, planted.Conteudo);
            Publish(ModulesFolder, ListName, Lista({planted, FPacote}, 20));
        } else if (attack == "noSignature") {
            QVERIFY(QFile::remove(PublishedPath(SignatureName)));
        } else if (attack == "garbage") {
            Publish(ModulesFolder, SignatureName,
                    "untrusted comment: x\nnot a signature!\ntrusted comment: y\nAAAA\n");
        } else if (attack == "expired") {
            QVERIFY(PublishSigned(
                Lista({FFinanceiro, FPacote}, 20, QStringLiteral("2020-01-01T00:00:00Z")), FChave));
        } else if (attack == "replayed") {
            TRecordedEngine accepted(Work(QStringLiteral("QuarvelUpdate.exe")), false);
            QVERIFY(accepted.StartAndCheck());
            QCOMPARE(accepted.Errors(), QStringList());
            QVERIFY(PublishSigned(Lista({FFinanceiro, FPacote}, 19), FChave));
        } else if (attack == "noSeries") {
            QByteArray list = genuine;
            list.replace("Serie=20\r\n", "");
            QVERIFY(PublishSigned(list, FChave));
        }
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(RunAutomatically(engine));
        // The check asks for the list twice, as it always has, and is refused both times.
        QCOMPARE(engine.Errors(), QStringList(2, TListaAssinada::Recusa(reason)));
        QCOMPARE(engine.Rows.size(), 0);
        QCOMPARE(engine.Engine.CodigoSaida(), 2);
        QVERIFY(!QFile::exists(Work(FFinanceiro.Nome)));
        QVERIFY(!QFile::exists(Work(FPacote.Nome)));
        // Only the list accepted before stays, when one was.
        QCOMPARE(FileContent(Work(ListName)),
                 attack == "replayed" ? genuine : QByteArray("<missing>"));
        QCOMPARE(Leftovers(FWork), QStringList());
        QVERIFY(!FileContent(Work(QStringLiteral("updateLogger.log"))).contains("RETR QVFin"));
    }

    // A series has at most 14 digits, so that one typed with a slip cannot make every later
    // list look old; a longer one that an earlier build accepted is forgotten.
    void seriesBound_data() {
        QTest::addColumn<quint64>("series");
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("reason");
        QTest::newRow("14 digits") << Q_UINT64_C(99999999999999) << QByteArray() << QString();
        QTest::newRow("15 digits")
            << Q_UINT64_C(100000000000000) << QByteArray()
            << "a série 100000000000000 dela tem mais de 14 dígitos, o máximo de uma série; "
               "aceitá-la faria toda lista seguinte parecer antiga.";
        QTest::newRow("20 digits accepted by an earlier build")
            << Q_UINT64_C(20261215183000)
            << QByteArray("{\"serie\": \"18446744073709551615\", \"aceitaEm\": "
                          "\"2026-12-01T10:00:00Z\"}")
            << QString();
    }

    void seriesBound() {
        QFETCH(quint64, series);
        QFETCH(QByteArray, state);
        QFETCH(QString, reason);
        QVERIFY(TrustKeys({FChave.Publica}));
        if (!state.isEmpty())
            QVERIFY(WriteFileContent(Work(TListaAssinada::NomeEstado), state));
        QVERIFY(PublishSigned(Lista({FFinanceiro, FPacote}, series), FChave));
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(RunAutomatically(engine));
        if (reason.isEmpty()) {
            QCOMPARE(engine.Errors(), QStringList());
            QCOMPARE(engine.Engine.CodigoSaida(), 0);
            QCOMPARE(FileContent(Work(FFinanceiro.Nome)), FFinanceiro.Conteudo);
            const QJsonObject accepted =
                QJsonDocument::fromJson(FileContent(Work(TListaAssinada::NomeEstado))).object();
            QCOMPARE(accepted.value(QStringLiteral("serie")).toString(), QString::number(series));
        } else {
            QCOMPARE(engine.Errors(), QStringList(2, TListaAssinada::Recusa(reason)));
            QCOMPARE(engine.Engine.CodigoSaida(), 2);
            QVERIFY(!QFile::exists(Work(FFinanceiro.Nome)));
            QVERIFY(!QFile::exists(Work(TListaAssinada::NomeEstado)));
        }
    }

    // The settings' keys and the installation's record of the series accepted are checked too.
    void settingsAndStateRefused_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("error");
        QTest::newRow("malformed key")
            << "RWQnotakey" << QByteArray()
            << QStringLiteral("A chave pública 1 (\"RWQnotakey\") da configuração ChavePublica "
                              "da seção [Seguranca] não é uma chave pública Ed25519 do minisign "
                              "(a segunda linha do arquivo .pub).");
        QTest::newRow("state file corrupted")
            << QString() << QByteArray("{\"serie\": \"vinte\"}")
            << TListaAssinada::Recusa(
                   QStringLiteral("o arquivo \"%1\", que guarda a última série aceita, não pôde "
                                  "ser lido ou está corrompido; apague-o para aceitar a lista "
                                  "recebida."));
    }

    void settingsAndStateRefused() {
        QFETCH(QString, keys);
        QFETCH(QByteArray, state);
        QFETCH(QString, error);
        QVERIFY(TrustKeys({keys.isEmpty() ? FChave.Publica : keys}));
        if (!state.isEmpty())
            QVERIFY(WriteFileContent(Work(TListaAssinada::NomeEstado), state));
        QVERIFY(PublishSigned(Lista({FFinanceiro, FPacote}, 20), FChave));
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(RunAutomatically(engine));
        const QString message =
            state.isEmpty() ? error : error.arg(Work(TListaAssinada::NomeEstado));
        QCOMPARE(engine.Errors(), QStringList(2, message));
        QCOMPARE(engine.Engine.CodigoSaida(), 2);
        QVERIFY(!QFile::exists(Work(FFinanceiro.Nome)));
    }

    // A [Seguranca] section that is there but cannot be used, as an administrator may leave it,
    // refuses every list: signing is never off by mistake. "{chave}" stands for the vendor's key.
    void securitySectionRefused_data() {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty key") << QByteArray("[Seguranca]\r\nChavePublica=  \r\n")
                                   << QStringLiteral("A configuração ChavePublica da seção "
                                                     "[Seguranca] de QuarvelUpdate.ini está vazia; "
                                                     "preencha-a com a chave pública do fornecedor "
                                                     "(a segunda linha do arquivo .pub).");
        QTest::newRow("misspelt key")
            << QByteArray("[Seguranca]\r\nChavePublca={chave}\r\n")
            << QStringLiteral("A configuração \"ChavePublca\" da seção [Seguranca] de "
                              "QuarvelUpdate.ini não existe; a seção traz só ChavePublica, com a "
                              "chave pública do fornecedor, e Canal, o canal de publicação que a "
                              "estação segue.");
        QTest::newRow("empty first section")
            << QByteArray("[Seguranca]\r\n\r\n[Outra]\r\nValor=1\r\n[SEGURANCA]\r\n"
                          "ChavePublica={chave}\r\n")
            << QStringLiteral("A seção [Seguranca] aparece 2 vezes em QuarvelUpdate.ini, e só a "
                              "primeira seria lida; deixe uma seção [Seguranca] só, com a "
                              "configuração ChavePublica.");
        QTest::newRow("section without the key")
            << QByteArray("[seguranca]\r\n; ChavePublica={chave}\r\n")
            << QStringLiteral("A seção [Seguranca] de QuarvelUpdate.ini não traz a configuração "
                              "ChavePublica; preencha-a com a chave pública do fornecedor (a "
                              "segunda linha do arquivo .pub) ou apague a seção.");
        QTest::newRow("key given twice")
            << QByteArray("[Seguranca]\r\nChavePublica={chave}\r\nchavepublica=\r\n")
            << QStringLiteral("A configuração ChavePublica aparece mais de uma vez na seção "
                              "[Seguranca] de QuarvelUpdate.ini, e só a primeira seria lida; "
                              "deixe uma só.");
        QTest::newRow("key without its name")
            << QByteArray("[Seguranca]\r\n{chave}\r\n")
            << QStringLiteral("A linha \"{chave}\" da seção [Seguranca] de QuarvelUpdate.ini não "
                              "é uma configuração; escreva ChavePublica= seguida da chave pública "
                              "do fornecedor.");
        // The key where the reader never looks, and a header that a character pasted or left
        // with it keeps the reader from seeing, so that the key joins the section before it.
        // A public key under any spelling, in any section but [Seguranca] (an English one, one
        // whose name has a letter of another alphabet that looks the same), is named as it is
        // written, with the section it is in.
        const QString elsewhere =
            QStringLiteral("A configuração \"%1\" de QuarvelUpdate.ini está na seção [%2], onde "
                           "o atualizador não a lê; a chave pública do fornecedor vai na "
                           "configuração ChavePublica da seção [Seguranca].");
        QTest::newRow("key in another section")
            << QByteArray("ChavePublica={chave}\r\n")
            << elsewhere.arg(QStringLiteral("ChavePublica"), QStringLiteral("Servidores"));
        QTest::newRow("English section and key")
            << QByteArray("[Security]\r\nPublicKey={chave}\r\n")
            << elsewhere.arg(QStringLiteral("PublicKey"), QStringLiteral("Security"));
        QTest::newRow("key with a blank and an accent (UTF-8)")
            << QByteArray("[Assinatura]\r\nChave P\xC3\xBA"
                          "blica = {chave}\r\n")
            << elsewhere.arg(QStringLiteral("Chave Pública"), QStringLiteral("Assinatura"));
        QTest::newRow("lower-case English key")
            << QByteArray("[Geral]\r\npublic_key={chave}\r\n")
            << elsewhere.arg(QStringLiteral("public_key"), QStringLiteral("Geral"));
        QTest::newRow("section name with a Cyrillic letter (UTF-8)")
            << QByteArray("[Segur\xD0\xB0nca]\r\nChavePublica={chave}\r\n")
            << elsewhere.arg(QStringLiteral("ChavePublica"), QStringLiteral("Segur\u0430nca"));
        const QString header = QStringLiteral(
            "A linha \"%1\" de QuarvelUpdate.ini (na seção [Servidores]) traz [Seguranca] com "
            "outros caracteres na mesma linha, e o atualizador não a lê como o início da seção; "
            "escreva [Seguranca] sozinho numa linha.");
        QTest::newRow("header after a no-break space (UTF-8)")
            << QByteArray("\xC2\xA0[Seguranca]\r\nChavePublica={chave}\r\n")
            << header.arg(QStringLiteral("\u00A0[Seguranca]"));
        QTest::newRow("header after a lone CR")
            << QByteArray("Comentario=chave nova\r[Seguranca]\r\nChavePublica={chave}\r\n")
            << header.arg(QStringLiteral("Comentario=chave nova [Seguranca]"));
        // Latin-1, as the file is read, and UTF-8, as some editors write it: the message shows
        // the name as the editor does.
        for (const auto &[name, bytes, shown] :
             {std::tuple{"section name with an accent (Latin-1)",
                         QByteArray("Seguran\xE7"
                                    "a"),
                         QStringLiteral("Segurança")},
              std::tuple{"section name with an accent (UTF-8)",
                         QByteArray("Seguran\xC3\xA7"
                                    "a"),
                         QStringLiteral("Segurança")},
              std::tuple{"section name with a no-break space (UTF-8)",
                         QByteArray("Seguranca\xC2\xA0"), QStringLiteral("Seguranca\u00A0")},
              std::tuple{"section name split by a blank", QByteArray("Segu ranca"),
                         QStringLiteral("Segu ranca")}})
            QTest::newRow(name) << "[" + bytes + "]\r\nChavePublica={chave}\r\n"
                                << QStringLiteral("A seção [%1] de QuarvelUpdate.ini não é lida "
                                                  "pelo atualizador, que espera o nome "
                                                  "[Seguranca] (sem acento nem espaços); corrija "
                                                  "o nome da seção.")
                                       .arg(shown);
    }

    void securitySectionRefused() {
        QFETCH(QByteArray, section);
        QFETCH(QString, error);
        const QByteArray key = FChave.Publica.toLatin1();
        QVERIFY(WriteFileContent(Work(QStringLiteral("QuarvelUpdate.ini")),
                                 FileContent(Work(QStringLiteral("QuarvelUpdate.ini"))) + "\r\n" +
                                     section.replace("{chave}", key)));
        QVERIFY(PublishSigned(Lista({FFinanceiro, FPacote}, 20), FChave));
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(RunAutomatically(engine));
        // The check asks for the list twice, as it always has, and is refused both times.
        QCOMPARE(engine.Errors(),
                 QStringList(2, QString(error).replace(QStringLiteral("{chave}"), FChave.Publica)));
        QCOMPARE(engine.Rows.size(), 0);
        QCOMPARE(engine.Engine.CodigoSaida(), 2);
        QVERIFY(!QFile::exists(Work(FFinanceiro.Nome)));
        QVERIFY(!QFile::exists(Work(FPacote.Nome)));
        QVERIFY(!QFile::exists(Work(ListName)));
        QVERIFY(!FileContent(Work(QStringLiteral("updateLogger.log"))).contains("RETR"));
    }

    // A signed list vouches for each file: what does not match it is not installed, and the
    // other module of the run is.
    void modulesRefused_data() {
        QTest::addColumn<QString>("attack");
        QTest::addColumn<QString>("reason");
        QTest::newRow("different bytes, same MD5")
            << "collision"
            << QStringLiteral("o arquivo baixado não confere com o SHA-256 da lista de "
                              "atualizações assinada (esperado %1, recebido %2).")
                   .arg(QString::fromLatin1(
                            Hex(CollisionA + CollisionSuffix, QCryptographicHash::Sha256)),
                        QString::fromLatin1(
                            Hex(CollisionB + CollisionSuffix, QCryptographicHash::Sha256)));
        QTest::newRow("endless data")
            << "endless"
            << QStringLiteral("o servidor FTP enviou mais do que os 3000 bytes que a lista de "
                              "atualizações assinada traz para ele; a transferência foi "
                              "interrompida e o arquivo baixado, descartado.");
        QTest::newRow("data for an empty file")
            << "empty"
            << QStringLiteral("o servidor FTP enviou mais do que os 0 bytes que a lista de "
                              "atualizações assinada traz para ele; a transferência foi "
                              "interrompida e o arquivo baixado, descartado.");
        QTest::newRow("shorter file")
            << "short"
            << QStringLiteral("o arquivo baixado tem 2999 bytes, e a lista de atualizações "
                              "assinada diz 3000.");
        QTest::newRow("entry without SHA-256 and size") << "bare" << QString();
    }

    void modulesRefused() {
        QFETCH(QString, attack);
        QFETCH(QString, reason);
        QVERIFY(TrustKeys({FChave.Publica}));
        TModulo listed = FFinanceiro;
        if (attack == "collision") {
            QCOMPARE(Hex(CollisionA + CollisionSuffix, QCryptographicHash::Md5),
                     Hex(CollisionB + CollisionSuffix, QCryptographicHash::Md5));
            listed.Conteudo = CollisionA + CollisionSuffix;
            PublishModule(listed.Nome, CollisionB + CollisionSuffix);
        } else if (attack == "endless") {
            QVERIFY(WriteFileContent(FaultsFile, "QVFinanceiro.exe endless\n"));
        } else if (attack == "empty") {
            listed.Conteudo.clear();
        } else if (attack == "short") {
            PublishModule(listed.Nome, listed.Conteudo.left(2999));
        }
        QByteArray list = Lista({listed, FPacote}, 20);
        if (attack == "bare")
            list.replace("Sha2561=" + Hex(listed.Conteudo, QCryptographicHash::Sha256) + "\r\n",
                         "");
        QVERIFY(PublishSigned(list, FChave));
        TRecordedEngine engine(Work(QStringLiteral("QuarvelUpdate.exe")), true);
        QVERIFY(RunAutomatically(engine));
        if (attack == "bare") {
            QCOMPARE(engine.Errors(),
                     QStringList(QStringLiteral(
                         "A entrada Modulo1=\"QVFinanceiro.exe\" da lista de atualizações foi "
                         "ignorada: a lista assinada não traz o SHA-256 (Sha2561, em hexadecimal "
                         "minúsculo) e o tamanho (Tamanho1, em bytes) do arquivo.")));
            QCOMPARE(engine.RowTexts().size(), 1);
            QCOMPARE(engine.Engine.CodigoSaida(), 0);
        } else {
            QCOMPARE(engine.Errors(),
                     QStringList(QStringLiteral("O módulo QVFinanceiro.exe não foi instalado: ") +
                                 reason));
            QCOMPARE(engine.Engine.CodigoSaida(), 1);
        }
        QVERIFY(!QFile::exists(Work(FFinanceiro.Nome)));
        QCOMPARE(FileContent(Work(FPacote.Nome)), FPacote.Conteudo);
        QCOMPARE(Leftovers(FWork), QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_CanalAssinado)
#include "tst_CanalAssinado.moc"
