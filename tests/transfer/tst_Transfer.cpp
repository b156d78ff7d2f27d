/*
 * Drives FTP, FTPS, HTTP and HTTPS transfers against local test servers and checks how they end:
 * the result, or the failure's kind, text and libcurl code, and what is left on disk. A typical
 * test publishes a file, starts a transfer and lets Listen or WaitForEnd collect its signals in a
 * TEnd while the event loop turns. Tests that read a server's log remove it before the transfer,
 * so that it holds that transfer's traffic alone. initTestCase has to come first: it moves the
 * process into a temporary folder and fills FServer, which the later tests use or copy. traceLines
 * stands at the end because it reads the trace that the tests before it left.
 */
#include "ExclusiveLock.h"
#include "TestFiles.h"
#include "TestServers.h"
#include "platform/QVError.h"
#include "transfer/CurlTransfer.h"
#include "transfer/FtpClient.h"
#include "transfer/HttpClient.h"
#include "transfer/TransferErrorText.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <optional>
#include <unistd.h>

// Columns of the data tables hold these two enumerations, and QTest::addColumn and QFETCH pass
// column values through Qt's meta-type system.
Q_DECLARE_METATYPE(TTransferFailure)
Q_DECLARE_METATYPE(CURLcode)

namespace {

// The password comes from the build's definitions. AssertPasswordNowhere searches for this same
// text, so a value that also occurs by chance in a trace or in a message would make that check
// fail.
const QString Password = QStringLiteral(QV_TEST_FTP_PASSWORD);
// File names are appended to it without a separator, so the definition has to end in a slash.
const QString ServerState = QStringLiteral(QV_SERVER_STATE);
// Built from ServerState during static initialization, which runs from top to bottom within a
// source file: it has to stay below ServerState.
const QString CommandLog = ServerState + QStringLiteral("ftp-commands.log");
const QString Modules = QStringLiteral("/hospitalar/executaveis");
const QString Packages = QStringLiteral("/hospitalar/executaveis/bpl");
// The test server's second account, whose password is also the server's greeting code.
const QString ReplyCodeUser = QStringLiteral("respostas");
const QString ReplyCodePassword = QStringLiteral("220");
// Longer than the slowest failure a test waits for: a minute below the minimum speed.
const int EndTimeoutMilliseconds = 120000;
// Time for whatever a stopped transfer might still do wrongly to show.
const int SettleMilliseconds = 300;
// The kind in a table row that succeeds, which no check looks at.
const TTransferFailure NoFailure = TTransferFailure::Other;

// What a transfer told through its signals: how often it ended, and how.
template <typename TResult> struct TEnd {
    // A count and not a flag: a transfer that finishes twice, or finishes and then fails as well,
    // shows as 2, and one that never ends shows as 0.
    int Ends = 0;
    // Result and Failure stay empty until their signal comes, so after a proper end exactly one of
    // them holds a value. Check which before dereferencing either.
    std::optional<TResult> Result;
    std::optional<ETransferError> Failure;

    // Empty when nothing failed, so a check can pass it as its description without testing Failure
    // first.
    QString Message() const { return Failure ? Failure->Message() : QString(); }
};

// Listens to a transfer's end signals from the moment it is started.
template <typename TResult, typename TTransfer>
void Listen(TTransfer *ATransfer, TEnd<TResult> &AEnd) {
    // Both handlers hold AEnd by reference and are tied to no object but the transfer, so AEnd has
    // to live until the transfer is deleted.
    QObject::connect(ATransfer, &TTransfer::Finished, [&AEnd](const TResult &AResult) {
        ++AEnd.Ends;
        AEnd.Result = AResult;
    });
    QObject::connect(ATransfer, &TTransfer::Failed, [&AEnd](const ETransferError &AError) {
        ++AEnd.Ends;
        AEnd.Failure = AError;
    });
}

// Waits for the transfer's end, lets the event loop turn once more so that a second end would
// show, and removes the transfer.
template <typename TResult, typename TTransfer> TEnd<TResult> WaitForEnd(TTransfer *ATransfer) {
    TEnd<TResult> end;
    // Connecting after the start loses nothing as long as a transfer does not signal its end from
    // within Get or Head; ftpUnsafeRequest checks this for a request that is refused outright.
    Listen(ATransfer, end);
    // A transfer that never ends shows as none, which the caller's checks report.
    static_cast<void>(QTest::qWaitFor([&end] { return end.Ends > 0; }, EndTimeoutMilliseconds));
    QTest::qWait(0);
    // The handlers refer to the local variable above, so the transfer goes before this function
    // returns. The caller hands the transfer over and must not use its pointer afterwards.
    delete ATransfer;
    return end;
}

// Neither a file nor a link at the path.
bool Gone(const QString &APath) {
    // Both questions are needed: QFileInfo::exists follows a link, so a link whose target is
    // missing counts as not existing, and only isSymLink still finds it.
    return !QFileInfo::exists(APath) && !QFileInfo(APath).isSymLink();
}

QStringList TraceLines(const QString &AFileName) {
    // The trace ends its lines with CR LF, unlike the servers' logs that LogLines splits. The
    // empty part after the last line end is dropped, so the size of the list is the number of
    // lines.
    return QString::fromUtf8(FileContent(AFileName))
        .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QString HttpUrl(const QString &AName) {
    // AName goes in as it is, without percent-encoding, and the same text is expected back in the
    // messages, so the names used here have to be plain ones.
    return QStringLiteral("http://127.0.0.1:%1/site/downloads/sistemas/%2")
        .arg(ServerPort("http"))
        .arg(AName);
}

// libcurl's detail of a broken connection may name the number of the system's last error, which
// an earlier call left and which says nothing about the failure.
QString WithoutErrno(QString AMessage) {
    // Anchored to the end of the message, where libcurl puts the number: "response reading failed
    // (errno: 104)" becomes "response reading failed (errno: N)". A message without such an ending
    // comes back unchanged.
    static const QRegularExpression errorNumber(QStringLiteral("\\(errno: \\d+\\)$"));
    return AMessage.replace(errorNumber, QStringLiteral("(errno: N)"));
}

// libcurl's detail of a TLS failure names the version of the TLS library, which an update of the
// system changes.
QString WithoutTlsLibraryVersion(QString AMessage) {
    // Takes the digits and dots and any small letters right after them, and leaves the colon that
    // follows. The table of httpTls can then expect "OpenSSL/N: error:" whatever library is
    // installed.
    static const QRegularExpression version(QStringLiteral("OpenSSL/[0-9.]+[a-z]*"));
    return AMessage.replace(version, QStringLiteral("OpenSSL/N"));
}

// The lines of a test server's log of what it received.
QStringList LogLines(const QString &ALog) {
    // Empty lines are dropped, so an index in the list counts the entries that were written, not
    // the line ends.
    return QString::fromUtf8(FileContent(ALog)).split(u'\n', Qt::SkipEmptyParts);
}

// The FTP commands that the server received: AInOrder among them in that order, and none that
// begins with a word of AAbsent.
void AssertCommands(const QString &ALog, const QStringList &AInOrder, const QStringList &AAbsent) {
    // The two lists are matched differently: an entry of AInOrder has to equal a whole logged
    // line, while an entry of AAbsent is compared with the first word alone. "USER" in AAbsent
    // therefore rules out "USER quarvel", but "USER" in AInOrder would not find it.
    const QStringList commands = LogLines(ALog);
    qsizetype next = 0;
    for (const QString &command : AInOrder) {
        // The search goes on just after the last match, so the order counts and a command listed
        // twice has to occur twice. With AUTH TLS at index 0, next becomes 1 and USER is looked
        // for from there. A command not found gives -1, hence 0, which the check below reports.
        // Other commands may lie in between.
        next = commands.indexOf(command, next) + 1;
        QVERIFY2(next > 0, qPrintable(command + QStringLiteral(" missing or out of order in:\n") +
                                      commands.join(u'\n')));
    }
    // Goes through the whole log and not just the part after the last match, so a forbidden
    // command is found wherever it was sent.
    for (const QString &word : AAbsent)
        for (const QString &command : commands)
            QVERIFY2(command.section(u' ', 0, 0) != word, qPrintable(commands.join(u'\n')));
}

// The sockets this process holds open: the connections of a transfer show among them.
int OpenSockets() {
    // Counts for the whole process, including sockets that have nothing to do with the transfer,
    // so a caller has to compare two readings instead of taking one as the number of connections.
    int sockets = 0;
    // The System filter is what brings in sockets; a listing of plain files and folders would pass
    // over them.
    const QStringList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System);
    for (const QString &descriptor : descriptors) {
        // readlink does not terminate what it writes. Filling the array with zeros and offering
        // one byte less than its size keeps a zero at the end for QByteArray to stop at. Cutting a
        // long target does no harm, since only its beginning is compared. A descriptor closed
        // since the listing makes readlink fail and is not counted.
        char target[64] = {};
        const QByteArray path = "/proc/self/fd/" + descriptor.toLatin1();
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 &&
            QByteArray(target).startsWith("socket:"))
            ++sockets;
    }
    return sockets;
}

// The message of a failure to reach a server that listens nowhere: libcurl's detail names the
// time the attempt took.
QRegularExpression RefusedConnection(const QString &AMessageStart, int APort) {
    // The start of the message is escaped because its parentheses and dots would otherwise act as
    // pattern characters. With the anchors at both ends only the milliseconds remain open; the
    // rest has to match to the letter.
    return QRegularExpression(
        QStringLiteral("^%1Failed to connect to 127\\.0\\.0\\.1 port %2 after \\d+ ms: "
                       "Couldn't connect to server$")
            .arg(QRegularExpression::escape(AMessageStart))
            .arg(APort));
}

} // namespace

