#include "engine/RegistroAutomatico.h"

#include <algorithm>

void TRegistroAutomatico::AtualizadorNaoInstalado(const TItemResumo &AItem) {
    FResumo.AcrescentaItemDaPartida(AItem);
    FDesfechoMinimo = TDesfecho::ItensFalharam;
}

QStringList TRegistroAutomatico::Grava(TDesfecho ADesfecho, const QString &AErro,
                                       const QString &APastaTrabalho,
                                       const QString &APastaMetricas) {
    FDesfecho = std::max(ADesfecho, FDesfechoMinimo);
    const QDateTime fim = QDateTime::currentDateTime();
    QStringList falhas;
    try {
        FResumo.Grava(APastaTrabalho, *FDesfecho, AErro, fim);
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
