#pragma once

#include "transfer/FtpClient.h"

#include <QString>

// Where the update servers are, from the updater's settings file in the work folder
// (QuarvelUpdate.ini, section "Servidores"): HostFtp, PortaFtp (21), UsuarioFtp, ArquivoSenhaFtp
// (a file, relative to the work folder, whose first line is the FTP password), HostWeb (host or
// host:port of the download web server) and TamanhoMaximoDownload (the largest file a download
// may bring, in bytes; 2 GiB), Tls (1: TLS on; absent or 0: off) and ArquivoCa (a PEM file of
// trusted authorities, relative to the work folder or absolute; empty: the system's store), as
// TTlsSettings tells in full. The environment variable QV_FTP_PASSWORD, when set, gives the
// password instead of the file.
struct TTransferSettings {
    // Carries the TLS settings too, so that a retrieval needs nothing else.
    TFtpServer Ftp;
    QString HostWeb;
    TTlsSettings Tls;
    quint64 MaxDownloadBytes = DefaultMaxDownloadBytes;
    // The password file that the settings name, with its folder; empty when they name none.
    QString PasswordFile;
    // Why the FTP password could not be had; empty when it was.
    QString PasswordProblem;

    // Raise ETransferError (kind Settings) naming the missing setting, or telling why the
    // password is unusable.
    void RequireFtp() const;
    void RequireWeb() const;
};

TTransferSettings
LoadTransferSettings(const QString &AWorkFolder,
                     const QString &ASettingsFile = QStringLiteral("QuarvelUpdate.ini"));
// The same from the settings file's content, read once by the caller.
TTransferSettings LoadTransferSettings(const QString &AWorkFolder, const QByteArray &AContent);
