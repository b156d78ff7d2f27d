#pragma once

#include "engine/Plano.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// How an automatic run ended; the value is the program's exit code.
enum class TDesfecho {
    // The check went over the whole list and every module it listed was installed.
    Concluido = 0,
    // At least one listed module was not installed.
    ItensFalharam = 1,
    // The check could not go over the list: settings, a list not fetched or refused.
    VerificacaoIncompleta = 2,
    // The start-up failed before any check.
    PartidaFalhou = 3,
};

// What became of one module the check listed.
struct TItemResumo {
    enum TResultado { Pendente, Instalado, Falhou };

    QString Modulo;
    // Empty when the module is not installed.
    QString VersaoInstalada;
    QString NovaVersao;
    TResultado Resultado = Pendente;
    // Where the module was put, or why it was not, and the kind of that failure.
    QString Destino;
    QString Erro;
    TTipoFalha TipoFalha = TTipoFalha::Nenhuma;
    // The bytes the module's file holds, and those that crossed the network for it.
    qint64 Bytes = 0;
    quint64 BytesRede = 0;
    // A patch from the installed build made the new one.
    bool Patch = false;
    // The new build came as its compressed copy.
    bool Compactado = false;
    double Segundos = 0;
    // The vendor sent the module back to an older build.
    bool Retorno = false;
};

// The summary of an automatic run, "ultima-execucao.json" in the work folder, which a monitoring
// script or a fleet tool reads to tell whether the workstation is current: start and end, exit
// code and outcome, the error that ended the run early (null otherwise), and an entry per module
// of the plan, a failed one with the stable name of its kind of failure ("tipoFalha"). A module
// the run never reached (it was interrupted) reads as "interrompido", a rollback the vendor
// signed is marked "retorno"; and an entry per build staged to a share of the workstations that
// this workstation would take, with the share and whether its draw fell inside it ("etapas").
class TResumoExecucao {
public:
    static const QString NomeArquivo;

    explicit TResumoExecucao(const QDateTime &AInicio = QDateTime::currentDateTime());

    // A pending item per module of the plan, and the plan's stages.
    void DefinePlano(const TPlano &APlano);
    // What became of the plan's row ALinha (from 0).
    void Encerra(int ALinha, const TItemPlano &AItem, const TDesfechoItem &ADesfecho);
    // An item of the start-up (a refused build of the updater), listed before the check's.
    void AcrescentaItemDaPartida(const TItemResumo &AItem) { FItensDaPartida.append(AItem); }
    // Every item, those of the start-up first, as the summary lists them.
    QList<TItemResumo> Itens() const { return FItensDaPartida + FItens; }
    const QList<TEtapaModulo> &Etapas() const { return FEtapas; }
    // A build of the plan's stages that this workstation drew but did not install.
    bool EtapaPendente(const TEtapaModulo &AEtapa) const;

    QByteArray Json(TDesfecho ADesfecho, const QString &AErro, const QDateTime &AFim) const;
    // Replaces the summary in AFolder atomically. Raises EFileError when it cannot.
    void Grava(const QString &AFolder, TDesfecho ADesfecho, const QString &AErro,
               const QDateTime &AFim = QDateTime::currentDateTime()) const;

private:
    QDateTime FInicio;
    QList<TItemResumo> FItensDaPartida;
    QList<TItemResumo> FItens;
    QList<TEtapaModulo> FEtapas;
};
