/*
 * Turns a failed transfer into an exception that carries its kind, libcurl's result code and a
 * Portuguese message for the user. TransferFailure is the way in: it passes the kind and the facts
 * to TransferErrorText, which chooses a family of messages by protocol, and that family chooses
 * the text by kind. FailureKindOf and AsksForTls stand beside this path and help a caller settle
 * the kind first, from a result code or from a server's reply. Nothing here changes state, so a
 * text depends on the facts passed in, apart from one look at the disk for the authorities' file.
 */
#include "transfer/TransferErrorText.h"

#include "transfer/TransferLimits.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Completes "defina ..." where the remedy is to turn TLS on. Both strings are built during static
// initialization, so another file's static initializer must not ask for a message.
const QString TlsSetting = QStringLiteral("Tls=1 na seção [Servidores] de QuarvelUpdate.ini");
// The same place without a value, for messages that name another setting before it, such as
// PortaFtp, ArquivoCa or Tls=implicito.
const QString SettingsSection = QStringLiteral("na seção [Servidores] de QuarvelUpdate.ini");

// Tells three causes apart that share one kind: the system's store, a file that is missing, and a
// file that is there but unusable.
QString CaFileText(const TTransferFacts &AFacts) {
    // With the system's store there is no path to show, so libcurl's description is the only clue
    // the message can give.
    if (AFacts.CaFile.isEmpty())
        return QStringLiteral("Não foi possível ler as autoridades certificadoras do sistema: %1")
            .arg(AFacts.CurlDetail);
    // The disk is asked when the message is built, not when the transfer ran, so a file created or
    // removed in between changes the wording. A link that leads nowhere counts as missing.
    if (!QFileInfo::exists(AFacts.CaFile))
        return QStringLiteral("O arquivo de autoridades certificadoras \"%1\" (ArquivoCa) não "
                              "existe.")
            .arg(AFacts.CaFile);
    return QStringLiteral("O arquivo de autoridades certificadoras \"%1\" (ArquivoCa) não pode "
                          "ser lido ou não contém certificados no formato PEM.")
        .arg(AFacts.CaFile);
}

// Serves FTP only; the web's InvalidRequest is about the address and has its own text in HttpText.
QString InvalidRequestText(const TTransferFacts &AFacts) {
    switch (AFacts.UnsafePart) {
    case TUnsafePart::FileName:
        // The name comes from the remote list: shown on one line, without the NUL.
        return QStringLiteral("O nome de arquivo \"%1\" não é válido.")
            .arg(AFacts.File.simplified().remove(QChar(0)));
    // The value itself is left out, as it holds the very characters that would break up the
    // message.
    case TUnsafePart::User:
        return QStringLiteral("O usuário do FTP contém uma quebra de linha ou um caractere nulo "
                              "e não pode ser enviado ao servidor.");
    // Leaves the switch for the return below it, which also gives the function a result on every
    // path. Without a default, a compiler can warn when a new part is added to the enum.
    case TUnsafePart::Password:
        break;
    }
    return QStringLiteral("A senha do FTP contém uma quebra de linha ou um caractere nulo e não "
                          "pode ser enviada ao servidor.");
}

