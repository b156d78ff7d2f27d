#include "service/ServicoAtualizacao.h"

#include <QTimer>

TServicoAtualizacao::TServicoAtualizacao(const QString &AExecutavel, QObject *AParent)
    : TMotor(AParent), FExecutavel(AExecutavel) {}

TServicoAtualizacao::~TServicoAtualizacao() = default;

TMotor::TEstado TServicoAtualizacao::Estado() const {
    if (!FPedido)
        return TEstado::Parado;
    return FMotor->Estado() == TEstado::Executando ? TEstado::Executando : TEstado::Verificando;
}

QString TServicoAtualizacao::Impedimento(bool AExecucao) const {
    if (FPedido)
        return QStringLiteral("Uma verificação ou atualização dos módulos já está em andamento "
                              "nesta instalação: acompanhe-a e tente de novo quando terminar.");
    if (AExecucao && (!FMotor || FMotor->Plano().Itens.isEmpty()))
        return QStringLiteral("Não há módulos a atualizar: clique em \"Atualiza Status\" para "
                              "verificar se existem atualizações antes de atualizar.");
    return {};
}

void TServicoAtualizacao::NovoMotor(bool AAutomatico) {
    DescartaMotor();
    FMotor = std::make_unique<TMotorAtualizacao>(AAutomatico, *this, FExecutavel);
    Relata(*FMotor);
}

void TServicoAtualizacao::DescartaMotor() {
    if (FMotor)
        FMotor.release()->deleteLater();
}

void TServicoAtualizacao::Inicia() {
    const bool novo = !FMotor || FMotor->AutoUpdate() || FMotor->Estado() == TEstado::Fechado;
    if (novo)
        NovoMotor(false);
    Comeca(novo ? &TMotor::Inicia : &TMotor::VerificaDeNovo);
}

void TServicoAtualizacao::AtualizaModulos() {
    Comeca(&TMotor::AtualizaModulos);
}

void TServicoAtualizacao::ExecutaAutomatico() {
    NovoMotor(true);
    Comeca(&TMotor::Inicia);
}

// The request is taken at once, so that no other starts beside it; the engine starts from the
// event loop, once the caller has its answer, so that no signal of the work reaches the caller
// before the answer.
void TServicoAtualizacao::Comeca(void (TMotor::*APasso)()) {
    DefinePedido(true);
    QTimer::singleShot(0, FMotor.get(), APasso);
}

void TServicoAtualizacao::Fecha() {
    if (!FMotor)
        return;
    FMotor->Fecha();
    if (FMotor->AutoUpdate())
        FimAutomatico();
    DescartaMotor();
    DefinePedido(false);
}

void TServicoAtualizacao::DefinePedido(bool APedido) {
    FPedido = APedido;
    if (Estado() == FEstadoRelatado)
        return;
    FEstadoRelatado = Estado();
    emit EstadoAlterado(FEstadoRelatado);
}

void TServicoAtualizacao::FimAutomatico() {
    FCodigoSaida = FMotor->CodigoSaida();
    emit Encerrado(FCodigoSaida);
}

// The engine's signals are the service's; the ends of a request free the service for the next.
void TServicoAtualizacao::Relata(TMotorAtualizacao &AMotor) {
    connect(&AMotor, &TMotor::Erro, this, &TMotor::Erro);
    connect(&AMotor, &TMotor::MensagemExibida, this, &TMotor::MensagemExibida);
    connect(&AMotor, &TMotor::Informacao, this, &TMotor::Informacao);
    connect(&AMotor, &TMotor::RotulosLimpos, this, &TMotor::RotulosLimpos);
    connect(&AMotor, &TMotor::VerificacaoIniciada, this, [this] {
        DefinePedido(true);
        emit VerificacaoIniciada();
    });
    connect(&AMotor, &TMotor::Verificando, this, &TMotor::Verificando);
    connect(&AMotor, &TMotor::ListaLimpa, this, &TMotor::ListaLimpa);
    connect(&AMotor, &TMotor::ModuloListado, this, &TMotor::ModuloListado);
    connect(&AMotor, &TMotor::VerificacaoEncerrada, this,
            [this, &AMotor](const TFimVerificacao &AFim) {
                // An unattended check goes on to its run.
                if (!AMotor.AutoUpdate())
                    DefinePedido(false);
                emit VerificacaoEncerrada(AFim);
            });
    connect(&AMotor, &TMotor::ExecucaoIniciada, this, [this](int ALinhas) {
        DefinePedido(true);
        emit ExecucaoIniciada(ALinhas);
    });
    connect(&AMotor, &TMotor::FechandoModulos, this, &TMotor::FechandoModulos);
    connect(&AMotor, &TMotor::ModuloAtualizado, this, &TMotor::ModuloAtualizado);
    connect(&AMotor, &TMotor::ExecucaoEncerrada, this,
            [this, &AMotor](const TResultadoExecucao &AResultado) {
                if (!AMotor.AutoUpdate())
                    DefinePedido(false);
                emit ExecucaoEncerrada(AResultado);
            });
    connect(&AMotor, &TMotor::Progresso, this, &TMotor::Progresso);
    connect(&AMotor, &TMotor::TransferenciaInterrompida, this, &TMotor::TransferenciaInterrompida);
    // The engine tells the error that ended the run after asking to close; the end is told
    // after that error, so that a client that ends with the run has it.
    connect(&AMotor, &TMotor::FecharSolicitado, this, [this, &AMotor] {
        QTimer::singleShot(0, this, [this, motor = &AMotor] {
            if (FMotor.get() != motor)
                return;
            FMotor->Fecha();
            FimAutomatico();
            DescartaMotor();
            DefinePedido(false);
        });
    });
    // A start-up that failed leaves no check under way.
    connect(&AMotor, &TMotor::ErroNaoTratado, this,
            [this, &AMotor](QObject *AOrigem, const std::exception &AErro) {
                if (FMotor.get() == &AMotor && !AMotor.Ocupado() && !AMotor.AutoUpdate())
                    DefinePedido(false);
                emit ErroNaoTratado(AOrigem, AErro);
            });
}

void TServicoAtualizacao::ShowUpdateNotice(const QString &AExisting, const QString &AFound) {
    emit AvisoAtualizacao(AExisting, AFound);
}

void TServicoAtualizacao::ShowMessage(const QString &AText, bool AAutomatic) {
    emit Mensagem(AText, AAutomatic);
}

// The new build of the updater serves the next request, started by the bus.
void TServicoAtualizacao::RequestQuit() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}
