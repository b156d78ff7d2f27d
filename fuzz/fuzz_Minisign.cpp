// Feeds arbitrary bytes to the minisign verifier as a signature of the seeds' list: whatever a
// server sends in place of atualizacoes.qvs.minisig, the verifier refuses it with its own error
// or, for the seeds' own signatures, accepts it; nothing else may come out of it.

#include "trust/Minisign.h"

namespace {

// The list the seeds (fuzz/seeds/assinatura) sign, and the public key of the pair that signed
// it; the secret key was not kept.
const QByteArray Lista = "[Atualizacoes]\r\nModulo1=QVFinanceiro.exe\r\n";
const QString Chave = QStringLiteral("RWRnvPaar9CfZgLTJ6p8GRwZOn8D7c9oyhQSgXYZD5b7uRN3ni/TI9jq");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    static const QList<TChaveMinisign> chaves = LeChavesMinisign(Chave);
    const QByteArray assinatura(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    try {
        VerificaAssinaturaMinisign(Lista, assinatura, chaves);
        // Accepted: the same signature must not pass for another list.
        VerificaAssinaturaMinisign(Lista + ' ', assinatura, chaves);
        __builtin_trap();
    } catch (const EAssinaturaRecusada &) {
    }
    return 0;
}