// The order of the tests matters: a part that was already too large before this transfer is told
// first, since then the server sent nothing wrong. Only after that does it count whether the limit
// was announced or configured.
QString TooLargeText(const TTransferFacts &AFacts) {
    // The cast makes both sides unsigned, so HeldBefore must not be negative: -1 would become the
    // largest quint64 and pass any limit. With 5000 bytes held and a limit of 4000 this text is
    // used; with exactly 4000 held it is not.
    if (quint64(AFacts.HeldBefore) > AFacts.Limit)
        return QStringLiteral("A parte já baixada de \"%1\" (%2 bytes) é maior do que o arquivo "
                              "pode ser (%3 bytes); o arquivo baixado foi descartado.")
            .arg(AFacts.File)
            .arg(AFacts.HeldBefore)
            .arg(AFacts.Limit);
    // Here Limit is the size the server gave for this file, so the blame goes to the server and no
    // setting is named.
    if (AFacts.LimitIsAnnounced)
        return QStringLiteral("O servidor FTP %1 enviou mais dados do que os %2 bytes que "
                              "anunciou para \"%3\"; a transferência foi interrompida e o arquivo "
                              "baixado, descartado.")
            .arg(AFacts.Host)
            .arg(AFacts.Limit)
            .arg(AFacts.File);
    // Here Limit is the configured maximum, so the message names the setting that an administrator
    // can raise.
    return QStringLiteral("O arquivo \"%1\" do servidor FTP %2 passa do tamanho máximo de %3 "
                          "bytes permitido para downloads (TamanhoMaximoDownload); a "
                          "transferência foi interrompida e o arquivo baixado, descartado.")
        .arg(AFacts.File, AFacts.Host)
        .arg(AFacts.Limit);
}

// LocalDetail changes its meaning with the problem: for FileError it is a finished sentence and is
// returned untouched, for LockFailed and EmptyFailed it is only the reason put after the path, and
// for InUse it is not used.
QString LocalFileText(const TTransferFacts &AFacts) {
    switch (AFacts.LocalProblem) {
    case TLocalProblem::FileError:
        break;
    case TLocalProblem::InUse:
        return QStringLiteral("O arquivo \"%1\" está em uso por outro programa, que não permite "
                              "a sua gravação.")
            .arg(AFacts.LocalPath);
    case TLocalProblem::LockFailed:
        return QStringLiteral("Não foi possível bloquear o arquivo \"%1\" para gravação: %2")
            .arg(AFacts.LocalPath, AFacts.LocalDetail);
    case TLocalProblem::EmptyFailed:
        return QStringLiteral("Não foi possível esvaziar o arquivo \"%1\": %2")
            .arg(AFacts.LocalPath, AFacts.LocalDetail);
    }
    return AFacts.LocalDetail;
}

// The data connection is the one step of a retrieval whose trouble lies in the server's passive
// ports or its TLS for data connections, not in the address, the account or the file.
QString DataConnectionText(const TTransferFacts &AFacts) {
    // An empty CurlDetail means silence rather than an error reported by libcurl; the text then
    // gives the inactivity limit, "nada chegou por ela em 15 segundos".
    const QString detail =
        AFacts.CurlDetail.isEmpty()
            ? QStringLiteral("nada chegou por ela em %1 segundos").arg(FtpInactivitySeconds)
            : AFacts.CurlDetail;
    // The protected variant also points at the server's TLS for data connections; without TLS only
    // the passive ports are left to check.
    if (AFacts.Tls)
        return QStringLiteral("A conexão de dados com o servidor FTP %1 para \"%2\", protegida "
                              "por TLS (PROT P), não pôde ser estabelecida. Verifique no servidor "
                              "o TLS das conexões de dados e as portas passivas. Detalhe: %3")
            .arg(AFacts.Host, AFacts.File, detail);
    return QStringLiteral("A conexão de dados com o servidor FTP %1 para \"%2\" não pôde ser "
                          "estabelecida (modo passivo). Verifique no servidor as portas passivas. "
                          "Detalhe: %3")
        .arg(AFacts.Host, AFacts.File, detail);
}

