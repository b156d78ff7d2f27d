#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// One row of the benchmark table that scripts/bench prints: what was measured, the figure, the
// target and whether the figure meets it.
void ReportFigure(const QString &AName, const QString &AFigure, const QString &ATarget, bool AMet);

// A whole process, timed from its start to its end, with its peak memory; its output goes to
// AOutput (discarded when empty). Ends the benchmark when the process fails.
struct TRun {
    double Seconds;
    double PeakMiB;
};
TRun RunProcess(const std::vector<QByteArray> &AArguments, const QByteArray &AOutput = {});

double Median(std::vector<double> AValues);

// The throughput of the program against the reference tool, both timed over the same amount of
// data: the ratio of the median times, with both rates in MiB/s.
void ReportThroughputRatio(const QString &AWhat, const QString &AReference, double AMebibytes,
                           const std::vector<double> &AOurSeconds,
                           const std::vector<double> &AReferenceSeconds, double ATarget);

// The time of the program against the reference tool's, each doing the work it is measured by:
// the ratio of the median times, with both times in seconds.
void ReportTimeRatio(const QString &AWhat, const QString &AReference,
                     const std::vector<double> &AOurSeconds,
                     const std::vector<double> &AReferenceSeconds, double ATarget);

// The largest peak memory of the program's runs against a limit in MiB.
void ReportPeakMemory(const QString &AWhat, const std::vector<double> &APeaks, double ALimit);

// Writes a file of ASize bytes that no compression or cache trick makes special.
void WritePseudoRandomFile(const QString &APath, qint64 ASize);
