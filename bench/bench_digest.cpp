// The file digests of a 256 MiB file against the coreutils commands on the same file in the same
// run, each process timed from start to end: MD5 alone against md5sum (throughput and peak
// memory), MD5 and SHA-256 in one pass against md5sum alone (time and peak memory), and SHA-256
// alone against sha256sum (throughput).

#include "BenchSupport.h"
#include "inventory/FileDigest.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr qint64 FileSize = 256LL * 1024 * 1024;
constexpr double FileMebibytes = FileSize / 1048576.0;
constexpr int Rounds = 5;

QString WriteTestFile(const QTemporaryDir &AFolder) {
    const QString path = AFolder.filePath(QStringLiteral("module.bin"));
    WritePseudoRandomFile(path, FileSize);
    return path;
}

// "--digest KIND PATH": the digests of one kind (md5, sha256 or both) of the file, printed.
int PrintDigests(const QByteArray &AKind, const QString &APath) {
    const TDigestos which = AKind == "md5"      ? TDigestos::Md5
                            : AKind == "sha256" ? TDigestos::Sha256
                                                : TDigestos::Md5ESha256;
    const TDigestosArquivo digests = GetDigestsFromFile(APath, which);
    std::printf("%s %s %lld\n", qPrintable(digests.Md5), qPrintable(digests.Sha256),
                static_cast<long long>(digests.Tamanho));
    return 0;
}

// Times of this program's digests of one kind and of the reference command, run by turns on the
// same file after one run of the command that brings the file into the cache.
struct TComparison {
    std::vector<double> Ours;
    std::vector<double> Reference;
    std::vector<double> Peaks;
};

TComparison Compare(const QByteArray &AKind, const QByteArray &AReference,
                    const QByteArray &APath) {
    const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
    TComparison comparison;
    RunProcess({AReference, APath});
    for (int round = 0; round < Rounds; ++round) {
        const TRun run = RunProcess({self, "--digest", AKind, APath});
        comparison.Ours.push_back(run.Seconds);
        comparison.Peaks.push_back(run.PeakMiB);
        comparison.Reference.push_back(RunProcess({AReference, APath}).Seconds);
    }
    return comparison;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--digest")
        return PrintDigests(argv[2], QString::fromLocal8Bit(argv[3]));
    QTemporaryDir folder;
    const QByteArray path = WriteTestFile(folder).toLocal8Bit();

    const TComparison md5 = Compare("md5", "md5sum", path);
    const QString what = QStringLiteral("digest of 256 MiB");
    ReportThroughputRatio(what, QStringLiteral("md5sum"), FileMebibytes, md5.Ours, md5.Reference,
                          0.9);
    ReportPeakMemory(what, md5.Peaks, 32);

    const TComparison both = Compare("both", "md5sum", path);
    const QString onePass = QStringLiteral("MD5 and SHA-256 of 256 MiB in one pass");
    ReportTimeRatio(onePass, QStringLiteral("md5sum"), both.Ours, both.Reference, 1.3);
    ReportPeakMemory(onePass, both.Peaks, 32);

    const TComparison sha256 = Compare("sha256", "sha256sum", path);
    ReportThroughputRatio(QStringLiteral("SHA-256 of 256 MiB"), QStringLiteral("sha256sum"),
                          FileMebibytes, sha256.Ours, sha256.Reference, 2);
    return 0;
}
