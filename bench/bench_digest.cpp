// The file digest of a 256 MiB file against md5sum on the same file in the same run: the ratio
// of their throughputs and the digest's peak memory, each process timed from start to end.

#include "BenchSupport.h"
#include "inventory/FileDigest.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr qint64 FileSize = 256LL * 1024 * 1024;
constexpr int Rounds = 5;

QString WriteTestFile(const QTemporaryDir &AFolder) {
    const QString path = AFolder.filePath(QStringLiteral("module.bin"));
    WritePseudoRandomFile(path, FileSize);
    return path;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--digest") {
        std::puts(qPrintable(GetMd5FromFile(QString::fromLocal8Bit(argv[2]))));
        return 0;
    }
    QTemporaryDir folder;
    const QByteArray path = WriteTestFile(folder).toLocal8Bit();
    const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();

    std::vector<double> ours, reference, peaks;
    RunProcess({"md5sum", path});
    for (int round = 0; round < Rounds; ++round) {
        TRun run = RunProcess({self, "--digest", path});
        ours.push_back(run.Seconds);
        peaks.push_back(run.PeakMiB);
        reference.push_back(RunProcess({"md5sum", path}).Seconds);
    }
    const QString what = QStringLiteral("digest of 256 MiB");
    ReportThroughputRatio(what, QStringLiteral("md5sum"), FileSize / 1048576.0, ours, reference,
                          0.9);
    ReportPeakMemory(what, peaks, 32);
    return 0;
}
