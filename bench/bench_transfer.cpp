// A 200 MiB module fetched from the test FTP server by the program's transfer code and by the
// curl command with the same options, in one run: the ratio of their throughputs (each timed
// from the connection to the last byte, so that loading Qt does not count), the longest gap
// between two turns of the event loop during the transfer, and the peak memory. With an FTPS
// server, the same over explicit FTPS (TLS on the control and the data connections); with vsftpd
// too, the same over FTPS from vsftpd as Debian ships it, which starts a data connection's TLS
// handshake only after the transfer command.
//
// scripts/bench starts the servers and passes the FTP server's port and root, then the FTPS
// server's port and the file of the authority that signed its certificate, then the port of a
// vsftpd that serves the same root to anonymous log-ins over TLS with a certificate of the same
// authority; the account's password comes in QV_FTP_PASSWORD.
//
// "bench_transfer --https PORT ROOT CA_FILE" measures the same module over https instead, from
// nginx serving ROOT at /quarvel/ with a certificate of the authority in CA_FILE: the program's
// web client on connections kept open (HTTP/2 as nginx offers it) against the curl command with
// the same authority.

#include "BenchSupport.h"
#include "transfer/FtpClient.h"
#include "transfer/HttpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr qint64 ModuleSize = 200LL * 1024 * 1024;
constexpr int Rounds = 3;
const QString Folder = QStringLiteral("/hospitalar/executaveis");
const QString ModuleName = QStringLiteral("QVBenchmark.exe");

// One way to the module: a server's port, the account and, for FTPS and https, the authorities'
// file; over https the web server's address instead of the FTP server's.
struct TChannel {
    QString What;
    QByteArray Port;
    QByteArray User;
    QByteArray CaFile;
    bool Https = false;
};

QByteArray ModuleUrl(const QByteArray &APort) {
    return "https://127.0.0.1:" + APort + "/quarvel" + Folder.toLatin1() + '/' +
           ModuleName.toLatin1();
}

// The retrieval of the child mode: from the FTP server with the account of AArguments[5] (over
// FTPS with an authorities' file in AArguments[6]), or with "--download-https" from the web
// server, verified with the authorities of AArguments[5], on connections of its own kept open.
TFileGet *StartRetrieval(const QStringList &AArguments, TProtocolTrace &ATrace) {
    if (AArguments[1] == QLatin1String("--download-https")) {
        const TWebRoute route{{true, AArguments[5]}, {}, std::make_shared<THttpConnections>()};
        return THttpClient(ATrace).Get(QString::fromLatin1(ModuleUrl(AArguments[2].toLatin1())),
                                       route, AArguments[3], false, DefaultMaxDownloadBytes, false);
    }
    const QString caFile = AArguments.value(6);
    const TFtpServer server{QStringLiteral("127.0.0.1"),
                            AArguments[2].toInt(),
                            AArguments[5],
                            qEnvironmentVariable("QV_FTP_PASSWORD"),
                            {!caFile.isEmpty(), caFile}};
    return TFtpClient(ATrace).Get(server, Folder, ModuleName, AArguments[3]);
}

// Child mode: one retrieval with the program's code, run by the event loop while a short timer
// measures the longest gap between two of its turns; the time and the gap go to a file.
int Download(const QStringList &AArguments) {
    QElapsedTimer sinceLastTurn;
    qint64 longestGap = 0;
    QTimer turns;
    turns.setTimerType(Qt::PreciseTimer);
    turns.setInterval(1);
    QObject::connect(&turns, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceLastTurn.restart()); });
    TProtocolTrace trace(QDir::temp().filePath(QStringLiteral("bench-updateLogger.log")));
    QElapsedTimer transfer;
    transfer.start();
    sinceLastTurn.start();
    turns.start();
    const std::unique_ptr<TFileGet> retrieval(StartRetrieval(AArguments, trace));
    double seconds = 0;
    QObject::connect(retrieval.get(), &TFileGet::Finished, [&] {
        seconds = transfer.nsecsElapsed() / 1e9;
        QCoreApplication::exit(0);
    });
    QObject::connect(retrieval.get(), &TFileGet::Failed, [](const ETransferError &AError) {
        std::fprintf(stderr, "%s\n", qPrintable(AError.Message()));
        QCoreApplication::exit(1);
    });
    if (QCoreApplication::exec() != 0)
        return 1;
    QFile figures(AArguments[4]);
    return figures.open(QIODevice::WriteOnly) &&
                   figures.write(QByteArray::number(seconds, 'f', 6) + ' ' +
                                 QByteArray::number(longestGap)) > 0
               ? 0
               : 1;
}

