#pragma once

#include "engine/Operacao.h"
#include "engine/SessaoTransferencia.h"

#include <memory>

// The size of a module as the download web server, or the web server of the files, announces it;
// AConteudo names the module's content as TSessaoTransferencia::TamanhoArquivoRemoto takes it. A
// query that fails counts as 0, with the reason; once one timed out, the session asks the server
// nothing more this time, so a silent server costs its time-out once, and every later query ends
// with 0 at once. The size a signed list gives (ATamanhoAssinado, -1 when none) is taken without
// asking, whether the files come from the FTP server or a web server: the list's signature vouches
// for it, a request would only cost a round trip, and the download web server (HostWeb) is then
// needed only for an unsigned list.
class TConsultaTamanho : public TOperacao {
    Q_OBJECT

public:
    TConsultaTamanho(TSessaoTransferencia &ASessao, const QString &AArquivo, bool APacote,
                     const QString &AConteudo = {}, qint64 ATamanhoAssinado = -1,
                     QObject *AParent = nullptr);
    ~TConsultaTamanho() override;

    void Inicia();

signals:
    // The size, and why it could not be had.
    void Concluida(qint64 ATamanho, const TFalha &AFalha);

private:
    void Conclui(qint64 ATamanho, const TFalha &AFalha = {});
    void Falhou(const ETransferError &AErro);

    TSessaoTransferencia &FSessao;
    QString FArquivo;
    bool FPacote;
    QString FConteudo;
    qint64 FTamanhoAssinado;
    std::unique_ptr<THttpHead> FConsultaHttp;
};
