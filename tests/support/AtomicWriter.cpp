// Replaces a file again and again with one of two contents until it is killed; the test that
// starts it kills it at random moments and checks the file.
//
// Usage: AtomicWriter FILE

#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    const QString fileName = QString::fromLocal8Bit(argv[1]);
    const QByteArray contents[] = {QByteArray(4 << 20, 'A'), QByteArray(3 << 20, 'B')};
    SaveFileAtomically(fileName, contents[0]);
    std::puts("ready");
    std::fflush(stdout);
    for (unsigned round = 1;; ++round)
        SaveFileAtomically(fileName, contents[round % 2]);
}
