/*
 * Rebuilds a module from a base file and a zstd patch. AplicaPatch opens the patch, checks the
 * window its header asks for, loads the base into memory, and only then opens the destination and
 * lets DecodificaQuadro stream the patch into it. The decoder reports a bad frame as a value,
 * which MotivoPatch turns into the end of a sentence and Recusa throws, while file errors arrive
 * as exceptions; once the destination is open, both paths remove it.
 */
#include "inventory/AplicacaoPatch.h"

#include "platform/QVError.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>
// For the frame header, read before the base.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

namespace {

QString SystemError(int AError) {
    return QString::fromLocal8Bit(std::strerror(AError));
}

// AError is taken by value, so the caller's errno is saved before the building of the message can
// change it.
[[noreturn]] void Falha(const QString &ABase, int AError) {
    throw EFileError(ABase, QStringLiteral("Não foi possível ler o arquivo \"%1\", base do patch: "
                                           "%2.")
                                .arg(ABase, SystemError(AError)));
}

// The base file read whole into memory: the decoder refers to it as the patch's prefix. It is
// read through a descriptor, not mapped, since another program may cut the file short while the
// patch is applied, and a mapping would then end the process with SIGBUS. A base larger than the
// largest window is no base of a patch the updater takes.
class TBaseLida {
public:
    explicit TBaseLida(const TArquivoLocal &ABase) {
        const QString nomeBase = ABase.Caminho();
        qint64 tamanho = 0;
        const int handle = OpenRegularFile(ABase, &tamanho);
        if (handle < 0)
            Falha(nomeBase, errno);
        const auto fecha = qScopeGuard([handle] { close(handle); });
        // Checked before the buffer is allocated, so an oversized file costs no memory. With a
        // maximum of 27, a base of exactly 134217728 bytes passes and one byte more is refused.
        if (tamanho > (qint64(1) << JanelaPatchLogMaximo))
            throw EFileError(nomeBase,
                             QStringLiteral("O arquivo \"%1\", base do patch, tem %2 bytes, "
                                            "mais que os %3 (2^%4) de que um patch parte.")
                                 .arg(nomeBase)
                                 .arg(tamanho)
                                 .arg(qint64(1) << JanelaPatchLogMaximo)
                                 .arg(JanelaPatchLogMaximo));
        FDados.resize(size_t(tamanho));
        size_t lidos = 0;
        // One read may bring less than was asked, so the loop goes on until the size taken at
        // opening is reached. A signal (EINTR) only repeats the read. With 100 bytes expected,
        // reads of 60 and then 0 mean that the file shrank, which is an error; bytes added to the
        // file meanwhile are not read.
        while (lidos < FDados.size()) {
            const ssize_t bloco = read(handle, FDados.data() + lidos, FDados.size() - lidos);
            if (bloco < 0 && errno == EINTR)
                continue;
            if (bloco < 0)
                Falha(nomeBase, errno);
            if (bloco == 0)
                throw EFileError(nomeBase,
                                 QStringLiteral("O arquivo \"%1\", base do patch, mudou "
                                                "enquanto era lido (ficou menor que os %2 "
                                                "bytes que tinha).")
                                     .arg(nomeBase)
                                     .arg(tamanho));
            lidos += size_t(bloco);
        }
    }

