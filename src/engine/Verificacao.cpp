/*
 * Walks the entries of the accepted list and builds the plan row by row, without blocking on the
 * network. Le fills FEntradas and FInstalacao, which VerificaEntradas needs; that loop leaves at
 * each entry that needs a size query, and the query's answer adds the row and enters the loop
 * again at the next entry. Only one query is therefore under way at a time, and the rows keep the
 * order of the list. Each way out goes through Conclui.
 */
#include "engine/Verificacao.h"

#include "engine/Etapa.h"
#include "engine/PatchModulo.h"
#include "platform/QVError.h"
#include "platform/SafeFile.h"

#include <QFileInfo>

namespace {

QString EntradaIgnorada(const TEntradaLista &AEntrada) {
    return QStringLiteral("A entrada Modulo%1=\"%2\" da lista de atualizações foi ignorada: %3.")
        .arg(AEntrada.Numero)
        .arg(AEntrada.Modulo.simplified(), AEntrada.Recusa);
}

// The bytes the run will fetch for the item, as a signed list gives them: the patch from the
// installed build, else the compressed copy, else the whole file; -1 for an unsigned list, whose
// sizes the server announces.
qint64 TamanhoListadoABaixar(const TItemPlano &AItem) {
    if (AItem.Integridade.Tamanho < 0)
        return -1;
    // The order is the order of preference, not of size: with a patch of 3 MB, a compressed copy
    // of 20 MB and a whole file of 50 MB it gives 3 MB, and 20 MB when the patch does not apply.
    try {
        if (const std::optional<TPatchLista> patch =
                TPatchModulo::PatchAplicavel(AItem, AItem.ArqInstalado))
            return patch->Tamanho;
    } catch (const EQVError &) {
        // An installed file that cannot be read is no base: the run fetches the module whole.
    }
    return AItem.Compactado ? AItem.Compactado->Tamanho : AItem.Integridade.Tamanho;
}

} // namespace

TVerificacao::TVerificacao(TSessaoTransferencia &ASessao, const TListaAceita &ALista,
                           const QString &APastaTrabalho, const QStringList &AArquivosProprios,
                           QObject *AParent)
    : TOperacao(AParent), FSessao(ASessao), FLista(ALista), FPasta(APastaTrabalho),
      FArquivosProprios(AArquivosProprios) {}

TVerificacao::~TVerificacao() = default;

void TVerificacao::Inicia() {
    Depois([this] { Le(); });
}

void TVerificacao::Le() {
    try {
        FEntradas = LeListaAtualizacoes(FLista.Texto, FLista.Assinada, FArquivosProprios);
        const QString local = FPasta + NomeListaLocal;
        // A missing local list is read as an empty one, while one that exists but cannot be read
        // ends the check.
        FInstalacao.emplace(FPasta, QFileInfo::exists(local) ? ReadWholeFile(local) : QByteArray());
    } catch (const EQVError &error) {
        return Conclui({TTipoFalha::Arquivo, error.Message()});
    }
    VerificaEntradas(0);
}

void TVerificacao::VerificaEntradas(qsizetype ADesde) {
    try {
        for (qsizetype i = ADesde; i < FEntradas.Entradas.size(); ++i) {
            const TEntradaLista &entrada = FEntradas.Entradas[i];
            if (!entrada.Recusa.isEmpty()) {
                emit Erro({TTipoFalha::ListaRecusada, EntradaIgnorada(entrada)});
                continue;
            }
            emit Verificando(entrada.Modulo);
            std::optional<TItemPlano> item = FInstalacao->Item(entrada);
            if (!item)
                continue;
            // A build in place only waits for its record: nothing is downloaded for it.
            if (item->Acao == TAcaoItem::Registra) {
                Inclui(*item, 0);
                continue;
            }
            // Comes before the query, since it may set the item's Etapa and the lambda below keeps
            // a copy of the item.
            if (!NaEtapaDestaEstacao(entrada, *item))
                continue;
            auto *consulta = FConsulta.Inicia(
                new TConsultaTamanho(FSessao, item->Modulo, item->Pacote,
                                     ConteudoArquivo(item->Integridade.Sha256, item->Md5),
                                     TamanhoListadoABaixar(*item)));
            Acompanha(consulta);
            connect(consulta, &TConsultaTamanho::Concluida, this,
                    [this, item = *item, i](qint64 ATamanho, const TFalha &AFalha) {
                        Passo([&] {
                            if (AFalha.Houve())
                                emit Erro(AFalha);
                            // A size that could not be had is reported but does not cost the
                            // module its row.
                            Inclui(item, ATamanho);
                            VerificaEntradas(i + 1);
                        });
                    });
            // Started after the signal is connected, so that no answer is missed; the return
            // leaves the rest of the list to the lambda.
            return consulta->Inicia();
        }
    } catch (const EQVError &error) {
        return Conclui({TTipoFalha::Arquivo, error.Message()});
    }
    Conclui();
}

bool TVerificacao::NaEtapaDestaEstacao(const TEntradaLista &AEntrada, TItemPlano &AItem) {
    const int etapa = FEntradas.EtapaDe(AEntrada);
    if (etapa >= 100)
        return true;
    if (!FSorteio)
        FSorteio = SorteioEtapa(IdentidadeEstacao(FPasta), ChaveDasEtapas(FEntradas));
    const bool incluida = NaEtapa(*FSorteio, etapa);
    // Recorded on both outcomes, so that a build held back from this workstation still shows in
    // the plan's stages.
    FPlano.Etapas.append({AItem.Modulo, AItem.VersaoRemota, etapa, incluida});
    if (incluida)
        AItem.Etapa = etapa;
    return incluida;
}

void TVerificacao::Inclui(TItemPlano AItem, qint64 ATamanho) {
    AItem.Tamanho = ATamanho;
    FPlano.Itens.append(AItem);
    emit ModuloListado(int(FPlano.Itens.size() - 1), AItem);
}

void TVerificacao::Conclui(const TFalha &AFalha) {
    // A failure hands out an empty plan, even when ModuloListado has already announced rows: a
    // partial plan must not pass for a whole one.
    const TResultadoVerificacao resultado{AFalha, AFalha.Houve() ? TPlano() : FPlano};
    Encerra([&] { emit Concluida(resultado); });
}
