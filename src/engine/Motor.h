#pragma once

#include "engine/Execucao.h"
#include "engine/Operacao.h"
#include "engine/Plano.h"
#include "engine/Progresso.h"

#include <QObject>
#include <exception>

// How a check ended, as the window shows it: whether it went over the whole list, the rows of
// its plan with the total to download, and the staged builds that wait for a later stage.
struct TFimVerificacao {
    bool Completa = false;
    int Linhas = 0;
    quint32 KbTotal = 0;
    QList<TEtapaModulo> Aguardando;
};

// What the window and the texts see of an update engine: the engine of this process
// (TMotorAtualizacao), or the one the installation's service runs, reached through the system
// bus (TClienteServico). Both tell the same signals with the same values, so the window shows the
// same whichever it has.
class TMotor : public QObject {
    Q_OBJECT

public:
    enum class TEstado { Parado, Verificando, Executando, Fechado };

    using QObject::QObject;

    virtual bool AutoUpdate() const = 0;
    virtual TEstado Estado() const = 0;
    bool Ocupado() const {
        return Estado() == TEstado::Verificando || Estado() == TEstado::Executando;
    }
    // The exit code of an automatic run, from its outcome.
    virtual int CodigoSaida() const = 0;

    // The start-up, then the first check.
    virtual void Inicia() = 0;
    // A new check in a second.
    virtual void VerificaDeNovo() = 0;
    // The update run over the plan of the last check.
    virtual void AtualizaModulos() = 0;
    // The program is closing: what is under way stops, and nothing further starts.
    virtual void Fecha() = 0;

signals:
    void Erro(const TFalha &AFalha);
    // The text of a box the self-update showed.
    void MensagemExibida(const QString &ATexto);
    // A box for the user.
    void Informacao(const QString &ATexto);
    // The labels of the last transfer are cleared and the list hidden.
    void RotulosLimpos();
    void VerificacaoIniciada();
    void Verificando(const QString &AModulo);
    // The plan starts empty; then a row per module of it.
    void ListaLimpa();
    void ModuloListado(int ALinha, const TItemPlano &AItem);
    void VerificacaoEncerrada(const TFimVerificacao &AFim);
    // A run began over ALinhas rows.
    void ExecucaoIniciada(int ALinhas);
    void FechandoModulos();
    void ModuloAtualizado(int ALinha, int AFeitos);
    void ExecucaoEncerrada(const TResultadoExecucao &AResultado);
    void Progresso(const TProgresso &AProgresso);
    // The transfer under way failed: its figures no longer hold.
    void TransferenciaInterrompida();
    // Automatic mode is done: the program should end.
    void FecharSolicitado();
    // An error that no operation caught, for the error handlers.
    void ErroNaoTratado(QObject *AOrigem, const std::exception &AErro);
};
