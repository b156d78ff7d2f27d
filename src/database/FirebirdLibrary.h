#pragma once

#include <QString>

namespace Firebird {
class IMaster;
}

// The Firebird client's master interface, from the client library at AVendorLib when that is an
// absolute path to a file, else from the system's client library. A library is loaded once and
// stays loaded for the life of the process: it runs threads of its own and cannot be unloaded
// safely. Raises EDatabaseError when the library is missing or is not a Firebird client.
Firebird::IMaster *LoadFirebirdMaster(const QString &AVendorLib);
