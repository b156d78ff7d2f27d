#include "engine/Execucao.h"

#include "inventory/NomeModulo.h"
#include "platform/TIniFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString ListaLocal = QStringLiteral("versoes.qvs");

// The run selects as the check did, from the same list; only the local list can have changed
// since, so that the k-th entry taken is no longer the k-th row's module.
QString ListaMudou(const QString &AModulo) {
    return QStringLiteral("As versões instaladas (versoes.qvs) mudaram depois da verificação, e o "
                          "módulo %1 não é mais atualizado como ela listou; clique em \"Atualiza "
                          "Status\" para verificar de novo.")
        .arg(AModulo);
}

} // namespace

TExecucao::TExecucao(TSessaoTransferencia &ASessao, std::unique_ptr<TPassagemLista> APassagem,
                     const QList<TModuloListado> &AListados, const QString &APastaTrabalho,
                     bool AAutoUpdate, TBancoSuite &ABanco, QObject *AParent)
    : TOperacao(AParent), FSessao(ASessao), FPassagem(std::move(APassagem)), FListados(AListados),
      FPasta(APastaTrabalho), FAutoUpdate(AAutoUpdate), FBanco(ABanco) {}

TExecucao::~TExecucao() = default;

void TExecucao::Inicia() {
    emit Status(QStringLiteral("Fechando os  módulos abertos"));
    FFechamento = std::make_unique<TFechamentoModulos>();
    connect(FFechamento.get(), &TFechamentoModulos::Concluido, this, [this] {
        FFechamento.release()->deleteLater();
        Passo([this] { PassaPelasEntradas(); });
    });
    connect(FFechamento.get(), &TFechamentoModulos::Falhou, this, [this](const QString &AMensagem) {
        FFechamento.release()->deleteLater();
        Passo([&] {
            emit Erro(AMensagem);
            PassaPelasEntradas();
        });
    });
    FFechamento->Inicia();
}

void TExecucao::PassaPelasEntradas() {
    QDir(FPasta).mkdir(PastaAppUpdt);
    AtualizaProxima(1, 0);
}

void TExecucao::AtualizaProxima(int ADesde, int AContagem) {
    for (int n = ADesde; n <= TPassagemLista::UltimaEntrada; ++n) {
        const TEntradaLista entrada = FPassagem->Entrada(n);
        if (entrada.Modulo.isEmpty() || !entrada.Recusa.isEmpty() || !entrada.Selecionada)
            continue;
        if (AContagem >= FListados.size())
            return Interrompe(QStringLiteral("O módulo %1 não está na lista verificada; clique "
                                             "em \"Atualiza Status\" para verificar de novo.")
                                  .arg(entrada.Modulo));
        if (entrada.Modulo != FListados[AContagem].Modulo)
            return Interrompe(ListaMudou(FListados[AContagem].Modulo));
        const TItemExecucao item = Item(entrada, n, AContagem);
        FRelogioItem.start();
        FAlvos.append(QFileInfo(item.ArqLocal).absoluteFilePath());
        FEntrada = std::make_unique<TAtualizacaoEntrada>(FSessao, item);
        Acompanha(FEntrada.get());
        connect(FEntrada.get(), &TAtualizacaoEntrada::Erro, this, &TExecucao::Erro);
        connect(FEntrada.get(), &TAtualizacaoEntrada::Progresso, this, &TExecucao::Progresso);
        connect(FEntrada.get(), &TAtualizacaoEntrada::Concluida, this,
                [this, item](const TObtido &AObtido, const QString &AFalha) {
                    FEntrada.release()->deleteLater();
                    Passo([&] { EntradaConcluida(item, AObtido, AFalha); });
                });
        return FEntrada->Inicia();
    }
    // An automatic run follows its check at once, so a row left over was taken out of the list
    // since; by hand, a run started again after a complete one finds its rows installed.
    if (FAutoUpdate && AContagem < FListados.size())
        return Interrompe(ListaMudou(FListados[AContagem].Modulo));
    Encerra(true);
}