// Implicit FTPS met a server that does not answer in TLS at once; explicit FTPS, a handshake
// that failed after the server agreed to it with 234: the TLS of the server is wanting, not its
// offer of it.
QString FtpHandshakeText(const TTransferFacts &AFacts) {
    // Each arg call fills the lowest markers still open: host and port take %1 and %2, and the
    // last call puts the section in %3 and the detail in %4. Moving a marker in the text means
    // reordering these calls.
    if (AFacts.ImplicitTls)
        return QStringLiteral("O servidor FTP %1 (porta %2) não respondeu em TLS desde o início da "
                              "conexão, como pede o FTPS implícito (Tls=implicito): ele fala FTP "
                              "sem criptografia ou FTPS explícito. Se ele aceita AUTH TLS, defina "
                              "Tls=1 e a porta dele (em geral 21) em PortaFtp %3; nada foi enviado "
                              "sem criptografia. Detalhe: %4")
            .arg(AFacts.Host)
            .arg(AFacts.Port)
            .arg(SettingsSection, AFacts.CurlDetail);
    return QStringLiteral("O servidor FTP %1 aceitou o AUTH TLS (resposta 234), mas a negociação "
                          "TLS com ele falhou; nada foi enviado sem criptografia. Verifique no "
                          "servidor o certificado, a chave e as versões de TLS aceitas. Detalhe: "
                          "%2")
        .arg(AFacts.Host, AFacts.CurlDetail);
}

