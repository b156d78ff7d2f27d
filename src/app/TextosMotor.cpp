/*
 * Turns the engine's signals into Portuguese texts for the status line, the log and the record of
 * an automatic run. The constructor makes every connection, and from then on each engine signal
 * comes out as one or more of this object's own signals, or as none when its condition fails. The
 * engine itself is asked only whether the run is automatic, at the moment a message arrives.
 */
#include "app/TextosMotor.h"

const QString TTextosMotor::TextoVerificando =
    QStringLiteral("Verificando se existem atualizações disponíveis...");

TTextosMotor::TTextosMotor(TMotor &AMotor, QObject *AParent) : QObject(AParent), FMotor(AMotor) {
    connect(&AMotor, &TMotor::Erro, this, &TTextosMotor::Erro);
    connect(&AMotor, &TMotor::MensagemExibida, this, &TTextosMotor::MensagemAutomatica);
    connect(&AMotor, &TMotor::Informacao, this, &TTextosMotor::MensagemAutomatica);
    connect(&AMotor, &TMotor::VerificacaoIniciada, this,
            [this] { emit StatusColorido(TextoVerificando, TCorStatus::Azul); });
    // Sent without a colour; for a module "X" the text is the checking sentence, a line break and
    // "Verificando módulos: X."
    connect(&AMotor, &TMotor::Verificando, this, [this](const QString &AModulo) {
        emit Status(TextoVerificando + QStringLiteral("\r\nVerificando módulos: %1.").arg(AModulo));
    });
    connect(&AMotor, &TMotor::VerificacaoEncerrada, this, &TTextosMotor::FimDaVerificacao);
    connect(&AMotor, &TMotor::FechandoModulos, this,
            [this] { emit Status(QStringLiteral("Fechando os  módulos abertos")); });
    connect(&AMotor, &TMotor::ExecucaoEncerrada, this, &TTextosMotor::FimDaExecucao);
    connect(&AMotor, &TMotor::Progresso, this, [this](const TProgresso &AProgresso) {
        emit Figuras(FMedida.Figuras(AProgresso), AProgresso.Arquivo);
    });
    connect(&AMotor, &TMotor::TransferenciaInterrompida, this, &TTextosMotor::FigurasLimpas);
}

// The log line carries the "[Erro]: " prefix and is sent in both modes; the record gets the bare
// text, and only in an automatic run.
void TTextosMotor::Erro(const TFalha &AFalha) {
    emit LinhaLog(QStringLiteral("[Erro]: %1").arg(AFalha.Texto));
    if (FMotor.AutoUpdate())
        emit ErroRegistrado(AFalha.Texto);
}

// Nobody is at an automatic run to read a box: its text goes where the errors go.
void TTextosMotor::MensagemAutomatica(const QString &ATexto) {
    if (!FMotor.AutoUpdate())
        return;
    emit LinhaLog(ATexto);
    emit ErroRegistrado(ATexto);
}

void TTextosMotor::FimDaVerificacao(const TFimVerificacao &AFim) {
    // Zero rows mean "no updates" only when the check completed; a check cut short leaves the
    // status as it was.
    if (AFim.Completa && AFim.Linhas == 0)
        emit StatusColorido(QStringLiteral("Não há atualizações disponíveis"),
                            TCorStatus::Vermelho);
    // Runs for an incomplete check too. Module "A", version "2.5" and 30 give "A versão 2.5 do
    // módulo A ... vai a 30% das estações": the sign after %3 stays literal.
    for (const TEtapaModulo &etapa : AFim.Aguardando)
        emit LinhaLog(QStringLiteral("A versão %2 do módulo %1 foi publicada por etapas e, "
                                     "nesta etapa, vai a %3% das estações; esta estação a recebe "
                                     "numa etapa seguinte.")
                          .arg(etapa.Modulo, etapa.Versao)
                          .arg(etapa.Percentual));
}

// The notice of another program of the suite follows the status of every complete run.
void TTextosMotor::FimDaExecucao(const TResultadoExecucao &AResultado) {
    if (!AResultado.Completa)
        return;
    // With 2 failures in 5 items the status reads "2 de 5 módulos listados...", in red.
    if (AResultado.Falhas == 0)
        emit StatusColorido(
            QStringLiteral("Todos os módulos listados foram atualizados com sucesso"),
            TCorStatus::Azul);
    else
        emit StatusColorido(QStringLiteral("%1 de %2 módulos listados não foram atualizados; os "
                                           "motivos estão no log.")
                                .arg(AResultado.Falhas)
                                .arg(AResultado.Itens),
                            TCorStatus::Vermelho);
    if (AResultado.Aviso)
        emit LinhaLog(
            QStringLiteral("Ocorreu o seguinte erro durante a atualização do módulo:\r\n'%1'")
                .arg(*AResultado.Aviso));
}
