#pragma once

#include "engine/BuscaLista.h"
#include "engine/MetricasExecucao.h"
#include "engine/ResumoExecucao.h"
#include "platform/PastaVerificada.h"

#include <QStringList>
#include <memory>
#include <optional>

// What an automatic run leaves for an administrator and a fleet's monitoring: the run summary
// in the work folder and, when the settings name a folder, the metrics; and the outcome, which
// is the program's exit code.
class TRegistroAutomatico {
public:
    TResumoExecucao &Resumo() { return FResumo; }
    void DefineLista(const TListaAceita &ALista) { FMetricas.DefineLista(ALista); }
    // A build of the updater from the database that did not go in fails the run.
    void AtualizadorNaoInstalado(const TItemResumo &AItem);

    // The outcome of the run, once it ended; none before.
    std::optional<TDesfecho> Desfecho() const { return FDesfecho; }
    // Writes the summary in the checked work folder (none without it: a folder that failed its
    // check is not written) and, with APastaMetricas, the metrics. Each file is written whatever
    // became of the other; the messages of those that could not be are returned, and leave the
    // exit code as the run made it: the modules are what the code tells of.
    QStringList Grava(TDesfecho ADesfecho, const QString &AErro,
                      const std::shared_ptr<const TPastaVerificada> &APastaTrabalho,
                      const QString &APastaMetricas);

private:
    TResumoExecucao FResumo;
    TMetricasExecucao FMetricas;
    std::optional<TDesfecho> FDesfecho;
    // The least outcome the run can still have: a refused build of the updater is a failure.
    TDesfecho FDesfechoMinimo = TDesfecho::Concluido;
};
