#include "engine/AtualizacaoEntrada.h"

#include "engine/CompactadoModulo.h"
#include "engine/PatchModulo.h"
#include "platform/QVError.h"

#include <QFileInfo>
#include <algorithm>
#include <sys/stat.h>

TAtualizacaoEntrada::TAtualizacaoEntrada(TSessaoTransferencia &ASessao, const TItemPlano &AItem,
                                         const TPastasVerificadas &APastas,
                                         const QString &ARecusaAppUpdt, QObject *AParent)
    : TOperacao(AParent), FSessao(ASessao), FItem(AItem),
      FDestino(ArquivoEm(APastas, AItem.Destino)), FBase(ArquivoEm(APastas, AItem.ArqInstalado)),
      FRecusaAppUpdt(ARecusaAppUpdt), FTemporario(ArquivoTemporario(FDestino)) {}

// A download stopped here leaves nothing: the next run fetches the file again.
TAtualizacaoEntrada::~TAtualizacaoEntrada() {
    if (FDownload) {
        FDownload.Para();
        FTemporario.Remove();
    }
}

void TAtualizacaoEntrada::Inicia() {
    if (!FItem.Pacote && FItem.Instalado)
        return NotificaReceptor();
    Depois([this] { Obtem(); });
}

// An installed executable is never overwritten in place while the suite may run it: its new
// build waits in AppUpdt/, and the suite's resident window is told before it is fetched.
void TAtualizacaoEntrada::NotificaReceptor() {
    auto *aviso = FAviso.Inicia(new TAvisoReceptor());
    connect(aviso, &TAvisoReceptor::Concluido, this, [this] {
        FAviso.Solta();
        Passo([this] {
            const QFileInfo folder(QFileInfo(FItem.Destino).absolutePath());
            if (folder.isSymLink() || !folder.isDir())
                return Conclui({TTipoFalha::Arquivo,
                                QStringLiteral("\"%1\" não é uma pasta (é um link simbólico ou um "
                                               "arquivo); o módulo %2 não foi baixado.")
                                    .arg(folder.filePath(), FItem.Modulo)});
            // Nothing is created in a folder that failed its check.
            if (!FRecusaAppUpdt.isEmpty())
                return Conclui(
                    {TTipoFalha::Arquivo, QStringLiteral("%1 O módulo %2 não foi baixado.")
                                              .arg(FRecusaAppUpdt, FItem.Modulo)});
            Obtem();
        });
    });
    aviso->Inicia();
}

// A signed list's patch from the installed build is fetched instead of the whole file; the whole
// file follows when there is none or it cannot be used.
void TAtualizacaoEntrada::Obtem() {
    std::optional<TPatchLista> patch;
    try {
        patch = TPatchModulo::PatchAplicavel(FItem, FBase);
    } catch (const EQVError &error) {
        // An installed file that cannot be read is no base; the whole file will do.
        emit Erro({TTipoFalha::Arquivo, QStringLiteral("Nenhum patch do módulo %1 foi usado, e o "
                                                       "arquivo inteiro será baixado: %2")
                                            .arg(FItem.Modulo, error.Message())});
        return ObtemCompactado();
    }
    if (!patch)
        return ObtemCompactado();
    Monta(new TPatchModulo(FSessao, FItem, *patch, FDestino, FBase), &TResultadoEntrada::Patch,
          [this] { ObtemCompactado(); });
}

// The whole file comes as the compressed copy a signed list gives, and as itself when there is
// none or it cannot be used.
void TAtualizacaoEntrada::ObtemCompactado() {
    if (!FItem.Compactado)
        return ConsultaTamanho();
    Monta(new TCompactadoModulo(FSessao, FItem, FDestino), &TResultadoEntrada::Compactado,
          [this] { ConsultaTamanho(); });
}

void TAtualizacaoEntrada::Monta(TMontagemModulo *AMontagem, bool TResultadoEntrada::*AUsado,
                                const std::function<void()> &ASenao) {
    FMontagem.Inicia(AMontagem);
    Acompanha(AMontagem);
    connect(AMontagem, &TMontagemModulo::Progresso, this, &TAtualizacaoEntrada::Progresso);
    connect(AMontagem, &TMontagemModulo::Concluido, this,
            [this, AUsado, ASenao](const TFalha &AFalha, quint64 ABytesRede) {
                FResultado.BytesRede += ABytesRede;
                Passo([&] {
                    if (AFalha.Houve()) {
                        emit TransferenciaInterrompida();
                        emit Erro(AFalha);
                        return ASenao();
                    }
                    FResultado.*AUsado = true;
                    FResultado.Bytes = std::max<qint64>(FDestino.TamanhoRegular(), 0);
                    Conclui();
                });
            });
    AMontagem->Inicia();
}

