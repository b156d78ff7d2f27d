#include "engine/PatchModulo.h"

#include "inventory/AplicacaoPatch.h"
#include "inventory/FileDigest.h"
#include "platform/QVError.h"

TPatchModulo::TPatchModulo(TSessaoTransferencia &ASessao, const TItemPlano &AItem,
                           const TPatchLista &APatch, const TArquivoLocal &ADestino,
                           const TArquivoLocal &ABase, QObject *AParent)
    : TOperacao(AParent), FSessao(ASessao), FItem(AItem), FPatch(APatch), FDestino(ADestino),
      FBase(ABase), FArquivoPatch(ArquivoTemporario(ADestino.ComSufixo(QStringLiteral(".zst")))) {}

TPatchModulo::~TPatchModulo() {
    FDownload.Para();
    FArquivoPatch.Remove();
}

std::optional<TPatchLista> TPatchModulo::PatchAplicavel(const TItemPlano &AItem,
                                                        const TArquivoLocal &ABase) {
    if (AItem.Patches.isEmpty() || AItem.ArqInstalado.isEmpty() ||
        AItem.Integridade.Sha256.isEmpty())
        return std::nullopt;
    const QString instalado = GetDigestsFromFile(ABase, TDigestos::Sha256).Sha256;
    for (const TPatchLista &patch : AItem.Patches)
        if (patch.Base == instalado)
            return patch;
    return std::nullopt;
}

void TPatchModulo::Inicia() {
    Depois([this] { Baixa(); });
}

void TPatchModulo::Baixa() {
    // A link planted at the patch's name is not written through.
    FArquivoPatch.Remove();
    TFileGet *download = nullptr;
    try {
        // The address names the patch's own digest, as a module's does: a cache keeps it for
        // every workstation and cannot hand out a patch of another publication under it.
        download = FDownload.Inicia(FSessao.BaixaArquivo(FPatch.Nome, FArquivoPatch, FItem.Pacote,
                                                         false, quint64(FPatch.Tamanho),
                                                         ConteudoArquivo(FPatch.Sha256, {})));
    } catch (const ETransferError &error) {
        return Falha(TipoFalha(error), error.Message());
    }
    auto medicao = std::make_shared<TMedicaoTransferencia>(FItem.Modulo);
    connect(download, &TFileGet::Progress, this,
            [this, medicao](qint64 ARecebidos, quint64 ATamanho) {
                if (const auto progresso = medicao->Relata(ARecebidos, ATamanho))
                    emit Progresso(*progresso);
            });
    connect(download, &TFileGet::Finished, this, [this](quint64) {
        FBytesRede += FDownload->Fetched();
        FDownload.Solta();
        Passo([this] { Aplica(); });
    });
    connect(download, &TFileGet::Failed, this, [this](const ETransferError &AErro) {
        FBytesRede += FDownload->Fetched();
        FDownload.Solta();
        const TTipoFalha tipo = TipoFalha(AErro);
        const QString mensagem = AErro.Message();
        Passo([this, tipo, mensagem] { Falha(tipo, mensagem); });
    });
}

// The signature vouches for the patch as for the module: a patch that is not the listed one is
// not applied, and a result that is not the module's build does not take the target's place.
void TPatchModulo::Aplica() {
    const TArquivoLocal resultado = ArquivoTemporario(FDestino);
    try {
        const TDigestosArquivo patch = GetDigestsFromFile(FArquivoPatch, TDigestos::Sha256);
        if (patch.Tamanho != FPatch.Tamanho || patch.Sha256 != FPatch.Sha256)
            return Falha(TTipoFalha::Integridade,
                         QStringLiteral("o patch baixado não confere com o SHA-256 e o tamanho "
                                        "que a lista de atualizações assinada traz para ele."));
        AplicaPatch(FBase, FArquivoPatch, resultado, FItem.Integridade.Tamanho);
        FArquivoPatch.Remove();
        const QString motivo = MotivoArquivoRecusado(resultado, FItem.Md5, FItem.Integridade);
        if (!motivo.isEmpty()) {
            resultado.Remove();
            return Falha(TTipoFalha::Integridade,
                         QStringLiteral("o arquivo montado com ele não é o da lista: ") + motivo);
        }
        SubstituiArquivo(resultado, FDestino,
                         QStringLiteral("instalar o módulo %1").arg(FItem.Modulo));
    } catch (const EQVError &error) {
        resultado.Remove();
        return Falha(TTipoFalha::Arquivo, error.Message());
    }
    Conclui({});
}

void TPatchModulo::Falha(TTipoFalha ATipo, const QString &AMotivo) {
    FArquivoPatch.Remove();
    Conclui({ATipo, QStringLiteral("O patch %1 do módulo %2 não foi usado, e o arquivo inteiro "
                                   "será baixado: %3")
                        .arg(FPatch.Nome, FItem.Modulo, AMotivo)});
}

void TPatchModulo::Conclui(const TFalha &AFalha) {
    Encerra([&] { emit Concluido(AFalha, FBytesRede); });
}
