/*
 * Checks a minisign signature over some content against a list of configured Ed25519 public keys.
 * LeChavesMinisign turns the setting's text into keys; VerificaAssinaturaMinisign takes the
 * signature file apart, finds the key by its id, and checks first the signature of the content and
 * then the one that covers the trusted comment, which it returns. A malformed file, an unknown
 * key, a mismatch and an OpenSSL failure all raise EAssinaturaRecusada, while a bad key in the
 * settings raises EQVError.
 */
#include "trust/Minisign.h"

#include <QStringList>
#include <algorithm>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace {

// Sizes of the parts in decoded bytes: a signature line holds 2 + 8 + 64 = 74 and a public key 2 +
// 8 + 32 = 42, and no other length is accepted.
constexpr qsizetype AlgorithmSize = 2;
constexpr qsizetype IdSize = 8;
constexpr qsizetype KeySize = 32;
constexpr qsizetype SignatureSize = 64;
// The two differ only in case, so they must be compared exactly: "Ed" signs the content itself,
// "ED" its BLAKE2b-512 digest.
const QByteArray PureAlgorithm = QByteArrayLiteral("Ed");
const QByteArray PrehashedAlgorithm = QByteArrayLiteral("ED");
const QByteArray UntrustedPrefix = QByteArrayLiteral("untrusted comment: ");
const QByteArray TrustedPrefix = QByteArrayLiteral("trusted comment: ");

// The parts of a signature file.
struct TArquivoAssinatura {
    QByteArray Algoritmo;
    QByteArray Id;
    QByteArray Assinatura;
    // Raw bytes without the prefix or the line end, because exactly these follow Assinatura in
    // what AssinaturaGlobal signs.
    QByteArray Comentario;
    QByteArray AssinaturaGlobal;
};

[[noreturn]] void Malformada(const QString &AMotivo) {
    throw EAssinaturaRecusada(
        QStringLiteral("a assinatura não está no formato do minisign (%1).").arg(AMotivo));
}

[[noreturn]] void FalhaOpenSsl() {
    throw EAssinaturaRecusada(
        QStringLiteral("a biblioteca OpenSSL não conseguiu verificar a assinatura."));
}

// The lines of the file without their ends; the last line may lack its end.
QList<QByteArray> Linhas(const QByteArray &AArquivo) {
    QList<QByteArray> linhas = AArquivo.split('\n');
    // A final line feed leaves one empty piece after the split, and just one is removed: four
    // lines with their ends give 4, but a blank line after them gives 5, which LeArquivoAssinatura
    // refuses.
    if (linhas.last().isEmpty())
        linhas.removeLast();
    for (QByteArray &linha : linhas)
        if (linha.endsWith('\r'))
            linha.chop(1);
    return linhas;
}

// Decodes strictly, where Qt's default would skip invalid characters, and demands the exact
// length, so that callers can cut the result at fixed places without checking it again.
QByteArray LinhaBase64(const QByteArray &ALinha, int ANumero, qsizetype ATamanho) {
    const QByteArray::FromBase64Result bytes =
        QByteArray::fromBase64Encoding(ALinha, QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        Malformada(QStringLiteral("a linha %1 não está em base64").arg(ANumero));
    if (bytes.decoded.size() != ATamanho)
        Malformada(QStringLiteral("a linha %1 tem %2 bytes, e não %3")
                       .arg(ANumero)
                       .arg(bytes.decoded.size())
                       .arg(ATamanho));
    return bytes.decoded;
}

TArquivoAssinatura LeArquivoAssinatura(const QByteArray &AArquivo) {
    if (AArquivo.isEmpty())
        Malformada(QStringLiteral("o arquivo está vazio"));
    const QList<QByteArray> linhas = Linhas(AArquivo);
    if (linhas.size() != 4)
        Malformada(QStringLiteral("o arquivo deveria ter 4 linhas e tem %1").arg(linhas.size()));
    if (!linhas[0].startsWith(UntrustedPrefix))
        Malformada(QStringLiteral("a linha 1 não começa com \"%1\"")
                       .arg(QString::fromLatin1(UntrustedPrefix)));
    const QByteArray assinatura = LinhaBase64(linhas[1], 2, AlgorithmSize + IdSize + SignatureSize);
    const QByteArray algoritmo = assinatura.left(AlgorithmSize);
    if (algoritmo != PureAlgorithm && algoritmo != PrehashedAlgorithm)
        Malformada(QStringLiteral("o algoritmo da linha 2, %1 em hexadecimal, não é \"Ed\" nem "
                                  "\"ED\"")
                       .arg(QString::fromLatin1(algoritmo.toHex())));
    if (!linhas[2].startsWith(TrustedPrefix))
        Malformada(QStringLiteral("a linha 3 não começa com \"%1\"")
                       .arg(QString::fromLatin1(TrustedPrefix)));
    return {algoritmo, assinatura.mid(AlgorithmSize, IdSize),
            assinatura.mid(AlgorithmSize + IdSize), linhas[2].mid(TrustedPrefix.size()),
            LinhaBase64(linhas[3], 4, SignatureSize)};
}

const unsigned char *Bytes(const QByteArray &AData) {
    return reinterpret_cast<const unsigned char *>(AData.constData());
}

// Whether ASignature is AKey's Ed25519 signature of AMessage.
bool ConfereEd25519(const QByteArray &AKey, const QByteArray &AMessage,
                    const QByteArray &ASignature) {
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(AKey), size_t(AKey.size())),
        EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          EVP_MD_CTX_free);
    // Ed25519 takes the message whole and hashes it itself, so no digest is named here. A failure
    // up to this point is kept apart from a mismatch: it raises an error below, after the queue is
    // cleared, instead of returning false.
    const bool ready =
        key && context &&
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1;
    const bool matches =
        ready && EVP_DigestVerify(context.get(), Bytes(ASignature), size_t(ASignature.size()),
                                  Bytes(AMessage), size_t(AMessage.size())) == 1;
    // A refused signature leaves its reason in this thread's OpenSSL error queue, where libcurl
    // would later take it for a failure of its own TLS connection.
    ERR_clear_error();
    if (!ready)
        FalhaOpenSsl();
    return matches;
}