// QTest runs the private slots in the order of their declaration. A slot whose name ends in _data
// fills the table for its namesake, which then runs once for each row. The members live through
// the whole run, so files and trace lines of one test are still there in the next.
class TestTransfer : public QObject {
    Q_OBJECT

private:
    // Declared before the trace, and so destroyed after it: the folder stays in place for as long
    // as the trace exists.
    QTemporaryDir FCurrent;
    // The tests find its lines in updateLogger.log in the current folder, so they depend on
    // initTestCase having changed that folder before the first transfer. Tests that look at the
    // lines of a single transfer use a trace of their own.
    TProtocolTrace FTrace;
    // Filled once in initTestCase, with TLS off. Tests that need another port, password or TLS
    // setting change a copy, so that the rows after them still find the plain server.
    TFtpServer FServer;

    // Shared by nearly all the FTP tests and not cleared between them. A test that depends on what
    // is at this path, or on nothing being there, has to remove the file or call PutLocalFile
    // first.
    QString LocalPath() const { return FCurrent.filePath(QStringLiteral("baixado.tmp")); }
    // Files named as the file of trusted authorities: one that holds no certificate, and one
    // that does not exist.
    QString NotAuthorities() const { return FCurrent.filePath(QStringLiteral("ca-invalida.pem")); }
    QString MissingAuthorities() const { return FCurrent.filePath(QStringLiteral("sem-ca.pem")); }

    // For tests that connect further signals or set a deadline before the transfer runs. The
    // client is a temporary that is gone when this returns, while the transfer runs on. The caller
    // owns the transfer and has to delete it or hand it to WaitForEnd.
    TFtpGet *StartGet(const QString &AFileName, bool AResume = false,
                      quint64 AMaxBytes = DefaultMaxDownloadBytes) {
        return TFtpClient(FTrace).Get(FServer, Modules, AFileName, LocalPath(), AResume, AMaxBytes);
    }

    // The result is the size that the server announced, not the count of bytes that arrived: the
    // rows of ftpRetrieval in which SIZE is refused expect 0 although the whole file came.
    TEnd<quint64> Get(const QString &AFileName, bool AResume = false,
                      quint64 AMaxBytes = DefaultMaxDownloadBytes) {
        return WaitForEnd<quint64>(StartGet(AFileName, AResume, AMaxBytes));
    }

    // The result is a list of lines from the answer; AnnouncedSize works out the length from them.
    TEnd<QStringList> Head(const QString &AUrl) {
        return WaitForEnd<QStringList>(THttpClient(FTrace).Head(AUrl));
    }

    // Every file this program wrote, scanned for the password's text.
    void AssertPasswordNowhere() {
        // Looks at files directly in the temporary folder: hidden files and those in subfolders
        // are not listed. A new test that writes a trace elsewhere is not covered by this scan.
        const QStringList files = QDir(FCurrent.path()).entryList(QDir::Files);
        for (const QString &name : files)
            QVERIFY2(!FileContent(FCurrent.filePath(name)).contains(Password.toUtf8()),
                     qPrintable(name));
    }

    void PutLocalFile(const QByteArray &AContent) {
        // Whatever an earlier test left at the path goes first, so that the content lands in a new
        // regular file; for a link, this removes the link and not its target.
        QFile::remove(LocalPath());
        QVERIFY(WriteFileContent(LocalPath(), AContent));
    }

    // For transfers whose result is a size. A failed check returns from this helper and not from
    // the test that called it: the failure is recorded, but the test runs on. The check that
    // Failure holds a value has to precede the lines that dereference it.
    static void AssertFailure(const TEnd<quint64> &AEnd, TTransferFailure AKind,
                              const QString &AMessage,
                              std::optional<CURLcode> ACurlCode = std::nullopt) {
        QCOMPARE(AEnd.Ends, 1);
        QVERIFY2(AEnd.Failure, "the transfer succeeded");
        QCOMPARE(AEnd.Failure->Message(), AMessage);
        QCOMPARE(AEnd.Failure->Kind(), AKind);
        // Left out, the code is not looked at. CURLE_OK is a real expectation and not a gap: it
        // belongs to failures without an error code of libcurl, such as a cancelled transfer, a
        // passed deadline or a request refused before it was sent.
        if (ACurlCode)
            QCOMPARE(AEnd.Failure->CurlCode(), *ACurlCode);
    }

private slots:
    void initTestCase() {
        // First of all, because the trace and the tests use relative names, which would otherwise
        // land in the folder the program was started from.
        QVERIFY(QDir::setCurrent(FCurrent.path()));
        FServer = {QStringLiteral("127.0.0.1"),
                   ServerPort("ftp"),
                   QStringLiteral("quarvel"),
                   Password,
                   {}};
        // A server that is not running shows here once: when initTestCase fails, QTest does not
        // run the other tests, which would fail one by one after their time-outs.
        QVERIFY(FServer.Port > 0);
        QVERIFY(TlsServerPort("ftps") > 0);
        QVERIFY(TlsServerPort("https") > 0);
        // Exists but holds no certificate. The file of MissingAuthorities must not be created by
        // any test, since its rows expect the message about a file that does not exist.
        QVERIFY(WriteFileContent(NotAuthorities(), "não é um certificado\n"));
    }

    void ftpRetrieval_data() {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("name");
        // Size of the file to publish; 0 publishes nothing, which the rows about a missing file
        // and a missing folder need.
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("password");
        // The size that the transfer reports on success. It is compared only in rows without an
        // error, so its value in failing rows has no effect.
        QTest::addColumn<quint64>("reported");
        QTest::addColumn<TTransferFailure>("kind");
        QTest::addColumn<CURLcode>("curlCode");
        QTest::addColumn<QString>("error");

        // The baseline of this table: the rows after it change one condition each, such as the
        // folder, the name or the password.
        QTest::newRow("module") << Modules << "QVInternacao.exe" << 300000 << Password
                                << quint64(300000) << NoFailure << CURLE_OK << "";
        // libcurl reads on as long as data wait; a large file at full pace arrives over many
        // turns of the event loop, each leaving the rest for the next.
        QTest::newRow("large module")
            << Modules << "QVCentroCirurgico.exe" << (32 << 20) << Password << quint64(32 << 20)
            << NoFailure << CURLE_OK << "";
        // The name keeps its capital extension on the way to the server and back; a change of case
        // anywhere would ask for another file.
        QTest::newRow("package, capital extension")
            << Packages << "QVPkgBase.BPL" << 300000 << Password << quint64(300000) << NoFailure
            << CURLE_OK << "";
        QTest::newRow("name with blank") << Modules << "Modulo Novo.exe" << 300000 << Password
                                         << quint64(300000) << NoFailure << CURLE_OK << "";
        // The beginning of the name selects the fault that the server plays: here SIZE is refused
        // while RETR still works. The download has to succeed without a known size, and 0 is
        // reported.
        QTest::newRow("SIZE refused with 550")
            << Modules << "size550_QVUpload.exe" << 300000 << Password << quint64(0) << NoFailure
            << CURLE_OK << "";
        // A second reply code for the same refusal: 550 could also mean a missing file, 500 an
        // unknown command. Neither may stop the retrieval.
        QTest::newRow("SIZE refused with 500")
            << Modules << "size500_QVUpload.exe" << 300000 << Password << quint64(0) << NoFailure
            << CURLE_OK << "";
        QTest::newRow("missing file")
            << Modules << "nada.exe" << 0 << Password << quint64(0) << TTransferFailure::File
            << CURLE_REMOTE_FILE_NOT_FOUND
            << "O arquivo \"nada.exe\" não existe na pasta \"/hospitalar/executaveis\" do "
               "servidor FTP 127.0.0.1.";
        // The file name is one that other tests publish, so that the folder alone is at fault and
        // the message names the folder and not the file.
        QTest::newRow("missing folder")
            << "/hospitalar/outra"
            << "QVInternacao.exe" << 0 << Password << quint64(0) << TTransferFailure::Folder
            << CURLE_REMOTE_ACCESS_DENIED
            << "A pasta \"/hospitalar/outra\" não existe no servidor FTP 127.0.0.1 ou não pode "
               "ser acessada.";
        // The file is published all the same, so that the password is the only reason left for the
        // failure.
        QTest::newRow("refused login")
            << Modules << "QVInternacao.exe" << 300000 << "Err4d4Senh" << quint64(0)
            << TTransferFailure::Login << CURLE_LOGIN_DENIED
            << "O servidor FTP 127.0.0.1 recusou o login do usuário \"quarvel\".";
        // The only row here that fails after data began to arrive. The text ends in N because
        // ftpRetrieval passes the message through WithoutErrno before comparing.
        QTest::newRow("connection cut during RETR")
            << Modules << "cut_QVFinanceiro.exe" << (1 << 20) << Password << quint64(0)
            << TTransferFailure::ConnectionLost << CURLE_RECV_ERROR
            << "A conexão com o servidor FTP 127.0.0.1 caiu durante a transferência de "
               "\"cut_QVFinanceiro.exe\": response reading failed (errno: N)";
    }

