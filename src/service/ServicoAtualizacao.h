#pragma once

#include "engine/Motor.h"
#include "engine/MotorAtualizacao.h"
#include "selfupdate/QVUpdateExe.h"

#include <QCoreApplication>
#include <memory>

// The engine as the installation's service runs it for its clients: one check or run at a time,
// each in an engine of the work folder, whose signals it tells as its own. A check and the run
// that follows it share one engine, so the run carries out the plan that the check showed; an
// unattended run has an engine of its own, which ends with the run's exit code (Encerrado). The
// self-update's notice and messages are told too, for the clients to show. Who may ask is
// decided on the bus (TAdaptadorServico); nothing here knows of clients.
class TServicoAtualizacao : public TMotor, public TQVUpdateExeReports {
    Q_OBJECT

public:
    explicit TServicoAtualizacao(
        const QString &AExecutavel = QCoreApplication::applicationFilePath(),
        QObject *AParent = nullptr);
    ~TServicoAtualizacao() override;

    // Nobody sits at the service: what it does is recorded as an unattended run's.
    bool AutoUpdate() const override { return true; }
    TEstado Estado() const override;
    // The exit code of the last unattended run.
    int CodigoSaida() const override { return FCodigoSaida; }

    // Why a check (or a run, AExecucao) cannot start now; empty when it can.
    QString Impedimento(bool AExecucao) const;
    // A check, after the engine's start-up when the engine is new.
    void Inicia() override;
    void VerificaDeNovo() override { Inicia(); }
    // The run over the plan of the last check.
    void AtualizaModulos() override;
    // A check and a run with nobody to click, as "QuarvelUpdate auto" does.
    void ExecutaAutomatico();
    // What is under way stops; the plan goes with its engine.
    void Fecha() override;

    void ShowUpdateNotice(const QString &AExisting, const QString &AFound) override;
    void ShowMessage(const QString &AText, bool AAutomatic) override;
    void RequestQuit() override;

signals:
    void EstadoAlterado(TMotor::TEstado AEstado);
    // The self-update is about to replace the updater, from AExistente to AEncontrada.
    void AvisoAtualizacao(const QString &AExistente, const QString &AEncontrada);
    // A box of the self-update.
    void Mensagem(const QString &ATexto, bool AAutomatica);
    // An unattended run ended with this exit code.
    void Encerrado(int ACodigo);

private:
    void NovoMotor(bool AAutomatico);
    void Relata(TMotorAtualizacao &AMotor);
    void Comeca(void (TMotor::*APasso)());
    // The request under way is over (or not).
    void DefinePedido(bool APedido);
    void FimAutomatico();
    // The engine goes once the signal that ended it has returned.
    void DescartaMotor();

    QString FExecutavel;
    std::unique_ptr<TMotorAtualizacao> FMotor;
    bool FPedido = false;
    TEstado FEstadoRelatado = TEstado::Parado;
    int FCodigoSaida = 0;
};
