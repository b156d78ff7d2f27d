/*
 * Supplies TMontagemModulo with what is particular to a compressed copy: which file to fetch, the
 * name its part is kept under, the notices for a copy that cannot be used, and Monta, which
 * decompresses it into the result. Failures in Monta leave as EFileError, after the unfinished
 * output has been discarded.
 */
#include "engine/CompactadoModulo.h"

#include "inventory/Descompactacao.h"
#include "platform/QVError.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <cstring>
#include <unistd.h>

namespace {

// The copy's name beside its target: it names the copy's digest, so that a part of another
// publication's copy is never continued with this one's bytes.
QString SufixoCompactado(const TItemPlano &AItem) {
    // For a target modulo.exe and a digest beginning 0123456789abcdef, the copy is named
    // modulo.exe.0123456789abcdef.zst.
    return u'.' + AItem.Compactado->Sha256.left(16) + QStringLiteral(".zst");
}

} // namespace

// AItem.Compactado must hold a value: it is dereferenced here without a test.
TCompactadoModulo::TCompactadoModulo(TSessaoTransferencia &ASessao, const TItemPlano &AItem,
                                     const TArquivoLocal &ADestino, QObject *AParent)
    : TMontagemModulo(
          ASessao, AItem,
          {AItem.Compactado->Nome, AItem.Compactado->Sha256, AItem.Compactado->Tamanho}, ADestino,
          ArquivoTemporario(ADestino.ComSufixo(SufixoCompactado(AItem))), true,
          {QStringLiteral("A cópia compactada %1 do módulo %2 não foi usada, e o arquivo inteiro "
                          "será baixado: %3"),
           QStringLiteral("a cópia baixada não confere com o SHA-256 e o tamanho que a lista de "
                          "atualizações assinada traz para ela."),
           QStringLiteral("o arquivo descompactado dela não é o da lista: ")},
          AParent) {}

// TExecucao lists this name among its targets so that the clean-up spares the part; it must keep
// the same suffix as the constructor's.
QString TCompactadoModulo::AlvoCompactado(const TItemPlano &AItem) {
    if (!AItem.Compactado)
        return {};
    return AItem.Destino + SufixoCompactado(AItem);
}

void TCompactadoModulo::Monta(const TArquivoLocal &AArquivo, const TArquivoLocal &AResultado) {
    const QString nome = AArquivo.Caminho();
    QFile copia;
    const int handle = OpenRegularFile(AArquivo);
    if (handle < 0 || !copia.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // errno explains only a failed OpenRegularFile, and is read before another call can change
        // it.
        const QString motivo =
            handle < 0 ? QString::fromLocal8Bit(strerror(errno)) : copia.errorString();
        // QFile did not take the descriptor over, so it is closed here.
        if (handle >= 0)
            close(handle);
        throw EFileError(nome, QStringLiteral("Não foi possível ler a cópia compactada \"%1\": "
                                              "%2.")
                                   .arg(nome, motivo));
    }
    TOutputFile saida(AResultado, TOutputFile::Truncate);
    QString motivo;
    try {
        motivo = DescompactaModulo(copia, saida, Item().Integridade.Tamanho);
        // An empty reason means success; only then is the output finished.
        if (motivo.isEmpty())
            saida.Finish();
    } catch (const EFileError &) {
        saida.Discard();
        throw;
    }
    if (!motivo.isEmpty()) {
        saida.Discard();
        throw EFileError(
            nome, QStringLiteral("Não foi possível descompactar \"%1\": %2.").arg(nome, motivo));
    }
}