    // Points into FDados, so it is valid only while this object lives.
    const void *Dados() const { return FDados.data(); }
    size_t Tamanho() const { return FDados.size(); }

private:
    std::vector<char> FDados;
};

// Lets unique_ptr free the context on every way out of AplicaPatch, exceptions included.
struct TLiberaDCtx {
    void operator()(ZSTD_DCtx *AContexto) const { ZSTD_freeDCtx(AContexto); }
};

[[noreturn]] void Recusa(const QString &APatch, const QString &ABase, const QString &AMotivo) {
    throw EFileError(APatch, QStringLiteral("Não foi possível aplicar o patch \"%1\" sobre "
                                            "\"%2\": %3.")
                                 .arg(APatch, ABase, AMotivo));
}

// Shared by the check of the header and the decoder's own refusal, so both give the same message.
QString JanelaGrande() {
    return QStringLiteral("ele pede uma janela maior que os %1 bytes (2^%2) que o atualizador "
                          "aceita")
        .arg(qint64(1) << JanelaPatchLogMaximo)
        .arg(JanelaPatchLogMaximo);
}

// The decoder's failure as the end of a sentence about the patch.
QString MotivoPatch(const TDecodificacao &AFalha, qint64 ATamanhoResultado) {
    // An empty result means success to AplicaPatch, so a new TFalhaQuadro value needs a case of
    // its own here, or its failure would be taken for a good result.
    switch (AFalha.Falha) {
    case TFalhaQuadro::Nenhuma:
        break;
    case TFalhaQuadro::Leitura:
        return QStringLiteral("o patch não pôde ser lido (%1)").arg(AFalha.Detalhe);
    case TFalhaQuadro::Truncado:
        return QStringLiteral("o patch termina antes do fim (está truncado)");
    case TFalhaQuadro::DadosAposQuadro:
        return QStringLiteral("o patch traz dados depois do fim do quadro zstd");
    case TFalhaQuadro::JanelaGrande:
        return JanelaGrande();
    case TFalhaQuadro::SomaVerificacao:
        return QStringLiteral("o resultado não confere com a soma de verificação do patch (ele "
                              "não foi feito a partir deste arquivo, ou está corrompido)");
    case TFalhaQuadro::Memoria:
        return QStringLiteral("faltou memória para aplicá-lo");
    case TFalhaQuadro::Corrompido:
        return QStringLiteral("ele está corrompido, não foi feito a partir deste arquivo ou não é "
                              "um patch do zstd (%1)")
            .arg(AFalha.Detalhe);
    case TFalhaQuadro::Excesso:
        return QStringLiteral("o resultado passaria dos %1 bytes que a lista de atualizações dá "
                              "ao módulo")
            .arg(ATamanhoResultado);
    }
    return {};
}

// The window the patch asks for, from its frame's header, before any base is read for it; the
// failure when it is larger than the updater takes, empty otherwise (a header that cannot be
// read is the decoder's to refuse). The patch is read again from its start afterwards.
QString MotivoJanela(QFile &APatch) {
    // The largest size a zstd frame header can have, so one read is enough; a shorter patch just
    // gives fewer bytes.
    std::vector<char> cabecalho(ZSTD_FRAMEHEADERSIZE_MAX);
    const qint64 lidos = APatch.read(cabecalho.data(), qint64(cabecalho.size()));
    ZSTD_frameHeader quadro{};
    // Zero means that the header was read whole; an error code or a count of bytes still needed is
    // not zero, and both leave the judgement to the decoder.
    const bool lido =
        lidos > 0 && ZSTD_getFrameHeader(&quadro, cabecalho.data(), size_t(lidos)) == 0;
    // Without this the decoder would start after the header bytes and find no frame.
    APatch.seek(0);
    // The limit itself is allowed: with a maximum of 27, a window of 2^27 passes and one of 2^28
    // is refused.
    if (lido && quadro.windowSize > (quint64(1) << JanelaPatchLogMaximo))
        return JanelaGrande();
    return {};
}

} // namespace

void AplicaPatch(const TArquivoLocal &ABase, const TArquivoLocal &APatch,
                 const TArquivoLocal &ADestino, qint64 ATamanhoResultado) {
    const QString nomeBase = ABase.Caminho();
    const QString nomePatch = APatch.Caminho();
    QFile patch;
    const int handle = OpenRegularFile(APatch);
    // From here the QFile owns the descriptor and closes it, also when an exception leaves the
    // function.
    if (handle < 0 || !patch.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw EFileError(
            nomePatch, QStringLiteral("Não foi possível ler o patch \"%1\": %2.")
                           .arg(nomePatch, handle < 0 ? SystemError(errno) : patch.errorString()));
    // Done before the base is loaded, so a patch that would be refused anyway does not cost a read
    // of up to 2^JanelaPatchLogMaximo bytes.
    if (const QString janela = MotivoJanela(patch); !janela.isEmpty())
        Recusa(nomePatch, nomeBase, janela);
    // Must be declared before the context, so that it is destroyed after it: ZSTD_DCtx_refPrefix
    // keeps a reference to these bytes and does not copy them. The prefix serves only the next
    // frame, so a second frame decoded with this context would have no base.
    const TBaseLida base(ABase);
    const std::unique_ptr<ZSTD_DCtx, TLiberaDCtx> contexto(ZSTD_createDCtx());
    if (!contexto ||
        ZSTD_isError(
            ZSTD_DCtx_setParameter(contexto.get(), ZSTD_d_windowLogMax, JanelaPatchLogMaximo)) ||
        ZSTD_isError(ZSTD_DCtx_refPrefix(contexto.get(), base.Dados(), base.Tamanho())))
        throw EFileError(nomePatch,
                         QStringLiteral("Não foi possível preparar o zstd para aplicar o "
                                        "patch \"%1\".")
                             .arg(nomePatch));
    // Opened with Truncate only now, so that a refusal above leaves the destination as it was.
    TOutputFile saida(ADestino, TOutputFile::Truncate);
    QString motivo;
    try {
        // The reason is kept in a string and thrown after the try block, so that the catch below
        // handles only errors of reading, writing or finishing.
        motivo = MotivoPatch(DecodificaQuadro(contexto.get(), patch, saida, ATamanhoResultado),
                             ATamanhoResultado);
        if (motivo.isEmpty())
            saida.Finish();
    } catch (const EFileError &) {
        // The output is given up before its file is removed, and the original error goes on to the
        // caller with its own file name and message.
        saida.Discard();
        ADestino.Remove();
        throw;
    }
    // The decoder may have written part of the result before it refused the frame, so the file
    // goes before the error is raised.
    if (!motivo.isEmpty()) {
        saida.Discard();
        ADestino.Remove();
        Recusa(nomePatch, nomeBase, motivo);
    }
}