// Lists each kind by name instead of using a default, so that a compiler can point out a kind
// added to the enum but not worded here.
QString FtpText(TTransferFailure AKind, const TTransferFacts &AFacts) {
    switch (AKind) {
    case TTransferFailure::InvalidRequest:
        return InvalidRequestText(AFacts);
    case TTransferFailure::Connect:
        return QStringLiteral("Não foi possível conectar ao servidor FTP %1 (porta %2): %3")
            .arg(AFacts.Host)
            .arg(AFacts.Port)
            .arg(AFacts.CurlDetail);
    case TTransferFailure::Login:
        return QStringLiteral("O servidor FTP %1 recusou o login do usuário \"%2\".")
            .arg(AFacts.Host, AFacts.User);
    case TTransferFailure::Folder:
        return QStringLiteral("A pasta \"%1\" não existe no servidor FTP %2 ou não pode ser "
                              "acessada.")
            .arg(AFacts.Folder, AFacts.Host);
    case TTransferFailure::DataConnection:
        return DataConnectionText(AFacts);
    case TTransferFailure::File:
        return QStringLiteral("O arquivo \"%1\" não existe na pasta \"%2\" do servidor FTP %3.")
            .arg(AFacts.File, AFacts.Folder, AFacts.Host);
    case TTransferFailure::ResumeRefused:
        return QStringLiteral("O servidor FTP %1 recusou continuar \"%2\" depois dos %3 bytes já "
                              "baixados; o arquivo baixado foi descartado.")
            .arg(AFacts.Host, AFacts.File)
            .arg(AFacts.HeldBefore);
    case TTransferFailure::ConnectionLost:
        return QStringLiteral("A conexão com o servidor FTP %1 caiu durante a transferência de "
                              "\"%2\": %3")
            .arg(AFacts.Host, AFacts.File, AFacts.CurlDetail);
    // The seconds come from the shared limit and not from the facts, so the text stays true only
    // while the transfer applies that same constant.
    case TTransferFailure::TimedOut:
        return QStringLiteral("O servidor FTP %1 ficou %2 segundos sem responder durante a "
                              "transferência de \"%3\".")
            .arg(AFacts.Host)
            .arg(FtpInactivitySeconds)
            .arg(AFacts.File);
    // The minimum is shown in whole KiB by integer division: 1024 gives 1, but 1536 would also
    // give 1 and 512 would give 0. A new minimum should stay a multiple of 1024.
    case TTransferFailure::TooSlow:
        return QStringLiteral("A transferência de \"%1\" do servidor FTP %2 ficou abaixo de %3 "
                              "KiB/s durante %4 segundos.")
            .arg(AFacts.File, AFacts.Host)
            .arg(MinimumBytesPerSecond / 1024)
            .arg(SpeedPeriodSeconds);
    // Unlike the two limits above, this one is given per transfer, so DeadlineSeconds must be
    // filled in; its default of 0 would be printed as it is.
    case TTransferFailure::DeadlinePassed:
        return QStringLiteral("A transferência de \"%1\" do servidor FTP %2 não terminou no prazo "
                              "de %3 segundos dado a ela e foi interrompida: o servidor envia "
                              "devagar demais.")
            .arg(AFacts.File, AFacts.Host)
            .arg(AFacts.DeadlineSeconds);
    case TTransferFailure::TooLarge:
        return TooLargeText(AFacts);
    case TTransferFailure::LocalFile:
        return LocalFileText(AFacts);
    case TTransferFailure::Cancelled:
        return QStringLiteral("A transferência de \"%1\" foi cancelada.").arg(AFacts.File);
    // Quotes the server's own reply, since the refusal came as an answer to a command and
    // libcurl's description would say less.
    case TTransferFailure::TlsRequired:
        return QStringLiteral("O servidor FTP %1 exige TLS (conexão criptografada), que está "
                              "desligado no atualizador; defina %2. Resposta do servidor: %3")
            .arg(AFacts.Host, TlsSetting, AFacts.ServerReply);
    case TTransferFailure::TlsUnavailable:
        return QStringLiteral("O servidor FTP %1 não oferece TLS (conexão criptografada), que a "
                              "configuração Tls=1 exige; nada foi enviado sem criptografia. "
                              "Detalhe: %2")
            .arg(AFacts.Host, AFacts.CurlDetail);
    case TTransferFailure::TlsHandshake:
        return FtpHandshakeText(AFacts);
    // Two settings can lead here, TLS off and explicit FTPS, and AFacts.Tls tells which one the
    // message contrasts with what the server speaks.
    case TTransferFailure::ImplicitTls:
        return QStringLiteral("O servidor FTP %1 (porta %2) fala TLS desde o início da conexão "
                              "(FTPS implícito), mas a configuração pede %3; defina Tls=implicito "
                              "%4.")
            .arg(AFacts.Host)
            .arg(AFacts.Port)
            .arg(AFacts.Tls ? QStringLiteral("FTPS explícito (Tls=1, AUTH TLS)")
                            : QStringLiteral("FTP sem criptografia (Tls desligado)"),
                 SettingsSection);
    // The name is passed without an article because CertificateText puts "O certificado do" before
    // it; it has to be a masculine noun phrase to read well.
    case TTransferFailure::Certificate:
        return CertificateText(QStringLiteral("servidor FTP %1").arg(AFacts.Host), AFacts);
    case TTransferFailure::CaFile:
        return CaFileText(AFacts);
    // These kinds have no FTP wording of their own and share the general text below. Settings
    // failures normally bring their own message, as the Require methods of TTransferSettings build
    // it.
    case TTransferFailure::Settings:
    case TTransferFailure::ProxyUnreachable:
    case TTransferFailure::ProxyRefused:
    case TTransferFailure::ProxyAuthentication:
    case TTransferFailure::ProxyTunnel:
    case TTransferFailure::ContentEncoding:
    case TTransferFailure::HttpStatus:
    case TTransferFailure::Redirects:
    case TTransferFailure::Other:
        break;
    }
    // Both values go in with one arg call, which replaces in a single pass, so a file name that
    // contains "%2" is shown as it is.
    return QStringLiteral("Falha na transferência FTP de \"%1\": %2")
        .arg(AFacts.File, AFacts.CurlDetail);
}

// The address asked for, and where a redirection led it.
QString AddressAsked(const TTransferFacts &AFacts) {
    // Without a redirection the address stands alone; when A led to B the result is "B
    // (redirecionada de A)", so the server that really answered comes first.
    if (AFacts.RedirectUrl.isEmpty())
        return AFacts.Url;
    return QStringLiteral("%1 (redirecionada de %2)").arg(AFacts.RedirectUrl, AFacts.Url);
}

