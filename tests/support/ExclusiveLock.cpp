#include "ExclusiveLock.h"

TExclusiveLock::TExclusiveLock(const QString &AFileName) {
    // flock keeps the lock itself (-o) and reports once it holds it; cat ends with our pipe.
    FHolder.start(QStringLiteral("flock"),
                  {QStringLiteral("-x"), QStringLiteral("-o"), AFileName, QStringLiteral("-c"),
                   QStringLiteral("echo locked; exec cat")});
    FHeld = FHolder.waitForReadyRead(10000) && FHolder.readLine().trimmed() == "locked";
}

TExclusiveLock::~TExclusiveLock() {
    FHolder.closeWriteChannel();
    FHolder.kill();
    FHolder.waitForFinished(10000);
}
