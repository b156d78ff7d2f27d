#pragma once

#include "app/FigurasProgresso.h"
#include "engine/Motor.h"

#include <QObject>
#include <QString>

// The colour in which the status line shows a text.
enum class TCorStatus { Azul, Vermelho };

// The engine's states and outcomes in the system's own words: the status line and its colour,
// the lines of the log (and, in automatic mode, of the record an administrator reads after the
// run) and the transfer figures. The window and a run without a display show these.
class TTextosMotor : public QObject {
    Q_OBJECT

public:
    explicit TTextosMotor(TMotor &AMotor, QObject *AParent = nullptr);

    static const QString TextoVerificando;

signals:
    // The status line's text, in its colour when one is given.
    void Status(const QString &ATexto);
    void StatusColorido(const QString &ATexto, TCorStatus ACor);
    // A line for the log ("[Erro]: ..." for an error).
    void LinhaLog(const QString &ALinha);
    // In automatic mode, the text of each error line and of each box, for the record that an
    // administrator reads after the run; it went to the log just before.
    void ErroRegistrado(const QString &ATexto);
    void Figuras(const TFigurasProgresso &AFiguras, const QString &AArquivo);
    // The transfer's figures no longer hold.
    void FigurasLimpas();

private:
    void Erro(const TFalha &AFalha);
    void MensagemAutomatica(const QString &ATexto);
    void FimDaVerificacao(const TFimVerificacao &AFim);
    void FimDaExecucao(const TResultadoExecucao &AResultado);

    TMotor &FMotor;
    TMedidaProgresso FMedida;
};
