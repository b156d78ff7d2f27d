// A minor update of a real-sized PE module by patch against the whole file, in one run: a
// program of many functions is built twice with the MinGW-w64 compiler (the second build with a
// few functions changed, so that the code after them moves, as in a real release), the patch is
// made by "zstd --patch-from" as scripts/publish makes it, and then
//   - the bytes that cross the network: the patch against the whole file (target: at most 10 %);
//   - the time to fetch the patch from the test FTP server on loopback and apply it with the
//     updater's own code, against the time to fetch the whole file (reported).
//
// scripts/bench starts the FTP server and passes its port and root; the account's password
// comes in QV_FTP_PASSWORD.

#include "BenchSupport.h"
#include "inventory/AplicacaoPatch.h"
#include "transfer/FtpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

constexpr int Functions = 16000;
constexpr int Rounds = 3;
constexpr qint64 MinimumSize = 5LL * 1024 * 1024;
const QList<int> Changed = {800, 4000, 8000, 12000, 15000};
const QString Folder = QStringLiteral("/hospitalar/executaveis");
const QString ModuleName = QStringLiteral("QVBenchPatch.exe");
const QString PatchName = QStringLiteral("QVBenchPatch.exe.bench.zst");

// C source of a module: each function has a table of strings and a little arithmetic; a changed
// function has one statement more.
QByteArray Source(bool AChanged) {
    QByteArray text = "#include <stdio.h>\n#include <string.h>\n";
    for (int i = 0; i < Functions; ++i) {
        const bool changed = AChanged && Changed.contains(i);
        text +=
            QStringLiteral("static const char *t%1[] = {\"registro %1 do paciente\", \"leito %2\", "
                           "\"convenio %3\", \"internacao %1\"};\n"
                           "__attribute__((noinline)) int f%1(int x, const char *s) {\n"
                           "    int a = x * %4 + 3;\n%5"
                           "    for (int j = 0; s[j]; j++) a = (a * 31 + s[j]) ^ %6;\n"
                           "    switch (a & 7) {\n"
                           "    case 0: a += (int)strlen(t%1[0]); break;\n"
                           "    case 1: a -= (int)strlen(t%1[1]) * 3; break;\n"
                           "    case 2: a ^= (int)strlen(t%1[2]); break;\n"
                           "    default: a += snprintf(0, 0, \"%d %s\", a, t%1[3]);\n"
                           "    }\n    return a;\n}\n")
                .arg(i)
                .arg(i * 7 % 997)
                .arg(i * 13 % 211)
                .arg(qint64(i) * 2654435761LL % 65521)
                .arg(changed ? QStringLiteral("    a += x * x - %1; if (a > 1000) a /= 3;\n").arg(i)
                             : QString())
                .arg(i % 251)
                .toLatin1();
    }
    text += "int main(int argc, char **argv) {\n    int a = argc;\n    (void)argv;\n";
    for (int i = 0; i < Functions; ++i)
        text += "    a += f" + QByteArray::number(i) + "(a, \"x\");\n";
    return text + "    return a & 1;\n}\n";
}

void Fail(const char *AWhat) {
    std::fprintf(stderr, "bench_patch: %s\n", AWhat);
    std::exit(1);
}

// A stripped PE built from the source; ends the benchmark when it cannot be built.
QString Build(const QString &AFolder, const QString &AName, bool AChanged) {
    const QString source = AFolder + u'/' + AName + QStringLiteral(".c");
    const QString module = AFolder + u'/' + AName + QStringLiteral(".exe");
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(Source(AChanged)) < 0)
        Fail("cannot write the source");
    file.close();
    RunProcess({"x86_64-w64-mingw32-gcc", "-O0", "-s", "-o", QFile::encodeName(module),
                QFile::encodeName(source)});
    if (QFileInfo(module).size() < MinimumSize)
        Fail("the module is smaller than 5 MiB");
    return module;
}

