#include "engine/Execucao.h"

#include "engine/CompactadoModulo.h"
#include "platform/SafeFile.h"
#include "platform/TIniFile.h"

#include <QFileInfo>

namespace {

// Two rows name the same file when they put the same build at the same target; module names
// match without regard to case, as everywhere in the suite.
QString ArquivoDoItem(const TItemPlano &AItem) {
    return QFileInfo(AItem.Destino).absoluteFilePath().toCaseFolded() + u'|' +
           AItem.Md5.trimmed().toUpper() + u'|' + AItem.Integridade.Sha256;
}

// The outcome of a row whose file an earlier row of the run fetched: the same, with nothing that
// crossed the network for it.
TResultadoEntrada JaObtido(TResultadoEntrada AResultado) {
    AResultado.BytesRede = 0;
    AResultado.Patch = false;
    AResultado.Compactado = false;
    return AResultado;
}

} // namespace

TExecucao::TExecucao(TSessaoTransferencia &ASessao, const TPlano &APlano,
                     std::shared_ptr<const TPastaVerificada> APastaTrabalho, TBancoSuite &ABanco,
                     QObject *AParent)
    : TOperacao(AParent), FSessao(ASessao), FPlano(APlano),
      FPastaTrabalho(std::move(APastaTrabalho)), FPasta(FPastaTrabalho->Caminho()), FBanco(ABanco) {
}

TExecucao::~TExecucao() = default;

void TExecucao::Inicia() {
    auto *fechamento = FFechamento.Inicia(new TFechamentoModulos());
    // Modules left open are told, and the run goes on: they may hold none of the files.
    connect(fechamento, &TFechamentoModulos::Concluido, this, [this](const TFalha &AFalha) {
        FFechamento.Solta();
        Passo([&] {
            if (AFalha.Houve())
                emit Erro(AFalha);
            try {
                FAppUpdt = FPastaTrabalho->Subpasta(PastaAppUpdt);
            } catch (const EPastaRecusada &error) {
                FRecusaAppUpdt = error.Message();
            }
            AtualizaProxima(0);
        });
    });
    emit FechandoModulos();
    fechamento->Inicia();
}

// A build that only waits for its record is not fetched again.
void TExecucao::AtualizaProxima(int ALinha) {
    if (ALinha >= FPlano.Itens.size())
        return Conclui(true);
    const TItemPlano &item = FPlano.Itens[ALinha];
    FRelogioItem.start();
    if (item.Acao == TAcaoItem::Registra)
        return EntradaConcluida(ALinha, {});
    if (const auto obtido = FObtidos.constFind(ArquivoDoItem(item)); obtido != FObtidos.cend())
        return EntradaConcluida(ALinha, JaObtido(*obtido));
    FAlvos.append(QFileInfo(item.Destino).absoluteFilePath());
    if (item.Compactado)
        FAlvos.append(QFileInfo(TCompactadoModulo::AlvoCompactado(item)).absoluteFilePath());
    auto *entrada =
        FEntrada.Inicia(new TAtualizacaoEntrada(FSessao, item, Pastas(), FRecusaAppUpdt));
    Acompanha(entrada);
    connect(entrada, &TAtualizacaoEntrada::Erro, this, &TExecucao::Erro);
    connect(entrada, &TAtualizacaoEntrada::Progresso, this, &TExecucao::Progresso);
    connect(entrada, &TAtualizacaoEntrada::TransferenciaInterrompida, this,
            &TExecucao::TransferenciaInterrompida);
    connect(entrada, &TAtualizacaoEntrada::Concluida, this,
            [this, ALinha](const TResultadoEntrada &AResultado) {
                FObtidos.insert(ArquivoDoItem(FPlano.Itens[ALinha]), AResultado);
                Passo([&] { EntradaConcluida(ALinha, AResultado); });
            });
    entrada->Inicia();
}

// The row is ticked once the module is in place; a record that fails afterwards fails the
// module all the same, since the suite would never learn of its new build.
void TExecucao::EntradaConcluida(int ALinha, const TResultadoEntrada &AResultado) {
    const TItemPlano &item = FPlano.Itens[ALinha];
    TDesfechoItem desfecho{AResultado};
    if (!AResultado.Falha.Houve()) {
        desfecho.NoLugar = true;
        emit ModuloAtualizado(ALinha, ALinha + 1);
        desfecho.Entrada.Falha = Registra(item);
    }
    desfecho.Segundos = FRelogioItem.elapsed() / 1000.0;
    if (desfecho.Entrada.Falha.Houve()) {
        ++FFalhas;
        emit Erro(desfecho.Entrada.Falha);
    }
    emit ItemEncerrado(ALinha, desfecho);
    AtualizaProxima(ALinha + 1);
}

// The version goes to the module's own entry of the local list, whatever number the server's
// list gives it, and only once the module is recorded. The mark that the record is due stays
// until it is made, so that a later check plans it when it failed or the program stopped first.
TFalha TExecucao::Registra(const TItemPlano &AItem) {
    if (AItem.Registravel()) {
        // Only in a checked folder: the mark is no reason to write where the run may not.
        const TArquivoLocal marca = ArquivoEm(Pastas(), MarcaRegistroPendente(AItem.Destino));
        try {
            if (marca.Verificado())
                SaveFileAtomically(marca, AItem.VersaoRemota.toUtf8());
        } catch (const EQVError &) {
            // Without the mark, only a failed record's own message tells an administrator.
        }
        try {
            FBanco.SalvaAppNoBanco(AItem.Destino);
        } catch (const EQVError &error) {
            return {TTipoFalha::Banco,
                    QStringLiteral("O módulo %1 não foi registrado no banco de dados da suíte: %2")
                        .arg(AItem.Modulo, error.Message())};
        }
        if (marca.Verificado())
            marca.Remove();
    }
    try {
        if (AItem.NumeroLocal > 0)
            TIniFile(FPasta + NomeListaLocal)
                .WriteString(SecaoAtualizacoes, QStringLiteral("Versao%1").arg(AItem.NumeroLocal),
                             AItem.VersaoRemota);
    } catch (const EQVError &error) {
        return {TTipoFalha::Arquivo, error.Message()};
    }
    return {};
}

// The partial files of modules that failed stay, as targets of this run, for the next run to
// continue; the notice of another program of the suite follows every complete pass.
void TExecucao::Conclui(bool ACompleta) {
    TResultadoExecucao resultado{ACompleta, FFalhas, int(FPlano.Itens.size()), std::nullopt};
    if (ACompleta) {
        try {
            resultado.Aviso = AvisoPosAtualizacao();
            RemoveTemporariosOrfaos(Pastas(), FAlvos);
        } catch (const EQVError &error) {
            emit Erro({TTipoFalha::Arquivo, error.Message()});
        }
    }
    Encerra([&] { emit Concluida(resultado); });
}

// A notice without text is a notice all the same: a program of the suite wrote it.
std::optional<QString> TExecucao::AvisoPosAtualizacao() const {
    const TIniFile IniLocal(FPasta + NomeListaLocal);
    const QString secao = QStringLiteral("PosAtualizacao");
    const QString chave = QStringLiteral("Aviso");
    if (!IniLocal.ValueExists(secao, chave))
        return std::nullopt;
    return IniLocal.ReadString(secao, chave, QString());
}
