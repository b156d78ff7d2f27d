#pragma once

#include "engine/BuscaLista.h"
#include "engine/ResumoExecucao.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// The metrics of the last automatic run for a fleet's monitoring: "quarvelupdate.prom" in the
// folder that [Monitoramento] PastaMetricas names, in the Prometheus text format that
// node_exporter's textfile collector reads (gauges named quarvelupdate_*): the run's end and exit
// code, the modules installed and failed, the bytes of the modules that crossed the network, the
// end of the last run that ended with 0, when the check went over a list, whether the vendor
// signed it and its series, and for each build staged to a share of the workstations, the share,
// whether this workstation is in it and whether it is in it without having installed the build. The
// figures are those of the run's summary (TResumoExecucao).
class TMetricasExecucao {
public:
    static const QString NomeArquivo;

    // The list the check went over: the one the run then reads.
    void DefineLista(const TListaAceita &ALista);

    // AUltimaBoa is the end of the last run that ended with 0 before this one, in seconds since
    // 1970 (0 when none is known); a run that ends with 0 takes its own end instead.
    QByteArray Texto(const TResumoExecucao &AResumo, TDesfecho ADesfecho, const QDateTime &AFim,
                     quint64 AUltimaBoa) const;
    // Replaces the metrics file in APasta atomically, keeping the end of the last good run from
    // the file it replaces. Raises EQVError naming the folder and the setting when it cannot.
    void Grava(const QString &APasta, const TResumoExecucao &AResumo, TDesfecho ADesfecho,
               const QDateTime &AFim) const;

private:
    struct TLista {
        bool Assinada = false;
        // Of a signed list only: an unsigned list's [Publicacao] is nobody's word.
        quint64 Serie = 0;
    };
    std::optional<TLista> FLista;
};