// A redirection to an address without TLS is told apart from a server that lacks https, because
// the remedy lies in the redirection and not in the address that was asked.
QString HttpTlsUnavailableText(const TTransferFacts &AFacts) {
    if (!AFacts.RedirectUrl.isEmpty())
        return QStringLiteral("O servidor de downloads redirecionou a consulta de %1 para %2, um "
                              "endereço sem TLS, que a configuração Tls=1 não permite; nada foi "
                              "enviado sem criptografia.")
            .arg(AFacts.Url, AFacts.RedirectUrl);
    return QStringLiteral("O servidor de downloads não oferece TLS (https) em %1, que a "
                          "configuração Tls=1 exige; nada foi enviado sem criptografia. "
                          "Detalhe: %2")
        .arg(AFacts.Url, AFacts.CurlDetail);
}

// The proxy is asked first: a text from ProxyText ends the matter, and an empty one means that the
// kind is not the proxy's and the switch decides.
QString HttpText(TTransferFailure AKind, const TTransferFacts &AFacts) {
    if (const QString proxy = ProxyText(AKind, AFacts); !proxy.isEmpty())
        return proxy;
    switch (AKind) {
    // For the web this kind means an address other than https while TLS is on; UnsafePart is not
    // looked at.
    case TTransferFailure::InvalidRequest:
        return QStringLiteral("O endereço %1 não usa https, que a configuração Tls=1 exige; a "
                              "consulta não foi enviada.")
            .arg(AFacts.Url);
    case TTransferFailure::TlsRequired:
        return QStringLiteral("O servidor de downloads exige TLS (https) para %1, que está "
                              "desligado no atualizador; defina %2. Resposta do servidor: %3")
            .arg(AFacts.Url, TlsSetting, AFacts.ServerReply);
    case TTransferFailure::TlsUnavailable:
        return HttpTlsUnavailableText(AFacts);
    case TTransferFailure::Certificate:
        return CertificateText(
            QStringLiteral("servidor de downloads de %1").arg(AddressAsked(AFacts)), AFacts);
    case TTransferFailure::CaFile:
        return CaFileText(AFacts);
    case TTransferFailure::Cancelled:
        return QStringLiteral("A consulta a %1 foi cancelada.").arg(AFacts.Url);
    // Names the limit of the whole request, redirections included, unlike the FTP text, whose
    // seconds count silence.
    case TTransferFailure::TimedOut:
        return QStringLiteral("O servidor de downloads não respondeu em %1 segundos à consulta "
                              "de %2.")
            .arg(HttpTimeLimitSeconds)
            .arg(AFacts.Url);
    case TTransferFailure::Redirects:
        return QStringLiteral("O servidor de downloads redirecionou a consulta de %1 mais de %2 "
                              "vezes.")
            .arg(AFacts.Url)
            .arg(MaxRedirections);
    // The status and its phrase are joined before they go into the sentence. 404 with "Not Found"
    // gives "404 Not Found"; with an empty phrase, trimmed removes the space left behind and gives
    // "404".
    case TTransferFailure::HttpStatus:
        return QStringLiteral("O servidor de downloads respondeu \"%1\" à consulta de %2.")
            .arg(QStringLiteral("%1 %2").arg(AFacts.HttpStatus).arg(AFacts.ReasonPhrase).trimmed(),
                 AddressAsked(AFacts));
    // Takes the remaining kinds, so a kind added to the enum gets this general text here without a
    // compiler's warning.
    default:
        return QStringLiteral("Não foi possível consultar %1: %2")
            .arg(AddressAsked(AFacts), AFacts.CurlDetail);
    }
}

} // namespace

