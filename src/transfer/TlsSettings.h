#pragma once

#include <QString>

// Whether the transfers go over TLS, and which authorities vouch for the servers' certificates.
// From section [Servidores] of QuarvelUpdate.ini: Tls (absent, empty or 0: off; any other value
// turns it on, so that a mistyped value never leaves the transfers in clear) and ArquivoCa (a PEM
// file of trusted authorities, relative to the work folder or absolute; empty: the system's
// store). With TLS on, the FTP server is reached by explicit FTPS (AUTH TLS, protected data
// connections), or by implicit FTPS with Tls=implicito (TLS from the connection's first byte, as
// servers on port 990 speak it), and the web server only by https; the certificate and the host
// name are always verified, and nothing ever falls back to clear text.
struct TTlsSettings {
    bool Enabled = false;
    // The authorities' file with its folder; empty for the system's store.
    QString ArquivoCa;
    // The FTP server speaks TLS from the start of the control connection; only with Enabled.
    bool Implicit = false;
};