void TAtualizacaoEntrada::ConsultaTamanho() {
    auto *consulta = FConsulta.Inicia(new TConsultaTamanho(
        FSessao, FItem.Modulo, FItem.Pacote, ConteudoArquivo(FItem.Integridade.Sha256, FItem.Md5),
        FItem.Integridade.Tamanho));
    Acompanha(consulta);
    connect(consulta, &TConsultaTamanho::Concluida, this,
            [this](qint64 ATamanho, const TFalha &AFalha) {
                Passo([&] {
                    if (AFalha.Houve())
                        emit Erro(AFalha);
                    PreparaDownload(ATamanho);
                });
            });
    consulta->Inicia();
}

void TAtualizacaoEntrada::PreparaDownload(qint64 ATamanho) {
    // A link planted in place of a partial download is not continued through.
    struct stat status {};
    if (FTemporario.Status(status) && S_ISLNK(status.st_mode))
        FTemporario.Remove();
    // A part at least as long as the whole file is of another build: continuing it would ask
    // the server for bytes past the end. A signed list knows the size best.
    const qint64 size = FItem.Integridade.Tamanho >= 0 ? FItem.Integridade.Tamanho : ATamanho;
    if (size > 0 && FTemporario.TamanhoRegular() >= size)
        FTemporario.Remove();
    FContinuado = FTemporario.TamanhoRegular() > 0;
    BaixaEInstala(true);
}

void TAtualizacaoEntrada::BaixaEInstala(bool AContinua) {
    const qint64 signedSize = FItem.Integridade.Tamanho;
    TFileGet *download = nullptr;
    try {
        download = FDownload.Inicia(FSessao.BaixaArquivo(
            FItem.Modulo, FTemporario, FItem.Pacote, AContinua,
            signedSize >= 0 ? std::optional(quint64(signedSize)) : std::nullopt,
            ConteudoArquivo(FItem.Integridade.Sha256, FItem.Md5)));
    } catch (const ETransferError &error) {
        return Conclui({TipoFalha(error), error.Message()});
    }
    auto medicao = std::make_shared<TMedicaoTransferencia>(FItem.Modulo);
    connect(download, &TFileGet::Progress, this,
            [this, medicao](qint64 ARecebidos, quint64 ATamanhoInformado) {
                FResultado.Bytes = ARecebidos;
                if (const auto progresso = medicao->Relata(ARecebidos, ATamanhoInformado))
                    emit Progresso(*progresso);
            });
    connect(download, &TFileGet::Finished, this, [this, AContinua](quint64) {
        FResultado.BytesRede += FDownload->Fetched();
        FDownload.Solta();
        Passo([this, AContinua] { Instala(AContinua); });
    });
    connect(download, &TFileGet::Failed, this, [this, AContinua](const ETransferError &AErro) {
        FResultado.BytesRede += FDownload->Fetched();
        FDownload.Solta();
        Passo([&] {
            emit TransferenciaInterrompida();
            DownloadFalhou(AErro, AContinua);
        });
    });
}

void TAtualizacaoEntrada::Instala(bool AContinua) {
    FResultado.Bytes = std::max<qint64>(FTemporario.TamanhoRegular(), 0);
    try {
        InstalaArquivo(FTemporario, FDestino, FItem.Md5, FItem.Modulo, FItem.Integridade);
    } catch (const EArquivoRecusado &error) {
        return TentaInteiro(AContinua, true, {TTipoFalha::Integridade, error.Message()});
    } catch (const EQVError &error) {
        return TentaInteiro(AContinua, true, {TTipoFalha::Arquivo, error.Message()});
    }
    Conclui();
}

// A server that sends more than the signed list gives for a file is stopped there.
void TAtualizacaoEntrada::DownloadFalhou(const ETransferError &AErro, bool AContinua) {
    const bool tooLarge = AErro.Kind() == TTransferFailure::TooLarge;
    const bool notTheListed = tooLarge && FItem.Integridade.Tamanho >= 0;
    const TFalha falha =
        notTheListed
            ? TFalha{TTipoFalha::Integridade,
                     QStringLiteral("O módulo %1 não foi instalado: o %2 enviou mais do que os %3 "
                                    "bytes que a lista de atualizações assinada traz para ele; a "
                                    "transferência foi interrompida e o arquivo baixado, "
                                    "descartado.")
                         .arg(FItem.Modulo, FSessao.NomeServidor())
                         .arg(FItem.Integridade.Tamanho)}
            : TFalha{TipoFalha(AErro), AErro.Message()};
    TentaInteiro(AContinua, tooLarge || AErro.Kind() == TTransferFailure::ResumeRefused, falha);
}

void TAtualizacaoEntrada::TentaInteiro(bool AContinua, bool AValeTentar, const TFalha &AFalha) {
    if (AContinua && FContinuado && AValeTentar)
        return BaixaEInstala(false);
    Conclui(AFalha);
}

void TAtualizacaoEntrada::Conclui(const TFalha &AFalha) {
    FResultado.Falha = AFalha;
    Encerra([this] { emit Concluida(FResultado); });
}
