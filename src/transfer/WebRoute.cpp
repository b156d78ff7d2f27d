#include "transfer/WebRoute.h"

// A file or a size is asked of a web server only: a redirection to another protocol (ftp://,
// file://) is not followed, so the server cannot send the workstation to probe other hosts with
// it. With TLS on, only https, for the request and every redirection: a redirection elsewhere
// ends the request before anything goes in clear. The authorities the settings name vouch for
// every https address, also one that a plain request is redirected to.
void ApplyRoute(TCurlTransfer &ATransfer, const TWebRoute &ARoute) {
    CURL *easy = ATransfer.Handle();
    const char *protocols = ARoute.Tls.Enabled ? "https" : "http,https";
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    ATransfer.SetAuthorities(ARoute.Tls.ArquivoCa);
    // An empty proxy turns off the one that the environment's variables would name, and an empty
    // list of exceptions keeps no_proxy from sending a request past the proxy of the settings,
    // which may be a hospital's only way out.
    curl_easy_setopt(easy, CURLOPT_PROXY, ARoute.Proxy.toUtf8().constData());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    // libcurl hands the proxy's answer to CONNECT ("200 Connection established") to the header
    // callback before the server's own on every new tunnel, where it would pass for the file's
    // answer: a resumed download would take it for a whole file and refuse the server's 206.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    ATransfer.ShareConnections(ARoute.Connections);
}

std::optional<TTransferFailure> ProxyFailure(const TWebRoute &ARoute, CURL *AEasy, CURLcode AResult,
                                             long AStatus) {
    if (ARoute.Proxy.isEmpty())
        return std::nullopt;
    long tunnelStatus = 0;
    curl_easy_getinfo(AEasy, CURLINFO_HTTP_CONNECTCODE, &tunnelStatus);
    if (tunnelStatus == 407 || AStatus == 407)
        return TTransferFailure::ProxyAuthentication;
    if (tunnelStatus >= 300)
        return TTransferFailure::ProxyRefused;
    // A tunnel that opened, and a handshake that then failed: what answered through it was not
    // the server's TLS but the proxy itself, speaking plain http.
    if (tunnelStatus >= 200 && AResult == CURLE_SSL_CONNECT_ERROR)
        return TTransferFailure::ProxyTunnel;
    // Every connection goes to the proxy, so a connection that failed is the proxy's.
    if (AResult == CURLE_COULDNT_RESOLVE_PROXY || AResult == CURLE_COULDNT_CONNECT)
        return TTransferFailure::ProxyUnreachable;
    return std::nullopt;
}