QByteArray Blake2b512(const QByteArray &AContent) {
    QByteArray hash(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    if (EVP_Digest(AContent.constData(), size_t(AContent.size()),
                   reinterpret_cast<unsigned char *>(hash.data()), &size, EVP_blake2b512(),
                   nullptr) != 1) {
        ERR_clear_error();
        FalhaOpenSsl();
    }
    // Cuts the buffer to the digest's real length, since any fill bytes left over would become
    // part of the message being verified.
    hash.truncate(size);
    return hash;
}

} // namespace

QString TChaveMinisign::IdTexto() const {
    // The id is stored least significant byte first, as in the file, and written the other way
    // round: bytes 01 02 up to 08 give "0807060504030201". The copy leaves Id itself unchanged for
    // comparisons.
    QByteArray bigEndian = Id;
    std::reverse(bigEndian.begin(), bigEndian.end());
    return QString::fromLatin1(bigEndian.toHex().toUpper());
}

QList<TChaveMinisign> LeChavesMinisign(const QString &AConfiguracao) {
    QList<TChaveMinisign> chaves;
    if (AConfiguracao.trimmed().isEmpty())
        return chaves;
    const QStringList textos = AConfiguracao.split(u',');
    for (qsizetype i = 0; i < textos.size(); ++i) {
        const QString texto = textos[i].trimmed();
        const QByteArray::FromBase64Result bytes = QByteArray::fromBase64Encoding(
            texto.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // One bad entry rejects the whole setting. A comma at the end counts as an entry too: it
        // decodes to 0 bytes instead of 42 and is reported as the key after the last.
        if (!bytes || bytes.decoded.size() != AlgorithmSize + IdSize + KeySize ||
            !bytes.decoded.startsWith(PureAlgorithm))
            throw EQVError(QStringLiteral("A chave pública %1 (\"%2\") da configuração "
                                          "ChavePublica da seção [Seguranca] não é uma chave "
                                          "pública Ed25519 do minisign (a segunda linha do "
                                          "arquivo .pub).")
                               .arg(i + 1)
                               .arg(texto));
        chaves.append(TChaveMinisign{bytes.decoded.mid(AlgorithmSize, IdSize),
                                     bytes.decoded.mid(AlgorithmSize + IdSize)});
    }
    return chaves;
}

QString VerificaAssinaturaMinisign(const QByteArray &AConteudo, const QByteArray &AAssinatura,
                                   const QList<TChaveMinisign> &AChaves) {
    const TArquivoAssinatura arquivo = LeArquivoAssinatura(AAssinatura);
    // The first key with the id is the one used, and a later one with the same id is not tried. An
    // empty list finds none, so the signature is refused.
    const auto chave =
        std::find_if(AChaves.cbegin(), AChaves.cend(),
                     [&](const TChaveMinisign &AChave) { return AChave.Id == arquivo.Id; });
    if (chave == AChaves.cend())
        throw EAssinaturaRecusada(QStringLiteral("a assinatura foi feita com a chave %1, que não "
                                                 "está entre as chaves públicas configuradas.")
                                      .arg(TChaveMinisign{arquivo.Id, {}}.IdTexto()));
    const QByteArray assinado =
        arquivo.Algoritmo == PrehashedAlgorithm ? Blake2b512(AConteudo) : AConteudo;
    if (!ConfereEd25519(chave->Chave, assinado, arquivo.Assinatura))
        throw EAssinaturaRecusada(QStringLiteral("a assinatura não confere com o conteúdo."));
    // The global signature covers the 64 signature bytes followed by the comment, 84 bytes for a
    // comment of 20, which ties the comment to this signature. Without this check the returned
    // comment could have been altered while the content still verified.
    if (!ConfereEd25519(chave->Chave, arquivo.Assinatura + arquivo.Comentario,
                        arquivo.AssinaturaGlobal))
        throw EAssinaturaRecusada(QStringLiteral("o comentário confiável da assinatura não "
                                                 "confere com a assinatura global dele."));
    return QString::fromUtf8(arquivo.Comentario);
}
