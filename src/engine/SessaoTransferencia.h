#pragma once

#include "engine/Operacao.h"
#include "transfer/FtpClient.h"
#include "transfer/HttpClient.h"
#include "transfer/TransferSettings.h"

#include <QObject>
#include <memory>
#include <optional>

// The transfers of one check or one run, made with the settings read once for it: the list, its
// signature and the modules from the update FTP server, or from the web server of the files when
// UrlArquivos is set, and the modules' sizes from the download web server, or from that same web
// server. The web requests of a session share one connection. Each request is an object of the
// event loop that belongs to the caller. A request that the settings cannot make raises
// ETransferError (kind Settings) and sends nothing.
//
// Caches between the workstation and the web server (a caching proxy, a CDN) never hide a new
// publication: a file whose content the caller names (its digest in the list) is asked for by an
// address that carries that digest, so a new build is a new address while the same build stays
// cached for every workstation; the list and its signature, which change under the same name, are
// asked for with "no-cache", so a cache checks with the server before it hands them out.
// How a file's address names its content: the SHA-256 of a signed list, else the MD5.
QString ConteudoArquivo(const QString &ASha256, const QString &AMd5);

// The kind of failure a transfer's error is, for the summary and the metrics.
TTipoFalha TipoFalha(const ETransferError &AErro);

class TSessaoTransferencia {
public:
    // ARastro must outlive the session and every request it starts. AListaAssinada: the list
    // must be signed, which lets the files come over plain http. AConexoes: the connections
    // that the web requests and the FTP retrievals share (one FTP log-in for them all), with the
    // sessions before and after this one too.
    TSessaoTransferencia(const TTransferSettings &AConfiguracao, TProtocolTrace &ARastro,
                         bool AListaAssinada, std::shared_ptr<THttpConnections> AConexoes);

    // Retrieves ANomeRemoto from the modules' folder (the packages' own when APacote) into
    // AArquivoLocal, continuing a partial file when AContinua; a download brings at most
    // ABytesMaximos when given, and never more than the settings allow. AConteudo names the
    // content ("sha256=<hex>" or "md5=<hex>"); empty for a file that changes under its name.
    TFileGet *BaixaArquivo(const QString &ANomeRemoto, const TArquivoLocal &AArquivoLocal,
                           bool APacote, bool AContinua, std::optional<quint64> ABytesMaximos,
                           const QString &AConteudo = {});
    // The HEAD request for AArquivo on the download web server, or on the web server of the
    // files, by the same address its download takes.
    THttpHead *TamanhoArquivoRemoto(const QString &AArquivo, bool APacote,
                                    const QString &AConteudo = {});

    // The server the files come from, as a message names it: "servidor FTP" or "servidor de
    // arquivos".
    QString NomeServidor() const;
    // The files come from the web server of the files (UrlArquivos).
    bool ArquivosPelaWeb() const { return FConfiguracao.FilesOverHttp(); }

    // Something was sent to a server in this session.
    bool Enviou() const { return FEnviou; }
    // The web server let a size query time out; the session asks it nothing more.
    bool ServidorWebSemResposta() const { return FServidorWebSemResposta; }
    void DefineServidorWebSemResposta() { FServidorWebSemResposta = true; }

private:
    QString EnderecoArquivo(const QString &ANomeRemoto, bool APacote,
                            const QString &AConteudo) const;

    TTransferSettings FConfiguracao;
    bool FListaAssinada;
    TFtpClient FClienteFtp;
    THttpClient FClienteHttp;
    TWebRoute FRotaArquivos;
    bool FEnviou = false;
    bool FServidorWebSemResposta = false;
};
