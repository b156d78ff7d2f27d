/*
 * Puts a failed web transfer into one Portuguese message, chosen by the kind of failure and filled
 * from the facts recorded about the transfer. HttpFileText asks ProxyText first and takes its text
 * unless it is empty; the other kinds go through its own switch, which hands size and TLS failures
 * to helpers that look further into the facts. The code only words the outcome: that a file was
 * discarded, or nothing written, is for the caller to make true.
 */
#include "transfer/TransferErrorText.h"
#include "transfer/TransferLimits.h"

namespace {

const QString ProxySetting = QStringLiteral("Proxy na seção [Servidores] de QuarvelUpdate.ini");

// The address asked for, and where a redirection led it.
QString Address(const TTransferFacts &AFacts) {
    if (AFacts.RedirectUrl.isEmpty())
        return AFacts.Url;
    // Both addresses go in through a single arg call, which fills the markers in one pass: a "%2F"
    // inside RedirectUrl stays as it is, where a separate second call would take its "%2" for the
    // marker.
    return QStringLiteral("%1 (redirecionado de %2)").arg(AFacts.RedirectUrl, AFacts.Url);
}

QString Status(const TTransferFacts &AFacts) {
    // A server may send no reason phrase, as in HTTP/2; trimmed then drops the space left after
    // the number, so that the text is "404" and not "404 ".
    return QStringLiteral("%1 %2").arg(AFacts.HttpStatus).arg(AFacts.ReasonPhrase).trimmed();
}

// Through a proxy in plain http, an error status may be the proxy's or the server's.
QString ByWhom(const TTransferFacts &AFacts) {
    if (AFacts.Proxy.isEmpty())
        return QStringLiteral("O servidor de arquivos");
    return QStringLiteral("O servidor de arquivos (ou o proxy %1)").arg(AFacts.Proxy);
}

QString TooLargeText(const TTransferFacts &AFacts) {
    // Tested before the other two because the excess was already held when this request began, and
    // their texts would blame the data sent now. With 500 bytes held and a limit of 300 this text
    // is chosen; with exactly 300 held the test fails, as a part may be as large as the limit.
    if (quint64(AFacts.HeldBefore) > AFacts.Limit)
        return QStringLiteral("A parte já baixada de %1 (%2 bytes) é maior do que o arquivo pode "
                              "ser (%3 bytes); o arquivo baixado foi descartado.")
            .arg(AFacts.Url)
            .arg(AFacts.HeldBefore)
            .arg(AFacts.Limit);
    if (AFacts.LimitIsAnnounced)
        return QStringLiteral("O servidor de arquivos enviou mais dados do que os %1 bytes que "
                              "anunciou para %2; a transferência foi interrompida e o arquivo "
                              "baixado, descartado.")
            .arg(AFacts.Limit)
            .arg(Address(AFacts));
    return QStringLiteral("O arquivo %1 passa do tamanho máximo de %2 bytes permitido para "
                          "downloads (TamanhoMaximoDownload); a transferência foi interrompida e "
                          "o arquivo baixado, descartado.")
        .arg(Address(AFacts))
        .arg(AFacts.Limit);
}

// Serves the two kinds that HttpFileText sends here. Whatever is not Certificate is worded as
// TlsUnavailable, so a third kind would need a branch of its own.
QString TlsText(TTransferFailure AKind, const TTransferFacts &AFacts) {
    if (AKind == TTransferFailure::Certificate)
        return CertificateText(QStringLiteral("servidor de arquivos de %1").arg(Address(AFacts)),
                               AFacts);
    if (!AFacts.RedirectUrl.isEmpty() || AFacts.Tls)
        return QStringLiteral("O servidor de arquivos levou %1 a um endereço sem TLS (https), "
                              "que não é seguido; nada foi enviado sem criptografia. Detalhe: %2")
            .arg(Address(AFacts), AFacts.CurlDetail);
    return QStringLiteral("Não foi possível estabelecer a conexão TLS (https) com %1: %2")
        .arg(Address(AFacts), AFacts.CurlDetail);
}

} // namespace

