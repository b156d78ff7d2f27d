#include "BenchSupport.h"

#include <QElapsedTimer>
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
    std::fflush(stdout);
}

TRun RunProcess(const std::vector<QByteArray> &AArguments) {
    std::vector<char *> argv;
    for (const QByteArray &argument : AArguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    QElapsedTimer timer;
    timer.start();
    pid_t child;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        qFatal("cannot start %s", argv[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double seconds = timer.nsecsElapsed() / 1e9;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("%s failed", argv[0]);
    return {seconds, usage.ru_maxrss / 1024.0};
}

double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}
