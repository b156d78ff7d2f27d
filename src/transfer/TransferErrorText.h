#pragma once

#include "transfer/TransferError.h"

#include <QString>

// The update FTP server, the download web server (sizes), or the web server of the files
// (UrlArquivos), whose messages differ.
enum class TTransferProtocol { Ftp, Http, HttpFile };
// The part of an FTP request that cannot go into a command line.
enum class TUnsafePart { FileName, User, Password };
// What went wrong with the local file.
enum class TLocalProblem { FileError, InUse, LockFailed, EmptyFailed };

// What a failure message may name: the request and what the transfer found out. Each kind uses
// the facts it needs; the password is never among them.
struct TTransferFacts {
    TTransferProtocol Protocol = TTransferProtocol::Ftp;
    QString Host;
    int Port = 0;
    QString User;
    QString Folder;
    QString File;
    QString Url;
    TUnsafePart UnsafePart = TUnsafePart::FileName;
    // The bytes a resumed download already held.
    qint64 HeldBefore = 0;
    // The size the local file may not pass, and whether it is the size the server announced
    // (else the largest size allowed).
    quint64 Limit = 0;
    bool LimitIsAnnounced = false;
    QString LocalPath;
    TLocalProblem LocalProblem = TLocalProblem::FileError;
    // The file error's whole message for FileError, else the system's description.
    QString LocalDetail;
    // libcurl's description of the failure.
    QString CurlDetail;
    long HttpStatus = 0;
    QString ReasonPhrase;
    // The server's reply that refused the request: an FTP reply, or an HTTP status line.
    QString ServerReply;
    // The seconds the whole transfer was given; 0 when it had no deadline.
    int DeadlineSeconds = 0;
    // Whether TLS protected the connections.
    bool Tls = false;
    // The file of trusted authorities that TLS verified with; empty for the system's store.
    QString CaFile;
    // Where the web server's redirections led the request; empty when it stayed where it was asked.
    QString RedirectUrl;
    // The proxy that carried a web request; empty when it went directly.
    QString Proxy;
    // Implicit FTPS (Tls=implicito) was asked for.
    bool ImplicitTls = false;
    // The encoding the web server applied unasked (its Content-Encoding).
    QString ContentEncoding;
};

// The message of a failure of AKind, naming the facts.
QString TransferErrorText(TTransferFailure AKind, const TTransferFacts &AFacts);

// The messages of the web server of the files, and of a proxy on the way to any web server;
// the proxy's text is empty for a kind that is not the proxy's.
QString HttpFileText(TTransferFailure AKind, const TTransferFacts &AFacts);
QString ProxyText(TTransferFailure AKind, const TTransferFacts &AFacts);

// The message of a certificate that did not verify, for AServer as the message names it
// ("servidor FTP ftp.exemplo").
QString CertificateText(const QString &AServer, const TTransferFacts &AFacts);

// The kind of failure that a transfer libcurl ended with AResult is.
TTransferFailure FailureKindOf(CURLcode AResult);

// Whether a server's refusal gives TLS as its reason, as FTP and web servers word it: "SSL/TLS
// required", "must use encryption", "cleartext sessions are not accepted".
bool AsksForTls(const QString &AReply);

// The failure with its kind, libcurl's result and its message.
ETransferError TransferFailure(TTransferFailure AKind, CURLcode AResult,
                               const TTransferFacts &AFacts);
