/*
 * Checks how minisign public keys are read from a setting and how a signature over an update list
 * is accepted or refused. One table-driven test feeds key texts to LeChavesMinisign and compares
 * ids or the error message. The other signs a small list with keys generated for the run, damages
 * the signature or the list as the row says, and passes both to VerificaAssinaturaMinisign. The
 * generated keys and their folder are shared by the tests, so they must exist before any signing.
 * In both tables an empty expected message means that the row must succeed.
 */
#include "MinisignTool.h"
#include "TestFiles.h"
#include "trust/Minisign.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Keys made by minisign 0.11, with the ids it printed for them; the second id has a leading zero,
// which minisign leaves out.
const QString Chave1 = QStringLiteral("RWSsKdPG7jOnKe/xEdwN+Vk37Od9kABd8bYadgHKvXXrLaClKFtmy61M");
// The id is bytes 2 to 9 of the decoded key read as a little-endian number: Chave1 holds AC 29 D3
// C6 EE 33 A7 29 there, which reversed gives 29A733EEC6D329AC.
const QString Id1 = QStringLiteral("29A733EEC6D329AC");
const QString Chave2 = QStringLiteral("RWSD/g40DrDUBY4IanxLWTovgb64RlIlBZv/0eHs6EdjRhxCQoWZUeV3");
const QString Id2 = QStringLiteral("05D4B00E340EFE83");

// %1 is the key's position in the setting, counted from 1, and %2 its text as configured.
const QString ChaveMalformada =
    QStringLiteral("A chave pública %1 (\"%2\") da configuração ChavePublica da seção [Seguranca] "
                   "não é uma chave pública Ed25519 do minisign (a segunda linha do arquivo "
                   ".pub).");
const QString Malformada = QStringLiteral("a assinatura não está no formato do minisign (%1).");

// Overwrites the first decoded bytes and encodes again, so the length stays the same and only the
// field at the start differs.
QByteArray Recodifica(const QByteArray &ALinha, const QByteArray &ANovoInicio) {
    QByteArray bytes = QByteArray::fromBase64(ALinha);
    bytes.replace(0, ANovoInicio.size(), ANovoInicio);
    return bytes.toBase64();
}

// The signature file after the change a row names.
QByteArray Altera(const QByteArray &AAssinatura, const QString &AAlteracao) {
    // A signature file has four lines and ends in a line feed, so the split gives five items, the
    // last one empty. Index 0 is the untrusted comment, 1 the signature, 2 the trusted comment and
    // 3 the global signature.
    QList<QByteArray> linhas = AAssinatura.split('\n');
    if (AAlteracao == "crlf")
        return QByteArray(AAssinatura).replace("\n", "\r\n");
    if (AAlteracao == "no final line end")
        return AAssinatura.chopped(1);
    // The prefix is kept, so the line still has the right format and only the global signature can
    // reveal the edit.
    if (AAlteracao == "comment edited")
        linhas[2] = "trusted comment: atualizacoes.qvs série 99999999999999";
    else if (AAlteracao == "signature garbage")
        linhas[1] = "isto não é uma assinatura";
    else if (AAlteracao == "signature truncated")
        linhas[1].chop(4);
    else if (AAlteracao == "global signature bad base64")
        linhas[3].replace(0, 4, "*#*#");
    else if (AAlteracao == "two lines")
        linhas = linhas.mid(0, 2);
    else if (AAlteracao == "extra line")
        linhas.insert(4, "mais uma linha");
    else if (AAlteracao == "unknown algorithm")
        linhas[1] = Recodifica(linhas[1], "Xy");
    else if (AAlteracao == "no untrusted comment")
        linhas[0] = "comment: assinatura";
    else if (AAlteracao == "no trusted comment")
        linhas[2] = "comentario confiavel: atualizacoes.qvs";
    else if (AAlteracao == "empty")
        return {};
    // The empty last item puts the final line feed back, so a row with no alteration gets the
    // signature byte for byte. "two lines" drops that item too, while "extra line" is inserted
    // before it and makes five real lines.
    return linhas.join('\n');
}

} // namespace

