#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// One row of the benchmark table that scripts/bench prints: what was measured, the figure, the
// target and whether the figure meets it.
void ReportFigure(const QString &AName, const QString &AFigure, const QString &ATarget, bool AMet);

// A whole process, timed from its start to its end, with its peak memory; its output is
// discarded. Ends the benchmark when the process fails.
struct TRun {
    double Seconds;
    double PeakMiB;
};
TRun RunProcess(const std::vector<QByteArray> &AArguments);

double Median(std::vector<double> AValues);
