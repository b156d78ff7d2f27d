/*
 * Finds a module's size by the cheapest route open: the signed size, then 0 if the session has
 * marked the web server silent, and only then a request for the file's headers. Every route ends
 * in Conclui, which emits the result.
 */
#include "engine/ConsultaTamanho.h"

TConsultaTamanho::TConsultaTamanho(TSessaoTransferencia &ASessao, const QString &AArquivo,
                                   bool APacote, const QString &AConteudo, qint64 ATamanhoAssinado,
                                   QObject *AParent)
    : TOperacao(AParent), FSessao(ASessao), FArquivo(AArquivo), FPacote(APacote),
      FConteudo(AConteudo), FTamanhoAssinado(ATamanhoAssinado) {}

TConsultaTamanho::~TConsultaTamanho() = default;

void TConsultaTamanho::Inicia() {
    // A signed size of 0 is a valid answer, hence the comparison with 0 rather than a test for a
    // positive size.
    if (FTamanhoAssinado >= 0)
        return Depois([this] { Conclui(FTamanhoAssinado); });
    // Ends without a failure, so the time-out is told only by the query that met it.
    if (FSessao.ServidorWebSemResposta())
        return Depois([this] { Conclui(0); });
    try {
        FConsultaHttp.reset(FSessao.TamanhoArquivoRemoto(FArquivo, FPacote, FConteudo));
    } catch (const ETransferError &error) {
        const TFalha falha{TipoFalha(error), error.Message()};
        return Depois([this, falha] { Conclui(0, falha); });
    }
    // The request stays this object's until it goes, so that destroying the query stops it.
    connect(FConsultaHttp.get(), &THttpHead::Finished, this, [this](const QStringList &ACabecalho) {
        Passo([&] { Conclui(AnnouncedSize(ACabecalho)); });
    });
    connect(FConsultaHttp.get(), &THttpHead::Failed, this,
            [this](const ETransferError &AErro) { Passo([&] { Falhou(AErro); }); });
}

void TConsultaTamanho::Conclui(qint64 ATamanho, const TFalha &AFalha) {
    Encerra([&] { emit Concluida(ATamanho, AFalha); });
}

void TConsultaTamanho::Falhou(const ETransferError &AErro) {
    const QString falha = QStringLiteral("Não foi possível consultar o tamanho de \"%1\": %2")
                              .arg(FArquivo, AErro.Message());
    if (AErro.Kind() != TTransferFailure::TimedOut)
        return Conclui(0, {TipoFalha(AErro), falha});
    // Marked before Conclui emits, so that a query started by the listener already finds the
    // server marked.
    FSessao.DefineServidorWebSemResposta();
    Conclui(0, {TipoFalha(AErro), falha + QStringLiteral(" Os tamanhos dos demais módulos não "
                                                         "serão consultados desta vez.")});
}
