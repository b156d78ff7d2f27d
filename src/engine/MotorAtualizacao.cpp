#include "engine/MotorAtualizacao.h"

#include "inventory/ArquivosVersoes.h"
#include "platform/SafeFile.h"

#include <QFile>

namespace {

// The status of a check shows a moment before the list is asked for.
constexpr int PausaAntesDaLista = 500;

} // namespace

TMotorAtualizacao::TMotorAtualizacao(bool AAutoUpdate, TQVUpdateExeReports &AAvisos,
                                     const QString &AExecutavel, QObject *AParent)
    : TMotor(AParent), FAutoUpdate(AAutoUpdate), FExecutavel(AExecutavel),
      gsPastaLocal(FolderOf(AExecutavel)), FBanco(AAutoUpdate, AAvisos, AExecutavel) {
    connect(&FBanco, &TBancoSuite::Erro, this,
            [this](const QString &AMensagem) { RegistraErro(TTipoFalha::Banco, AMensagem); });
    connect(&FBanco, &TBancoSuite::MensagemExibida, this, &TMotorAtualizacao::MensagemExibida);
    connect(&FBanco, &TBancoSuite::Informacao, this, &TMotorAtualizacao::Informacao);
    connect(&FBanco, &TBancoSuite::LinhaRastro, this,
            [this](const QString &ALinha) { FRastro.Log(ALinha); });
    connect(&FBanco, &TBancoSuite::BuildRecusada, this, [this](const TItemResumo &AItem) {
        RegistraErro(AItem.TipoFalha, AItem.Erro);
        FRegistro.AtualizadorNaoInstalado(AItem);
    });
    connect(&FBanco, &TBancoSuite::BuildNaoInstalada, this,
            [this](const TItemResumo &AItem) { FRegistro.AtualizadorNaoInstalado(AItem); });
    FTemporizador.setSingleShot(true);
    FTemporizador.setInterval(1000);
    connect(&FTemporizador, &QTimer::timeout, this, [this] { Passo([this] { Verifica(); }); });
}

TMotorAtualizacao::~TMotorAtualizacao() = default;

void TMotorAtualizacao::Inicia() {
    try {
        // Nothing is read in a folder that another account could have prepared.
        PastaTrabalho();
        // Kept, so that a start-up that fails still leaves its metrics.
        FConfiguracoes = std::make_unique<TConfiguracoes>(LeConfiguracoes(gsPastaLocal));
        FBanco.DefineChaves(*FConfiguracoes);
        // The new build does the start-up and the check itself.
        if (FBanco.AtualizaAtualizador())
            return;
        emit RotulosLimpos();
        // The check a second later writes the list again and reports what it finds.
        TArquivosVersoes(gsPastaLocal, NomeListaLocal).CriarVersaoArquivos(false);
        VerificaDeNovo();
    } catch (const std::exception &error) {
        // An unattended start that fails ends once the error is reported, rather than leave a
        // program that nobody will close.
        RegistraNadaEnviado();
        if (FAutoUpdate)
            EncerraAutomatico(TDesfecho::PartidaFalhou, ErrorMessage(error));
        emit ErroNaoTratado(this, error);
    }
}

void TMotorAtualizacao::VerificaDeNovo() {
    if (FEstado != TEstado::Fechado)
        FTemporizador.start();
}

void TMotorAtualizacao::Fecha() {
    // An automatic run closed before its end (its window closed) did not complete what it was
    // doing.
    if (FAutoUpdate && !FRegistro.Desfecho() && !FBanco.Substituido() &&
        FEstado != TEstado::Fechado)
        FRegistro.Grava(FEstado == TEstado::Executando ? TDesfecho::ItensFalharam
                                                       : TDesfecho::VerificacaoIncompleta,
                        QStringLiteral("A execução foi encerrada antes do fim."), FPastaTrabalho,
                        FConfiguracoes ? FConfiguracoes->PastaMetricas : QString());
    FEstado = TEstado::Fechado;
    FTemporizador.stop();
    // What was under way ended with its operation, which removes the part of a file that it had
    // brought: nothing carries on after the close.
    FEmCurso.Para();
    QFile::remove(RetornaArquivoRemoto());
}

template <typename TOp> TOp *TMotorAtualizacao::Assume(TOp *AOperacao) {
    FEmCurso.Inicia(AOperacao);
    connect(AOperacao, &TOperacao::ErroNaoTratado, this, &TMotorAtualizacao::OperacaoInterrompida);
    return AOperacao;
}

void TMotorAtualizacao::OperacaoInterrompida(QObject *AOrigem, const std::exception &AErro) {
    FEmCurso.Solta();
    if (FEstado == TEstado::Verificando)
        EncerraVerificacao(false);
    else if (FEstado == TEstado::Executando)
        EncerraExecucao({});
    emit ErroNaoTratado(AOrigem, AErro);
}