    void ftpRetrieval() {
        QFETCH(QString, directory);
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(QString, password);
        QFETCH(quint64, reported);
        QFETCH(TTransferFailure, kind);
        QFETCH(CURLcode, curlCode);
        QFETCH(QString, error);
        const QByteArray content = RandomContent(size);
        if (size > 0)
            Publish(directory, name, content);
        // Old content at the path tells the outcomes apart: success has to replace all of it, and
        // a failure before the first byte has to leave it as it was.
        PutLocalFile("versão anterior");

        TFtpServer server = FServer;
        server.Password = password;
        TFtpGet *retrieval = TFtpClient(FTrace).Get(server, directory, name, LocalPath());
        // Starts at -1, so that a transfer without a single progress report does not look like one
        // that reported 0 bytes.
        qint64 lastProgress = -1;
        // Connected before the wait, since WaitForEnd deletes the transfer and gives back only how
        // it ended.
        connect(retrieval, &TFtpGet::Progress,
                [&](qint64 AReceived, quint64) { lastProgress = AReceived; });
        const TEnd<quint64> end = WaitForEnd<quint64>(retrieval);

        QCOMPARE(end.Ends, 1);
        if (error.isEmpty()) {
            QVERIFY2(!end.Failure, qPrintable(end.Message()));
            QCOMPARE(*end.Result, reported);
            QCOMPARE(FileContent(LocalPath()), content);
            // The last report has to reach the full size also when the server announced none, so a
            // display fed by it does not stop short of the end.
            QCOMPARE(lastProgress, qint64(content.size()));
        } else {
            QVERIFY2(end.Failure, "the retrieval succeeded");
            QCOMPARE(WithoutErrno(end.Failure->Message()), error);
            QCOMPARE(end.Failure->Kind(), kind);
            QCOMPARE(end.Failure->CurlCode(), curlCode);
            // The cut transfer had already begun to write when the connection broke, so the old
            // content is gone by then. The other failures come before any data and must not touch
            // the file.
            if (!name.startsWith(QLatin1String("cut_")))
                QCOMPARE(FileContent(LocalPath()), QByteArray("versão anterior"));
        }
        AssertPasswordNowhere();
    }

    // The server saw the commands in the agreed order on a fresh connection, and the trace
    // holds them with the password masked.
    void ftpCommandOrder() {
        // The log grows over the whole run; removing it makes the list below hold the commands of
        // this one connection.
        QFile::remove(CommandLog);
        Publish(Modules, QStringLiteral("atualizacoes.qvs"), "[Atualizacoes]\r\n");
        const TEnd<quint64> end = Get(QStringLiteral("atualizacoes.qvs"));
        QVERIFY2(!end.Failure, qPrintable(end.Message()));
        QStringList commands;
        // Keeps the first word of each line: "RETR atualizacoes.qvs" counts as RETR. The arguments
        // are checked further down, in the trace.
        for (const QByteArray &line : FileContent(CommandLog).split('\n'))
            if (!line.isEmpty())
                commands.append(QString::fromLatin1(line.split(' ').first()));
        // libcurl asks for the current folder by itself after the log-in. Where PWD stands is not
        // part of the order being checked, so it is taken out before the comparison.
        commands.removeAll(QStringLiteral("PWD"));
        // An exact list: an extra command fails the test as well, such as an EPSV tried before
        // PASV or a CWD for each level of the path. QUIT closes it because this connection is not
        // shared; ftpSharedConnection expects the opposite.
        QCOMPARE(commands,
                 (QStringList{"USER", "PASS", "CWD", "PASV", "TYPE", "SIZE", "RETR", "QUIT"}));
        const QString trace = QString::fromUtf8(FileContent(QStringLiteral("updateLogger.log")));
        QVERIFY(trace.contains(QStringLiteral("> PASS ****\r\n")));
        QVERIFY(trace.contains(QStringLiteral("> CWD /hospitalar/executaveis\r\n")));
        QVERIFY(trace.contains(QStringLiteral("> TYPE I\r\n")));
        QVERIFY(trace.contains(QStringLiteral("> RETR atualizacoes.qvs\r\n")));
        AssertPasswordNowhere();
    }

    // Retrievals through shared connections log in once and keep the control connection for the
    // next file, and log in again only once the server closed it: here by dropping it in the
    // middle of a file, which fails that file alone.
    void ftpSharedConnection() {
        const QByteArray list = "[Atualizacoes]\r\n";
        const QByteArray module = RandomContent(300000);
        Publish(Modules, QStringLiteral("atualizacoes.qvs"), list);
        Publish(Modules, QStringLiteral("QVCompartilhado.exe"), module);
        Publish(Modules, QStringLiteral("cut_QVCompartilhado.exe"), module);
        QFile::remove(CommandLog);
        // The connections object is what makes retrievals reuse a log-in. The client keeps using
        // it for each Get below, whereas the other tests make a client for one transfer without
        // it.
        TFtpClient client(FTrace, std::make_shared<THttpConnections>());
        const auto fetch = [&](const QString &AName) {
            return WaitForEnd<quint64>(client.Get(FServer, Modules, AName, LocalPath()));
        };
        // Counts lines that begin with USER. The first line of the log has no line break before
        // it, so it is asked for separately: a log that starts with USER and has no other log-in
        // gives 0 + 1 = 1.
        const auto logIns = [] {
            return FileContent(CommandLog).count("\nUSER ") +
                   (FileContent(CommandLog).startsWith("USER ") ? 1 : 0);
        };

        for (const auto &[name, content] :
             {std::pair{QStringLiteral("atualizacoes.qvs"), list},
              std::pair{QStringLiteral("QVCompartilhado.exe"), module}}) {
            const TEnd<quint64> end = fetch(name);
            QVERIFY2(!end.Failure, qPrintable(end.Message()));
            QCOMPARE(FileContent(LocalPath()), content);
        }
        QCOMPARE(logIns(), 1);
        // QUIT would mean that the control connection was closed between the files or after the
        // last, which a new log-in would then have to follow.
        QVERIFY(!FileContent(CommandLog).contains("QUIT"));

        const TEnd<quint64> cut = fetch(QStringLiteral("cut_QVCompartilhado.exe"));
        QVERIFY2(cut.Failure, "the cut retrieval succeeded");
        QCOMPARE(cut.Failure->Kind(), TTransferFailure::ConnectionLost);
        // The same file as before, under a name that triggers no fault: the failure of the cut one
        // must leave nothing behind that spoils the next retrieval.
        const TEnd<quint64> again = fetch(QStringLiteral("QVCompartilhado.exe"));
        QVERIFY2(!again.Failure, qPrintable(again.Message()));
        QCOMPARE(FileContent(LocalPath()), module);
        // The log still holds the whole test: one log-in served the two files and the cut one, and
        // the second came with this last retrieval. A new log-in for the cut file as well would
        // give 3.
        QCOMPARE(logIns(), 2);
        AssertPasswordNowhere();
    }

    // The local file never grows past the size the server announced, nor past the largest size
    // allowed; one that would is removed.
    void ftpBoundedDownload_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        // Bytes already in the local file; more than 0 also makes the test ask for a resume.
        QTest::addColumn<int>("heldBefore");
        QTest::addColumn<quint64>("maxBytes");
        QTest::addColumn<TTransferFailure>("kind");
        QTest::addColumn<QString>("error");

