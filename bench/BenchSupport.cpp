/*
 * Runs and times child processes, reduces the repeated measurements to one figure and prints each
 * as a table row. RunProcess yields one sample of seconds and MiB per call; callers collect the
 * samples in vectors and pass them to the ratio and memory reports, which all print through
 * ReportFigure. A failed child ends the benchmark, so no figure is drawn from a broken run.
 */
#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

void ReportFigure(const QString &AName, const QString &AFigure, const QString &ATarget, bool AMet) {
    std::printf("%s|%s|%s|%s\n", qPrintable(AName), qPrintable(AFigure), qPrintable(ATarget),
                AMet ? "met" : "MISSED");
    // Flushed per row, since qFatal aborts without writing out what stdout still buffers.
    std::fflush(stdout);
}

TRun RunProcess(const std::vector<QByteArray> &AArguments, const QByteArray &AOutput) {
    std::vector<char *> argv;
    // The pointers borrow the bytes of AArguments, which outlives the spawned child here; the list
    // needs at least the program's name.
    for (const QByteArray &argument : AArguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                     AOutput.isEmpty() ? "/dev/null" : AOutput.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // Started before the spawn, so process creation counts in the time.
    QElapsedTimer timer;
    timer.start();
    pid_t child;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        qFatal("cannot start %s", argv[0]);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this child alone; Linux states ru_maxrss in KiB, hence the division
    // by 1024 below.
    wait4(child, &status, 0, &usage);
    const double seconds = timer.nsecsElapsed() / 1e9;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("%s failed", argv[0]);
    return {seconds, usage.ru_maxrss / 1024.0};
}

// Sorts its own copy, so the caller's order stays. Needs at least one value; an even count gives
// the upper middle: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

void ReportThroughputRatio(const QString &AWhat, const QString &AReference, double AMebibytes,
                           const std::vector<double> &AOurSeconds,
                           const std::vector<double> &AReferenceSeconds, double ATarget) {
    const double ours = Median(AOurSeconds), reference = Median(AReferenceSeconds);
    // The data is the same, so the rates' ratio is the times' inverted: 256 MiB in 0.5 s against
    // 0.4 s is 512 against 640 MiB/s, 0.80.
    const double ratio = reference / ours;
    ReportFigure(QStringLiteral("%1: throughput against %2 (%3 MiB/s against %4 MiB/s)")
                     .arg(AWhat, AReference)
                     .arg(AMebibytes / ours, 0, 'f', 0)
                     .arg(AMebibytes / reference, 0, 'f', 0),
                 QString::number(ratio, 'f', 2), QStringLiteral(">= %1").arg(ATarget, 0, 'f', 2),
                 ratio >= ATarget);
}

void ReportTimeRatio(const QString &AWhat, const QString &AReference,
                     const std::vector<double> &AOurSeconds,
                     const std::vector<double> &AReferenceSeconds, double ATarget) {
    const double ours = Median(AOurSeconds), reference = Median(AReferenceSeconds);
    // The unrounded ratio is judged: 1.004 prints as 1.00 yet misses a target of 1.
    const double ratio = ours / reference;
    ReportFigure(QStringLiteral("%1: time against %2 (%3 s against %4 s)")
                     .arg(AWhat, AReference)
                     .arg(ours, 0, 'f', 2)
                     .arg(reference, 0, 'f', 2),
                 QString::number(ratio, 'f', 2), QStringLiteral("<= %1").arg(ATarget, 0, 'f', 2),
                 ratio <= ATarget);
}

void ReportPeakMemory(const QString &AWhat, const std::vector<double> &APeaks, double ALimit) {
    const double peak = *std::max_element(APeaks.begin(), APeaks.end());
    ReportFigure(QStringLiteral("%1: peak memory").arg(AWhat),
                 QStringLiteral("%1 MiB").arg(peak, 0, 'f', 1),
                 QStringLiteral("< %1 MiB").arg(ALimit), peak < ALimit);
}

void WritePseudoRandomFile(const QString &APath, qint64 ASize) {
    QFile file(APath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(APath));
    QByteArray block(1 << 20, '\0');
    // A xorshift state must not be zero, or it stays zero; the fixed seed repeats the same bytes
    // in each run.
    quint64 state = 0x9E3779B97F4A7C15ULL;
    for (qint64 written = 0; written < ASize; written += block.size()) {
        for (char &byte : block) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            byte = char(state);
        }
        // Shortens the last block: for 2.5 MiB the third pass writes 0.5 MiB.
        file.write(block.left(ASize - written));
    }
}
