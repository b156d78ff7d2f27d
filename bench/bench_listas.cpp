// Reading an update list of 20 MB (the 150 entries after 20 MB of other keys of the same
// section) and looking up every entry's module, version and digest, as the check does: the
// median time of one pass, and its ratio to one pass of grep over the same file. Then a list of
// 1 MiB whose keys are made to collide under a simple unseeded hash, as a hostile server would
// send to make each insertion walk one long bucket.

#include "BenchSupport.h"
#include "platform/TIniFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

namespace {

constexpr int Passes = 11;
constexpr int Entries = 150;
constexpr qint64 PaddingBytes = 20 * 1000 * 1000;

// The list: the section, the padding lines, then the 150 entries that the check looks up.
void WriteList(const QString &APath, const QByteArray &APadding) {
    QByteArray content = "[Atualizacoes]\r\n" + APadding;
    for (int n = 1; n <= Entries; ++n)
        content += "Modulo" + QByteArray::number(n) + "=QVModulo" + QByteArray::number(n) +
                   ".exe\r\nVersao" + QByteArray::number(n) + "=2.4.0." + QByteArray::number(n) +
                   "\r\nMd5" + QByteArray::number(n) + "=0123456789abcdef0123456789abcdef\r\n";
    QFile file(APath);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(APath));
}

QByteArray OtherKeys() {
    QByteArray padding;
    padding.reserve(PaddingBytes + 64);
    for (int line = 0; padding.size() < PaddingBytes; ++line)
        padding += "Observacao" + QByteArray::number(line) + "=" + QByteArray(40, 'x') + "\r\n";
    return padding;
}

// Keys of 16 blocks of "0z" and "1[": equal sums under h * 31 + c, whatever the blocks' order.
QByteArray CollidingKeys() {
    QByteArray padding;
    for (int key = 0; padding.size() < 1000 * 1000; ++key) {
        for (int block = 0; block < 16; ++block)
            padding += (key >> block) & 1 ? "1[" : "0z";
        padding += "=\r\n";
    }
    return padding;
}

double OnePass(const QString &APath) {
    QElapsedTimer timer;
    timer.start();
    const TMemIniFile list(APath);
    int found = 0;
    for (int n = 1; n <= Entries; ++n)
        for (const char *key : {"Modulo", "Versao", "Md5"})
            found += !list.ReadString(QStringLiteral("Atualizacoes"),
                                      QLatin1String(key) + QString::number(n), QString())
                          .isEmpty();
    if (found != 3 * Entries)
        qFatal("the list reader found %d of %d values", found, 3 * Entries);
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("atualizacoes.qvs"));
    WriteList(path, OtherKeys());

    std::vector<double> ours, reference;
    for (int pass = 0; pass < Passes; ++pass) {
        ours.push_back(OnePass(path));
        reference.push_back(
            RunProcess({"grep", "-c", "-E", "^(Modulo|Versao|Md5)[0-9]+=", QFile::encodeName(path)})
                .Seconds);
    }
    const double median = Median(ours);
    ReportFigure(QStringLiteral("update list of 20 MB, 150 entries looked up: median pass"),
                 QStringLiteral("%1 s").arg(median, 0, 'f', 3), QStringLiteral("< 0.5 s"),
                 median < 0.5);
    ReportFigure(QStringLiteral("update list of 20 MB: time against one pass of grep"),
                 QString::number(median / Median(reference), 'f', 1), QStringLiteral("report"),
                 true);

    const QString colliding = folder.filePath(QStringLiteral("colisoes.qvs"));
    WriteList(colliding, CollidingKeys());
    std::vector<double> collidingPasses;
    for (int pass = 0; pass < Passes; ++pass)
        collidingPasses.push_back(OnePass(colliding));
    const double collidingMedian = Median(collidingPasses);
    ReportFigure(QStringLiteral("update list of 1 MiB with colliding keys: median pass"),
                 QStringLiteral("%1 s").arg(collidingMedian, 0, 'f', 3), QStringLiteral("< 0.1 s"),
                 collidingMedian < 0.1);
    return 0;
}
