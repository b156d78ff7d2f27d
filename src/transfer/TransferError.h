#pragma once

#include "platform/QVError.h"

#include <curl/curl.h>

// What went wrong with a transfer, as the caller reacts to it and as the message tells it.
enum class TTransferFailure {
    Settings,            // the settings lack the server, the user or a usable password
    InvalidRequest,      // a file name, user or password that cannot go into a command line, or an
                         // address other than https while TLS is on
    Connect,             // no connection to the server
    Login,               // the log-in was refused
    Folder,              // the folder is missing on the server or cannot be entered
    DataConnection,      // the data connection, or its TLS, could not be set up
    File,                // the file is missing on the server
    ResumeRefused,       // the server would not start past the part already downloaded
    ConnectionLost,      // the connection broke during the transfer
    TimedOut,            // the server stayed silent too long, or the request outlasted its limit
    TooSlow,             // a whole period brought less than the minimum
    DeadlinePassed,      // the whole transfer outlasted the time given to it
    TooLarge,            // more bytes than announced or allowed; the local file was removed
    LocalFile,           // the local file could not be opened, locked or written
    HttpStatus,          // the web server answered with an error status
    Redirects,           // the web server redirected too many times
    TlsRequired,         // the server demands TLS, which the settings leave off
    TlsUnavailable,      // TLS is on and the server offers none; nothing went in clear
    TlsHandshake,        // the server agreed to TLS (or was to speak it at once), yet the handshake
                         // failed
    ImplicitTls,         // the FTP server speaks TLS from the first byte, which the settings do not
                         // say
    Certificate,         // the server's certificate does not verify against the trusted authorities
    CaFile,              // the file of trusted authorities cannot be used
    ProxyUnreachable,    // the proxy could not be reached
    ProxyRefused,        // the proxy refused the request or the tunnel to the server
    ProxyAuthentication, // the proxy asks for credentials, which the updater does not send
    ProxyTunnel,         // the proxy opened the tunnel, but no TLS of the server came through it
    ContentEncoding,     // the web server compressed the file unasked (Content-Encoding)
    Cancelled,           // the transfer was cancelled
    Other                // any other failure that libcurl reports
};

// A transfer that failed: its kind, libcurl's result code for the transfer (CURLE_OK when libcurl
// reported no failure: the request was never sent, the program stopped the transfer itself on a
// cancel or a limit of time, or the failure came after libcurl's success), and the message,
// which TransferErrorText.cpp builds.
class ETransferError : public EQVError {
public:
    ETransferError(TTransferFailure AKind, CURLcode ACurlCode, const QString &AMessage)
        : EQVError(AMessage), FKind(AKind), FCurlCode(ACurlCode) {}
    TTransferFailure Kind() const noexcept { return FKind; }
    CURLcode CurlCode() const noexcept { return FCurlCode; }

private:
    TTransferFailure FKind;
    CURLcode FCurlCode;
};
