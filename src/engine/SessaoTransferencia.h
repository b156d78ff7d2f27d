#pragma once

#include "transfer/FtpClient.h"
#include "transfer/HttpClient.h"
#include "transfer/TransferSettings.h"

#include <QObject>
#include <optional>

// The transfers of one check or one run, made with the settings read once for it: the list, its
// signature and the modules from the update FTP server, and the modules' sizes from the download
// web server. Each request is an object of the event loop that belongs to the caller. A request
// that the settings cannot make raises ETransferError (kind Settings) and sends nothing.
class TSessaoTransferencia {
public:
    // ARastro must outlive the session and every request it starts.
    TSessaoTransferencia(const TTransferSettings &AConfiguracao, TProtocolTrace &ARastro);

    // Retrieves ANomeRemoto from the modules' folder (the packages' own when APacote) into
    // AArquivoLocal, continuing a partial file when AContinua; a download brings at most
    // ABytesMaximos when given, and never more than the settings allow.
    TFileGet *BaixaArquivo(const QString &ANomeRemoto, const QString &AArquivoLocal, bool APacote,
                           bool AContinua, std::optional<quint64> ABytesMaximos);
    // The HEAD request for AArquivo on the download web server.
    THttpHead *TamanhoArquivoRemoto(const QString &AArquivo, bool APacote);

    // Something was sent to a server in this session.
    bool Enviou() const { return FEnviou; }
    // The web server let a size query time out; the session asks it nothing more.
    bool ServidorWebSemResposta() const { return FServidorWebSemResposta; }
    void DefineServidorWebSemResposta() { FServidorWebSemResposta = true; }

private:
    TTransferSettings FConfiguracao;
    TFtpClient FClienteFtp;
    THttpClient FClienteHttp;
    bool FEnviou = false;
    bool FServidorWebSemResposta = false;
};
