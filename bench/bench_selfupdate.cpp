// Saving a 50 MiB executable into the version table and fetching it back, against a Firebird
// server on loopback: the time of each, and the peak memory each adds to the idle program (the
// same process once connected to the database: its peak is reset there and read after the
// step). The blob travels in segments, so the growth must stay far below the file's size.
//   bench_selfupdate ADDRESS USER PASSWORD PROGRAM

#include "BenchSupport.h"
#include "database/SQLConnection.h"
#include "database/SQLDataSet.h"
#include "selfupdate/QVUpdateExe.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr qint64 ExecutableSize = 50LL * 1024 * 1024;
constexpr int Rounds = 3;
constexpr double GrowthLimitMiB = 16;

qint64 StatusKiB(const QByteArray &AField) {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(AField + ':'))
            return line.mid(AField.size() + 1).trimmed().split(' ').first().toLongLong();
    qFatal("no %s in /proc/self/status", AField.constData());
}

// Forgets the process's peak memory so far, so that the next peak is the step's own.
void ResetPeakMemory() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        qFatal("cannot reset the peak memory");
}

// What each measured process does once connected; prints the MiB the step added to the peak.
int RunStep(TSQLConnection &AConnection, const QByteArray &AStep, const QString &AFile) {
    ResetPeakMemory();
    const qint64 before = StatusKiB("VmRSS");
    if (AStep == "--save") {
        TQVUpdateExe component;
        component.SetDatabaseName(&AConnection);
        component.SetAppForUpdate(AFile);
        component.SaveMyAppInDB();
    } else if (AStep == "--load") {
        std::unique_ptr<TSQLDataSet> row =
            AConnection.OpenQuery(QStringLiteral("SELECT * FROM QV_VERSOES WHERE SOFTWARE = %1")
                                      .arg(int(qvsSoftwareUpdate)));
        QFile target(AFile);
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        row->ReadBlob(QStringLiteral("EXECUTAVEL"), target);
    }
    std::printf("%.1f\n", (StatusKiB("VmHWM") - before) / 1024.0);
    return 0;
}

// The updater's own executable, grown to the benchmark's size, so that it keeps its version.
void WriteExecutable(const QString &AProgram, const QString &APath) {
    QFile::remove(APath);
    if (!QFile::copy(AProgram, APath))
        qFatal("cannot copy %s", qPrintable(AProgram));
    const QString padding = APath + QStringLiteral(".padding");
    WritePseudoRandomFile(padding, ExecutableSize - QFile(APath).size());
    QFile executable(APath), extra(padding);
    if (!executable.open(QIODevice::Append) || !extra.open(QIODevice::ReadOnly))
        qFatal("cannot grow %s", qPrintable(APath));
    executable.write(extra.readAll());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    if (argc < 5)
        qFatal("usage: bench_selfupdate ADDRESS USER PASSWORD PROGRAM [STEP FILE]");
    TSQLConnection connection;
    connection.Params = {QStringLiteral("Database=") + QString::fromLocal8Bit(argv[1]),
                         QStringLiteral("User_Name=") + QString::fromLocal8Bit(argv[2]),
                         QStringLiteral("Password=") + QString::fromLocal8Bit(argv[3])};
    connection.Open();
    if (argc == 7)
        return RunStep(connection, argv[5], QString::fromLocal8Bit(argv[6]));

    QTemporaryDir folder;
    const QString executable = folder.filePath(QStringLiteral("QuarvelUpdate"));
    WriteExecutable(QString::fromLocal8Bit(argv[4]), executable);
    const QByteArray fetched = folder.filePath(QStringLiteral("QuarvelUpdate_")).toLocal8Bit();
    const QByteArray growthFile = folder.filePath(QStringLiteral("growth")).toLocal8Bit();
    // The time of the whole process and the growth of its peak memory during the step.
    const auto run = [&](const QByteArray &AStep, const QByteArray &AFile) {
        const TRun process = RunProcess({QCoreApplication::applicationFilePath().toLocal8Bit(),
                                         argv[1], argv[2], argv[3], argv[4], AStep, AFile},
                                        growthFile);
        QFile growth(QString::fromLocal8Bit(growthFile));
        growth.open(QIODevice::ReadOnly);
        return std::pair(process.Seconds, growth.readAll().trimmed().toDouble());
    };

    std::vector<double> idle, saveSeconds, savePeaks, loadSeconds, loadPeaks;
    for (int round = 0; round < Rounds; ++round) {
        connection.ExecuteStatement(QStringLiteral("DELETE FROM QV_VERSOES"), {});
        idle.push_back(run("--idle", fetched).first);
        const auto [saveTime, saveGrowth] = run("--save", executable.toLocal8Bit());
        saveSeconds.push_back(saveTime);
        savePeaks.push_back(saveGrowth);
        const auto [loadTime, loadGrowth] = run("--load", fetched);
        loadSeconds.push_back(loadTime);
        loadPeaks.push_back(loadGrowth);
    }
    if (QFile(QString::fromLocal8Bit(fetched)).size() != ExecutableSize)
        qFatal("the fetched build is not whole");

    const double idleSeconds = Median(idle);
    for (const auto &[what, seconds, peaks] :
         {std::tuple{QStringLiteral("save of a 50 MiB executable"), saveSeconds, savePeaks},
          std::tuple{QStringLiteral("load of a 50 MiB executable"), loadSeconds, loadPeaks}}) {
        ReportFigure(what + QStringLiteral(": time, whole process (idle process: %1 s)")
                                .arg(idleSeconds, 0, 'f', 2),
                     QStringLiteral("%1 s").arg(Median(seconds), 0, 'f', 2),
                     QStringLiteral("reported"), true);
        const double growth = *std::max_element(peaks.begin(), peaks.end());
        ReportFigure(what + QStringLiteral(": peak memory over the idle program"),
                     QStringLiteral("%1 MiB").arg(growth, 0, 'f', 1),
                     QStringLiteral("< %1 MiB").arg(GrowthLimitMiB), growth < GrowthLimitMiB);
    }
    return 0;
}
