/*
 * Puts the update service on D-Bus: incoming calls become calls on the service, and its Qt signals
 * go out again as bus signals. A request to start or stop work goes through Pede, which asks the
 * bus daemon for the caller's uid. That answer reaches Resposta, which checks the caller's group
 * and whether the service is free before Atende passes the request on. The constructor connects
 * the signals, and Publica must then be called before clients can reach the object. FClientes and
 * FOcioso together decide when the process ends: no work under way, no watched client left, and
 * the idle time gone by.
 */
#include "service/AdaptadorServico.h"

#include "diagnostics/ErrorLog.h"
#include "platform/QVError.h"
#include "service/AutorizacaoServico.h"
#include "service/ProtocoloServico.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>

namespace {

// Long enough for someone to read the window's list before clicking; the bus starts the service
// again for the next request.
constexpr int TempoOcioso = 5 * 60 * 1000;

} // namespace

// The work folder keeps its final slash because GrupoAutorizado appends the name of the settings
// file to it directly.
TAdaptadorServico::TAdaptadorServico(TServicoAtualizacao &AServico,
                                     const QDBusConnection &ABarramento, QObject *AParent)
    : QObject(AParent), FServico(AServico), FBarramento(ABarramento),
      FPastaTrabalho(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + u'/') {
    FClientes.setConnection(FBarramento);
    FClientes.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    // A client that leaves the bus may have been the last one holding the process open. It must be
    // taken off the list before VigiaOcioso, which reads that same list.
    connect(&FClientes, &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString &ACliente) {
                FClientes.removeWatchedService(ACliente);
                VigiaOcioso();
            });
    FOcioso.setSingleShot(true);
    FOcioso.setInterval(TempoOcioso);
    // The conditions are tested again here because Resposta adds a client without stopping the
    // timer. A count begun before that request can therefore run out while the client is still
    // there, and this test keeps the process alive. The timer is single-shot, so the next count
    // starts from VigiaOcioso, at a change of state or when a client leaves.
    connect(&FOcioso, &QTimer::timeout, this, [this] {
        if (!FServico.Ocupado() && FClientes.watchedServices().isEmpty())
            QCoreApplication::quit();
    });
    Relata();
    // The count starts at once, so a service that was started but receives no request ends too,
    // after 300000 ms.
    VigiaOcioso();
}

// The types are registered first, since signals carrying lists of them cannot be marshalled
// otherwise. The object is registered before the name, so that a client that sees the name appear
// already finds the object behind it. A failure at any step raises EQVError and leaves the later
// steps undone.
void TAdaptadorServico::Publica() {
    ProtocoloServico::RegistraTipos();
    if (!FBarramento.isConnected())
        throw EQVError(QStringLiteral("O serviço de atualização não alcança o barramento do "
                                      "sistema (D-Bus): %1")
                           .arg(FBarramento.lastError().message()));
    if (!FBarramento.registerObject(ProtocoloServico::Caminho, this,
                                    QDBusConnection::ExportScriptableSlots |
                                        QDBusConnection::ExportScriptableSignals))
        throw EQVError(QStringLiteral("O serviço de atualização não pôde publicar o objeto %1 "
                                      "no barramento do sistema.")
                           .arg(ProtocoloServico::Caminho));
    if (!FBarramento.registerService(ProtocoloServico::Nome))
        throw EQVError(
            QStringLiteral("O serviço de atualização não pôde assumir o nome %1 no barramento do "
                           "sistema (%2): ou ele já está em execução, ou a política do barramento "
                           "(br.com.quarvel.QuarvelUpdate.conf) não permite que esta conta o "
                           "assuma; inicie o serviço pela conta da instalação.")
                .arg(ProtocoloServico::Nome, FBarramento.lastError().message()));
}

void TAdaptadorServico::Verifica() {
    Pede(TPedido::Verificacao);
}

void TAdaptadorServico::Atualiza() {
    Pede(TPedido::Execucao);
}

