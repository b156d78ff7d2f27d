#pragma once

#include "transfer/FtpClient.h"

#include <QString>

// Where the update servers are, from the updater's settings file in the work folder
// (QuarvelUpdate.ini, section "Servidores"): HostFtp, PortaFtp (21), UsuarioFtp, ArquivoSenhaFtp
// (a file, relative to the work folder, whose first line is the FTP password; HostFtp may also be
// written ftps://host[:port], implicit FTPS as with Tls=implicito, or ftp://host[:port], as Tls
// says, and a prefix that contradicts Tls stops every FTP request), HostWeb (host or
// host:port of the download web server) and TamanhoMaximoDownload (the largest file a download
// may bring, in bytes; 2 GiB), Tls (1: TLS on; implicito: implicit FTPS, PortaFtp 990 unless
// given; absent or 0: off) and ArquivoCa (a PEM file of
// trusted authorities, relative to the work folder or absolute; empty: the system's store), as
// TTlsSettings tells in full. The environment variable QV_FTP_PASSWORD, when set, gives the
// password instead of the file.
//
// UrlArquivos (an http or https address, such as https://atualizacoes.hospital.example/quarvel/)
// names the root of the same tree that the FTP server serves; when it is set, the list, its
// signature and the modules come from there, and their sizes too. Proxy ("http://host:port")
// carries every web request; without it none goes through a proxy.
struct TTransferSettings {
    // Carries the TLS settings too, so that a retrieval needs nothing else.
    TFtpServer Ftp;
    QString HostWeb;
    // UrlArquivos as written, and the proxy's address; both empty when not set.
    QString FilesUrl;
    QString Proxy;
    TTlsSettings Tls;
    quint64 MaxDownloadBytes = DefaultMaxDownloadBytes;
    // The password file that the settings name, with its folder; empty when they name none.
    QString PasswordFile;
    // Why the FTP password could not be had; empty when it was.
    QString PasswordProblem;
    // Why HostFtp cannot be used as written (a protocol that contradicts Tls, a port that
    // contradicts PortaFtp, an address that is no FTP server's name); empty when it can.
    QString HostProblem;

    // Raise ETransferError (kind Settings) naming the missing setting, or telling why HostFtp or
    // the password is unusable.
    void RequireFtp() const;
    void RequireWeb() const;
    // The same for the web server of the files: a usable address, and one in plain http only
    // for a list that must be signed, whose digests then vouch for every file.
    void RequireFilesUrl(bool ASignedList) const;
    // The files come from the web server rather than the FTP server.
    bool FilesOverHttp() const { return !FilesUrl.isEmpty(); }
};

TTransferSettings
LoadTransferSettings(const QString &AWorkFolder,
                     const QString &ASettingsFile = QStringLiteral("QuarvelUpdate.ini"));
// The same from the settings file's content, read once by the caller.
TTransferSettings LoadTransferSettings(const QString &AWorkFolder, const QByteArray &AContent);