// The file in the folder decides, not the list's numbering, which a server may change: an
// installed file is replaced under its own spelling (the check reported files whose names differ
// only in case), and an installed executable waits in AppUpdt/.
TItemExecucao TExecucao::Item(const TEntradaLista &AEntrada, int N, int ALinha) const {
    TItemExecucao item;
    item.N = N;
    item.Linha = ALinha;
    item.NumeroLocal = AEntrada.NumeroLocal;
    item.Modulo = AEntrada.Modulo;
    item.VersaoRemota = AEntrada.VersaoRemota;
    item.Md5 = FPassagem->Md5(N);
    item.Integridade = {AEntrada.Sha256, AEntrada.Tamanho};
    item.Pacote = AEntrada.Pacote;
    QString nomeLocal = ExistingSpelling(FPasta, item.Modulo);
    item.Instalado = !nomeLocal.isEmpty();
    if (!item.Instalado)
        nomeLocal = item.Modulo;
    item.ArqLocal = !item.Pacote && item.Instalado ? FPasta + PastaAppUpdt + u'/' + nomeLocal
                                                   : FPasta + nomeLocal;
    if (item.Instalado)
        item.ArqInstalado = FPasta + nomeLocal;
    item.Patches = AEntrada.Patches;
    return item;
}

void TExecucao::EntradaConcluida(const TItemExecucao &AItem, const TObtido &AObtido,
                                 const QString &AFalha) {
    TItemResumo resumo;
    resumo.Modulo = AItem.Modulo;
    resumo.VersaoInstalada = FListados[AItem.Linha].VersaoAtual;
    resumo.NovaVersao = FListados[AItem.Linha].NovaVersao;
    resumo.Resultado = AFalha.isEmpty() ? TItemResumo::Instalado : TItemResumo::Falhou;
    if (AFalha.isEmpty())
        resumo.Destino = QFileInfo(AItem.ArqLocal).absoluteFilePath();
    resumo.Erro = AFalha;
    resumo.Bytes = AObtido.Bytes;
    resumo.BytesRede = AObtido.BytesRede;
    resumo.Patch = AObtido.Patch;
    resumo.Segundos = FRelogioItem.elapsed() / 1000.0;
    emit ItemEncerrado(AItem.Linha, resumo);
    if (AFalha.isEmpty()) {
        emit ModuloAtualizado(AItem.Linha, AItem.Linha + 1);
        RegistraInstalacao(AItem);
    } else {
        emit Erro(AFalha);
        ++FFalhas;
    }
    AtualizaProxima(AItem.N + 1, AItem.Linha + 1);
}

// The module is in place once it is ticked, so the entry does not count as failed when its
// record in the database or in the local list fails afterwards: that failure has its own line,
// and the user is not told that a module installed was not. The version goes to the module's
// own entry of the local list, whatever number the server's list gives it.
void TExecucao::RegistraInstalacao(const TItemExecucao &AItem) {
    try {
        if (!AItem.Pacote)
            FBanco.SalvaAppNoBanco(AItem.ArqLocal);
        if (AItem.NumeroLocal > 0)
            TIniFile(FPasta + ListaLocal)
                .WriteString(SecaoAtualizacoes, QStringLiteral("Versao%1").arg(AItem.NumeroLocal),
                             AItem.VersaoRemota);
    } catch (const EQVError &error) {
        emit Erro(error.Message());
    }
}

void TExecucao::Interrompe(const QString &AMensagem) {
    emit Erro(AMensagem);
    Encerra(false);
}

// The partial files of entries that failed stay, as targets of this pass, for the next run to
// continue; the notice of another program of the suite follows every complete pass.
void TExecucao::Encerra(bool APassagemCompleta) {
    if (APassagemCompleta) {
        try {
            const bool semFalhas = FFalhas == 0;
            emit StatusColorido(
                semFalhas
                    ? QStringLiteral("Todos os módulos listados foram atualizados com sucesso")
                    : QStringLiteral("%1 de %2 módulos listados não foram atualizados; os "
                                     "motivos estão no log.")
                          .arg(FFalhas)
                          .arg(FListados.size()),
                semFalhas ? TCorStatus::Azul : TCorStatus::Vermelho);
            emit RotulosLimpos();
            PosAtualizacao();
            RemoveTemporariosOrfaos({FPasta, FPasta + PastaAppUpdt}, FAlvos);
        } catch (const EQVError &error) {
            emit Erro(error.Message());
        }
    }
    emit Encerrada(APassagemCompleta, FFalhas);
}

void TExecucao::PosAtualizacao() {
    const TIniFile IniLocal(FPasta + ListaLocal);
    const QString secao = QStringLiteral("PosAtualizacao");
    const QString chave = QStringLiteral("Aviso");
    // A notice without text is a notice all the same: a program of the suite wrote it.
    if (IniLocal.ValueExists(secao, chave))
        emit LinhaLog(
            QStringLiteral("Ocorreu o seguinte erro durante a atualização do módulo:\r\n'%1'")
                .arg(IniLocal.ReadString(secao, chave, QString())));
}
