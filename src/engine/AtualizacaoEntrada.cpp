#include "engine/AtualizacaoEntrada.h"

#include <QFile>
#include <QFileInfo>

TAtualizacaoEntrada::TAtualizacaoEntrada(TSessaoTransferencia &ASessao, const TItemExecucao &AItem,
                                         QObject *AParent)
    : TOperacao(AParent), FSessao(ASessao), FItem(AItem),
      FTemporario(ArquivoTemporario(AItem.ArqLocal)) {}

// A download stopped here leaves nothing: the next run fetches the file again.
TAtualizacaoEntrada::~TAtualizacaoEntrada() {
    if (FDownload) {
        FDownload.reset();
        QFile::remove(FTemporario);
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
    FAviso = std::make_unique<TAvisoReceptor>();
    connect(FAviso.get(), &TAvisoReceptor::Concluido, this, [this] {
        FAviso.release()->deleteLater();
        Passo([this] {
            const QFileInfo folder(QFileInfo(FItem.ArqLocal).absolutePath());
            if (folder.isSymLink() || !folder.isDir())
                return emit Concluida({}, QStringLiteral("\"%1\" não é uma pasta (é um link "
                                                         "simbólico ou um arquivo); o módulo %2 "
                                                         "não foi baixado.")
                                              .arg(folder.filePath(), FItem.Modulo));
            Obtem();
        });
    });
    FAviso->Inicia();
}

// A signed list's patch from the installed build is fetched instead of the whole file; the whole
// file follows when there is none or it cannot be used.
void TAtualizacaoEntrada::Obtem() {
    const std::optional<TPatchLista> patch = TPatchModulo::PatchAplicavel(FItem);
    if (!patch)
        return ConsultaTamanho();
    FPatch = std::make_unique<TPatchModulo>(FSessao, FItem, *patch);
    Acompanha(FPatch.get());
    FMedida = std::make_unique<TMedidaProgresso>();
    connect(FPatch.get(), &TPatchModulo::Progresso, this,
            [this](qint64 ARecebidos, quint64 ATamanhoInformado) {
                emit Progresso(FMedida->Figuras(quint32(ATamanhoInformado), ARecebidos),
                               FItem.Modulo);
            });
    connect(FPatch.get(), &TPatchModulo::Concluido, this, [this](const QString &AFalha) {
        FObtido.BytesRede += FPatch->BytesRede();
        FPatch.release()->deleteLater();
        Passo([this, AFalha] {
            if (!AFalha.isEmpty()) {
                emit Erro(AFalha);
                return ConsultaTamanho();
            }
            FObtido.Patch = true;
            FObtido.Bytes = QFileInfo(FItem.ArqLocal).size();
            emit Concluida(FObtido, {});
        });
    });
    FPatch->Inicia();
}

void TAtualizacaoEntrada::ConsultaTamanho() {
    FConsulta = std::make_unique<TConsultaTamanho>(
        FSessao, FItem.Modulo, FItem.Pacote, ConteudoArquivo(FItem.Integridade.Sha256, FItem.Md5),
        FItem.Integridade.Tamanho);
    Acompanha(FConsulta.get());
    connect(FConsulta.get(), &TConsultaTamanho::Concluida, this,
            [this](qint64 ATamanho, const QString &AFalha) {
                FConsulta.release()->deleteLater();
                Passo([&] {
                    if (!AFalha.isEmpty())
                        emit Erro(AFalha);
                    PreparaDownload(ATamanho);
                });
            });
    FConsulta->Inicia();
}

void TAtualizacaoEntrada::PreparaDownload(qint64 ATamanho) {
    FTamanho = quint32(ATamanho);
    // A link planted in place of a partial download is not continued through.
    if (QFileInfo(FTemporario).isSymLink())
        QFile::remove(FTemporario);
    // A part at least as long as the whole file is of another build: continuing it would ask
    // the server for bytes past the end. A signed list knows the size best.
    const qint64 size = FItem.Integridade.Tamanho >= 0 ? FItem.Integridade.Tamanho : ATamanho;
    if (size > 0 && QFileInfo(FTemporario).size() >= size)
        QFile::remove(FTemporario);
    FContinuado = QFileInfo(FTemporario).size() > 0;
    BaixaEInstala(true);
}

void TAtualizacaoEntrada::BaixaEInstala(bool AContinua) {
    const qint64 signedSize = FItem.Integridade.Tamanho;
    try {
        FDownload.reset(FSessao.BaixaArquivo(FItem.Modulo, FTemporario, FItem.Pacote, AContinua,
                                             signedSize >= 0 ? std::optional(quint64(signedSize))
                                                             : std::nullopt,
                                             ConteudoArquivo(FItem.Integridade.Sha256, FItem.Md5)));
    } catch (const ETransferError &error) {
        return emit Concluida({}, error.Message());
    }
    FMedida = std::make_unique<TMedidaProgresso>();
    connect(FDownload.get(), &TFileGet::Progress, this,
            [this](qint64 ARecebidos, quint64 ATamanhoInformado) {
                FObtido.Bytes = ARecebidos;
                emit Progresso(FMedida->Figuras(quint32(ATamanhoInformado), ARecebidos),
                               FItem.Modulo);
            });
    connect(FDownload.get(), &TFileGet::Finished, this, [this, AContinua](quint64) {
        FObtido.BytesRede += FDownload->Fetched();
        FDownload.release()->deleteLater();
        Passo([this, AContinua] { Instala(AContinua); });
    });
    connect(FDownload.get(), &TFileGet::Failed, this,
            [this, AContinua](const ETransferError &AErro) {
                FObtido.BytesRede += FDownload->Fetched();
                FDownload.release()->deleteLater();
                Passo([&] { DownloadFalhou(AErro, AContinua); });
            });
}

void TAtualizacaoEntrada::Instala(bool AContinua) {
    FObtido.Bytes = QFileInfo(FTemporario).size();
    try {
        InstalaArquivo(FTemporario, FItem.ArqLocal, FItem.Md5, FItem.Modulo, FItem.Integridade);
    } catch (const EQVError &error) {
        return TentaInteiro(AContinua, true, error.Message());
    }
    emit Concluida(FObtido, {});
}

// A server that sends more than the signed list gives for a file is stopped there.
void TAtualizacaoEntrada::DownloadFalhou(const ETransferError &AErro, bool AContinua) {
    const bool tooLarge = AErro.Kind() == TTransferFailure::TooLarge;
    const QString falha =
        tooLarge && FItem.Integridade.Tamanho >= 0
            ? QStringLiteral("O módulo %1 não foi instalado: o %2 enviou mais do que os %3 "
                             "bytes que a lista de atualizações assinada traz para ele; a "
                             "transferência foi interrompida e o arquivo baixado, descartado.")
                  .arg(FItem.Modulo, FSessao.NomeServidor())
                  .arg(FItem.Integridade.Tamanho)
            : AErro.Message();
    TentaInteiro(AContinua, tooLarge || AErro.Kind() == TTransferFailure::ResumeRefused, falha);
}

void TAtualizacaoEntrada::TentaInteiro(bool AContinua, bool AValeTentar, const QString &AFalha) {
    if (AContinua && FContinuado && AValeTentar)
        return BaixaEInstala(false);
    emit Concluida(FObtido, AFalha);
}
