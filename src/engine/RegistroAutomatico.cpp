/*
 * Settles the outcome of the run, then writes the summary and the metrics from that one value.
 * AtualizadorNaoInstalado has to come before Grava, because it raises the floor that Grava
 * applies.
 */
#include "engine/RegistroAutomatico.h"

#include "platform/SafeFile.h"

#include <algorithm>

void TRegistroAutomatico::AtualizadorNaoInstalado(const TItemResumo &AItem) {
    FResumo.AcrescentaItemDaPartida(AItem);
    FDesfechoMinimo = TDesfecho::ItensFalharam;
}

QStringList
TRegistroAutomatico::Grava(TDesfecho ADesfecho, const QString &AErro,
                           const std::shared_ptr<const TPastaVerificada> &APastaTrabalho,
                           const QString &APastaMetricas) {
    // std::max compares enumerator values, so TDesfecho must stay ordered by severity. Storing the
    // result before the writes keeps Desfecho valid even when both fail.
    FDesfecho = std::max(ADesfecho, FDesfechoMinimo);
    const QDateTime fim = QDateTime::currentDateTime();
    QStringList falhas;
    try {
        if (APastaTrabalho)
            SaveFileAtomically(TArquivoLocal(APastaTrabalho, TResumoExecucao::NomeArquivo),
                               FResumo.Json(*FDesfecho, AErro, fim));
    } catch (const EQVError &error) {
        falhas.append(error.Message());
    }
    try {
        if (!APastaMetricas.isEmpty())
            FMetricas.Grava(APastaMetricas, FResumo, *FDesfecho, fim);
    } catch (const EQVError &error) {
        falhas.append(error.Message());
    }
    return falhas;
}
