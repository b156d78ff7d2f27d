// The vendor's side of an update: writes the update list "atualizacoes.qvs" of a folder of
// module files (.exe and .bpl), an entry for each file of the suite's catalogue that is there,
// numbered by its catalogue position, with its version from its version resource, its title and
// its MD5 digest. Files the catalogue does not name are not published.
//   qvpublish FOLDER

#include "inventory/ArquivosVersoes.h"
#include "platform/QVError.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Uso: qvpublish PASTA\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + u'/';
    // The writer also lists the catalogue entries without a file, in the current folder; that
    // list means nothing to a vendor.
    QTemporaryDir scratch;
    QDir::setCurrent(scratch.path());
    try {
        TArquivosVersoes(folder, QStringLiteral("atualizacoes.qvs")).CriarVersaoArquivos(true);
    } catch (const EQVError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Message()));
        return 1;
    }
    std::printf("%satualizacoes.qvs\n", qPrintable(folder));
    return 0;
}