QByteArray ReadFile(const QByteArray &APath) {
    QFile file(QString::fromLocal8Bit(APath));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

void PublishModule(const QString &ARoot) {
    QDir().mkpath(ARoot + Folder);
    QFile module(ARoot + Folder + u'/' + ModuleName);
    if (module.size() == ModuleSize)
        return;
    WritePseudoRandomFile(module.fileName(), ModuleSize);
}

// The program's retrieval and the curl command's, fetching into one folder.
class TBench {
public:
    TBench();
    void Measure(const TChannel &AChannel);

private:
    std::vector<QByteArray> ProgramRun(const TChannel &AChannel) const;
    std::vector<QByteArray> CurlRun(const TChannel &AChannel) const;

    void WriteNetrc(const TChannel &AChannel) const;

    QTemporaryDir FFolder;
    QByteArray FTarget;
    QByteArray FFiguresFile;
    QByteArray FNetrc;
};

TBench::TBench()
    : FTarget(FFolder.filePath(QStringLiteral("baixado")).toLocal8Bit()),
      FFiguresFile(FFolder.filePath(QStringLiteral("figures")).toLocal8Bit()),
      FNetrc(FFolder.filePath(QStringLiteral("netrc")).toLocal8Bit()) {}

// curl takes the account from a file, so that the password is not on its command line.
void TBench::WriteNetrc(const TChannel &AChannel) const {
    QFile credentials(QString::fromLocal8Bit(FNetrc));
    if (!credentials.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        credentials.write("machine 127.0.0.1 login " + AChannel.User + " password " +
                          qgetenv("QV_FTP_PASSWORD") + '\n') < 0)
        qFatal("cannot write the netrc file");
}

std::vector<QByteArray> TBench::ProgramRun(const TChannel &AChannel) const {
    std::vector<QByteArray> run{QCoreApplication::applicationFilePath().toLocal8Bit(),
                                AChannel.Https ? "--download-https" : "--download",
                                AChannel.Port,
                                FTarget,
                                FFiguresFile,
                                AChannel.Https ? AChannel.CaFile : AChannel.User};
    if (!AChannel.Https && !AChannel.CaFile.isEmpty())
        run.push_back(AChannel.CaFile);
    return run;
}

std::vector<QByteArray> TBench::CurlRun(const TChannel &AChannel) const {
    if (AChannel.Https)
        return {"curl",
                "--silent",
                "--show-error",
                "--ipv4",
                "--cacert",
                AChannel.CaFile,
                "--output",
                FTarget,
                "--write-out",
                "%{time_total}",
                ModuleUrl(AChannel.Port)};
    std::vector<QByteArray> run{"curl",           "--silent",     "--show-error", "--ipv4",
                                "--disable-epsv", "--ftp-method", "singlecwd",    "--netrc-file",
                                FNetrc,           "--output",     FTarget,        "--write-out",
                                "%{time_total}"};
    if (!AChannel.CaFile.isEmpty())
        run.insert(run.end(), {"--ssl-reqd", "--cacert", AChannel.CaFile});
    run.push_back("ftp://127.0.0.1:" + AChannel.Port + "/" + Folder.toLatin1() + "/" +
                  ModuleName.toLatin1());
    return run;
}

void TBench::Measure(const TChannel &AChannel) {
    std::vector<double> ours, reference, peaks, gaps;
    if (!AChannel.Https)
        WriteNetrc(AChannel);
    // Each fetch writes a new file, as the update run's downloads do: truncating the previous
    // 200 MiB in the first write would be timed as a stall of the transfer.
    for (int round = 0; round < Rounds; ++round) {
        QFile::remove(QString::fromLocal8Bit(FTarget));
        peaks.push_back(RunProcess(ProgramRun(AChannel)).PeakMiB);
        const QList<QByteArray> figures = ReadFile(FFiguresFile).split(' ');
        ours.push_back(figures.value(0).toDouble());
        gaps.push_back(figures.value(1).toDouble());
        QFile::remove(QString::fromLocal8Bit(FTarget));
        RunProcess(CurlRun(AChannel), FFiguresFile);
        reference.push_back(ReadFile(FFiguresFile).toDouble());
    }
    const QString what = AChannel.What + QStringLiteral(" download of 200 MiB");
    ReportThroughputRatio(what, QStringLiteral("curl"), ModuleSize / 1048576.0, ours, reference,
                          0.9);
    const double longestGap = *std::max_element(gaps.begin(), gaps.end());
    ReportFigure(what + QStringLiteral(": longest gap between event-loop turns"),
                 QStringLiteral("%1 ms").arg(longestGap, 0, 'f', 0), QStringLiteral("< 20 ms"),
                 longestGap < 20);
    ReportPeakMemory(what, peaks, 64);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if ((arguments.size() == 6 || arguments.size() == 7) &&
        arguments[1] == QLatin1String("--download"))
        return Download(arguments);
    if (arguments.size() == 6 && arguments[1] == QLatin1String("--download-https"))
        return Download(arguments);
    if (arguments.size() == 5 && arguments[1] == QLatin1String("--https")) {
        PublishModule(arguments[3]);
        TBench bench;
        bench.Measure({QStringLiteral("HTTPS"),
                       arguments[2].toLatin1(),
                       {},
                       QFile::encodeName(arguments[4]),
                       true});
        return 0;
    }
    if (arguments.size() < 3 || arguments.size() > 6 || arguments.size() == 4)
        qFatal("usage: bench_transfer FTP_PORT FTP_ROOT [FTPS_PORT CA_FILE [VSFTPD_PORT]]\n"
               "       bench_transfer --https PORT ROOT CA_FILE");
    PublishModule(arguments[2]);

    TBench bench;
    bench.Measure({QStringLiteral("FTP"), arguments[1].toLatin1(), "quarvel", {}});
    if (arguments.size() >= 5)
        bench.Measure({QStringLiteral("FTPS"), arguments[3].toLatin1(), "quarvel",
                       QFile::encodeName(arguments[4])});
    if (arguments.size() == 6)
        bench.Measure({QStringLiteral("FTPS (vsftpd)"), arguments[5].toLatin1(), "anonymous",
                       QFile::encodeName(arguments[4])});
    return 0;
}
