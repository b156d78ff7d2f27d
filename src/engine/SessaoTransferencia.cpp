/*
 * Starts downloads and size queries by one of two routes, which FilesOverHttp picks in each call:
 * the web server of the files, or else FTP for the contents and the download web server for the
 * sizes. Either way the settings are checked first, then the session is marked as having sent
 * something, and the request goes back to the caller. EnderecoArquivo serves both calls of the
 * first route, and TipoFalha sorts the errors of transfers into the engine's own kinds.
 */
#include "engine/SessaoTransferencia.h"

#include <QUrl>
#include <algorithm>

namespace {

const QString PastaModulos = QStringLiteral("/hospitalar/executaveis");
const QString PastaPacotes = QStringLiteral("/hospitalar/executaveis/bpl");

} // namespace

QString ConteudoArquivo(const QString &ASha256, const QString &AMd5) {
    // Lower case keeps one digest from giving two addresses: "AB12" and "ab12" both end as
    // "sha256=ab12".
    return ASha256.isEmpty() ? QStringLiteral("md5=") + AMd5.toLower()
                             : QStringLiteral("sha256=") + ASha256.toLower();
}

// FRotaArquivos moves AConexoes, so it must stay declared after FClienteFtp: members are
// initialised in order of declaration, and a pointer moved earlier would reach the FTP client
// empty. It also reads FConfiguracao, which must come before it.
TSessaoTransferencia::TSessaoTransferencia(const TTransferSettings &AConfiguracao,
                                           TProtocolTrace &ARastro, bool AListaAssinada,
                                           std::shared_ptr<THttpConnections> AConexoes)
    : FConfiguracao(AConfiguracao), FListaAssinada(AListaAssinada), FClienteFtp(ARastro, AConexoes),
      FClienteHttp(ARastro), FRotaArquivos{FConfiguracao.Tls, FConfiguracao.Proxy,
                                           std::move(AConexoes)} {
    // An https address is verified against ArquivoCa whether or not Tls is on, and is never
    // followed to plain http.
    FRotaArquivos.Tls.Enabled =
        QUrl(FConfiguracao.FilesUrl).scheme().toLower() == QLatin1String("https");
}

TFileGet *TSessaoTransferencia::BaixaArquivo(const QString &ANomeRemoto,
                                             const TArquivoLocal &AArquivoLocal, bool APacote,
                                             bool AContinua, std::optional<quint64> ABytesMaximos,
                                             const QString &AConteudo) {
    // The caller can only lower the ceiling of the settings: with 100 allowed, a limit of 500
    // becomes 100 and one of 30 stays 30.
    const quint64 limite = std::min(ABytesMaximos.value_or(FConfiguracao.MaxDownloadBytes),
                                    FConfiguracao.MaxDownloadBytes);
    if (FConfiguracao.FilesOverHttp()) {
        FConfiguracao.RequireFilesUrl(FListaAssinada);
        // Set only once the settings pass: a Require call that throws leaves Enviou as it was.
        FEnviou = true;
        return FClienteHttp.Get(EnderecoArquivo(ANomeRemoto, APacote, AConteudo), FRotaArquivos,
                                AArquivoLocal, AContinua, limite, AConteudo.isEmpty());
    }
    FConfiguracao.RequireFtp();
    FEnviou = true;
    return FClienteFtp.Get(FConfiguracao.Ftp, APacote ? PastaPacotes : PastaModulos, ANomeRemoto,
                           AArquivoLocal, AContinua, limite);
}

THttpHead *TSessaoTransferencia::TamanhoArquivoRemoto(const QString &AArquivo, bool APacote,
                                                      const QString &AConteudo) {
    if (FConfiguracao.FilesOverHttp()) {
        FConfiguracao.RequireFilesUrl(FListaAssinada);
        FEnviou = true;
        return FClienteHttp.Head(EnderecoArquivo(AArquivo, APacote, AConteudo), FRotaArquivos);
    }
    FConfiguracao.RequireWeb();
    FEnviou = true;
    const QString url =
        QStringLiteral("%1://%2/site/downloads/sistemas/%3%4")
            .arg(FConfiguracao.Tls.Enabled ? QStringLiteral("https") : QStringLiteral("http"),
                 FConfiguracao.HostWeb, APacote ? QStringLiteral("bpl/") : QString(), AArquivo);
    return FClienteHttp.Head(url, TWebRoute{FConfiguracao.Tls, FConfiguracao.Proxy, nullptr});
}

QString TSessaoTransferencia::NomeServidor() const {
    return FConfiguracao.FilesOverHttp() ? QStringLiteral("servidor de arquivos")
                                         : QStringLiteral("servidor FTP");
}

// The name comes from the list: escaped, it stays one segment of the path.
QString TSessaoTransferencia::EnderecoArquivo(const QString &ANomeRemoto, bool APacote,
                                              const QString &AConteudo) const {
    QString raiz = FConfiguracao.FilesUrl;
    if (!raiz.endsWith(u'/'))
        raiz += u'/';
    // The package "a b.bpl" with the content "md5=0f" adds
    // "hospitalar/executaveis/bpl/a%20b.bpl?md5=0f" to the root; mid(1) drops the slash that the
    // root already ends with.
    const QString pasta = (APacote ? PastaPacotes : PastaModulos).mid(1) + u'/';
    const QString consulta = AConteudo.isEmpty() ? QString() : u'?' + AConteudo;
    return raiz + pasta + QString::fromLatin1(QUrl::toPercentEncoding(ANomeRemoto)) + consulta;
}

TTipoFalha TipoFalha(const ETransferError &AErro) {
    switch (AErro.Kind()) {
    case TTransferFailure::Settings:
    case TTransferFailure::InvalidRequest:
    case TTransferFailure::CaFile:
    case TTransferFailure::ImplicitTls:
        return TTipoFalha::Configuracao;
    case TTransferFailure::LocalFile:
        return TTipoFalha::Arquivo;
    case TTransferFailure::Cancelled:
        return TTipoFalha::Interrompida;
    // A kind without a case of its own counts as a transfer failure, so a new local kind needs a
    // case above.
    default:
        return TTipoFalha::Transferencia;
    }
}
