// The time the updater's own applier takes to turn installed builds into new ones by their
// patches, against "zstd -d --patch-from" doing the same, on the same pairs: each round applies
// every patch once with each, alternated, and the row is the ratio of the median round times
// (target: at most 1, the applier no slower than the zstd command, start-up included).
//   bench_aplicapatch ROUNDS WHAT BASE PATCH NEW [BASE PATCH NEW]...
// WHAT names the pairs in the row. Each result is compared with NEW byte for byte.

#include "BenchSupport.h"
#include "inventory/AplicacaoPatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

namespace {

struct TPar {
    QString Base;
    QString Patch;
    QString Nova;
};

[[noreturn]] void Fail(const QString &AWhat) {
    std::fprintf(stderr, "bench_aplicapatch: %s\n", qPrintable(AWhat));
    std::exit(1);
}

QByteArray Content(const QString &APath) {
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read %1").arg(APath));
    return file.readAll();
}

void Verify(const QString &AResult, const TPar &APar) {
    if (Content(AResult) != Content(APar.Nova))
        Fail(QStringLiteral("the patch %1 did not give %2").arg(APar.Patch, APar.Nova));
}

double ByApplier(const QList<TPar> &APares, const QString &AResult) {
    QElapsedTimer clock;
    clock.start();
    for (const TPar &par : APares)
        AplicaPatch(par.Base, par.Patch, AResult, QFileInfo(par.Nova).size());
    return clock.nsecsElapsed() / 1e9;
}

double ByZstd(const QList<TPar> &APares, const QString &AResult) {
    double seconds = 0;
    for (const TPar &par : APares)
        seconds += RunProcess({"zstd", "-q", "-d", "-f", "--long=27",
                               "--patch-from=" + QFile::encodeName(par.Base),
                               QFile::encodeName(par.Patch), "-o", QFile::encodeName(AResult)})
                       .Seconds;
    return seconds;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 6 || (arguments.size() - 3) % 3 != 0)
        Fail(QStringLiteral("usage: bench_aplicapatch ROUNDS WHAT BASE PATCH NEW..."));
    const int rounds = arguments.at(1).toInt();
    QList<TPar> pares;
    for (qsizetype i = 3; i < arguments.size(); i += 3)
        pares.append({arguments.at(i), arguments.at(i + 1), arguments.at(i + 2)});
    QTemporaryDir scratch;
    const QString byApplier = scratch.filePath(QStringLiteral("aplicador"));
    const QString byZstd = scratch.filePath(QStringLiteral("zstd"));
    for (const TPar &par : pares) {
        AplicaPatch(par.Base, par.Patch, byApplier, QFileInfo(par.Nova).size());
        Verify(byApplier, par);
        ByZstd({par}, byZstd);
        Verify(byZstd, par);
    }
    std::vector<double> applier;
    std::vector<double> zstd;
    for (int round = 0; round < rounds; ++round) {
        applier.push_back(ByApplier(pares, byApplier));
        zstd.push_back(ByZstd(pares, byZstd));
    }
    ReportTimeRatio(QStringLiteral("%1 applied by the updater's applier, median of %2 rounds")
                        .arg(arguments.at(2))
                        .arg(rounds),
                    QStringLiteral("zstd -d --patch-from"), applier, zstd, 1.0);
    return 0;
}