// Returns an empty text for a kind that is not the proxy's, and HttpFileText relies on that to go
// on to its own texts. A new kind returned by ProxyFailure needs a case here or there, or it ends
// in HttpFileText's general text, which does not name the proxy.
QString ProxyText(TTransferFailure AKind, const TTransferFacts &AFacts) {
    switch (AKind) {
    case TTransferFailure::ProxyUnreachable:
        return QStringLiteral("Não foi possível conectar ao proxy %1 (%2) para buscar %3: %4")
            .arg(AFacts.Proxy, ProxySetting, AFacts.Url, AFacts.CurlDetail);
    // ProxyFailure gives this kind when CONNECT is answered with 300 or more, except 407: a 403,
    // for example, means that no tunnel was opened.
    case TTransferFailure::ProxyRefused:
        return QStringLiteral("O proxy %1 recusou o acesso a %2. Peça ao administrador da rede "
                              "que libere esse endereço para esta estação. Detalhe: %3")
            .arg(AFacts.Proxy, Address(AFacts), AFacts.CurlDetail);
    case TTransferFailure::ProxyAuthentication:
        return QStringLiteral("O proxy %1 exige autenticação (407) para acessar %2, e o "
                              "atualizador não envia usuário e senha a proxies. Peça ao "
                              "administrador da rede que libere esse endereço para esta estação "
                              "sem autenticação.")
            .arg(AFacts.Proxy, Address(AFacts));
    case TTransferFailure::ProxyTunnel:
        return QStringLiteral("O proxy %1 aceitou abrir o túnel (CONNECT) para %2, mas o que veio "
                              "por ele não foi o TLS do servidor: o proxy responde ele mesmo em "
                              "vez de repassar a conexão. Peça ao administrador da rede que deixe "
                              "esse endereço passar pelo proxy sem interceptação, ou corrija %3. "
                              "Detalhe: %4")
            .arg(AFacts.Proxy, Address(AFacts), ProxySetting, AFacts.CurlDetail);
    default:
        return {};
    }
}

QString HttpFileText(TTransferFailure AKind, const TTransferFacts &AFacts) {
    if (const QString proxy = ProxyText(AKind, AFacts); !proxy.isEmpty())
        return proxy;
    switch (AKind) {
    case TTransferFailure::Connect:
        return QStringLiteral("Não foi possível conectar ao servidor de arquivos de %1: %2")
            .arg(AFacts.Url, AFacts.CurlDetail);
    case TTransferFailure::File:
        return QStringLiteral("O arquivo %1 não existe no servidor de arquivos (%2).")
            .arg(Address(AFacts), Status(AFacts));
    // With a proxy set, ByWhom leaves open who answered, so a 502 sends the reader to both the
    // file server and the proxy.
    case TTransferFailure::HttpStatus:
        return QStringLiteral("%1 respondeu \"%2\" ao pedido de %3.")
            .arg(ByWhom(AFacts), Status(AFacts), Address(AFacts));
    case TTransferFailure::ResumeRefused:
        return QStringLiteral("O servidor de arquivos não continuou %1 depois dos %2 bytes já "
                              "baixados; o arquivo baixado foi descartado.")
            .arg(Address(AFacts))
            .arg(AFacts.HeldBefore);
    case TTransferFailure::ConnectionLost:
        return QStringLiteral("A conexão com o servidor de arquivos caiu durante a "
                              "transferência de %1: %2")
            .arg(Address(AFacts), AFacts.CurlDetail);
    case TTransferFailure::TimedOut:
        return QStringLiteral("O servidor de arquivos ficou %1 segundos sem responder durante a "
                              "transferência de %2.")
            .arg(FtpInactivitySeconds)
            .arg(Address(AFacts));
    case TTransferFailure::TooSlow:
        return QStringLiteral("A transferência de %1 ficou abaixo de %2 KiB/s durante %3 "
                              "segundos.")
            .arg(Address(AFacts))
            .arg(MinimumBytesPerSecond / 1024)
            .arg(SpeedPeriodSeconds);
    case TTransferFailure::DeadlinePassed:
        return QStringLiteral("A transferência de %1 não terminou no prazo de %2 segundos dado a "
                              "ela e foi interrompida: o servidor envia devagar demais.")
            .arg(Address(AFacts))
            .arg(AFacts.DeadlineSeconds);
    case TTransferFailure::TooLarge:
        return TooLargeText(AFacts);
    // Bytes compressed on the way are not those of the published file, so a size or digest taken
    // from that file would not match them.
    case TTransferFailure::ContentEncoding:
        return QStringLiteral("O servidor de arquivos enviou %1 compactado (Content-Encoding: %2) "
                              "sem que o atualizador pedisse, e o arquivo recebido não seria o "
                              "publicado; nada foi gravado. Desligue a compressão desse endereço "
                              "no servidor (no nginx, gzip off; no Apache, sem mod_deflate nessa "
                              "pasta).")
            .arg(Address(AFacts), AFacts.ContentEncoding);
    // LocalDetail is the whole message, with no address or prefix added, so whoever fills it must
    // write a complete sentence.
    case TTransferFailure::LocalFile:
        return AFacts.LocalDetail;
    case TTransferFailure::Cancelled:
        return QStringLiteral("A transferência de %1 foi cancelada.").arg(AFacts.Url);
    case TTransferFailure::Redirects:
        return QStringLiteral("O servidor de arquivos redirecionou o pedido de %1 mais de %2 "
                              "vezes.")
            .arg(AFacts.Url)
            .arg(MaxRedirections);
    case TTransferFailure::TlsUnavailable:
    case TTransferFailure::Certificate:
        return TlsText(AKind, AFacts);
    // Takes each kind that has no text above. Because of it, a kind added to TTransferFailure and
    // forgotten here brings no compiler warning, just this general text.
    default:
        return QStringLiteral("Falha na transferência de %1: %2")
            .arg(Address(AFacts), AFacts.CurlDetail);
    }
}
