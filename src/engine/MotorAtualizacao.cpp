#include "engine/MotorAtualizacao.h"

#include "inventory/ArquivosVersoes.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <algorithm>

namespace {

const QString ListaLocal = QStringLiteral("versoes.qvs");
// The status of a check shows a moment before the list is asked for.
constexpr int PausaAntesDaLista = 500;

QList<TItemResumo> ItensDoResumo(const QList<TModuloListado> &AListados) {
    QList<TItemResumo> itens;
    for (const TModuloListado &listado : AListados) {
        TItemResumo item;
        item.Modulo = listado.Modulo;
        item.VersaoInstalada = listado.VersaoAtual;
        item.NovaVersao = listado.NovaVersao;
        itens.append(item);
    }
    return itens;
}

} // namespace

TMotorAtualizacao::TMotorAtualizacao(bool AAutoUpdate, TQVUpdateExeReports &AAvisos,
                                     const QString &AExecutavel, QObject *AParent)
    : QObject(AParent), FAutoUpdate(AAutoUpdate), FExecutavel(AExecutavel),
      gsPastaLocal(FolderOf(AExecutavel)), FBanco(AAutoUpdate, AAvisos, AExecutavel) {
    connect(&FBanco, &TBancoSuite::Erro, this, &TMotorAtualizacao::RegistraErro);
    connect(&FBanco, &TBancoSuite::MensagemExibida, this, &TMotorAtualizacao::MensagemAutomatica);
    connect(&FBanco, &TBancoSuite::Informacao, this, [this](const QString &ATexto) {
        MensagemAutomatica(ATexto);
        emit Informacao(ATexto);
    });
    connect(&FBanco, &TBancoSuite::LinhaRastro, this,
            [this](const QString &ALinha) { FRastro.Log(ALinha); });
    connect(&FBanco, &TBancoSuite::BuildRecusada, this, [this](const TItemResumo &AItem) {
        RegistraErro(AItem.Erro);
        AtualizadorNaoInstalado(AItem);
    });
    connect(&FBanco, &TBancoSuite::BuildNaoInstalada, this,
            &TMotorAtualizacao::AtualizadorNaoInstalado);
    FTemporizador.setSingleShot(true);
    FTemporizador.setInterval(1000);
    connect(&FTemporizador, &QTimer::timeout, this, [this] { Passo([this] { Verifica(); }); });
}

TMotorAtualizacao::~TMotorAtualizacao() = default;