void TAdaptadorServico::ExecutaAutomatico() {
    Pede(TPedido::Automatica);
}

void TAdaptadorServico::Fecha() {
    Pede(TPedido::Fechamento);
}

// Answered directly from the slot, without the account check that Pede makes, so watching clients
// can read the state too.
int TAdaptadorServico::Estado() const {
    return int(FServico.Estado());
}

// The delayed reply stops QtDBus from answering by itself when the slot returns. The message is
// copied because message() is valid only during the slot's call, while the answer is sent later
// from the lambda.
void TAdaptadorServico::Pede(TPedido APedido) {
    setDelayedReply(true);
    const QDBusMessage chamada = message();
    auto *conta =
        new QDBusPendingCallWatcher(FBarramento.interface()->asyncCall(
                                        QStringLiteral("GetConnectionUnixUser"), chamada.service()),
                                    this);
    // The lambda sends exactly one reply, built here when the uid is unknown and by Resposta
    // otherwise. An error from the bus daemon counts as a refusal, so no request goes ahead for a
    // caller whose account could not be told.
    connect(conta, &QDBusPendingCallWatcher::finished, this,
            [this, chamada, APedido](QDBusPendingCallWatcher *AConta) {
                AConta->deleteLater();
                const QDBusPendingReply<uint> uid = *AConta;
                FBarramento.send(
                    uid.isError()
                        ? chamada.createErrorReply(
                              ProtocoloServico::ErroNaoAutorizado,
                              QStringLiteral("O barramento não informou a conta de quem pediu "
                                             "(%1); nada foi iniciado.")
                                  .arg(uid.error().message()))
                        : Resposta(chamada, uid.value(), APedido));
            });
}

// The group is read at every request, so that a change of the settings holds at once.
QDBusMessage TAdaptadorServico::Resposta(const QDBusMessage &AChamada, uid_t AConta,
                                         TPedido APedido) {
    // This runs inside a Qt callback, where an exception must not escape into the event loop. It
    // becomes a Failed reply, so the caller still gets its answer.
    try {
        // The group is checked before anything else, so a refused caller starts nothing and is not
        // added to the watched clients.
        if (const QString recusa = MotivoRecusa(AConta, GrupoAutorizado(FPastaTrabalho));
            !recusa.isEmpty())
            return AChamada.createErrorReply(ProtocoloServico::ErroNaoAutorizado, recusa);
        // A request to stop skips this test, because it is meant for the very time when the
        // service is busy.
        if (APedido != TPedido::Fechamento)
            if (const QString impedimento = FServico.Impedimento(APedido == TPedido::Execucao);
                !impedimento.isEmpty())
                return AChamada.createErrorReply(ProtocoloServico::ErroOcupado, impedimento);
        // The client is watched before the work starts, so that a change of state during Atende
        // already finds it in the list. If Atende throws, the client stays watched until it leaves
        // the bus.
        if (APedido != TPedido::Fechamento)
            FClientes.addWatchedService(AChamada.service());
        Atende(APedido);
        // An empty reply says only that the request was taken; results reach the clients as
        // signals.
        return AChamada.createReply();
    } catch (const std::exception &error) {
        return AChamada.createErrorReply(QDBusError::Failed, ErrorMessage(error));
    }
}

void TAdaptadorServico::Atende(TPedido APedido) {
    switch (APedido) {
    case TPedido::Verificacao:
        return FServico.Inicia();
    case TPedido::Execucao:
        return FServico.AtualizaModulos();
    case TPedido::Automatica:
        return FServico.ExecutaAutomatico();
    case TPedido::Fechamento:
        return FServico.Fecha();
    }
}

// Starting a timer that is already running restarts it, so each call made while idle grants the
// full five minutes again.
void TAdaptadorServico::VigiaOcioso() {
    if (!FServico.Ocupado() && FClientes.watchedServices().isEmpty())
        FOcioso.start();
    else
        FOcioso.stop();
}