void TMotorAtualizacao::Passo(const std::function<void()> &APasso) {
    if (FEstado == TEstado::Fechado)
        return;
    try {
        APasso();
    } catch (const std::exception &error) {
        OperacaoInterrompida(this, error);
    }
}

void TMotorAtualizacao::Fim(const std::function<void()> &APasso) {
    FEmCurso.Solta();
    Passo(APasso);
}

void TMotorAtualizacao::NovaSessao() {
    FConfiguracoes = std::make_unique<TConfiguracoes>(LeConfiguracoes(gsPastaLocal));
    FBanco.DefineChaves(*FConfiguracoes);
    FSessao = std::make_unique<TSessaoTransferencia>(
        FConfiguracoes->Transferencia, FRastro,
        FConfiguracoes->Canal && FConfiguracoes->Canal->Exigida(), FConexoesHttp);
}

// A tick that falls due while a check or a run is under way leaves it alone. The list is
// fetched, the local list written afresh, and the list fetched once more for the check.
void TMotorAtualizacao::Verifica() {
    FTemporizador.stop();
    if (Ocupado())
        return;
    NovaSessao();
    FEstado = TEstado::Verificando;
    emit VerificacaoIniciada();
    QTimer::singleShot(PausaAntesDaLista, this, [this] {
        Passo([this] {
            BuscaLista([this](const TResultadoBusca &) {
                CriaArquivoVersoes();
                BuscaLista([this](const TResultadoBusca &ABusca) { VerificaAtualizacoes(ABusca); });
            });
        });
    });
}

void TMotorAtualizacao::BuscaLista(std::function<void(const TResultadoBusca &)> ADepois) {
    auto *busca = Assume(new TBuscaLista(*FSessao, *FConfiguracoes, gsPastaLocal));
    connect(busca, &TBuscaLista::Progresso, this, &TMotorAtualizacao::Progresso);
    connect(busca, &TBuscaLista::TransferenciaInterrompida, this,
            &TMotorAtualizacao::TransferenciaInterrompida);
    connect(busca, &TBuscaLista::Concluida, this, [this, ADepois](const TResultadoBusca &ABusca) {
        Fim([&] {
            if (ABusca.Falha.Houve())
                RegistraErro(ABusca.Falha.Tipo, ABusca.Falha.Texto);
            ADepois(ABusca);
        });
    });
    busca->Inicia();
}

void TMotorAtualizacao::CriaArquivoVersoes() {
    for (const QString &aviso :
         TArquivosVersoes(gsPastaLocal, NomeListaLocal).CriarVersaoArquivos(false))
        RegistraErro(TTipoFalha::Arquivo, aviso);
}

void TMotorAtualizacao::VerificaAtualizacoes(const TResultadoBusca &ABusca) {
    if (ABusca.Falha.Houve())
        return EncerraVerificacao(false);
    FPlano = {};
    emit ListaLimpa();
    auto *verificacao = Assume(new TVerificacao(*FSessao, ABusca.Lista, gsPastaLocal,
                                                FConfiguracoes->ArquivosProprios(FExecutavel)));
    connect(verificacao, &TVerificacao::Verificando, this, &TMotorAtualizacao::Verificando);
    connect(verificacao, &TVerificacao::Erro, this, &TMotorAtualizacao::Erro);
    connect(verificacao, &TVerificacao::ModuloListado, this, &TMotorAtualizacao::ModuloListado);
    connect(verificacao, &TVerificacao::Concluida, this,
            [this, lista = ABusca.Lista](const TResultadoVerificacao &AResultado) {
                Fim([&] { FimDaVerificacao(lista, AResultado); });
            });
    verificacao->Inicia();
}

void TMotorAtualizacao::FimDaVerificacao(const TListaAceita &ALista,
                                         const TResultadoVerificacao &AResultado) {
    if (AResultado.Falha.Houve()) {
        RegistraErro(AResultado.Falha.Tipo, AResultado.Falha.Texto);
        return EncerraVerificacao(false);
    }
    FPlano = AResultado.Plano;
    FLinhas = int(FPlano.Itens.size());
    FRegistro.DefineLista(ALista);
    FRegistro.Resumo().DefinePlano(FPlano);
    FFalhasDaUltimaExecucao = 0;
    if (FPlano.Itens.isEmpty())
        QFile::remove(RetornaArquivoRemoto());
    EncerraVerificacao(true);
}