void TMotorAtualizacao::Inicia() {
    try {
        // Kept, so that a start-up that fails still leaves its metrics.
        FConfiguracoes = std::make_unique<TConfiguracoes>(LeConfiguracoes(gsPastaLocal));
        FBanco.DefineChaves(*FConfiguracoes);
        // The new build does the start-up and the check itself.
        if (FBanco.AtualizaAtualizador())
            return;
        emit RotulosLimpos();
        // The check a second later writes the list again and reports what it finds.
        TArquivosVersoes(gsPastaLocal, ListaLocal).CriarVersaoArquivos(false);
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
    if (!FFechado)
        FTemporizador.start();
}

void TMotorAtualizacao::Fecha() {
    // An automatic run closed before its end (its window closed) did not complete what it was
    // doing.
    if (FAutoUpdate && !FDesfecho && !FBanco.Substituido() && !FFechado)
        GravaResumo(FExecutando ? TDesfecho::ItensFalharam : TDesfecho::VerificacaoIncompleta,
                    QStringLiteral("A execução foi encerrada antes do fim."));
    FFechado = true;
    FTemporizador.stop();
    // What was under way ended with its operation, which removes the part of a file that it had
    // brought: nothing carries on after the close.
    FEmCurso.reset();
    FVerificando = false;
    FExecutando = false;
    QFile::remove(RetornaArquivoRemoto());
}

template <typename TOp> TOp *TMotorAtualizacao::Assume(TOp *AOperacao) {
    FEmCurso.reset(AOperacao);
    connect(AOperacao, &TOperacao::ErroNaoTratado, this, &TMotorAtualizacao::OperacaoInterrompida);
    return AOperacao;
}

void TMotorAtualizacao::Libera() {
    if (FEmCurso)
        FEmCurso.release()->deleteLater();
}

void TMotorAtualizacao::OperacaoInterrompida(QObject *AOrigem, const std::exception &AErro) {
    Libera();
    if (FVerificando)
        EncerraVerificacao();
    else if (FExecutando)
        EncerraExecucao(false, 0);
    emit ErroNaoTratado(AOrigem, AErro);
}

void TMotorAtualizacao::Passo(const std::function<void()> &APasso) {
    if (FFechado)
        return;
    try {
        APasso();
    } catch (const std::exception &error) {
        OperacaoInterrompida(this, error);
    }
}

void TMotorAtualizacao::NovaSessao() {
    FConfiguracoes = std::make_unique<TConfiguracoes>(LeConfiguracoes(gsPastaLocal));
    FBanco.DefineChaves(*FConfiguracoes);
    FSessao = std::make_unique<TSessaoTransferencia>(
        FConfiguracoes->Transferencia, FRastro,
        FConfiguracoes->Canal && FConfiguracoes->Canal->Exigida(), FConexoesHttp);
}

std::unique_ptr<TPassagemLista> TMotorAtualizacao::NovaPassagem(const TListaAceita &ALista) const {
    return std::make_unique<TPassagemLista>(RetornaArquivoLocal(), ALista.Texto,
                                            FConfiguracoes->ArquivosProprios(FExecutavel),
                                            ALista.Assinada);
}

// A tick that falls due while a check or a run works through the list leaves it alone. The
// list is fetched, the local list written afresh, and the list fetched once more for the check.
void TMotorAtualizacao::Verifica() {
    FTemporizador.stop();
    if (Ocupado())
        return;
    NovaSessao();
    FVerificando = true;
    FListaVerificada = false;
    emit VerificacaoIniciada();
    emit StatusColorido(TextoVerificando, TCorStatus::Azul);
    QTimer::singleShot(PausaAntesDaLista, this, [this] {
        Passo([this] {
            BaixaListaAtualizacoes([this](const std::optional<TListaAceita> &) {
                CriaArquivoVersoes();
                VerificaAtualizacoes();
            });
        });
    });
}

void TMotorAtualizacao::BaixaListaAtualizacoes(
    std::function<void(const std::optional<TListaAceita> &)> ADepois) {
    auto *busca = Assume(new TBuscaLista(*FSessao, *FConfiguracoes, gsPastaLocal));
    connect(busca, &TBuscaLista::Progresso, this, &TMotorAtualizacao::Progresso);
    connect(busca, &TBuscaLista::Aceita, this, [this, ADepois](const TListaAceita &ALista) {
        Libera();
        Passo([&] { ADepois(ALista); });
    });
    connect(busca, &TBuscaLista::Recusada, this, [this, ADepois](const QString &AMensagem) {
        Libera();
        Passo([&] {
            RegistraErro(AMensagem);
            ADepois(std::nullopt);
        });
    });
    busca->Inicia();
}

void TMotorAtualizacao::CriaArquivoVersoes() {
    for (const QString &aviso :
         TArquivosVersoes(gsPastaLocal, ListaLocal).CriarVersaoArquivos(false))
        RegistraErro(aviso);
}

void TMotorAtualizacao::VerificaAtualizacoes() {
    BaixaListaAtualizacoes([this](const std::optional<TListaAceita> &ALista) {
        if (!ALista)
            return EncerraVerificacao();
        FListados.clear();
        emit ListaLimpa();
        auto *verificacao = Assume(new TVerificacao(*FSessao, NovaPassagem(*ALista)));
        connect(verificacao, &TVerificacao::Status, this, &TMotorAtualizacao::StatusAlterado);
        connect(verificacao, &TVerificacao::Erro, this, &TMotorAtualizacao::RegistraErro);
        connect(verificacao, &TVerificacao::ModuloListado, this, &TMotorAtualizacao::ModuloListado);
        connect(verificacao, &TVerificacao::Concluida, this,
                [this, lista = *ALista](const QList<TModuloListado> &AListados, quint32 AKbTotal) {
                    Libera();
                    Passo([&] { FimDaVerificacao(lista, AListados, AKbTotal); });
                });
        connect(verificacao, &TVerificacao::Falhou, this, [this](const QString &AMensagem) {
            Libera();
            Passo([&] {
                RegistraErro(AMensagem);
                EncerraVerificacao();
            });
        });
        verificacao->Inicia();
    });
}

void TMotorAtualizacao::FimDaVerificacao(const TListaAceita &ALista,
                                         const QList<TModuloListado> &AListados, quint32 AKbTotal) {
    FListaVerificada = true;
    FListados = AListados;
    FLista = ALista;
    FMetricas.DefineLista(ALista);
    FFalhasDaUltimaPassagem = 0;
    if (FListados.isEmpty()) {
        emit StatusColorido(QStringLiteral("Não há atualizações disponíveis"),
                            TCorStatus::Vermelho);
        FLista.reset();
        QFile::remove(RetornaArquivoRemoto());
    }
    emit ListaVerificada(int(FListados.size()), AKbTotal);
    EncerraVerificacao();
}

void TMotorAtualizacao::EncerraVerificacao() {
    FVerificando = false;
    if (!FSessao->Enviou())
        RegistraNadaEnviado();
    emit VerificacaoEncerrada();
    if (!FAutoUpdate)
        return;
    // An unattended check that lists nothing ends too: a program left running would wait for
    // a click, and every later start would only hand it its arguments.
    if (!FListaVerificada)
        EncerraAutomatico(TDesfecho::VerificacaoIncompleta);
    else if (!FListados.isEmpty())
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
        // The list went with the last complete pass; going over none would show the success
        // text and drop the parts kept for a module that failed.
        if (!FLista && FFalhasDaUltimaPassagem > 0)
            return RegistraErro(QStringLiteral("A última execução não atualizou %1 de %2 "
                                               "módulos listados; clique em \"Atualiza Status\" "
                                               "para verificar de novo antes de atualizar.")
                                    .arg(FFalhasDaUltimaPassagem)
                                    .arg(FListados.size()));
        FExecutando = true;
        FResumo.DefineItens(ItensDoResumo(FListados));
        emit ExecucaoIniciada(int(FListados.size()));
        NovaSessao();
        // Settings that cannot vouch for the list let nothing of it in.
        if (!FConfiguracoes->Canal) {
            RegistraErro(FConfiguracoes->ProblemaSeguranca);
            return EncerraExecucao(false, 0);
        }
        auto *execucao =
            Assume(new TExecucao(*FSessao, NovaPassagem(FLista.value_or(TListaAceita())), FListados,
                                 gsPastaLocal, FAutoUpdate, FBanco));
        connect(execucao, &TExecucao::Status, this, &TMotorAtualizacao::StatusAlterado);
        connect(execucao, &TExecucao::StatusColorido, this, &TMotorAtualizacao::StatusColorido);
        connect(execucao, &TExecucao::LinhaLog, this, &TMotorAtualizacao::LinhaLog);
        connect(execucao, &TExecucao::Erro, this, &TMotorAtualizacao::RegistraErro);
        connect(execucao, &TExecucao::RotulosLimpos, this, &TMotorAtualizacao::RotulosLimpos);
        connect(execucao, &TExecucao::Progresso, this, &TMotorAtualizacao::Progresso);
        connect(execucao, &TExecucao::ModuloAtualizado, this, &TMotorAtualizacao::ModuloAtualizado);
        connect(execucao, &TExecucao::ItemEncerrado, this,
                [this](int ALinha, const TItemResumo &AItem) { FResumo.Item(ALinha) = AItem; });
        connect(execucao, &TExecucao::Encerrada, this, [this](bool APassagemCompleta, int AFalhas) {
            Libera();
            Passo([&] { EncerraExecucao(APassagemCompleta, AFalhas); });
        });
        execucao->Inicia();
    });
}

