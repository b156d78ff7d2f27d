/*
 * Streams a single zstd frame through two fixed buffers into a file, under a byte limit, and words
 * any failure as the end of a sentence. DescompactaModulo sets up the decoder and its window
 * limit, DecodificaQuadro feeds it block by block, and each Passo makes one decoder call and hands
 * the bytes to TSaidaLimitada, which keeps the running count. Decoding failures travel back as
 * values and the first one ends the work, with the blocks already written left in the output.
 */
#include "inventory/Descompactacao.h"

#include "platform/SafeFile.h"

#include <QIODevice>
#include <memory>
#include <vector>
#include <zstd.h>
#include <zstd_errors.h>

namespace {

// Expects a code for which ZSTD_isError is true. Errors without a case of their own keep the
// library's name in Detalhe, since the reason alone would not tell them apart.
TDecodificacao FalhaZstd(size_t ACodigo) {
    switch (ZSTD_getErrorCode(ACodigo)) {
    case ZSTD_error_frameParameter_windowTooLarge:
        return {TFalhaQuadro::JanelaGrande, {}};
    case ZSTD_error_checksum_wrong:
        return {TFalhaQuadro::SomaVerificacao, {}};
    case ZSTD_error_memory_allocation:
        return {TFalhaQuadro::Memoria, {}};
    default:
        return {TFalhaQuadro::Corrompido, QString::fromLatin1(ZSTD_getErrorName(ACodigo))};
    }
}

// The decoder's output, written only as long as it stays within the limit.
class TSaidaLimitada {
public:
    TSaidaLimitada(TOutputFile &ASaida, qint64 ALimite) : FSaida(ASaida), FLimite(ALimite) {}

    // False, with nothing written, when the bytes would pass the limit.
    bool Escreve(const char *ADados, size_t ATamanho) {
        // Compares with the room left, so no sum can overflow. With a limit of 100 and 90 written,
        // a block of 10 is accepted and one of 11 is refused whole.
        if (qint64(ATamanho) > FLimite - FEscritos)
            return false;
        FSaida.Write(ADados, qint64(ATamanho));
        FEscritos += qint64(ATamanho);
        return true;
    }

private:
    TOutputFile &FSaida;
    qint64 FLimite;
    // Counts only what went through this object, and never passes a limit that is zero or more.
    qint64 FEscritos = 0;
};

// One call of the decoder over what remains of AIn; the failure, if any. AFim tells whether the
// frame ended, AVazou whether the output buffer came back full (more may be held in the decoder).
TDecodificacao Passo(ZSTD_DCtx *AContexto, ZSTD_inBuffer &AIn, std::vector<char> &ABuffer,
                     TSaidaLimitada &ASaida, bool &AFim, bool &ACheio) {
    ZSTD_outBuffer out{ABuffer.data(), ABuffer.size(), 0};
    const size_t resto = ZSTD_decompressStream(AContexto, &out, &AIn);
    if (ZSTD_isError(resto))
        return FalhaZstd(resto);
    // Comes before the end of the frame is looked at, so a frame whose last block passes the limit
    // fails too.
    if (!ASaida.Escreve(ABuffer.data(), out.pos))
        return {TFalhaQuadro::Excesso, {}};
    // Zero means the frame is decoded and fully flushed; any other value is only a hint of how
    // much input to feed next.
    AFim = resto == 0;
    ACheio = out.pos == out.size;
    return {};
}

// The context comes from the C library, so it must go back through its own function, also when a
// write raises.
struct TLiberaDCtx {
    void operator()(ZSTD_DCtx *AContexto) const { ZSTD_freeDCtx(AContexto); }
};

} // namespace

TDecodificacao DecodificaQuadro(ZSTD_DCtx_s *AContexto, QIODevice &AEntrada, TOutputFile &ASaida,
                                qint64 ALimite) {
    std::vector<char> entrada(ZSTD_DStreamInSize());
    std::vector<char> saida(ZSTD_DStreamOutSize());
    TSaidaLimitada limitada(ASaida, ALimite);
    bool quadroCompleto = false;
    for (;;) {
        const qint64 lidos = AEntrada.read(entrada.data(), qint64(entrada.size()));
        if (lidos < 0)
            return {TFalhaQuadro::Leitura, AEntrada.errorString()};
        // Success is declared only here, once the device has no more bytes; an empty input counts
        // as truncated.
        if (lidos == 0)
            return quadroCompleto ? TDecodificacao{} : TDecodificacao{TFalhaQuadro::Truncado, {}};
        if (quadroCompleto)
            return {TFalhaQuadro::DadosAposQuadro, {}};
        ZSTD_inBuffer in{entrada.data(), size_t(lidos), 0};
        bool cheio = false;
        while (in.pos < in.size) {
            if (const TDecodificacao falha =
                    Passo(AContexto, in, saida, limitada, quadroCompleto, cheio);
                falha.Falhou())
                return falha;
            // Must precede the next Passo, which would start decoding the leftover bytes as a new
            // frame.
            if (quadroCompleto && in.pos < in.size)
                return {TFalhaQuadro::DadosAposQuadro, {}};
        }
        // A frame's last bytes may still be held in the decoder after its input is consumed.
        while (!quadroCompleto && cheio)
            if (const TDecodificacao falha =
                    Passo(AContexto, in, saida, limitada, quadroCompleto, cheio);
                falha.Falhou())
                return falha;
    }
}

QString DescompactaModulo(QIODevice &ACopia, TOutputFile &ASaida, qint64 ATamanhoModulo) {
    const std::unique_ptr<ZSTD_DCtx, TLiberaDCtx> contexto(ZSTD_createDCtx());
    if (!contexto || ZSTD_isError(ZSTD_DCtx_setParameter(contexto.get(), ZSTD_d_windowLogMax,
                                                         JanelaZstdLogMaximo)))
        return QStringLiteral("não foi possível preparar o zstd para descompactá-la");
    const TDecodificacao resultado =
        DecodificaQuadro(contexto.get(), ACopia, ASaida, ATamanhoModulo);
    switch (resultado.Falha) {
    case TFalhaQuadro::Nenhuma:
        return {};
    case TFalhaQuadro::Leitura:
        return QStringLiteral("ela não pôde ser lida (%1)").arg(resultado.Detalhe);
    case TFalhaQuadro::Truncado:
        return QStringLiteral("ela termina antes do fim (está truncada)");
    case TFalhaQuadro::DadosAposQuadro:
        return QStringLiteral("ela traz dados depois do fim do quadro zstd");
    case TFalhaQuadro::JanelaGrande:
        // The shift is done in 64 bits: 2^27 gives 134217728.
        return QStringLiteral("ela pede uma janela maior que os %1 bytes (2^%2) que o atualizador "
                              "aceita")
            .arg(qint64(1) << JanelaZstdLogMaximo)
            .arg(JanelaZstdLogMaximo);
    case TFalhaQuadro::SomaVerificacao:
        return QStringLiteral("o resultado não confere com a soma de verificação dela (está "
                              "corrompida)");
    case TFalhaQuadro::Memoria:
        return QStringLiteral("faltou memória para descompactá-la");
    case TFalhaQuadro::Corrompido:
        return QStringLiteral("ela está corrompida ou não é um arquivo do zstd (%1)")
            .arg(resultado.Detalhe);
    case TFalhaQuadro::Excesso:
        return QStringLiteral("o resultado passaria dos %1 bytes que a lista de atualizações dá "
                              "ao módulo")
            .arg(ATamanhoModulo);
    }
    // Empty means success to the caller, so a new TFalhaQuadro value needs a case above.
    return {};
}
