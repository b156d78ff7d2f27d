#include "transfer/HttpConnections.h"

#include "transfer/CurlTransfer.h"

// Every request runs on the thread of the event loop, so the share needs no locks.
THttpConnections::THttpConnections() : FShare((PrepareCurl(), curl_share_init())) {
    for (curl_lock_data data :
         {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
        curl_share_setopt(FShare, CURLSHOPT_SHARE, data);
}

THttpConnections::~THttpConnections() {
    curl_share_cleanup(FShare);
}