class TestMinisign : public QObject {
    Q_OBJECT

private:
    // Holds the key files, the signed list and its signature; the folder is removed when the test
    // object is destroyed.
    QTemporaryDir FFolder;
    // Keyed by the names used in the rows and filled by initTestCase.
    QMap<QString, TChaveDeTeste> FChaves;

    // The signature file minisign writes for AConteudo with the trusted comment given.
    QByteArray Assina(const QByteArray &AConteudo, const QString &AChave,
                      const QString &AComentario, bool ALegado) {
        // Each row signs under this same path, so the signature must be read back before the next
        // call.
        const QString arquivo = FFolder.filePath(QStringLiteral("atualizacoes.qvs"));
        // QVERIFY leaves a function with a bare return, which does not fit one that returns a
        // value; qFatal ends the whole run instead.
        if (!WriteFileContent(arquivo, AConteudo))
            qFatal("cannot write %s", qPrintable(arquivo));
        // The operator[] inserts an empty pair for an unknown name, so AChave must be one of the
        // names made in initTestCase.
        if (!AssinaComMinisign(arquivo, FChaves[AChave], AComentario, ALegado))
            qFatal("minisign could not sign %s", qPrintable(arquivo));
        return FileContent(arquivo + QStringLiteral(".minisig"));
    }

private slots:
    // Qt Test runs this once before the other tests and skips them if it fails.
    void initTestCase() {
        QVERIFY(FFolder.isValid());
        // "estranha" signs but is not configured in any row, which makes it the key the verifier
        // does not know.
        for (const QString &nome : QStringList{"fornecedor", "nova", "estranha"})
            FChaves.insert(nome, NovaChaveMinisign(FFolder.path(), nome));
    }

    void leChaves_data() {
        QTest::addColumn<QString>("configuracao");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("erro");

        const QByteArray bytes = QByteArray::fromBase64(Chave1.toLatin1());
        QTest::newRow("one key") << Chave1 << QStringList{Id1} << QString();
        QTest::newRow("two keys with blanks")
            << " " + Chave1 + " ,\t" + Chave2 + "  " << QStringList{Id1, Id2} << QString();
        // An empty or blank setting is valid and means no keys, unlike an empty item beside a
        // comma in the last two rows.
        QTest::newRow("empty") << "" << QStringList() << QString();
        QTest::newRow("blank") << " \t " << QStringList() << QString();
        QTest::newRow("not base64")
            << "RWQ não é chave" << QStringList() << ChaveMalformada.arg(1).arg("RWQ não é chave");
        // One bad key refuses the whole setting: the good first key is not returned, and the
        // message names position 2.
        QTest::newRow("second one short")
            << Chave1 + ", RWQnotakey" << QStringList() << ChaveMalformada.arg(2).arg("RWQnotakey");
        // Four base64 characters carry three bytes, so the 42 bytes of a key (2 of algorithm, 8 of
        // id, 32 of key) become 39.
        QTest::newRow("four characters missing")
            << Chave1.chopped(4) << QStringList() << ChaveMalformada.arg(1).arg(Chave1.chopped(4));
        // A public key starts with "Ed" even when its signatures are prehashed; "ED" belongs to
        // signatures only, so this key differs from a good one in a single byte.
        const QString assinatura =
            QString::fromLatin1(QByteArray("ED").append(bytes.mid(2)).toBase64());
        QTest::newRow("algorithm of a prehashed signature")
            << assinatura << QStringList() << ChaveMalformada.arg(1).arg(assinatura);
        QTest::newRow("nothing between commas")
            << Chave1 + ",," + Chave2 << QStringList() << ChaveMalformada.arg(2).arg("");
        QTest::newRow("trailing comma")
            << Chave1 + "," << QStringList() << ChaveMalformada.arg(2).arg("");
    }