// One retrieval from the test FTP server with the program's own transfer code, timed from the
// connection to the last byte.
double Fetch(const QString &AName, const QString &ALocalPath, int APort) {
    QFile::remove(ALocalPath);
    const TFtpServer server{QStringLiteral("127.0.0.1"),
                            APort,
                            QStringLiteral("quarvel"),
                            qEnvironmentVariable("QV_FTP_PASSWORD"),
                            {}};
    TProtocolTrace trace(QDir::temp().filePath(QStringLiteral("bench-patch-updateLogger.log")));
    QElapsedTimer clock;
    clock.start();
    const std::unique_ptr<TFtpGet> retrieval(
        TFtpClient(trace).Get(server, Folder, AName, ALocalPath));
    QObject::connect(retrieval.get(), &TFtpGet::Finished, [] { QCoreApplication::exit(0); });
    QObject::connect(retrieval.get(), &TFtpGet::Failed, [](const ETransferError &AError) {
        std::fprintf(stderr, "%s\n", qPrintable(AError.Message()));
        QCoreApplication::exit(1);
    });
    if (QCoreApplication::exec() != 0)
        Fail("a retrieval failed");
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    if (argc < 3)
        Fail("usage: bench_patch FTP_PORT FTP_ROOT");
    const int port = QByteArray(argv[1]).toInt();
    const QString served = QString::fromLocal8Bit(argv[2]) + Folder;
    QTemporaryDir scratch;
    const QString earlier = Build(scratch.path(), QStringLiteral("anterior"), false);
    const QString next = Build(scratch.path(), QStringLiteral("nova"), true);
    const QString patch = scratch.filePath(PatchName);
    RunProcess({"zstd", "-q", "-f", "-19", "--long=27",
                "--patch-from=" + QFile::encodeName(earlier), QFile::encodeName(next), "-o",
                QFile::encodeName(patch)});
    QDir().mkpath(served);
    QFile::remove(served + u'/' + ModuleName);
    QFile::remove(served + u'/' + PatchName);
    if (!QFile::copy(next, served + u'/' + ModuleName) ||
        !QFile::copy(patch, served + u'/' + PatchName))
        Fail("cannot publish the module and its patch");

    const qint64 wholeSize = QFileInfo(next).size();
    const qint64 patchSize = QFileInfo(patch).size();
    const double percent = 100.0 * double(patchSize) / double(wholeSize);
    ReportFigure(QStringLiteral("patch of a %1 MiB PE, %2 of %3 functions changed: bytes over "
                                "the network against the whole file")
                     .arg(double(wholeSize) / 1048576, 0, 'f', 1)
                     .arg(Changed.size())
                     .arg(Functions),
                 QStringLiteral("%1 of %2 bytes (%3 %)")
                     .arg(patchSize)
                     .arg(wholeSize)
                     .arg(percent, 0, 'f', 1),
                 QStringLiteral("at most 10 %"), percent <= 10);

    std::vector<double> patched;
    std::vector<double> fetched;
    const QString result = scratch.filePath(QStringLiteral("resultado.exe"));
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        Fetch(PatchName, scratch.filePath(QStringLiteral("baixado.zst")), port);
        AplicaPatch(earlier, scratch.filePath(QStringLiteral("baixado.zst")), result, wholeSize);
        patched.push_back(clock.nsecsElapsed() / 1e9);
        fetched.push_back(Fetch(ModuleName, scratch.filePath(QStringLiteral("inteiro.exe")), port));
    }
    QFile out(result);
    QFile expected(next);
    if (!out.open(QIODevice::ReadOnly) || !expected.open(QIODevice::ReadOnly) ||
        out.readAll() != expected.readAll())
        Fail("the patched module is not the new build");
    const double byPatch = Median(patched), whole = Median(fetched);
    ReportFigure(QStringLiteral("patch fetched on loopback FTP and applied, against the whole "
                                "file fetched (%1 s against %2 s)")
                     .arg(byPatch, 0, 'f', 3)
                     .arg(whole, 0, 'f', 3),
                 QString::number(byPatch / whole, 'f', 2), QStringLiteral("report"), true);
    QFile::remove(served + u'/' + ModuleName);
    QFile::remove(served + u'/' + PatchName);
    return 0;
}
