#include "inventory/FileDigest.h"

#include "platform/QVError.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <algorithm>
#include <functional>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <optional>
#include <semaphore>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void LockForReading(QFile &AFile, const QString &AFileName) {
    if (flock(AFile.handle(), LOCK_SH | LOCK_NB) == 0)
        return;
    if (errno == EWOULDBLOCK)
        throw EFileError(AFileName, QStringLiteral("O arquivo \"%1\" está em uso por outro "
                                                   "programa, que não permite a sua leitura.")
                                        .arg(AFileName));
    throw EFileError(AFileName, QStringLiteral("Não foi possível bloquear o arquivo \"%1\" para "
                                               "leitura: %2")
                                    .arg(AFileName, QString::fromLocal8Bit(strerror(errno))));
}

// Hands each block of the locked file to AConsume; returns the number of bytes read.
qint64 ReadBlocks(const TArquivoLocal &AFile,
                  const std::function<void(const char *, qint64)> &AConsume) {
    const QString fileName = AFile.Caminho();
    const int handle = OpenRegularFile(AFile);
    if (handle < 0)
        throw EFileError(fileName, QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2")
                                       .arg(fileName, QString::fromLocal8Bit(strerror(errno))));
    QFile file;
    if (!file.open(handle, QIODevice::ReadOnly | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        close(handle);
        throw EFileError(fileName, QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2")
                                       .arg(fileName, file.errorString()));
    }
    LockForReading(file, fileName);

    std::vector<char> block(DigestBlockSize);
    qint64 total = 0;
    qint64 count;
    while ((count = file.read(block.data(), DigestBlockSize)) > 0) {
        AConsume(block.data(), count);
        total += count;
    }
    if (count < 0)
        throw EFileError(
            fileName,
            QStringLiteral("Erro ao ler o arquivo \"%1\": %2").arg(fileName, file.errorString()));
    return total;
}

// One digest under way. A failure of OpenSSL is kept and told when the result is asked for, so
// that adding a block never throws, on whichever thread it runs.
class TResumo {
public:
    TResumo(const EVP_MD *AAlgoritmo, const QString &ANome)
        : FContexto(EVP_MD_CTX_new(), EVP_MD_CTX_free), FNome(ANome),
          FFalhou(!FContexto || EVP_DigestInit_ex(FContexto.get(), AAlgoritmo, nullptr) != 1) {}

    void Adiciona(const char *AData, qint64 ACount) noexcept {
        FFalhou = FFalhou || EVP_DigestUpdate(FContexto.get(), AData, size_t(ACount)) != 1;
    }

    // The digest in lower-case hexadecimal.
    QString Hex(const QString &AFileName) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (FFalhou || EVP_DigestFinal_ex(FContexto.get(), digest, &size) != 1) {
            ERR_clear_error();
            throw EQVError(QStringLiteral("Não foi possível calcular o %1 do arquivo \"%2\": a "
                                          "biblioteca OpenSSL falhou.")
                               .arg(FNome, AFileName));
        }
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(digest), qsizetype(size)).toHex());
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> FContexto;
    QString FNome;
    bool FFalhou;
};

// Adds the blocks handed to it to a digest on a thread of its own, while the reader adds them to
// another digest. The thread works on copies in a few buffers of its own, so that it may fall a
// little behind when the system schedules it late, and the reader waits for it only when every
// buffer is still to be added. One thread for the whole file: a thread per block would cost more
// than the digest of the block.
class TResumoParalelo {
public:
    explicit TResumoParalelo(TResumo &AResumo)
        : FResumo(AResumo), FBlocos(Buffers), FThread([this] { Executa(); }) {}

    ~TResumoParalelo() { Termina(); }

    TResumoParalelo(const TResumoParalelo &) = delete;
    TResumoParalelo &operator=(const TResumoParalelo &) = delete;

    void Adiciona(const char *AData, qint64 ACount) { Entrega(AData, ACount); }

    // Waits until every block handed over has been added.
    void Termina() {
        if (!FThread.joinable())
            return;
        Entrega(nullptr, 0);
        FThread.join();
    }

private:
    static constexpr int Buffers = 4;

    struct TBloco {
        std::vector<char> Dados = std::vector<char>(DigestBlockSize);
        // An empty block ends the thread.
        qint64 Tamanho = 0;
    };

    void Entrega(const char *AData, qint64 ACount) {
        FLivres.acquire();
        TBloco &bloco = FBlocos[FEntregues++ % Buffers];
        std::copy_n(AData, ACount, bloco.Dados.data());
        bloco.Tamanho = ACount;
        FProntos.release();
    }

    void Executa() noexcept {
        for (quint64 i = 0;; ++i) {
            FProntos.acquire();
            const TBloco &bloco = FBlocos[i % Buffers];
            if (bloco.Tamanho == 0)
                return;
            FResumo.Adiciona(bloco.Dados.data(), bloco.Tamanho);
            FLivres.release();
        }
    }

    TResumo &FResumo;
    std::vector<TBloco> FBlocos;
    quint64 FEntregues = 0;
    std::counting_semaphore<Buffers> FLivres{Buffers};
    std::counting_semaphore<Buffers> FProntos{0};
    // Last, so that the thread starts once the members it uses exist.
    std::thread FThread;
};

} // namespace

TDigestosArquivo GetDigestsFromFile(const TArquivoLocal &AFile, TDigestos AQuais) {
    std::optional<TResumo> md5;
    std::optional<TResumo> sha256;
    if (AQuais != TDigestos::Sha256)
        md5.emplace(EVP_md5(), QStringLiteral("MD5"));
    if (AQuais != TDigestos::Md5)
        sha256.emplace(EVP_sha256(), QStringLiteral("SHA-256"));

    TDigestosArquivo digests;
    if (md5 && sha256) {
        TResumoParalelo paralelo(*sha256);
        digests.Tamanho = ReadBlocks(AFile, [&](const char *AData, qint64 ACount) {
            paralelo.Adiciona(AData, ACount);
            md5->Adiciona(AData, ACount);
        });
        paralelo.Termina();
    } else {
        TResumo &resumo = md5 ? *md5 : *sha256;
        digests.Tamanho = ReadBlocks(
            AFile, [&](const char *AData, qint64 ACount) { resumo.Adiciona(AData, ACount); });
    }
    if (md5)
        digests.Md5 = md5->Hex(AFile.Caminho()).toUpper();
    if (sha256)
        digests.Sha256 = sha256->Hex(AFile.Caminho());
    return digests;
}

QString GetMd5FromFile(const QString &AFileName) {
    return GetDigestsFromFile(AFileName, TDigestos::Md5).Md5;
}
