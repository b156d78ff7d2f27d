#include "inventory/AplicacaoPatch.h"

#include "platform/QVError.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zstd.h>
#include <zstd_errors.h>

namespace {

QString SystemError(int AError) {
    return QString::fromLocal8Bit(std::strerror(AError));
}

[[noreturn]] void Falha(const QString &ABase, int AError) {
    throw EFileError(ABase, QStringLiteral("Não foi possível ler o arquivo \"%1\", base do patch: "
                                           "%2.")
                                .arg(ABase, SystemError(AError)));
}

// The base file mapped for reading: the decoder refers to it as the patch's prefix, and the
// kernel pages it in as the patch's matches reach it.
class TBaseMapeada {
public:
    explicit TBaseMapeada(const QString &ABase) {
        const int handle =
            open(QFile::encodeName(ABase).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (handle < 0)
            Falha(ABase, errno);
        struct stat status {};
        errno = 0;
        const bool regular = fstat(handle, &status) == 0 && S_ISREG(status.st_mode);
        const int statusError = errno;
        if (regular && status.st_size > 0) {
            FTamanho = size_t(status.st_size);
            FDados = mmap(nullptr, FTamanho, PROT_READ, MAP_PRIVATE, handle, 0);
        }
        const int mapError = errno;
        close(handle);
        if (!regular)
            Falha(ABase, statusError != 0 ? statusError : EINVAL);
        if (FDados == MAP_FAILED)
            Falha(ABase, mapError);
    }
    ~TBaseMapeada() {
        if (FDados != nullptr && FDados != MAP_FAILED)
            munmap(FDados, FTamanho);
    }
    TBaseMapeada(const TBaseMapeada &) = delete;
    TBaseMapeada &operator=(const TBaseMapeada &) = delete;

    const void *Dados() const { return FDados; }
    size_t Tamanho() const { return FTamanho; }

private:
    void *FDados = nullptr;
    size_t FTamanho = 0;
};

struct TLiberaDCtx {
    void operator()(ZSTD_DCtx *AContexto) const { ZSTD_freeDCtx(AContexto); }
};

// The decoder's failure as the end of a sentence; the frequent ones in words of their own.
QString MotivoZstd(size_t ACodigo) {
    switch (ZSTD_getErrorCode(ACodigo)) {
    case ZSTD_error_frameParameter_windowTooLarge:
        return QStringLiteral("ele pede uma janela maior que os %1 bytes (2^%2) que o atualizador "
                              "aceita")
            .arg(qint64(1) << JanelaPatchLogMaximo)
            .arg(JanelaPatchLogMaximo);
    case ZSTD_error_checksum_wrong:
        return QStringLiteral("o resultado não confere com a soma de verificação do patch (ele "
                              "não foi feito a partir deste arquivo, ou está corrompido)");
    case ZSTD_error_memory_allocation:
        return QStringLiteral("faltou memória para aplicá-lo");
    default:
        return QStringLiteral("ele está corrompido, não foi feito a partir deste arquivo ou não é "
                              "um patch do zstd (%1)")
            .arg(QString::fromLatin1(ZSTD_getErrorName(ACodigo)));
    }
}

// Streams the patch through the decoder into the output file; the failure, empty when none.
QString Decodifica(ZSTD_DCtx *AContexto, QFile &APatch, TOutputFile &ASaida) {
    std::vector<char> entrada(ZSTD_DStreamInSize());
    std::vector<char> saida(ZSTD_DStreamOutSize());
    bool quadroCompleto = false;
    for (;;) {
        const qint64 lidos = APatch.read(entrada.data(), qint64(entrada.size()));
        if (lidos < 0)
            return QStringLiteral("o patch não pôde ser lido (%1)").arg(APatch.errorString());
        if (lidos == 0)
            return quadroCompleto ? QString()
                                  : QStringLiteral("o patch termina antes do fim (está truncado)");
        if (quadroCompleto)
            return QStringLiteral("o patch traz dados depois do fim do quadro zstd");
        ZSTD_inBuffer in{entrada.data(), size_t(lidos), 0};
        while (in.pos < in.size) {
            ZSTD_outBuffer out{saida.data(), saida.size(), 0};
            const size_t resto = ZSTD_decompressStream(AContexto, &out, &in);
            if (ZSTD_isError(resto))
                return MotivoZstd(resto);
            ASaida.Write(saida.data(), qint64(out.pos));
            if (resto == 0) {
                quadroCompleto = true;
                if (in.pos < in.size)
                    return QStringLiteral("o patch traz dados depois do fim do quadro zstd");
            }
        }
        // A frame's last bytes may still be held in the decoder after its input is consumed.
        while (!quadroCompleto) {
            ZSTD_outBuffer out{saida.data(), saida.size(), 0};
            const size_t resto = ZSTD_decompressStream(AContexto, &out, &in);
            if (ZSTD_isError(resto))
                return MotivoZstd(resto);
            ASaida.Write(saida.data(), qint64(out.pos));
            quadroCompleto = resto == 0;
            if (out.pos < out.size)
                break;
        }
    }
}

} // namespace

void AplicaPatch(const QString &ABase, const QString &APatch, const QString &ADestino) {
    const TBaseMapeada base(ABase);
    QFile patch(APatch);
    if (!patch.open(QIODevice::ReadOnly))
        throw EFileError(APatch, QStringLiteral("Não foi possível ler o patch \"%1\": %2.")
                                     .arg(APatch, patch.errorString()));
    const std::unique_ptr<ZSTD_DCtx, TLiberaDCtx> contexto(ZSTD_createDCtx());
    if (!contexto ||
        ZSTD_isError(
            ZSTD_DCtx_setParameter(contexto.get(), ZSTD_d_windowLogMax, JanelaPatchLogMaximo)) ||
        ZSTD_isError(ZSTD_DCtx_refPrefix(contexto.get(), base.Dados(), base.Tamanho())))
        throw EFileError(APatch, QStringLiteral("Não foi possível preparar o zstd para aplicar o "
                                                "patch \"%1\".")
                                     .arg(APatch));
    TOutputFile saida(ADestino, TOutputFile::Truncate);
    QString motivo;
    try {
        motivo = Decodifica(contexto.get(), patch, saida);
        if (motivo.isEmpty())
            saida.Finish();
    } catch (const EFileError &) {
        saida.Discard();
        QFile::remove(ADestino);
        throw;
    }
    if (!motivo.isEmpty()) {
        saida.Discard();
        QFile::remove(ADestino);
        throw EFileError(APatch, QStringLiteral("Não foi possível aplicar o patch \"%1\" sobre "
                                                "\"%2\": %3.")
                                     .arg(APatch, ABase, motivo));
    }
}
