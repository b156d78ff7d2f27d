#pragma once

#include "transfer/CurlTransfer.h"
#include "transfer/HttpClient.h"
#include "transfer/TransferErrorText.h"

#include <optional>

// Sets the route of a web request on its transfer: the protocols it may use and follow, the
// authorities, the proxy and the shared connections.
void ApplyRoute(TCurlTransfer &ATransfer, const TWebRoute &ARoute);

// The proxy's own part in a failed request: it could not be reached, refused the request or
// the tunnel, answered itself through the tunnel, or asked for credentials; none when the failure
// lies elsewhere. AStatus is the answer's status, which with a proxy in plain http may be the
// proxy's.
std::optional<TTransferFailure> ProxyFailure(const TWebRoute &ARoute, CURL *AEasy, CURLcode AResult,
                                             long AStatus);
