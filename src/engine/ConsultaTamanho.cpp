#include "engine/ConsultaTamanho.h"

TConsultaTamanho::TConsultaTamanho(TSessaoTransferencia &ASessao, const QString &AFileName,
                                   bool AIsPackage, QObject *AParent)
    : TOperacao(AParent), FSessao(ASessao), FArquivo(AFileName), FPacote(AIsPackage) {}

TConsultaTamanho::~TConsultaTamanho() = default;

void TConsultaTamanho::Inicia() {
    if (FSessao.ServidorWebSemResposta())
        return Depois([this] { emit Concluida(0, {}); });
    try {
        FHead.reset(FSessao.TamanhoArquivoRemoto(FArquivo, FPacote));
    } catch (const ETransferError &error) {
        const QString falha = error.Message();
        return Depois([this, falha] { emit Concluida(0, falha); });
    }
    connect(FHead.get(), &THttpHead::Finished, this, [this](const QStringList &AHeaderLines) {
        Passo([&] { emit Concluida(TamanhoAnunciado(AHeaderLines), {}); });
    });
    connect(FHead.get(), &THttpHead::Failed, this,
            [this](const ETransferError &AError) { Passo([&] { Falhou(AError); }); });
}

void TConsultaTamanho::Falhou(const ETransferError &AError) {
    const QString falha = QStringLiteral("Não foi possível consultar o tamanho de \"%1\": %2")
                              .arg(FArquivo, AError.Message());
    if (AError.Kind() != TTransferFailure::TimedOut)
        return emit Concluida(0, falha);
    FSessao.DefineServidorWebSemResposta();
    emit Concluida(0, falha + QStringLiteral(" Os tamanhos dos demais módulos não serão "
                                             "consultados desta vez."));
}
