// Writing the local version list for a folder that holds every catalogue entry as a PE module of
// 1 MiB: the median time of one pass.

#include "BenchSupport.h"
#include "inventory/ArquivosVersoes.h"
#include "inventory/SistemasQuarvel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

namespace {

constexpr int Passes = 51;
constexpr qint64 ModuleSize = 1024 * 1024;

// The folder name must end with a slash, since names are joined to it directly. Any failure stops
// the program, so an incomplete catalogue is never timed.
void InstallCatalogue(const QString &AFolder) {
    QFile fixture(QStringLiteral(QV_PE_FIXTURES "qvinternacao.exe"));
    if (!fixture.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(fixture.fileName()));
    QByteArray module = fixture.readAll();
    // Zeros go after the fixture's own bytes, so offsets inside the PE file still hold while the
    // module reaches 1 MiB.
    module.append(ModuleSize - module.size(), '\0');

    const QStringList names =
        TSistemasQuarvel().GetSistemas().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < names.size(); ++i) {
        // The extension depends on position alone: entries 0 to 7 become .exe and the rest .bpl,
        // so this relies on the order of the catalogue.
        QFile file(AFolder + names[i] + (i < 8 ? ".exe" : ".bpl"));
        if (!file.open(QIODevice::WriteOnly) || file.write(module) != module.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const QString workPath = folder.path() + u'/';
    InstallCatalogue(workPath);
    QDir::setCurrent(folder.path());

    TArquivosVersoes writer(workPath, QStringLiteral("versoes.qvs"));
    // One pass runs untimed, so that costs only the first one pays stay out of the figures.
    writer.CriarVersaoArquivos(false);
    std::vector<double> milliseconds;
    for (int pass = 0; pass < Passes; ++pass) {
        QElapsedTimer timer;
        timer.start();
        writer.CriarVersaoArquivos(false);
        milliseconds.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    // With 51 sorted passes this is index 25, with 25 on either side, so a few slow passes barely
    // move it.
    const double median = milliseconds[milliseconds.size() / 2];
    ReportFigure(QStringLiteral("local version list, 110 modules of 1 MiB: median pass"),
                 QStringLiteral("%1 ms").arg(median, 0, 'f', 2), QStringLiteral("< 20 ms"),
                 median < 20);
    return 0;
}