    void leChaves() {
        QFETCH(QString, configuracao);
        QFETCH(QStringList, ids);
        QFETCH(QString, erro);
        try {
            const QList<TChaveMinisign> chaves = LeChavesMinisign(configuracao);
            // Getting here means nothing was thrown, so a row that expects an error must fail now.
            QVERIFY2(erro.isEmpty(), "a malformed key was taken");
            QStringList lidos;
            for (const TChaveMinisign &chave : chaves) {
                // Only the raw Ed25519 key is kept in this field, without the ten bytes of
                // algorithm and id before it.
                QCOMPARE(chave.Chave.size(), 32);
                lidos.append(chave.IdTexto());
            }
            QCOMPARE(lidos, ids);
        } catch (const EAssinaturaRecusada &) {
            // Fails the row whatever the message says, so a setting error reported with the wrong
            // type does not pass on its text alone.
            QFAIL("a setting is not a signature");
        } catch (const EQVError &error) {
            // A row that should succeed has an empty erro, so an unexpected refusal fails here and
            // shows its message.
            QCOMPARE(error.Message(), erro);
        }
    }

    // The ids are those that minisign printed when it made the keys.
    void idsOfTheKeysMinisignMade() {
        // value(0) gives a default key if the list comes back empty, where indexing would go out
        // of range.
        for (const TChaveDeTeste &par : std::as_const(FChaves))
            QCOMPARE(LeChavesMinisign(par.Publica).value(0).IdTexto(), par.Id);
    }

    void verifica_data() {
        QTest::addColumn<QString>("chave");
        QTest::addColumn<bool>("legado");
        QTest::addColumn<QStringList>("configuradas");
        QTest::addColumn<QString>("alteracao");
        QTest::addColumn<bool>("conteudoAlterado");
        QTest::addColumn<QString>("erro");

        const QStringList fornecedor{"fornecedor"};
        QTest::newRow("prehashed") << "fornecedor" << false << fornecedor << "" << false << "";
        QTest::newRow("legacy") << "fornecedor" << true << fornecedor << "" << false << "";
        // The signing key comes last in the setting, so a verifier that tried only the first key
        // would fail this row.
        QTest::newRow("second of two keys")
            << "nova" << false << QStringList{"fornecedor", "nova"} << "" << false << "";
        QTest::newRow("legacy, second of two keys")
            << "nova" << true << QStringList{"fornecedor", "nova"} << "" << false << "";
        QTest::newRow("CR LF line ends")
            << "fornecedor" << false << fornecedor << "crlf" << false << "";
        QTest::newRow("no final line end")
            << "fornecedor" << false << fornecedor << "no final line end" << false << "";
        const QString naoConfigurada =
            QStringLiteral("a assinatura foi feita com a chave %1, que não está entre as chaves "
                           "públicas configuradas.");
        QTest::newRow("key not configured")
            << "estranha" << false << QStringList{"fornecedor", "nova"} << "" << false
            << naoConfigurada;
        // With no keys the joined setting is empty, which reads as a valid empty list; the
        // signature must then be refused, not accepted for want of a key to check.
        QTest::newRow("no key configured")
            << "fornecedor" << false << QStringList() << "" << false << naoConfigurada;
        const QString conteudo = QStringLiteral("a assinatura não confere com o conteúdo.");
        QTest::newRow("content changed")
            << "fornecedor" << false << fornecedor << "" << true << conteudo;
        QTest::newRow("legacy, content changed")
            << "fornecedor" << true << fornecedor << "" << true << conteudo;
        const QString comentario = QStringLiteral("o comentário confiável da assinatura não "
                                                  "confere com a assinatura global dele.");
        QTest::newRow("trusted comment edited")
            << "fornecedor" << false << fornecedor << "comment edited" << false << comentario;
        QTest::newRow("legacy, trusted comment edited")
            << "fornecedor" << true << fornecedor << "comment edited" << false << comentario;
        QTest::newRow("signature line garbage")
            << "fornecedor" << false << fornecedor << "signature garbage" << false
            << Malformada.arg("a linha 2 não está em base64");
        // The line encodes 74 bytes (2 of algorithm, 8 of id, 64 of signature) in 100 characters,
        // the last one padding. The four characters cut off carry two bytes, which leaves 72.
        QTest::newRow("signature line truncated")
            << "fornecedor" << false << fornecedor << "signature truncated" << false
            << Malformada.arg("a linha 2 tem 72 bytes, e não 74");
        QTest::newRow("global signature bad base64")
            << "fornecedor" << false << fornecedor << "global signature bad base64" << false
            << Malformada.arg("a linha 4 não está em base64");
        QTest::newRow("missing lines")
            << "fornecedor" << false << fornecedor << "two lines" << false
            << Malformada.arg("o arquivo deveria ter 4 "
                              "linhas e tem 2");
        QTest::newRow("extra line") << "fornecedor" << false << fornecedor << "extra line" << false
                                    << Malformada.arg("o arquivo deveria ter 4 linhas e tem 5");
        // "Xy" is 58 79 in hexadecimal, the value the message shows.
        QTest::newRow("unknown algorithm")
            << "fornecedor" << false << fornecedor << "unknown algorithm" << false
            << Malformada.arg("o algoritmo da linha 2, 5879 em hexadecimal, não é \"Ed\" nem "
                              "\"ED\"");
        QTest::newRow("no untrusted comment")
            << "fornecedor" << false << fornecedor << "no untrusted comment" << false
            << Malformada.arg("a linha 1 não começa com \"untrusted comment: \"");
        QTest::newRow("no trusted comment")
            << "fornecedor" << false << fornecedor << "no trusted comment" << false
            << Malformada.arg("a linha 3 não começa com \"trusted comment: \"");
        QTest::newRow("empty file") << "fornecedor" << false << fornecedor << "empty" << false
                                    << Malformada.arg("o arquivo está vazio");
    }