void TMotorAtualizacao::EncerraVerificacao(bool ACompleta) {
    FEstado = TEstado::Parado;
    if (!FSessao->Enviou())
        RegistraNadaEnviado();
    emit VerificacaoEncerrada(
        {ACompleta, ACompleta ? FLinhas : 0, FPlano.KbTotal(), FPlano.Aguardando()});
    if (!FAutoUpdate)
        return;
    // An unattended check that plans nothing ends too: a program left running would wait for
    // a click, and every later start would only hand it its arguments.
    if (!ACompleta)
        EncerraAutomatico(TDesfecho::VerificacaoIncompleta);
    else if (!FPlano.Itens.isEmpty())
        AtualizaModulos();
    else
        EncerraAutomatico(TDesfecho::Concluido);
}

// Otherwise the trace would still show an earlier run's transfers as this one's.
void TMotorAtualizacao::RegistraNadaEnviado() {
    FRastro.Log(
        QStringLiteral("Nada foi enviado aos servidores desta vez; os motivos estão no log."));
}

void TMotorAtualizacao::AtualizaModulos() {
    Passo([this] {
        if (Ocupado())
            return;
        // The plan went with the last complete run; carrying out none would show the success
        // text and drop the parts kept for a module that failed.
        if (FPlano.Itens.isEmpty() && FFalhasDaUltimaExecucao > 0)
            return RegistraErro(TTipoFalha::Configuracao,
                                QStringLiteral("A última execução não atualizou %1 de %2 "
                                               "módulos listados; clique em \"Atualiza Status\" "
                                               "para verificar de novo antes de atualizar.")
                                    .arg(FFalhasDaUltimaExecucao)
                                    .arg(FLinhas));
        Executa();
    });
}

void TMotorAtualizacao::Executa() {
    FEstado = TEstado::Executando;
    FRegistro.Resumo().DefinePlano(FPlano);
    emit ExecucaoIniciada(FLinhas);
    NovaSessao();
    // Settings that cannot vouch for the list let nothing of it in.
    if (!FConfiguracoes->Canal) {
        RegistraErro(TTipoFalha::Configuracao, FConfiguracoes->ProblemaSeguranca);
        return EncerraExecucao({});
    }
    // Opened at the start-up; a folder refused here ends the run as an error no operation caught.
    auto *execucao = Assume(new TExecucao(*FSessao, FPlano, PastaTrabalho(), FBanco));
    connect(execucao, &TExecucao::FechandoModulos, this, &TMotorAtualizacao::FechandoModulos);
    connect(execucao, &TExecucao::Erro, this, &TMotorAtualizacao::Erro);
    connect(execucao, &TExecucao::Progresso, this, &TMotorAtualizacao::Progresso);
    connect(execucao, &TExecucao::TransferenciaInterrompida, this,
            &TMotorAtualizacao::TransferenciaInterrompida);
    connect(execucao, &TExecucao::ModuloAtualizado, this, &TMotorAtualizacao::ModuloAtualizado);
    connect(execucao, &TExecucao::ItemEncerrado, this,
            [this](int ALinha, const TDesfechoItem &ADesfecho) {
                FRegistro.Resumo().Encerra(ALinha, FPlano.Itens[ALinha], ADesfecho);
            });
    connect(execucao, &TExecucao::Concluida, this, [this](const TResultadoExecucao &AResultado) {
        Fim([&] { EncerraExecucao(AResultado); });
    });
    execucao->Inicia();
}

// The next check fetches the list again, so after a complete run it goes, even when modules
// failed.
void TMotorAtualizacao::EncerraExecucao(const TResultadoExecucao &AResultado) {
    if (AResultado.Completa) {
        FFalhasDaUltimaExecucao = AResultado.Falhas;
        FPlano = {};
        QFile::remove(RetornaArquivoRemoto());
    }
    FEstado = TEstado::Parado;
    emit ExecucaoEncerrada(AResultado);
    if (FAutoUpdate)
        EncerraAutomatico(AResultado.Completa && AResultado.Falhas == 0 ? TDesfecho::Concluido
                                                                        : TDesfecho::ItensFalharam);
}

void TMotorAtualizacao::EncerraAutomatico(TDesfecho ADesfecho, const QString &AErro) {
    for (const QString &falha :
         FRegistro.Grava(ADesfecho, AErro, FPastaTrabalho,
                         FConfiguracoes ? FConfiguracoes->PastaMetricas : QString()))
        RegistraErro(TTipoFalha::Arquivo, falha);
    emit FecharSolicitado();
}

void TMotorAtualizacao::RegistraErro(TTipoFalha ATipo, const QString &AMensagem) {
    emit Erro({ATipo, AMensagem});
}

const std::shared_ptr<const TPastaVerificada> &TMotorAtualizacao::PastaTrabalho() {
    if (!FPastaTrabalho)
        FPastaTrabalho = TPastaVerificada::Abre(gsPastaLocal);
    return FPastaTrabalho;
}

QString TMotorAtualizacao::RetornaArquivoRemoto() const {
    return gsPastaLocal + TBuscaLista::NomeLista;
}