// The next check fetches the list again, so after a complete pass it goes, even when entries
// failed.
void TMotorAtualizacao::EncerraExecucao(bool APassagemCompleta, int AFalhas) {
    if (APassagemCompleta) {
        FFalhasDaUltimaPassagem = AFalhas;
        FLista.reset();
        QFile::remove(RetornaArquivoRemoto());
    }
    FExecutando = false;
    emit ExecucaoEncerrada();
    if (FAutoUpdate)
        EncerraAutomatico(APassagemCompleta && AFalhas == 0 ? TDesfecho::Concluido
                                                            : TDesfecho::ItensFalharam);
}

void TMotorAtualizacao::EncerraAutomatico(TDesfecho ADesfecho, const QString &AErro) {
    GravaResumo(ADesfecho, AErro);
    emit FecharSolicitado();
}

// A file that cannot be written is reported and leaves the exit code as the run made it: the
// modules are what the code tells of, and each file is written whatever became of the other.
void TMotorAtualizacao::GravaResumo(TDesfecho ADesfecho, const QString &AErro) {
    FDesfecho = std::max(ADesfecho, FDesfechoMinimo);
    const QDateTime fim = QDateTime::currentDateTime();
    const auto registraFalha = [this](const std::function<void()> &AGravacao) {
        try {
            AGravacao();
        } catch (const EQVError &error) {
            RegistraErro(error.Message());
        }
    };
    registraFalha([&] { FResumo.Grava(gsPastaLocal, *FDesfecho, AErro, fim); });
    if (FConfiguracoes && !FConfiguracoes->PastaMetricas.isEmpty())
        registraFalha(
            [&] { FMetricas.Grava(FConfiguracoes->PastaMetricas, FResumo, *FDesfecho, fim); });
}

void TMotorAtualizacao::AtualizadorNaoInstalado(const TItemResumo &AItem) {
    FResumo.AcrescentaItemDaPartida(AItem);
    FDesfechoMinimo = TDesfecho::ItensFalharam;
}

void TMotorAtualizacao::MensagemAutomatica(const QString &ATexto) {
    if (!FAutoUpdate)
        return;
    emit LinhaLog(ATexto);
    emit ErroRegistrado(ATexto);
}

void TMotorAtualizacao::RegistraErro(const QString &AMensagem) {
    emit LinhaLog(QStringLiteral("[Erro]: %1").arg(AMensagem));
    if (FAutoUpdate)
        emit ErroRegistrado(AMensagem);
}

QString TMotorAtualizacao::RetornaArquivoLocal() const {
    return gsPastaLocal + ListaLocal;
}

QString TMotorAtualizacao::RetornaArquivoRemoto() const {
    return gsPastaLocal + TBuscaLista::NomeLista;
}
