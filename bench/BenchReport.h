#pragma once

#include <QString>
#include <cstdio>

// One row of the benchmark table that scripts/bench prints: what was measured, the figure, the
// target and whether the figure meets it.
inline void ReportFigure(const QString &AName, const QString &AFigure, const QString &ATarget,
                         bool AMet) {
    std::printf("%s|%s|%s|%s\n", qPrintable(AName), qPrintable(AFigure), qPrintable(ATarget),
                AMet ? "met" : "MISSED");
    std::fflush(stdout);
}