// The service's signals on the bus, as values of D-Bus's own types.
void TAdaptadorServico::Relata() {
    // Signals whose arguments D-Bus can carry are forwarded as they are. Those that carry a
    // structure are taken apart into plain values, in the order in which TClienteServico reads
    // them back by position.
    TServicoAtualizacao *servico = &FServico;
    connect(servico, &TServicoAtualizacao::EstadoAlterado, this, [this](TMotor::TEstado AEstado) {
        VigiaOcioso();
        emit EstadoAlterado(int(AEstado));
    });
    connect(servico, &TMotor::Erro, this,
            [this](const TFalha &AFalha) { emit Erro(int(AFalha.Tipo), AFalha.Texto); });
    connect(servico, &TMotor::MensagemExibida, this, &TAdaptadorServico::MensagemExibida);
    connect(servico, &TMotor::Informacao, this, &TAdaptadorServico::Informacao);
    connect(servico, &TMotor::RotulosLimpos, this, &TAdaptadorServico::RotulosLimpos);
    connect(servico, &TMotor::VerificacaoIniciada, this, &TAdaptadorServico::VerificacaoIniciada);
    connect(servico, &TMotor::Verificando, this, &TAdaptadorServico::Verificando);
    connect(servico, &TMotor::ListaLimpa, this, &TAdaptadorServico::ListaLimpa);
    connect(servico, &TMotor::ModuloListado, this, [this](int ALinha, const TItemPlano &AItem) {
        emit ModuloListado(ALinha, AItem.Modulo, AItem.VersaoLocal, AItem.VersaoRemota,
                           AItem.Tamanho);
    });
    connect(servico, &TMotor::VerificacaoEncerrada, this, [this](const TFimVerificacao &AFim) {
        emit VerificacaoEncerrada(AFim.Completa, AFim.Linhas, AFim.KbTotal, AFim.Aguardando);
    });
    connect(servico, &TMotor::ExecucaoIniciada, this, &TAdaptadorServico::ExecucaoIniciada);
    connect(servico, &TMotor::FechandoModulos, this, &TAdaptadorServico::FechandoModulos);
    connect(servico, &TMotor::ModuloAtualizado, this, &TAdaptadorServico::ModuloAtualizado);
    // D-Bus has no null value, so the optional warning travels as a flag and a text: no warning is
    // sent as false and an empty string, which keeps it distinct from a warning whose text is
    // empty.
    connect(servico, &TMotor::ExecucaoEncerrada, this,
            [this](const TResultadoExecucao &AResultado) {
                emit ExecucaoEncerrada(AResultado.Completa, AResultado.Falhas, AResultado.Itens,
                                       AResultado.Aviso.has_value(),
                                       AResultado.Aviso.value_or(QString()));
            });
    connect(servico, &TMotor::Progresso, this, [this](const TProgresso &AProgresso) {
        emit Progresso(AProgresso.Arquivo, AProgresso.Recebidos, AProgresso.Tamanho,
                       AProgresso.Milissegundos);
    });
    connect(servico, &TMotor::TransferenciaInterrompida, this,
            &TAdaptadorServico::TransferenciaInterrompida);
    connect(servico, &TServicoAtualizacao::Encerrado, this, &TAdaptadorServico::Encerrado);
    // Neither the sender object nor the exception can cross the bus, so only the class name and
    // the message are sent.
    connect(servico, &TMotor::ErroNaoTratado, this, [this](QObject *, const std::exception &AErro) {
        emit ErroNaoTratado(ErrorClassName(AErro), ErrorMessage(AErro));
    });
    connect(servico, &TServicoAtualizacao::AvisoAtualizacao, this,
            &TAdaptadorServico::AvisoAtualizacao);
    connect(servico, &TServicoAtualizacao::Mensagem, this, &TAdaptadorServico::Mensagem);
}
