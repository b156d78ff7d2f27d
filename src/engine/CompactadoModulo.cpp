#include "engine/CompactadoModulo.h"

#include "inventory/Descompactacao.h"
#include "platform/QVError.h"
#include "platform/SafeFile.h"

#include <QFile>

TCompactadoModulo::TCompactadoModulo(TSessaoTransferencia &ASessao, const TItemPlano &AItem,
                                     QObject *AParent)
    : TMontagemModulo(
          ASessao, AItem,
          {AItem.Compactado->Nome, AItem.Compactado->Sha256, AItem.Compactado->Tamanho},
          ArquivoTemporario(AlvoCompactado(AItem)), true,
          {QStringLiteral("A cópia compactada %1 do módulo %2 não foi usada, e o arquivo inteiro "
                          "será baixado: %3"),
           QStringLiteral("a cópia baixada não confere com o SHA-256 e o tamanho que a lista de "
                          "atualizações assinada traz para ela."),
           QStringLiteral("o arquivo descompactado dela não é o da lista: ")},
          AParent) {}

QString TCompactadoModulo::AlvoCompactado(const TItemPlano &AItem) {
    if (!AItem.Compactado)
        return {};
    return AItem.Destino + u'.' + AItem.Compactado->Sha256.left(16) + QStringLiteral(".zst");
}

void TCompactadoModulo::Monta(const QString &AArquivo, const QString &AResultado) {
    QFile copia(AArquivo);
    if (!copia.open(QIODevice::ReadOnly))
        throw EFileError(AArquivo, QStringLiteral("Não foi possível ler a cópia compactada \"%1\": "
                                                  "%2.")
                                       .arg(AArquivo, copia.errorString()));
    TOutputFile saida(AResultado, TOutputFile::Truncate);
    QString motivo;
    try {
        motivo = DescompactaModulo(copia, saida, Item().Integridade.Tamanho);
        if (motivo.isEmpty())
            saida.Finish();
    } catch (const EFileError &) {
        saida.Discard();
        throw;
    }
    if (!motivo.isEmpty()) {
        saida.Discard();
        throw EFileError(
            AArquivo,
            QStringLiteral("Não foi possível descompactar \"%1\": %2.").arg(AArquivo, motivo));
    }
}