    // The list is signed by the minisign command, then the signature or the list is changed as
    // the row says; "%1" in the message stands for the signing key's id.
    void verifica() {
        QFETCH(QString, chave);
        QFETCH(bool, legado);
        QFETCH(QStringList, configuradas);
        QFETCH(QString, alteracao);
        QFETCH(bool, conteudoAlterado);
        QFETCH(QString, erro);
        const QByteArray lista = "[Atualizacoes]\r\nModulo1=QVFinanceiro.exe\r\nVersao1=3.1.0.7"
                                 "\r\n\r\n[Publicacao]\r\nSerie=20261215183000\r\n";
        const QString comentario = QStringLiteral("atualizacoes.qvs série 20261215183000");
        // The signature is made over the untouched list and altered afterwards, so each refusal
        // comes from the row's change.
        const QByteArray assinatura = Altera(Assina(lista, chave, comentario, legado), alteracao);
        QStringList publicas;
        for (const QString &nome : configuradas)
            publicas.append(FChaves[nome].Publica);

        try {
            // The changed content only gains a line at the end, while the signature still covers
            // the shorter list.
            const QString confiavel =
                VerificaAssinaturaMinisign(conteudoAlterado ? lista + "Serie=1\r\n" : lista,
                                           assinatura, LeChavesMinisign(publicas.join(u',')));
            QVERIFY2(erro.isEmpty(), "the signature was accepted");
            // The returned comment has neither the "trusted comment: " prefix nor, in the CR LF
            // row, a trailing carriage return.
            QCOMPARE(confiavel, comentario);
        } catch (const EAssinaturaRecusada &error) {
            // replace leaves messages without "%1" as they are, whereas arg would warn about a
            // missing place marker. A row that should succeed fails here, its erro being empty.
            QCOMPARE(error.Message(), erro.replace(QStringLiteral("%1"), FChaves[chave].Id));
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestMinisign)
#include "tst_Minisign.moc"