// The fix lies in the authorities the updater trusts, which only ArquivoCa changes.
QString CertificateText(const QString &AServer, const TTransferFacts &AFacts) {
    // With the system's store the advice is to set ArquivoCa; with a file already set, it is to
    // check or correct that file.
    if (AFacts.CaFile.isEmpty())
        return QStringLiteral("O certificado do %1 não é confiável: não foi possível verificá-lo "
                              "com as autoridades certificadoras do sistema. Se ele foi emitido "
                              "por uma autoridade própria (do hospital ou do fornecedor), indique "
                              "o arquivo PEM dessa autoridade em ArquivoCa %2. Detalhe: %3")
            .arg(AServer, SettingsSection, AFacts.CurlDetail);
    return QStringLiteral("O certificado do %1 não é confiável: não foi possível verificá-lo com "
                          "as autoridades certificadoras de \"%2\" (ArquivoCa). Verifique se esse "
                          "arquivo contém a autoridade que emitiu o certificado do servidor, ou "
                          "corrija ArquivoCa %3. Detalhe: %4")
        .arg(AServer, AFacts.CaFile, SettingsSection, AFacts.CurlDetail);
}

// Each family words the same kind differently, so Protocol must be set: its default is Ftp, and
// web facts left at that default would be told as an FTP failure.
QString TransferErrorText(TTransferFailure AKind, const TTransferFacts &AFacts) {
    switch (AFacts.Protocol) {
    case TTransferProtocol::Ftp:
        return FtpText(AKind, AFacts);
    case TTransferProtocol::Http:
        return HttpText(AKind, AFacts);
    case TTransferProtocol::HttpFile:
        break;
    }
    return HttpFileText(AKind, AFacts);
}

// Judges by the code alone, so kinds such as Cancelled, TooLarge, TlsHandshake or ImplicitTls
// never come from here and a caller that knows more has to choose them. CURLE_OK falls to Other,
// so it is meant for failures only.
TTransferFailure FailureKindOf(CURLcode AResult) {
    switch (AResult) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return TTransferFailure::Connect;
    case CURLE_LOGIN_DENIED:
        return TTransferFailure::Login;
    case CURLE_REMOTE_ACCESS_DENIED:
        return TTransferFailure::Folder;
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return TTransferFailure::DataConnection;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
        return TTransferFailure::File;
    // However the break shows itself, as a short file, a failed read, no answer or a reply that
    // makes no sense, the caller gets one kind to react to.
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
        return TTransferFailure::ConnectionLost;
    // libcurl uses this one code for a connection that takes too long, for the limit on the whole
    // request and for its low speed limit, so TooSlow and DeadlinePassed cannot be told from it.
    case CURLE_OPERATION_TIMEDOUT:
        return TTransferFailure::TimedOut;
    case CURLE_TOO_MANY_REDIRECTS:
        return TTransferFailure::Redirects;
    // A failed handshake is counted with missing TLS here; telling TlsHandshake apart needs to
    // know whether the server had agreed to TLS, which the code does not say.
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
        return TTransferFailure::TlsUnavailable;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return TTransferFailure::Certificate;
    case CURLE_SSL_CACERT_BADFILE:
        return TTransferFailure::CaFile;
    // Also takes the codes that libcurl gives when a callback of the program stops the transfer,
    // such as CURLE_WRITE_ERROR and CURLE_ABORTED_BY_CALLBACK; the reason is then known only to
    // the callback.
    default:
        return TTransferFailure::Other;
    }
}

// Finds one of a few English words anywhere in the reply, in any case. "SSL/TLS required" matches,
// as the slash ends a word, and "must use encryption" matches by its stem; an empty reply gives
// false. The expression is compiled once, at the first call.
bool AsksForTls(const QString &AReply) {
    // Whole words, so that a name such as "openssl.exe" in a reply is no reason.
    static const QRegularExpression reason(
        QStringLiteral("\\b(tls|ssl|(un)?encrypt\\w*|clear ?text|plain ?text)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return reason.match(AReply).hasMatch();
}

// Returns the exception and leaves the throw to the caller. Kind and message come from the same
// AKind, so they cannot disagree, while AResult is stored as given and is not compared with the
// kind.
ETransferError TransferFailure(TTransferFailure AKind, CURLcode AResult,
                               const TTransferFacts &AFacts) {
    return ETransferError(AKind, AResult, TransferErrorText(AKind, AFacts));
}
