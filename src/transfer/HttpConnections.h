#pragma once

#include <curl/curl.h>

// The connections, host names and TLS sessions that the web requests and the FTP retrievals of
// one check or one run share, so that they all go over one connection kept open (several
// requests one after the other over HTTP/1.1, or side by side over HTTP/2; one FTP control
// connection, logged in once) instead of a log-in and a handshake per file. Each
// request that uses it holds it, so it outlives the last of them.
class THttpConnections {
public:
    THttpConnections();
    ~THttpConnections();
    THttpConnections(const THttpConnections &) = delete;
    THttpConnections &operator=(const THttpConnections &) = delete;

    CURLSH *Handle() const { return FShare; }

private:
    CURLSH *FShare;
};
