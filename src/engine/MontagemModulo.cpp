#include "engine/MontagemModulo.h"

#include "inventory/FileDigest.h"
#include "platform/QVError.h"

TMontagemModulo::TMontagemModulo(TSessaoTransferencia &ASessao, const TItemPlano &AItem,
                                 const TArquivoListado &AArquivo, const TArquivoLocal &ADestino,
                                 const TArquivoLocal &AArquivoLocal, bool AContinua,
                                 const TTextos &ATextos, QObject *AParent)
    : TOperacao(AParent), FSessao(ASessao), FItem(AItem), FArquivo(AArquivo), FDestino(ADestino),
      FArquivoLocal(AArquivoLocal), FContinua(AContinua), FTextos(ATextos) {}

// A download stopped here leaves nothing: what it brought cannot be told from a whole file.
TMontagemModulo::~TMontagemModulo() {
    if (FDownload) {
        FDownload.Para();
        FArquivoLocal.Remove();
    }
}

void TMontagemModulo::Inicia() {
    Depois([this] { Baixa(); });
}

// A link planted at the file's name is not written through, and a part at least as long as the
// listed file is of another one: continuing it would ask the server for bytes past the end.
void TMontagemModulo::PreparaArquivoLocal() {
    const qint64 parte = FArquivoLocal.TamanhoRegular();
    if (!FContinua || parte < 0 || parte >= FArquivo.Tamanho)
        FArquivoLocal.Remove();
}

void TMontagemModulo::Baixa() {
    PreparaArquivoLocal();
    TFileGet *download = nullptr;
    try {
        // The address names the file's own digest, as a module's does: a cache keeps it for
        // every workstation and cannot hand out a file of another publication under it.
        download = FDownload.Inicia(FSessao.BaixaArquivo(FArquivo.Nome, FArquivoLocal, FItem.Pacote,
                                                         FContinua, quint64(FArquivo.Tamanho),
                                                         ConteudoArquivo(FArquivo.Sha256, {})));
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
        Passo([this] { MontaEInstala(); });
    });
    connect(download, &TFileGet::Failed, this, [this](const ETransferError &AErro) {
        FBytesRede += FDownload->Fetched();
        FDownload.Solta();
        const TTipoFalha tipo = TipoFalha(AErro);
        const QString mensagem = AErro.Message();
        Passo([this, tipo, mensagem] { Falha(tipo, mensagem, FContinua); });
    });
}

// The signature vouches for the file as for the module: a file that is not the listed one is
// not used, and a result that is not the module's build does not take the target's place.
void TMontagemModulo::MontaEInstala() {
    const TArquivoLocal resultado = ArquivoTemporario(FDestino);
    try {
        const TDigestosArquivo baixado = GetDigestsFromFile(FArquivoLocal, TDigestos::Sha256);
        if (baixado.Tamanho != FArquivo.Tamanho || baixado.Sha256 != FArquivo.Sha256)
            return Falha(TTipoFalha::Integridade, FTextos.NaoConfere);
        Monta(FArquivoLocal, resultado);
        FArquivoLocal.Remove();
        const QString motivo = MotivoArquivoRecusado(resultado, FItem.Md5, FItem.Integridade);
        if (!motivo.isEmpty()) {
            resultado.Remove();
            return Falha(TTipoFalha::Integridade, FTextos.ResultadoDifere + motivo);
        }
        SubstituiArquivo(resultado, FDestino,
                         QStringLiteral("instalar o módulo %1").arg(FItem.Modulo));
    } catch (const EQVError &error) {
        resultado.Remove();
        return Falha(TTipoFalha::Arquivo, error.Message());
    }
    Conclui({});
}

void TMontagemModulo::Falha(TTipoFalha ATipo, const QString &AMotivo, bool AGuarda) {
    if (!AGuarda)
        FArquivoLocal.Remove();
    Conclui({ATipo, FTextos.NaoUsado.arg(FArquivo.Nome, FItem.Modulo, AMotivo)});
}

void TMontagemModulo::Conclui(const TFalha &AFalha) {
    Encerra([&] { emit Concluido(AFalha, FBytesRede); });
}