        const QString endless =
            QStringLiteral("O servidor FTP 127.0.0.1 enviou mais dados do que os 100000 bytes que "
                           "anunciou para \"endless_QVLaudos.exe\"; a transferência foi "
                           "interrompida e o arquivo baixado, descartado.");
        const QString overLimit =
            QStringLiteral("O arquivo \"%1\" do servidor FTP 127.0.0.1 passa do tamanho máximo de "
                           "100000 bytes permitido para downloads (TamanhoMaximoDownload); a "
                           "transferência foi interrompida e o arquivo baixado, descartado.");
        // The bound here is the announced size, 100000 bytes, and not the largest size allowed,
        // which stays at its default; the message differs accordingly.
        QTest::newRow("data without end after the announced size")
            << "endless_QVLaudos.exe" << 100000 << 0 << DefaultMaxDownloadBytes
            << TTransferFailure::TooLarge << endless;
        // The bound applies to the whole file and not to what is fetched now: with 40000 bytes
        // held, 60000 more reach it, and the message still names 100000.
        QTest::newRow("data without end, resumed")
            << "endless_QVLaudos.exe" << 100000 << 40000 << DefaultMaxDownloadBytes
            << TTransferFailure::TooLarge << endless;
        QTest::newRow("size refused, larger than allowed")
            << "size550_QVEstoque.exe" << 300000 << 0 << quint64(100000)
            << TTransferFailure::TooLarge << overLimit.arg(QStringLiteral("size550_QVEstoque.exe"));
        // The limit is inclusive: 300000 bytes pass a limit of 300000. Without an announced size
        // the transfer can only count, so a test for "reached" in place of "passed" would fail
        // this row.
        QTest::newRow("size refused, exactly as large as allowed")
            << "size550_QVEstoque.exe" << 300000 << 0 << quint64(300000) << NoFailure << "";
        // Here the server does announce the size, yet the message blames the limit of the
        // settings: it is the lower of the two bounds.
        QTest::newRow("announced size larger than allowed")
            << "QVEstoque.exe" << 300000 << 0 << quint64(100000) << TTransferFailure::TooLarge
            << overLimit.arg(QStringLiteral("QVEstoque.exe"));
        QTest::newRow("resumed within the announced size")
            << "QVEstoque.exe" << 300000 << 120000 << DefaultMaxDownloadBytes << NoFailure << "";
        // The announced size shows that the held part cannot belong to this file: 400000 bytes
        // against 300000. It is thrown away instead of being kept as a finished download.
        QTest::newRow("part held larger than the file")
            << "QVEstoque.exe" << 300000 << 400000 << DefaultMaxDownloadBytes
            << TTransferFailure::TooLarge
            << "A parte já baixada de \"QVEstoque.exe\" (400000 bytes) é maior do que o arquivo "
               "pode ser (300000 bytes); o arquivo baixado foi descartado.";
        // The same held part, but the server refuses SIZE, so the mismatch cannot be seen in
        // advance. It shows when the server declines to continue at byte 400000, hence the
        // different kind and message.
        QTest::newRow("size refused, part held larger than the file")
            << "size550_QVEstoque.exe" << 300000 << 400000 << DefaultMaxDownloadBytes
            << TTransferFailure::ResumeRefused
            << "O servidor FTP 127.0.0.1 recusou continuar \"size550_QVEstoque.exe\" depois dos "
               "400000 bytes já baixados; o arquivo baixado foi descartado.";
    }

    void ftpBoundedDownload() {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(int, heldBefore);
        QFETCH(quint64, maxBytes);
        QFETCH(TTransferFailure, kind);
        QFETCH(QString, error);
        const QByteArray content = RandomContent(size);
        Publish(Modules, name, content);
        // A resumed file only matches if the held part is a true beginning of it. When more is
        // held than the file has, content.left would give just the 300000 bytes of the file, so
        // other random bytes make up the 400000.
        PutLocalFile(heldBefore <= size ? content.left(heldBefore) : RandomContent(heldBefore));

        const TEnd<quint64> end = Get(name, heldBefore > 0, maxBytes);
        if (error.isEmpty()) {
            QVERIFY2(!end.Failure, qPrintable(end.Message()));
            QCOMPARE(FileContent(LocalPath()), content);
            return;
        }
        AssertFailure(end, kind, error);
        // With these failures the held part goes too: leaving it would let the next attempt resume
        // from a file that is already known to be wrong.
        QVERIFY(Gone(LocalPath()));
    }

    // The limits of time: nothing arriving for 15 seconds, or a server that sends a byte a
    // second, which keeps the inactivity limit from ever ending the download while a minute
    // brings less than 1 KiB/s. The event loop keeps turning all the while.
    void ftpTimeLimits_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("deadline");
        QTest::addColumn<TTransferFailure>("kind");
        QTest::addColumn<QString>("error");
        // The file is far larger than what the server sends before it falls silent, so the silence
        // comes in the middle of the data. A deadline of 0 means that none is set.
        QTest::newRow("stalled") << "stall_QVEnfermagem.exe" << (1 << 20) << 0
                                 << TTransferFailure::TimedOut
                                 << "O servidor FTP 127.0.0.1 ficou 15 segundos sem responder "
                                    "durante a transferência de \"stall_QVEnfermagem.exe\".";
        // At a byte a second a minute brings 60 bytes, while 1 KiB/s would bring 61440. The 4096
        // bytes would take over an hour, so the transfer cannot end by itself before the limit
        // does its work.
        QTest::newRow("a byte a second")
            << "drip_QVProntuario.exe" << 4096 << 0 << TTransferFailure::TooSlow
            << "A transferência de \"drip_QVProntuario.exe\" do servidor FTP 127.0.0.1 ficou "
               "abaixo de 1 KiB/s durante 60 segundos.";
        // Fast enough for every other limit, too slow for the time the retrieval was given.
        QTest::newRow("past its deadline")
            << "slow_atualizacoes.qvs" << (24 << 20) << 8 << TTransferFailure::DeadlinePassed
            << "A transferência de \"slow_atualizacoes.qvs\" do servidor FTP 127.0.0.1 não "
               "terminou no prazo de 8 segundos dado a ela e foi interrompida: o servidor envia "
               "devagar demais.";
    }

    void ftpTimeLimits() {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(int, deadline);
        QFETCH(TTransferFailure, kind);
        QFETCH(QString, error);
        Publish(Modules, name, RandomContent(size));
        int ticks = 0;
        QTimer ticker;
        // Counts turns of the event loop: a transfer that blocked while it waited would hold this
        // timer up as well.
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);

        TFtpGet *get = StartGet(name, false, DefaultMaxDownloadBytes);
        // Set after the start but before the event loop runs. The row with 8 seconds asks for 24
        // MiB, which would take a steady 3 MiB/s.
        if (deadline > 0)
            get->SetDeadline(deadline);
        const TEnd<quint64> end = WaitForEnd<quint64>(get);
        AssertFailure(end, kind, error, CURLE_OK);
        // The shortest row lasts 8 seconds, which allows about 800 ticks of 10 milliseconds. 500
        // leaves room for a slow machine and still fails if the loop stood still for a large part
        // of the time.
        QVERIFY2(ticks > 500, qPrintable(QString::number(ticks)));
    }

    // A download at full pace leaves the event loop turning between its blocks: a short timer
    // fires many times while the data arrive.
    void ftpEventLoopTurns() {
        const QByteArray content = RandomContent(3 << 20);
        Publish(Modules, QStringLiteral("slow_QVFaturamento.exe"), content);
        int ticks = 0;
        // Stays at -1 if no report comes before the file is complete, so a download that arrives
        // in one piece also fails the check at the end.
        int ticksWhileReceiving = -1;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);

        TFtpGet *retrieval = StartGet(QStringLiteral("slow_QVFaturamento.exe"));
        int firstTick = -1;
        // Measures from the first report to the last one that falls short of the whole file. Ticks
        // spent on connecting and logging in, or after the final block, do not count as ticks
        // during the data.
        connect(retrieval, &TFtpGet::Progress, [&](qint64 AReceived, quint64) {
            if (firstTick < 0)
                firstTick = ticks;
            if (AReceived < content.size())
                ticksWhileReceiving = ticks - firstTick;
        });
        const TEnd<quint64> end = WaitForEnd<quint64>(retrieval);
        QVERIFY2(!end.Failure, qPrintable(end.Message()));
        QCOMPARE(FileContent(LocalPath()), content);
        // More than 20 ticks of 10 milliseconds: the loop turned for at least about 200
        // milliseconds while data were still arriving.
        QVERIFY2(ticksWhileReceiving > 20, qPrintable(QString::number(ticksWhileReceiving)));
    }

    // Cancel stops the transfer at once, and the failure follows from the event loop, never
    // from within Cancel: while the server is silent, or from a progress report while the data
    // flow. Not one byte reaches the local file after it.
    void ftpCancel_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fromProgress");
        QTest::newRow("while the server is silent") << "stall_QVMateriais.exe" << false;
        QTest::newRow("from a progress report") << "slow_QVMateriais.exe" << true;
    }

    void ftpCancel() {
        QFETCH(QString, name);
        QFETCH(bool, fromProgress);
        Publish(Modules, name, RandomContent(4 << 20));
        QFile::remove(LocalPath());

        TFtpGet *retrieval = StartGet(name);
        TEnd<quint64> end;
        // Listen instead of WaitForEnd, because the transfer has to outlive its end: it is
        // cancelled a second time further down.
        Listen(retrieval, end);
        qint64 received = 0;
        qint64 heldAtCancel = -1;
        int progressAfterCancel = 0;
        int endsWithinCancel = -1;
        // Notes what was received, cancels, and reads the number of ends straight afterwards. A
        // failure signalled from within Cancel would already show there as 1.
        const auto cancel = [&] {
            heldAtCancel = received;
            retrieval->Cancel();
            endsWithinCancel = end.Ends;
        };
        bool cancelRequested = false;
        connect(retrieval, &TFtpGet::Progress, [&](qint64 AReceived, quint64) {
            received = AReceived;
            // From the cancel on heldAtCancel is 0 or more, so each report that still comes is
            // counted.
            progressAfterCancel += heldAtCancel >= 0 ? 1 : 0;
            // The stalling server sends its first 64 KiB, then nothing.
            if (cancelRequested || AReceived < 64 * 1024)
                return;
            // Set before cancelling, so that later reports do not cancel again or start a second
            // timer.
            cancelRequested = true;
            // From within the report, or half a second later, when the stalling server has long
            // gone silent. The timer is bound to the transfer, so it does not fire after the
            // transfer is deleted.
            if (fromProgress)
                cancel();
            else
                QTimer::singleShot(500, retrieval, cancel);
        });
        QVERIFY(QTest::qWaitFor([&] { return end.Ends > 0; }, EndTimeoutMilliseconds));
        QTest::qWait(SettleMilliseconds);

        AssertFailure(end, TTransferFailure::Cancelled,
                      QStringLiteral("A transferência de \"%1\" foi cancelada.").arg(name),
                      CURLE_OK);
        // 0 means that Cancel returned before the failure was signalled; the initial -1 would mean
        // that the cancel never ran.
        QCOMPARE(endsWithinCancel, 0);
        QCOMPARE(progressAfterCancel, 0);
        // What was last reported is exactly what the file holds: no byte was written after the
        // cancel, and none was reported without being written.
        QCOMPARE(QFileInfo(LocalPath()).size(), heldAtCancel);
        // Cancelling a transfer that has already ended must do nothing; a second failure would
        // raise the count to 2.
        retrieval->Cancel();
        QTest::qWait(0);
        QCOMPARE(end.Ends, 1);
        delete retrieval;
    }

    // A retrieval destroyed in the middle of its data says nothing more, closes its connections
    // at once, so that the server stops sending, and writes not one byte more; also when it is
    // destroyed from its own progress report.
    void ftpDestroyedMidway_data() {
        QTest::addColumn<bool>("fromProgress");
        QTest::newRow("from elsewhere") << false;
        QTest::newRow("from its progress report") << true;
    }

    void ftpDestroyedMidway() {
        QFETCH(bool, fromProgress);
        Publish(Modules, QStringLiteral("slow_QVAgenda.exe"), RandomContent(4 << 20));
        QFile::remove(LocalPath());
        // Read before the transfer starts, as the number to which the process has to return.
        const int socketsBefore = OpenSockets();

        // A QPointer turns null when its object is destroyed, so the lambdas and checks below hold
        // no stale pointer.
        QPointer<TFtpGet> retrieval = StartGet(QStringLiteral("slow_QVAgenda.exe"));
        TEnd<quint64> end;
        Listen(retrieval.data(), end);
        qint64 held = -1;
        int socketsAfter = -1;
        // The sockets are counted right after the delete, with no turn of the event loop in
        // between: the destructor itself has to close the connections.
        const auto destroy = [&] {
            delete retrieval;
            socketsAfter = OpenSockets();
        };
        connect(retrieval, &TFtpGet::Progress, [&](qint64 AReceived, quint64) {
            // Waits until 256 KiB have come, so that the transfer is well into its data, and lets
            // just one report act. After destroy runs here the sender is gone, so nothing may
            // follow that uses it.
            if (AReceived < 256 * 1024 || held >= 0)
                return;
            held = AReceived;
            if (fromProgress)
                destroy();
            else
                QTimer::singleShot(0, destroy);
        });
        QVERIFY(QTest::qWaitFor([&] { return socketsAfter >= 0; }, EndTimeoutMilliseconds));
        QVERIFY(retrieval.isNull());
        QCOMPARE(socketsAfter, socketsBefore);
        const qint64 heldAtDestruction = QFileInfo(LocalPath()).size();
        // Not an equality: when the destruction is put off to the event loop, more data may be
        // written between the report and the delete.
        QVERIFY(heldAtDestruction >= held);
        // Time for a late write or signal to show. The count of ends has to stay at 0, since
        // destroying a transfer is neither a success nor a failure.
        QTest::qWait(SettleMilliseconds);
        QCOMPARE(end.Ends, 0);
        QCOMPARE(QFileInfo(LocalPath()).size(), heldAtDestruction);
    }

    void ftpServerDown() {
        TFtpServer down = FServer;
        // Counts on nothing listening at the port after the web server's. httpServerDown makes the
        // same assumption.
        down.Port = ServerPort("http") + 1;
        const TEnd<quint64> end = WaitForEnd<quint64>(
            TFtpClient(FTrace).Get(down, Modules, QStringLiteral("x.exe"), LocalPath()));
        QCOMPARE(end.Ends, 1);
        QVERIFY2(end.Failure, "a retrieval from no server succeeded");
        const QString start =
            QStringLiteral("Não foi possível conectar ao servidor FTP 127.0.0.1 (porta %1): ")
                .arg(down.Port);
        QVERIFY2(RefusedConnection(start, down.Port).match(end.Message()).hasMatch(),
                 qPrintable(end.Message()));
        QCOMPARE(end.Failure->Kind(), TTransferFailure::Connect);
        QCOMPARE(end.Failure->CurlCode(), CURLE_COULDNT_CONNECT);
    }

    // A line break or a NUL would end the command early and smuggle in one of its own: the
    // retrieval is refused before anything reaches the server, and the refusal comes from the
    // event loop, not from within Get.
    void ftpUnsafeRequest_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        const QString unsafePassword =
            QStringLiteral("A senha do FTP contém uma quebra de linha ou um caractere nulo e não "
                           "pode ser enviada ao servidor.");
        QTest::newRow("LF in the password") << "QVInternacao.exe"
                                            << "quarvel"
                                            << "Senh4\nTeste" << unsafePassword;
        QTest::newRow("CR in the password") << "QVInternacao.exe"
                                            << "quarvel"
                                            << "Senh4\rTeste" << unsafePassword;
        // The NUL is added as a QChar because a string literal converted to QString would end at
        // it, and the row would then test the harmless password "Senh4".
        QTest::newRow("NUL in the password")
            << "QVInternacao.exe"
            << "quarvel" << QStringLiteral("Senh4") + QChar(0) + QStringLiteral("Teste")
            << unsafePassword;
        QTest::newRow("command after the user")
            << "QVInternacao.exe"
            << "quarvel\r\nDELE QVInternacao.exe" << Password
            << "O usuário do FTP contém uma quebra de linha ou um caractere nulo e não pode ser "
               "enviado ao servidor.";
        // The message shows the name on one line: the CR LF pair becomes a single blank and the
        // NUL disappears, so the text itself cannot break a log or a dialogue.
        QTest::newRow("command after the file name")
            << QStringLiteral("QVInternacao.exe\r\nDELE QVAgenda") + QChar(0) +
                   QStringLiteral(".exe")
            << "quarvel" << Password
            << "O nome de arquivo \"QVInternacao.exe DELE QVAgenda.exe\" não é válido.";
    }

    void ftpUnsafeRequest() {
        QFETCH(QString, name);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, error);
        QFile::remove(CommandLog);
        // The file exists, so that the request could be served if it were sent; the refusal can
        // only come from the unsafe text.
        Publish(Modules, QStringLiteral("QVInternacao.exe"), RandomContent(1000));
        const TFtpServer server{FServer.Host, FServer.Port, user, password, {}};
        TFtpGet *retrieval = TFtpClient(FTrace).Get(server, Modules, name, LocalPath());
        TEnd<quint64> end;
        // An end signalled from within Get would have come before this line and been lost, and the
        // wait below would then run out and fail the test.
        Listen(retrieval, end);
        QCOMPARE(end.Ends, 0);
        QVERIFY(QTest::qWaitFor([&] { return end.Ends > 0; }, EndTimeoutMilliseconds));
        // Cancelling after the refusal must not add a second end; AssertFailure below expects
        // exactly one.
        retrieval->Cancel();
        QTest::qWait(0);
        delete retrieval;
        AssertFailure(end, TTransferFailure::InvalidRequest, error, CURLE_OK);
        // The log was removed before Get, so its absence shows that the server received no
        // command, not even USER.
        QVERIFY2(!QFile::exists(CommandLog), FileContent(CommandLog).constData());
    }

    // The password "220" is also the server's greeting code: the trace masks the password
    // command and shows every reply as it came.
    void ftpTraceWithReplyCodePassword() {
        // A trace file of its own, because the number of masked lines is counted below and
        // updateLogger.log holds those of the other tests too.
        const QString traceFile = FCurrent.filePath(QStringLiteral("traco-220.log"));
        TProtocolTrace trace(traceFile);
        Publish(Modules, QStringLiteral("atualizacoes.qvs"), "[Atualizacoes]\r\n");
        const TEnd<quint64> end = WaitForEnd<quint64>(TFtpClient(trace).Get(
            {FServer.Host, FServer.Port, ReplyCodeUser, ReplyCodePassword, {}}, Modules,
            QStringLiteral("atualizacoes.qvs"), LocalPath()));
        QVERIFY2(!end.Failure, qPrintable(end.Message()));
        QStringList messages;
        // Drops the time at the start of the line and keeps the rest, blanks included: what
        // remains begins with ">" for a command or "<" for a reply.
        for (const QString &line : TraceLines(traceFile))
            messages.append(line.section(u' ', 1));
        // Masking by searching for the password's text would turn this greeting into "< ****
        // pyftpdlib", since the password is "220".
        QVERIFY2(messages.contains(QStringLiteral("< 220 pyftpdlib 1.5.7 ready.")),
                 qPrintable(messages.join(u'\n')));
        QVERIFY(messages.contains(QStringLiteral("> USER respostas")));
        QVERIFY(messages.contains(QStringLiteral("> PASS ****")));
        QVERIFY(messages.contains(QStringLiteral("< 230 Login successful.")));
        QCOMPARE(messages.filter(QStringLiteral("****")).size(), 1);
    }

    // Explicit FTPS: AUTH TLS before the log-in and PROT P before the retrieval, with the
    // password masked in the trace; every trouble with TLS has a message of its own, and neither
    // the user nor the password reaches a server whose certificate or TLS is wanting.
    void ftpTls_data() {
        // ftps chooses the server and tls the client's setting. The rows set them apart on purpose
        // to cover a server without TLS and a client that has it switched off.
        QTest::addColumn<bool>("ftps");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<int>("size");
        QTest::addColumn<TTransferFailure>("kind");
        QTest::addColumn<CURLcode>("curlCode");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("absent");
        const QString ca = TlsCertificate(QStringLiteral("ca.pem"));
        const QString otherCa = TlsCertificate(QStringLiteral("outra-ca.pem"));
        // Compared in this order with the server's log, with other commands allowed in between.
        // The log shows the password masked already, hence "PASS ****" and not its text.
        const QStringList protectedRetrieval{
            "AUTH TLS", "USER quarvel",         "PASS ****", "PBSZ 0", "PROT P",
            "PASV",     "RETR QVProntuario.exe"};
        const QStringList noLogin{"USER", "PASS"};

        QTest::newRow("FTPS with the authorities' file")
            << true << true << ca << 300000 << NoFailure << CURLE_OK << "" << protectedRetrieval
            << QStringList();
        // TLS keeps libcurl's reads from lining up with the socket's: a large file must not
        // stall between turns of the event loop.
        QTest::newRow("large module over FTPS")
            << true << true << ca << (32 << 20) << NoFailure << CURLE_OK << "" << protectedRetrieval
            << QStringList();
        // AUTH TLS has to be the end of it: falling back to a plain log-in after the refusal would
        // show USER in the log.
        QTest::newRow("TLS on, server without TLS")
            << false << true << ca << 300000 << TTransferFailure::TlsUnavailable
            << CURLE_USE_SSL_FAILED
            << "O servidor FTP 127.0.0.1 não oferece TLS (conexão criptografada), que a "
               "configuração Tls=1 exige; nada foi enviado sem criptografia. Detalhe: Requested "
               "SSL level failed"
            << QStringList{"AUTH TLS"} << noLogin;
        // The handshake begins after AUTH TLS and fails on the certificate, so the log-in that
        // would follow never starts.
        QTest::newRow("certificate of another authority")
            << true << true << otherCa << 300000 << TTransferFailure::Certificate
            << CURLE_PEER_FAILED_VERIFICATION
            << QStringLiteral("O certificado do servidor FTP 127.0.0.1 não é confiável: não foi "
                              "possível verificá-lo com as autoridades certificadoras de \"%1\" "
                              "(ArquivoCa). Verifique se esse arquivo contém a autoridade que "
                              "emitiu o certificado do servidor, ou corrija ArquivoCa na seção "
                              "[Servidores] de QuarvelUpdate.ini. Detalhe: SSL certificate "
                              "problem: unable to get local issuer certificate")
                   .arg(otherCa)
            << QStringList{"AUTH TLS"} << noLogin;
        // AUTH TLS still reaches the server because the authorities' file comes into play only
        // with the handshake. The same libcurl code as in the next row has to give a different
        // message.
        QTest::newRow("authorities' file missing")
            << true << true << MissingAuthorities() << 300000 << TTransferFailure::CaFile
            << CURLE_SSL_CACERT_BADFILE
            << QStringLiteral("O arquivo de autoridades certificadoras \"%1\" (ArquivoCa) não "
                              "existe.")
                   .arg(MissingAuthorities())
            << QStringList{"AUTH TLS"} << noLogin;
        QTest::newRow("authorities' file without a certificate")
            << true << true << NotAuthorities() << 300000 << TTransferFailure::CaFile
            << CURLE_SSL_CACERT_BADFILE
            << QStringLiteral("O arquivo de autoridades certificadoras \"%1\" (ArquivoCa) não "
                              "pode ser lido ou não contém certificados no formato PEM.")
                   .arg(NotAuthorities())
            << QStringList{"AUTH TLS"} << noLogin;
        // The server refuses the user name, which reads as a refused log-in unless its reply is
        // read; the password is never sent.
        QTest::newRow("TLS off, server demands it")
            << true << false << ca << 300000 << TTransferFailure::TlsRequired << CURLE_LOGIN_DENIED
            << "O servidor FTP 127.0.0.1 exige TLS (conexão criptografada), que está desligado no "
               "atualizador; defina Tls=1 na seção [Servidores] de QuarvelUpdate.ini. Resposta do "
               "servidor: 550 SSL/TLS required on the control channel."
            << QStringList{"USER quarvel"} << QStringList{"PASS", "AUTH"};
    }

    void ftpTls() {
        QFETCH(bool, ftps);
        QFETCH(bool, tls);
        QFETCH(QString, caFile);
        QFETCH(int, size);
        QFETCH(TTransferFailure, kind);
        QFETCH(CURLcode, curlCode);
        QFETCH(QString, error);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, absent);
        const QString name = QStringLiteral("QVProntuario.exe");
        const QByteArray content = RandomContent(size);
        (ftps ? PublishTls : Publish)(Modules, name, content);
        // Each server writes its own log, and the rows are checked against the one that they talk
        // to.
        const QString log = ftps ? TlsServerFile(QStringLiteral("ftp-commands.log")) : CommandLog;
        QFile::remove(log);
        const QString traceFile = FCurrent.filePath(QStringLiteral("traco-tls.log"));
        TProtocolTrace trace(traceFile);
        TFtpServer server = FServer;
        server.Port = ftps ? TlsServerPort("ftps") : FServer.Port;
        server.Tls = {tls, caFile};

        const TEnd<quint64> end =
            WaitForEnd<quint64>(TFtpClient(trace).Get(server, Modules, name, LocalPath()));
        if (error.isEmpty()) {
            QVERIFY2(!end.Failure, qPrintable(end.Message()));
            // With TLS the announced size is still known, since SIZE travels over the protected
            // control connection.
            QCOMPARE(*end.Result, quint64(size));
            QCOMPARE(FileContent(LocalPath()), content);
            QStringList messages;
            for (const QString &line : TraceLines(traceFile))
                messages.append(line.section(u' ', 1));
            QVERIFY2(messages.contains(QStringLiteral("> PASS ****")),
                     qPrintable(messages.join(u'\n')));
        } else {
            AssertFailure(end, kind, error, curlCode);
        }
        // Checked for failures as well: the message alone would not show that no user name or
        // password had gone out before it.
        AssertCommands(log, commands, absent);
        AssertPasswordNowhere();
    }

    // A protected data connection whose TLS handshake the server never answers: the message
    // names the data connection and TLS, not the passive ports or the log-in.
    void ftpTlsDataConnection() {
        const QString name = QStringLiteral("tlsdata_QVProntuario.exe");
        PublishTls(Modules, name, RandomContent(300000));
        TProtocolTrace trace(FCurrent.filePath(QStringLiteral("traco-dados.log")));
        TFtpServer server = FServer;
        server.Port = TlsServerPort("ftps");
        server.Tls = {true, TlsCertificate(QStringLiteral("ca.pem"))};
        // Removed so that the last check can tell whether this transfer created the file.
        QFile::remove(LocalPath());

        const TEnd<quint64> end =
            WaitForEnd<quint64>(TFtpClient(trace).Get(server, Modules, name, LocalPath()));
        // The control connection and the log-in work here; only the data connection hangs. The
        // inactivity limit of 15 seconds ends it, but it is told as a fault of the data connection
        // and not as a plain time-out.
        AssertFailure(end, TTransferFailure::DataConnection,
                      "A conexão de dados com o servidor FTP 127.0.0.1 para "
                      "\"tlsdata_QVProntuario.exe\", protegida por TLS (PROT P), não pôde ser "
                      "estabelecida. Verifique no servidor o TLS das conexões de dados e as portas "
                      "passivas. Detalhe: nada chegou por ela em 15 segundos");
        QVERIFY(!QFile::exists(LocalPath()));
    }

    // The refusals of servers that demand TLS, as they word them, against refusals for other
    // reasons that merely look alike.
    void asksForTls_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("asks");
        QTest::newRow("pyftpdlib, proftpd")
            << "550 SSL/TLS required on the control channel." << true;
        QTest::newRow("vsftpd") << "530 Non-anonymous sessions must use encryption." << true;
        QTest::newRow("pure-ftpd") << "530 Sorry, cleartext sessions and weak ciphers are not "
                                      "accepted on this server."
                                   << true;
        QTest::newRow("data connection") << "521 Data connections must be encrypted." << true;
        // This phrase names neither TLS nor encryption, so the text alone does not count. For a
        // web server the status decides: the 426 row of httpTls expects TlsRequired.
        QTest::newRow("web server") << "Upgrade Required" << false;
        // The same code, 530, as vsftpd's and pure-ftpd's demands above, so the code cannot
        // decide; the wording has to.
        QTest::newRow("refused log-in") << "530 Login incorrect." << false;
        // Contains "ssl" inside a file name and has the same code, 550, as the first row: neither
        // a bare search for the letters nor the code is enough.
        QTest::newRow("file named after the library")
            << "550 openssl.exe: No such file or directory" << false;
    }

    void asksForTls() {
        QFETCH(QString, reply);
        QFETCH(bool, asks);
        QCOMPARE(AsksForTls(reply), asks);
    }

    void maskedCommand_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("traced");
        QTest::newRow("as libcurl sends it") << "PASS Senh4Teste"
                                             << "PASS ****";
        QTest::newRow("small letters") << "pass Senh4Teste"
                                       << "PASS ****";
        // The masked line is written anew: the blanks before the command, its spelling and the tab
        // are replaced by the one form "PASS ****".
        QTest::newRow("blanks before, tab after") << "  Pass\tSenh4Teste"
                                                  << "PASS ****";
        // Whatever follows the command has to be hidden even without a blank. The escape ends
        // before the S, which is not a hexadecimal digit, so the line holds the whole password.
        QTest::newRow("no blank after") << "PASS\x01Senh4Teste"
                                        << "PASS ****";
        // Differs from PASS in its last letter only and takes no secret; masking it would hide the
        // passive mode from the trace.
        QTest::newRow("passive mode") << "PASV"
                                      << "PASV";
        QTest::newRow("user") << "USER quarvel"
                              << "USER quarvel";
        // Only the command at the start of the line counts, not the same letters in an argument.
        QTest::newRow("file named like the command") << "RETR PASS.exe"
                                                     << "RETR PASS.exe";
    }

    void maskedCommand() {
        QFETCH(QString, line);
        QFETCH(QString, traced);
        QCOMPARE(MaskedCommand(line), traced);
    }

    // A link planted where the download goes is replaced by a regular file; its target stays
    // as it was, and a resume starts afresh instead of after the target's bytes.
    void ftpLocalPathLink_data() {
        QTest::addColumn<bool>("resume");
        QTest::newRow("new download") << false;
        QTest::newRow("resumed download") << true;
    }

    void ftpLocalPathLink() {
        QFETCH(bool, resume);
        const QString target = FCurrent.filePath(QStringLiteral("alvo-do-link.txt"));
        const QByteArray targetContent = "conteúdo que não pode mudar\n";
        QVERIFY(WriteFileContent(target, targetContent));
        // A link cannot be made where a file already exists, and earlier tests leave one at this
        // path.
        QFile::remove(LocalPath());
        QVERIFY(QFile::link(target, LocalPath()));
        const QByteArray content = RandomContent(300000);
        Publish(Modules, QStringLiteral("QVInternacao.exe"), content);

        // When resuming, the size of the link's target must not count as a part already held; the
        // file would otherwise lack its first bytes or be refused.
        const TEnd<quint64> end = Get(QStringLiteral("QVInternacao.exe"), resume);
        QVERIFY2(!end.Failure, qPrintable(end.Message()));
        QCOMPARE(FileContent(target), targetContent);
        QVERIFY(!QFileInfo(LocalPath()).isSymLink());
        QCOMPARE(FileContent(LocalPath()), content);
    }

    // A file that another program holds locked is left as it was.
    void ftpLocalFileInUse() {
        PutLocalFile("versão anterior");
        Publish(Modules, QStringLiteral("QVInternacao.exe"), RandomContent(300000));
        const TExclusiveLock writer(LocalPath());
        // Without the lock the download would simply succeed, so this separates a fault of the
        // set-up from one of the transfer. The lock is held until the test returns.
        QVERIFY(writer.IsHeld());
        const TEnd<quint64> end = Get(QStringLiteral("QVInternacao.exe"));
        AssertFailure(end, TTransferFailure::LocalFile,
                      QStringLiteral("O arquivo \"%1\" está em uso por outro programa, que não "
                                     "permite a sua gravação.")
                          .arg(LocalPath()));
        QCOMPARE(FileContent(LocalPath()), QByteArray("versão anterior"));
    }

    // A disk that fills up during the download: the failure is reported, never a success.
    void ftpDiskFull() {
        const QString folder = FCurrent.filePath(QStringLiteral("disco"));
        // 64 KiB against a file of 300000 bytes: the disk fills up well before the end, after some
        // data were already written.
        const TFullDisk disk(folder, 64 * 1024);
        if (!disk.Mounted())
            QSKIP("mounting a small file system needs root");
        Publish(Modules, QStringLiteral("QVInternacao.exe"), RandomContent(300000));
        const QString localPath = folder + QStringLiteral("/QVInternacao.exe.qvparcial");
        const TEnd<quint64> end = WaitForEnd<quint64>(TFtpClient(FTrace).Get(
            FServer, Modules, QStringLiteral("QVInternacao.exe"), localPath));
        // The system's own text for ENOSPC is asked for at run time, because it can change with
        // the language of the system.
        AssertFailure(end, TTransferFailure::LocalFile,
                      QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2")
                          .arg(localPath, qt_error_string(ENOSPC)));
    }

    // A link planted at the trace file's name, before its first line or between two lines:
    // the lines go to a regular file and the link's target stays as it was.
    void traceFileLink_data() {
        QTest::addColumn<int>("linesBefore");
        QTest::newRow("before the first line") << 0;
        QTest::newRow("before a later line") << 1;
    }

    void traceFileLink() {
        QFETCH(int, linesBefore);
        const QString traceFile = FCurrent.filePath(QStringLiteral("traco-link.log"));
        const QString target = FCurrent.filePath(QStringLiteral("alvo-do-traco.txt"));
        const QByteArray targetContent = "não pode mudar\n";
        QVERIFY(WriteFileContent(target, targetContent));
        // Makes the trace start without a file, so that linesBefore alone decides what it holds
        // when the link is planted.
        QFile::remove(traceFile);
        TProtocolTrace trace(traceFile);
        for (int line = 0; line < linesBefore; ++line)
            trace.Log(QStringLiteral("linha anterior"));
        // The link takes the place of the file after the trace has already been writing to it.
        // Checking the name only once, at the first line, would pass the first row and fail the
        // second.
        QFile::remove(traceFile);
        QVERIFY(QFile::link(target, traceFile));

        trace.Log(QStringLiteral("linha nova"));
        QCOMPARE(FileContent(target), targetContent);
        QVERIFY(!QFileInfo(traceFile).isSymLink());
        const QStringList lines = TraceLines(traceFile);
        // One line in both rows: the earlier line went with the removed file, and the new one must
        // not have followed the link.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().endsWith(QStringLiteral(" linha nova")));
    }

    void httpHead_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<TTransferFailure>("kind");
        QTest::addColumn<CURLcode>("curlCode");
        QTest::addColumn<QString>("error");
        QTest::newRow("Content-Length")
            << "len1234.exe" << qint64(1234) << NoFailure << CURLE_OK << "";
        // An answer may carry more than one length, for instance after a redirection; taking the
        // first would give the size of the wrong one.
        QTest::newRow("last length line wins")
            << "x99.exe" << qint64(99) << NoFailure << CURLE_OK << "";
        QTest::newRow("blanks around the digits")
            << "blanks.bpl" << qint64(777) << NoFailure << CURLE_OK << "";
        // An unreadable length counts as unknown, 0, and does not make the request fail.
        QTest::newRow("not a number") << "nan.exe" << qint64(0) << NoFailure << CURLE_OK << "";
        QTest::newRow("404 gives its status, reason phrase and address")
            << "missing.exe" << qint64(0) << TTransferFailure::HttpStatus << CURLE_OK
            << QStringLiteral("O servidor de downloads respondeu \"404 Arquivo Inexistente\" à "
                              "consulta de %1.")
                   .arg(HttpUrl(QStringLiteral("missing.exe")));
        // Only the length is wanted here, and this answer still gives one, so the status is let
        // through, unlike the 404 above.
        QTest::newRow("401 is no error")
            << "auth.exe" << qint64(555) << NoFailure << CURLE_OK << "";
        // Together with the next row this fixes the limit: five redirections are followed, the
        // sixth ends the request.
        QTest::newRow("five redirections")
            << "redirect5.exe" << qint64(42) << NoFailure << CURLE_OK << "";
        QTest::newRow("six redirections")
            << "redirect6.exe" << qint64(0) << TTransferFailure::Redirects
            << CURLE_TOO_MANY_REDIRECTS
            << QStringLiteral("O servidor de downloads redirecionou a consulta de %1 mais de 5 "
                              "vezes.")
                   .arg(HttpUrl(QStringLiteral("redirect6.exe")));
        // The web server cannot send the workstation to another protocol or host with it.
        QTest::newRow("redirection to ftp")
            << "toftp.exe" << qint64(0) << TTransferFailure::Other << CURLE_UNSUPPORTED_PROTOCOL
            << QStringLiteral("Não foi possível consultar ftp://127.0.0.1:1/x.exe (redirecionada "
                              "de %1): Protocol \"ftp\" not supported or disabled in libcurl")
                   .arg(HttpUrl(QStringLiteral("toftp.exe")));
    }

    void httpHead() {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(TTransferFailure, kind);
        QFETCH(CURLcode, curlCode);
        QFETCH(QString, error);
        const TEnd<QStringList> end = Head(HttpUrl(name));
        QCOMPARE(end.Ends, 1);
        if (error.isEmpty()) {
            QVERIFY2(!end.Failure, qPrintable(end.Message()));
            QCOMPARE(AnnouncedSize(*end.Result), size);
            return;
        }
        QVERIFY2(end.Failure, "the request succeeded");
        QCOMPARE(end.Failure->Message(), error);
        QCOMPARE(end.Failure->Kind(), kind);
        QCOMPARE(end.Failure->CurlCode(), curlCode);
    }

    void httpRequestHeaders() {
        const QString log = ServerState + QStringLiteral("http-requests.log");
        QFile::remove(log);
        const TEnd<QStringList> end =
            Head(QStringLiteral("http://127.0.0.1:%1/site/downloads/sistemas/bpl/QVPkgBase.bpl")
                     .arg(ServerPort("http")));
        QVERIFY2(!end.Failure, qPrintable(end.Message()));
        // The log was removed beforehand and one request was sent, so the text has to begin with
        // its request line. The headers may follow in any order.
        const QByteArray request = FileContent(log);
        QVERIFY2(request.startsWith("HEAD /site/downloads/sistemas/bpl/QVPkgBase.bpl HTTP/1.0\n"),
                 request.constData());
        QVERIFY(request.contains("User-Agent: Mozilla/4.0 (compatible; ICS)\n"));
        QVERIFY(
            request.contains("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\n"));
        QVERIFY(request.contains("Pragma: no-cache\n"));
    }

    // With TLS on, the request and every redirection go only to https, verified against the
    // authorities; an https address with TLS off is verified against the system's store.
    void httpTls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<TTransferFailure>("kind");
        QTest::addColumn<CURLcode>("curlCode");
        QTest::addColumn<QString>("error");
        // The log to look at and the number of HEAD requests expected in it. For rows that fail, 0
        // shows that the request itself never left, whatever the message says.
        QTest::addColumn<QString>("requestLog");
        QTest::addColumn<int>("requests");
        const QString ca = TlsCertificate(QStringLiteral("ca.pem"));
        const QString otherCa = TlsCertificate(QStringLiteral("outra-ca.pem"));
        const QString httpsLog = TlsServerFile(QStringLiteral("http-requests.log"));
        const QString httpLog = ServerState + QStringLiteral("http-requests.log");
        const QString path = QStringLiteral("/site/downloads/sistemas/QVPkgSeguro.bpl");
        const QString https =
            QStringLiteral("https://127.0.0.1:%1%2").arg(TlsServerPort("https")).arg(path);
        // The TLS server answers this address by redirecting to plain http, the step that Tls=1
        // has to stop.
        const QString toPlain =
            QStringLiteral("https://127.0.0.1:%1/http%2").arg(TlsServerPort("https")).arg(path);
        // An https address at the port of the plain web server, which answers the TLS hello with
        // something that is not TLS.
        const QString plainServer = QStringLiteral("https://127.0.0.1:%1/site/downloads/sistemas/"
                                                   "len1234.exe")
                                        .arg(ServerPort("http"));
        // Each names the one setting that changes which authorities vouch for the server.
        const QString untrusted =
            QStringLiteral("O certificado do servidor de downloads de %1 não é confiável: não foi "
                           "possível verificá-lo com %2 Detalhe: SSL certificate problem: unable "
                           "to get local issuer certificate");
        const QString systemStore = QStringLiteral(
            "as autoridades certificadoras do sistema. Se ele foi emitido por uma autoridade "
            "própria (do hospital ou do fornecedor), indique o arquivo PEM dessa autoridade em "
            "ArquivoCa na seção [Servidores] de QuarvelUpdate.ini.");
        const QString otherAuthority =
            QStringLiteral("as autoridades certificadoras de \"%1\" (ArquivoCa). Verifique se "
                           "esse arquivo contém a autoridade que emitiu o certificado do "
                           "servidor, ou corrija ArquivoCa na seção [Servidores] de "
                           "QuarvelUpdate.ini.")
                .arg(otherCa);

        QTest::newRow("HTTPS with the authorities' file")
            << https << true << ca << qint64(54321) << NoFailure << CURLE_OK << "" << httpsLog << 1;
        // The two-argument form of arg fills both places in one step, so a percent sign in the
        // address or the path is not taken for another place.
        QTest::newRow("certificate of another authority")
            << https << true << otherCa << qint64(0) << TTransferFailure::Certificate
            << CURLE_PEER_FAILED_VERIFICATION << untrusted.arg(https, otherAuthority) << httpsLog
            << 0;
        // Holds only while the authority of the test servers is not installed in the system's
        // store.
        QTest::newRow("https address with TLS off, system's store")
            << https << false << QString() << qint64(0) << TTransferFailure::Certificate
            << CURLE_PEER_FAILED_VERIFICATION << untrusted.arg(https, systemStore) << httpsLog << 0;
        // The authorities of the settings vouch for an https address whether TLS is on or off,
        // also for one that a plain request is redirected to; the message names both addresses.
        const QString toTls = QStringLiteral("http://127.0.0.1:%1/https/%2%3")
                                  .arg(ServerPort("http"))
                                  .arg(TlsServerPort("https"))
                                  .arg(path);
        // The single request in the https log is the redirected one; the first went to the plain
        // server, whose log this row does not read.
        QTest::newRow("redirection to https with TLS off, authorities' file")
            << toTls << false << ca << qint64(54321) << NoFailure << CURLE_OK << "" << httpsLog
            << 1;
        QTest::newRow("redirection to https with TLS off, another authority")
            << toTls << false << otherCa << qint64(0) << TTransferFailure::Certificate
            << CURLE_PEER_FAILED_VERIFICATION
            << untrusted.arg(QStringLiteral("%1 (redirecionada de %2)").arg(https, toTls),
                             otherAuthority)
            << httpsLog << 0;
        QTest::newRow("authorities' file missing")
            << https << true << MissingAuthorities() << qint64(0) << TTransferFailure::CaFile
            << CURLE_SSL_CACERT_BADFILE
            << QStringLiteral("O arquivo de autoridades certificadoras \"%1\" (ArquivoCa) não "
                              "existe.")
                   .arg(MissingAuthorities())
            << httpsLog << 0;
        // The scheme is checked before anything is sent: the failure carries CURLE_OK and the
        // plain server's log stays without a request.
        QTest::newRow("http address with TLS on")
            << HttpUrl(QStringLiteral("len1234.exe")) << true << ca << qint64(0)
            << TTransferFailure::InvalidRequest << CURLE_OK
            << QStringLiteral("O endereço %1 não usa https, que a configuração Tls=1 exige; a "
                              "consulta não foi enviada.")
                   .arg(HttpUrl(QStringLiteral("len1234.exe")))
            << httpLog << 0;
        QTest::newRow("TLS on, server without TLS")
            << plainServer << true << ca << qint64(0) << TTransferFailure::TlsUnavailable
            << CURLE_SSL_CONNECT_ERROR
            << QStringLiteral("O servidor de downloads não oferece TLS (https) em %1, que a "
                              "configuração Tls=1 exige; nada foi enviado sem criptografia. "
                              "Detalhe: OpenSSL/N: error:0A00010B:SSL routines::wrong version "
                              "number")
                   .arg(plainServer)
            << httpLog << 0;
        // One request did arrive, the one over TLS, and its redirection was not followed. libcurl
        // gives the same code as for the redirection to ftp in httpHead; the kind differs because
        // here the missing TLS is the reason.
        QTest::newRow("redirection to http")
            << toPlain << true << ca << qint64(0) << TTransferFailure::TlsUnavailable
            << CURLE_UNSUPPORTED_PROTOCOL
            << QStringLiteral("O servidor de downloads redirecionou a consulta de %1 para "
                              "http://127.0.0.1:%2%3, um endereço sem TLS, que a configuração "
                              "Tls=1 não permite; nada foi enviado sem criptografia.")
                   .arg(toPlain)
                   .arg(TlsServerPort("https"))
                   .arg(path)
            << httpsLog << 1;
        // The status itself is the demand for TLS; the request was sent and answered, so the log
        // holds it and libcurl reports no error.
        QTest::newRow("TLS off, server demands it")
            << HttpUrl(QStringLiteral("upgrade.exe")) << false << QString() << qint64(0)
            << TTransferFailure::TlsRequired << CURLE_OK
            << QStringLiteral("O servidor de downloads exige TLS (https) para %1, que está "
                              "desligado no atualizador; defina Tls=1 na seção [Servidores] de "
                              "QuarvelUpdate.ini. Resposta do servidor: HTTP/1.0 426 Upgrade "
                              "Required")
                   .arg(HttpUrl(QStringLiteral("upgrade.exe")))
            << httpLog << 1;
    }

    void httpTls() {
        QFETCH(QString, url);
        QFETCH(bool, tls);
        QFETCH(QString, caFile);
        QFETCH(qint64, size);
        QFETCH(TTransferFailure, kind);
        QFETCH(CURLcode, curlCode);
        QFETCH(QString, error);
        QFETCH(QString, requestLog);
        QFETCH(int, requests);
        // 54321 bytes is the length that the successful rows expect to be announced.
        PublishTls(Modules, QStringLiteral("QVPkgSeguro.bpl"), RandomContent(54321));
        QFile::remove(requestLog);

        const TEnd<QStringList> end = WaitForEnd<QStringList>(
            THttpClient(FTrace).Head(url, TWebRoute{{tls, caFile}, {}, {}}));
        QCOMPARE(end.Ends, 1);
        if (error.isEmpty()) {
            QVERIFY2(!end.Failure, qPrintable(end.Message()));
            QCOMPARE(AnnouncedSize(*end.Result), size);
        } else {
            QVERIFY2(end.Failure, "the request succeeded");
            QCOMPARE(WithoutTlsLibraryVersion(end.Failure->Message()), error);
            QCOMPARE(end.Failure->Kind(), kind);
            QCOMPARE(end.Failure->CurlCode(), curlCode);
        }
        // The log holds header lines next to the request lines, so only lines that begin with HEAD
        // are counted.
        QCOMPARE(LogLines(requestLog).filter(QRegularExpression(QStringLiteral("^HEAD "))).size(),
                 requests);
    }

    void httpServerDown() {
        const int port = ServerPort("http") + 1;
        const QString url =
            QStringLiteral("http://127.0.0.1:%1/site/downloads/sistemas/x.exe").arg(port);
        const TEnd<QStringList> end = Head(url);
        QCOMPARE(end.Ends, 1);
        QVERIFY2(end.Failure, "a request to no server succeeded");
        const QString start = QStringLiteral("Não foi possível consultar %1: ").arg(url);
        QVERIFY2(RefusedConnection(start, port).match(end.Message()).hasMatch(),
                 qPrintable(end.Message()));
        QCOMPARE(end.Failure->Kind(), TTransferFailure::Connect);
        QCOMPARE(end.Failure->CurlCode(), CURLE_COULDNT_CONNECT);
    }

    // The whole request ends within 30 seconds, also when the server keeps sending a line now
    // and then.
    void httpTimeLimit_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("no answer") << "silent.exe";
        // A line every 5 seconds would keep an inactivity limit like the 15 seconds of FTP from
        // ever being reached, so the 30 seconds have to count from the start of the request.
        QTest::newRow("a header line every 5 seconds") << "drip.exe";
    }

    void httpTimeLimit() {
        QFETCH(QString, name);
        const TEnd<QStringList> end = Head(HttpUrl(name));
        QCOMPARE(end.Ends, 1);
        QVERIFY2(end.Failure, "the request succeeded");
        QCOMPARE(end.Failure->Message(),
                 QStringLiteral("O servidor de downloads não respondeu em 30 segundos à consulta "
                                "de %1.")
                     .arg(HttpUrl(name)));
        QCOMPARE(end.Failure->Kind(), TTransferFailure::TimedOut);
    }

    // A request cancelled while the server keeps silent fails as cancelled, from the event loop.
    void httpCancel() {
        THttpHead *request = THttpClient(FTrace).Head(HttpUrl(QStringLiteral("silent.exe")));
        TEnd<QStringList> end;
        Listen(request, end);
        int endsWithinCancel = -1;
        // After 200 milliseconds the request is waiting for the silent server, long before the
        // limit of 30 seconds. The timer is bound to the request, so it cannot fire once the
        // request is gone.
        QTimer::singleShot(200, request, [&] {
            request->Cancel();
            endsWithinCancel = end.Ends;
        });
        QVERIFY(QTest::qWaitFor([&] { return end.Ends > 0; }, EndTimeoutMilliseconds));
        QTest::qWait(0);
        // Deleted before the checks, since a failed check returns from the test at once; what they
        // need is already in end and endsWithinCancel.
        delete request;
        QCOMPARE(endsWithinCancel, 0);
        QCOMPARE(end.Ends, 1);
        QVERIFY2(end.Failure, "the request succeeded");
        QCOMPARE(end.Failure->Message(), QStringLiteral("A consulta a %1 foi cancelada.")
                                             .arg(HttpUrl(QStringLiteral("silent.exe"))));
        QCOMPARE(end.Failure->Kind(), TTransferFailure::Cancelled);
    }

    void traceLines() {
        // Reads what the transfers above wrote to the shared trace, so this test has to stay after
        // them.
        const QStringList lines = TraceLines(QStringLiteral("updateLogger.log"));
        QVERIFY(!lines.isEmpty());
        // A line starts with hours, minutes, seconds and milliseconds, parted by colons, then one
        // blank and the text. TraceLines splits at CR LF, so a line break inside a message would
        // not by itself show up here as a line.
        for (const QString &line : lines)
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d \\S"))
                         .match(line)
                         .hasMatch(),
                     qPrintable(line));
        // Looks at the raw bytes, because QString::fromUtf8 drops a byte order mark at the start
        // and the lines above would not show it.
        QVERIFY(!FileContent(QStringLiteral("updateLogger.log")).startsWith("\xEF\xBB\xBF"));
    }
};

// Runs the tests with an event loop but without a display. The moc file is included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTransfer)
#include "tst_Transfer.moc"
