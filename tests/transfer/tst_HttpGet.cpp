/*
 * Runs an HTTP client against local plain and TLS test servers and checks how each retrieval ends,
 * what it leaves on disk and what it asked for. Each test publishes random content, prepares the
 * local path and starts a retrieval, which WaitForEnd turns from signals into a TEnd value and
 * then deletes. The checks compare that value and the local file with a table row or the published
 * content. Two of the tests also read the requests back from the server's log, which they delete
 * just before the retrieval so that older requests don't count.
 */
#include "TestFiles.h"
#include "TestServers.h"
#include "transfer/FtpClient.h"
#include "transfer/HttpClient.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <optional>

// Lets the failure kind travel through a test table column and QFETCH, which hold values as meta
// types.
Q_DECLARE_METATYPE(TTransferFailure)

namespace {

const QString Password = QStringLiteral(QV_TEST_FTP_PASSWORD);
// PlainLog appends a file name to this with no separator, so the macro's value has to end with
// one.
const QString ServerState = QStringLiteral(QV_SERVER_STATE);
// Starts with a slash and ends without one: the ftp address in the table puts it right after the
// port and adds a slash before the file name.
const QString Modules = QStringLiteral("/hospitalar/executaveis");
const QString FileName = QStringLiteral("QVInternacao.exe");
const QString PlainLog = ServerState + QStringLiteral("http-requests.log");
// Failure texts in the table spell out numbers derived from these two sizes: 100000 is PartSize,
// 150000 is FileSize / 2 and 100010 is PartSize + 10. The limit of 200000 bytes used there must
// also stay below FileSize. Changing either constant means changing those rows.
const qsizetype FileSize = 300000;
const qsizetype PartSize = 100000;
// Longer than the slowest failure a test waits for: 15 seconds without anything arriving.
const int EndTimeoutMilliseconds = 60000;
// The kind in a table row that succeeds, which no check looks at.
const TTransferFailure NoFailure = TTransferFailure::Other;
// What the local file held before a retrieval that was not asked to resume.
const QByteArray OlderFile = "versão anterior do módulo";

// What the local file holds before the retrieval: nothing, the first PartSize bytes of the file
// on the server (the retrieval then resumes), or an older file.
enum class TLocal { None, Part, Older };
// What the local file holds after the retrieval: the file on the server, what it held before,
// nothing, or the beginning of the file on the server, kept for a later resume.
enum class TAfter { Identical, Unchanged, Removed, Beginning };

} // namespace

// The macro has to stand at global scope, which is why the unnamed namespace is closed here and
// opened again below.
Q_DECLARE_METATYPE(TLocal)
Q_DECLARE_METATYPE(TAfter)

namespace {

// How a retrieval ended, and what it had fetched by then.
struct TEnd {
    // Counts both signals together, so 0 means the wait ran out and 2 or more means the retrieval
    // ended more than once.
    int Ends = 0;
    // Set only by Finished, as Failure is only by Failed; after exactly one end, one of the two
    // holds a value and the other is empty.
    std::optional<quint64> Reported;
    std::optional<ETransferError> Failure;
    quint64 Fetched = 0;

    // Empty when there was no failure, so it can be called whatever the outcome.
    QString Message() const { return Failure ? Failure->Message() : QString(); }
};

// Waits for the retrieval's end, lets the event loop turn once more so that a second end would
// show, and removes the retrieval.
TEnd WaitForEnd(TFileGet *AGet) {
    TEnd end;
    // The lambdas write into the local variable by reference. That holds because deleting AGet
    // below drops both connections before the variable goes away. An end signalled before these
    // connections exist would not be counted.
    QObject::connect(AGet, &TFileGet::Finished, [&end](quint64 ASize) {
        ++end.Ends;
        end.Reported = ASize;
    });
    QObject::connect(AGet, &TFileGet::Failed, [&end](const ETransferError &AError) {
        ++end.Ends;
        end.Failure = AError;
    });
    // A retrieval that never ends shows as none, which the caller's checks report.
    static_cast<void>(QTest::qWaitFor([&end] { return end.Ends > 0; }, EndTimeoutMilliseconds));
    QTest::qWait(0);
    // Has to be read before the delete below. This function takes over the retrieval, so callers
    // must neither keep nor delete the pointer.
    end.Fetched = AGet->Fetched();
    delete AGet;
    return end;
}

QString PlainUrl(const QString &APath) {
    // The path is filled in last, so percent escapes in it, such as the %3A of a redirection
    // target, are not taken for place markers.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(ServerPort("http")).arg(APath);
}

QString TlsUrl(const QString &APath) {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(TlsServerPort("https")).arg(APath);
}

// The file served by the script of the test web server.
QString Scripted(const QString &AScript) {
    // For example, Scripted("404") gives /get/404/QVInternacao.exe.
    return QStringLiteral("/get/%1/%2").arg(AScript, FileName);
}

// A path of the plain test server that redirects to ATarget.
QString RedirectTo(const QString &ATarget) {
    // The whole target is percent-encoded, so its own colons, slashes and at sign arrive as plain
    // query text and can't be read as parts of the outer address.
    return PlainUrl(QStringLiteral("/redirecionar?") +
                    QString::fromLatin1(QUrl::toPercentEncoding(ATarget)));
}

// The requests for a file that a server's log holds, each its request line and header lines.
QStringList GetRequests(const QString &ALog) {
    const QString log = QString::fromUtf8(FileContent(ALog));
    // The pattern is a lookahead that matches no characters, so the text is cut before each line
    // starting with GET and that line stays in its piece. In multiline mode ^ matches after every
    // line break, not just at the start of the log.
    QStringList requests = log.split(
        QRegularExpression(QStringLiteral("(?=^GET )"), QRegularExpression::MultilineOption),
        Qt::SkipEmptyParts);
    // Only text ahead of the first GET line can fail this test, since every later piece begins at
    // a match.
    requests.removeIf([](const QString &ARequest) { return !ARequest.startsWith("GET "); });
    return requests;
}

// An environment variable set for a test's duration, restored after it.
class TEnvironmentVariable {
public:
    // The old value is read in the initializers, before the body overwrites it. Only the pointer
    // to the name is kept, so the name must outlive the object, as a string literal does.
    TEnvironmentVariable(const char *AName, const QByteArray &AValue)
        : FName(AName), FOld(qgetenv(AName)), FWasSet(qEnvironmentVariableIsSet(AName)) {
        qputenv(AName, AValue);
    }
    // qgetenv returns an empty array both for an unset variable and for an empty one. FWasSet
    // tells them apart, so a variable that did not exist is removed again and not left behind
    // empty.
    ~TEnvironmentVariable() {
        if (FWasSet)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }
    // A copy would restore the variable a second time, possibly while the original object still
    // needs its value in place.
    TEnvironmentVariable(const TEnvironmentVariable &) = delete;
    TEnvironmentVariable &operator=(const TEnvironmentVariable &) = delete;

private:
    const char *FName;
    QByteArray FOld;
    bool FWasSet;
};

} // namespace

// Qt Test runs each test slot once per row of the slot with the same name and the suffix _data.
// The tests share one local path and one trace, so each of them puts the local file into the state
// it needs before it starts.
class TestHttpGet : public QObject {
    Q_OBJECT

private:
    // Removed with everything in it when the test object goes away.
    QTemporaryDir FCurrent;
    TProtocolTrace FTrace;

    QString LocalPath() const { return FCurrent.filePath(QStringLiteral("baixado.tmp")); }
    // A file of this workstation that a redirection to file:// would hand out.
    QString LocalSecret() const { return FCurrent.filePath(QStringLiteral("segredo.txt")); }

    // Removes whatever an earlier row left first, so TLocal::None really means no file. A failing
    // QVERIFY normally returns from this helper alone: the test is marked as failed, but its
    // caller carries on.
    void PutLocalFile(TLocal ALocal, const QByteArray &AContent) {
        QFile::remove(LocalPath());
        if (ALocal == TLocal::Part)
            QVERIFY(WriteFileContent(LocalPath(), AContent.left(PartSize)));
        else if (ALocal == TLocal::Older)
            QVERIFY(WriteFileContent(LocalPath(), OlderFile));
    }

    // The local file afterwards; AFetched is what the retrieval said it fetched.
    void AssertLocalFile(TAfter AAfter, TLocal ALocal, const QByteArray &AContent,
                         quint64 AFetched) {
        // Read before the switch because the checks that expect no file show its first 200 bytes
        // when they fail.
        const QByteArray local = FileContent(LocalPath());
        switch (AAfter) {
        case TAfter::Identical:
            QCOMPARE(local, AContent);
            break;
        case TAfter::Unchanged:
            // With no file beforehand, unchanged means that none was created, not even an empty
            // one.
            if (ALocal == TLocal::None)
                QVERIFY2(!QFileInfo::exists(LocalPath()), local.left(200).constData());
            else
                QCOMPARE(local, ALocal == TLocal::Part ? AContent.left(PartSize) : OlderFile);
            break;
        case TAfter::Removed:
            QVERIFY2(!QFileInfo::exists(LocalPath()), local.left(200).constData());
            break;
        case TAfter::Beginning:
            // Both bounds are strict: an empty file would be no beginning to resume from, and a
            // full one would mean the transfer was not interrupted.
            QVERIFY2(local.size() > 0 && local.size() < AContent.size(),
                     qPrintable(QString::number(local.size())));
            QVERIFY(AContent.startsWith(local));
            // Holds only for rows that start without a local file, as the two using this outcome
            // do: 150000 bytes fetched, 150000 on disk. After a resume the file would also hold
            // the 100000 bytes that were there before.
            QCOMPARE(quint64(local.size()), AFetched);
            break;
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(QDir::setCurrent(FCurrent.path()));
        QVERIFY(ServerPort("http") > 0);
        QVERIFY(ServerPort("ftp") > 0);
        QVERIFY(TlsServerPort("https") > 0);
        QVERIFY(WriteFileContent(LocalSecret(), "segredo desta estação\n"));
    }

    // Each row: the address asked for (its %1 the file's path on the server), over TLS or not,
    // the local file before, the largest size allowed; then how the retrieval ends (the size
    // reported, the bytes fetched, at most those when the file was removed) or fails (kind,
    // message, %1 the address asked for), and what the local file holds afterwards.
    void retrieval_data() {
        // Values are streamed into a row in the order of these columns, and retrieval() fetches
        // them by these names. Each value's type must match its column's exactly, hence quint64(0)
        // instead of a bare 0.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<TLocal>("local");
        QTest::addColumn<quint64>("maxBytes");
        QTest::addColumn<quint64>("reported");
        QTest::addColumn<quint64>("fetched");
        QTest::addColumn<TTransferFailure>("kind");
        QTest::addColumn<QString>("error");
        QTest::addColumn<TAfter>("after");
        const quint64 max = DefaultMaxDownloadBytes;
        // Converted from the signed qsizetype to the quint64 that the columns expect.
        const quint64 size = FileSize;
        const quint64 rest = FileSize - PartSize;
        // The %1 is left open here and in the other messages; retrieval() fills in the address
        // asked for.
        const QString resumeRefused =
            QStringLiteral("O servidor de arquivos não continuou %1 depois dos 100000 bytes já "
                           "baixados; o arquivo baixado foi descartado.");

        QTest::newRow("whole file") << PlainUrl(Scripted("inteiro")) << false << TLocal::None << max
                                    << size << size << NoFailure << "" << TAfter::Identical;
        QTest::newRow("whole file replaces an older one")
            << PlainUrl(Scripted("inteiro")) << false << TLocal::Older << max << size << size
            << NoFailure << "" << TAfter::Identical;
        // The size reported is that of the complete file, while the bytes fetched are only those
        // of this retrieval: 300000 against 300000 - 100000 = 200000.
        QTest::newRow("resumed, 206 with the rest")
            << PlainUrl(Scripted("inteiro")) << false << TLocal::Part << max << size << rest
            << NoFailure << "" << TAfter::Identical;
        // All 300000 bytes arrive again and must replace the part. Appending them would leave a
        // file of 400000 bytes.
        QTest::newRow("resumed, the server ignores the range")
            << PlainUrl(Scripted("semfaixa")) << false << TLocal::Part << max << size << size
            << NoFailure << "" << TAfter::Identical;
        // With no size announced, 0 is reported even though 300000 bytes were fetched and the file
        // is complete.
        QTest::newRow("no Content-Length, the end at the close")
            << PlainUrl(Scripted("semtamanho")) << false << TLocal::None << max << quint64(0)
            << size << NoFailure << "" << TAfter::Identical;
        // The reported column is not checked in rows that fail. Fetched is 0 here, so no byte of
        // an answer starting at the wrong place may be counted, and the part itself is discarded.
        QTest::newRow("resumed, 206 from the first byte")
            << PlainUrl(Scripted("outrafaixa")) << false << TLocal::Part << max << quint64(0)
            << quint64(0) << TTransferFailure::ResumeRefused << resumeRefused << TAfter::Removed;
        QTest::newRow("resumed, 206 without Content-Range")
            << PlainUrl(Scripted("semcontentrange")) << false << TLocal::Part << max << quint64(0)
            << quint64(0) << TTransferFailure::ResumeRefused << resumeRefused << TAfter::Removed;
        QTest::newRow("resumed, 416")
            << PlainUrl(Scripted("416")) << false << TLocal::Part << max << quint64(0) << quint64(0)
            << TTransferFailure::ResumeRefused << resumeRefused << TAfter::Removed;
        const QString missing =
            QStringLiteral("O arquivo %1 não existe no servidor de arquivos (404 Arquivo "
                           "Inexistente).");
        QTest::newRow("404") << PlainUrl(Scripted("404")) << false << TLocal::Older << max
                             << quint64(0) << quint64(0) << TTransferFailure::File << missing
                             << TAfter::Unchanged;
        // Unlike the 416 above, a 404 says nothing against the part already held, so it stays on
        // disk.
        QTest::newRow("404 keeps the part")
            << PlainUrl(Scripted("404")) << false << TLocal::Part << max << quint64(0) << quint64(0)
            << TTransferFailure::File << missing << TAfter::Unchanged;
        QTest::newRow("404 without a local file")
            << PlainUrl(Scripted("404")) << false << TLocal::None << max << quint64(0) << quint64(0)
            << TTransferFailure::File << missing << TAfter::Unchanged;
        QTest::newRow("500") << PlainUrl(Scripted("500")) << false << TLocal::Older << max
                             << quint64(0) << quint64(0) << TTransferFailure::HttpStatus
                             << "O servidor de arquivos respondeu \"500 Erro Interno\" ao pedido "
                                "de %1."
                             << TAfter::Unchanged;
        QTest::newRow("401") << PlainUrl(Scripted("401")) << false << TLocal::Older << max
                             << quint64(0) << quint64(0) << TTransferFailure::HttpStatus
                             << "O servidor de arquivos respondeu \"401 Unauthorized\" ao pedido "
                                "de %1."
                             << TAfter::Unchanged;
        // A redirection that leads nowhere, and an answer with no file, are no file either.
        QTest::newRow("302 without Location, with a page")
            << PlainUrl(Scripted("302semdestino")) << false << TLocal::Older << max << quint64(0)
            << quint64(0) << TTransferFailure::HttpStatus
            << "O servidor de arquivos respondeu \"302 Found\" ao pedido de %1."
            << TAfter::Unchanged;
        // The body of this answer is a page, which must not be appended to the part.
        QTest::newRow("302 without Location, with a page, while resuming")
            << PlainUrl(Scripted("302semdestino")) << false << TLocal::Part << max << quint64(0)
            << quint64(0) << TTransferFailure::HttpStatus
            << "O servidor de arquivos respondeu \"302 Found\" ao pedido de %1."
            << TAfter::Unchanged;
        QTest::newRow("304 Not Modified")
            << PlainUrl(Scripted("304")) << false << TLocal::Older << max << quint64(0)
            << quint64(0) << TTransferFailure::HttpStatus
            << "O servidor de arquivos respondeu \"304 Not Modified\" ao pedido de %1."
            << TAfter::Unchanged;
        // In HTTP the chunked coding takes precedence over Content-Length, so the protocol alone
        // would not end the body at the announced size. The retrieval has to stop by itself,
        // having fetched at most 150000 bytes.
        QTest::newRow("chunked past its Content-Length")
            << PlainUrl(Scripted("fragmentado")) << false << TLocal::None << max << quint64(0)
            << quint64(FileSize / 2) << TTransferFailure::TooLarge
            << "O servidor de arquivos enviou mais dados do que os 150000 bytes que anunciou "
               "para %1; a transferência foi interrompida e o arquivo baixado, descartado."
            << TAfter::Removed;
        // The announced total is 100010 bytes and 100000 are already on disk, so at most 10 more
        // may be fetched.
        QTest::newRow("resumed, 206 past the total it announced")
            << PlainUrl(Scripted("totalmenor")) << false << TLocal::Part << max << quint64(0)
            << quint64(10) << TTransferFailure::TooLarge
            << "O servidor de arquivos enviou mais dados do que os 100010 bytes que anunciou "
               "para %1; a transferência foi interrompida e o arquivo baixado, descartado."
            << TAfter::Removed;
        const QString tooLarge =
            QStringLiteral("O arquivo %1 passa do tamanho máximo de 200000 bytes permitido para "
                           "downloads (TamanhoMaximoDownload); a transferência foi interrompida "
                           "e o arquivo baixado, descartado.");
        // The fetched value is an upper bound in rows that end with the file removed, so refusing
        // the announced 300000 bytes before reading any of them passes as well.
        QTest::newRow("Content-Length past the largest size")
            << PlainUrl(Scripted("inteiro")) << false << TLocal::None << quint64(200000)
            << quint64(0) << quint64(200000) << TTransferFailure::TooLarge << tooLarge
            << TAfter::Removed;
        // The excess shows only once data has arrived, when the older file has already been given
        // up. It is not brought back: nothing remains at the local path.
        QTest::newRow("no Content-Length, past the largest size")
            << PlainUrl(Scripted("semtamanho")) << false << TLocal::Older << quint64(200000)
            << quint64(0) << quint64(200000) << TTransferFailure::TooLarge << tooLarge
            << TAfter::Removed;
        // The server announces 300000 bytes and closes after 150000, which leaves the 150000 that
        // libcurl names in its message. What arrived is kept.
        QTest::newRow("connection cut mid-body")
            << PlainUrl(Scripted("corte")) << false << TLocal::None << max << quint64(0)
            << quint64(FileSize / 2) << TTransferFailure::ConnectionLost
            << "A conexão com o servidor de arquivos caiu durante a transferência de %1: "
               "transfer closed with 150000 bytes remaining to read"
            << TAfter::Beginning;
        // This row takes at least the 15 seconds of silence named in its message, which
        // EndTimeoutMilliseconds must exceed.
        QTest::newRow("stalled mid-body")
            << PlainUrl(Scripted("pausa")) << false << TLocal::None << max << quint64(0)
            << quint64(FileSize / 2) << TTransferFailure::TimedOut
            << "O servidor de arquivos ficou 15 segundos sem responder durante a transferência "
               "de %1."
            << TAfter::Beginning;
        QTest::newRow("bytes without a status line")
            << PlainUrl(Scripted("http09")) << false << TLocal::Older << max << quint64(0)
            << quint64(0) << TTransferFailure::Other
            << "Falha na transferência de %1: Received HTTP/0.9 when not allowed"
            << TAfter::Unchanged;

        // A redirection to another protocol is not followed, though the file lies there.
        const QString ftpTarget = QStringLiteral("ftp://quarvel:%1@127.0.0.1:%2%3/%4")
                                      .arg(Password)
                                      .arg(ServerPort("ftp"))
                                      .arg(Modules, FileName);
        // Two substitutions build this text. The first puts the target in %1 and a literal %1 in
        // %2; the second, in retrieval(), replaces that new %1 with the address asked for. The
        // target address is complete, credentials included, so that following it could succeed and
        // the row would then fail.
        QTest::newRow("redirection to ftp")
            << RedirectTo(ftpTarget) << false << TLocal::Older << max << quint64(0) << quint64(0)
            << TTransferFailure::Other
            << QStringLiteral("Falha na transferência de %1 (redirecionado de %2): Protocol "
                              "\"ftp\" not supported or disabled in libcurl")
                   .arg(ftpTarget, QStringLiteral("%1"))
            << TAfter::Unchanged;
        // Points at the file written in initTestCase, whose content differs from OlderFile, so a
        // followed redirection would also show in the local file.
        const QString fileTarget = QUrl::fromLocalFile(LocalSecret()).toString();
        QTest::newRow("redirection to file")
            << RedirectTo(fileTarget) << false << TLocal::Older << max << quint64(0) << quint64(0)
            << TTransferFailure::Other
            << QStringLiteral("Falha na transferência de %1 (redirecionado de %2): Protocol "
                              "\"file\" not supported or disabled in libcurl")
                   .arg(fileTarget, QStringLiteral("%1"))
            << TAfter::Unchanged;

        QTest::newRow("https, whole file")
            << TlsUrl(Scripted("inteiro")) << true << TLocal::None << max << size << size
            << NoFailure << "" << TAfter::Identical;
        QTest::newRow("https, resumed")
            << TlsUrl(Scripted("inteiro")) << true << TLocal::Part << max << size << rest
            << NoFailure << "" << TAfter::Identical;
        // Only a redirection takes a request out of TLS; bytes that are no answer are no more.
        QTest::newRow("https, bytes without a status line")
            << TlsUrl(Scripted("http09")) << true << TLocal::Older << max << quint64(0)
            << quint64(0) << TTransferFailure::Other
            << "Falha na transferência de %1: Received HTTP/0.9 when not allowed"
            << TAfter::Unchanged;
        // The server sends an https request to its own address in plain http.
        const QString toPlain = TlsUrl(QStringLiteral("/http") + Scripted("inteiro"));
        // The path becomes /http/get/inteiro/QVInternacao.exe on the TLS server. The expected kind
        // differs from that of the ftp and file redirections because this one would take the
        // request out of TLS. The target named in the message keeps the TLS port and changes only
        // the scheme.
        QTest::newRow("redirection from https to http with TLS on")
            << toPlain << true << TLocal::Older << max << quint64(0) << quint64(0)
            << TTransferFailure::TlsUnavailable
            << QStringLiteral("O servidor de arquivos levou %1 (redirecionado de %2) a um "
                              "endereço sem TLS (https), que não é seguido; nada foi enviado sem "
                              "criptografia. Detalhe: Protocol \"http\" not supported or "
                              "disabled in libcurl")
                   .arg(QStringLiteral("http://127.0.0.1:%1%2")
                            .arg(TlsServerPort("https"))
                            .arg(Scripted("inteiro")),
                        QStringLiteral("%1"))
            << TAfter::Unchanged;
    }

    void retrieval() {
        QFETCH(QString, url);
        QFETCH(bool, tls);
        QFETCH(TLocal, local);
        QFETCH(quint64, maxBytes);
        QFETCH(quint64, reported);
        QFETCH(quint64, fetched);
        QFETCH(TTransferFailure, kind);
        QFETCH(QString, error);
        QFETCH(TAfter, after);
        const QByteArray content = RandomContent(FileSize);
        const QString log = tls ? TlsServerFile(QStringLiteral("http-requests.log")) : PlainLog;
        if (tls)
            PublishTls(Modules, FileName, content);
        else
            Publish(Modules, FileName, content);
        PutLocalFile(local, content);
        // Without this, requests.first() below could be a request from an earlier row.
        QFile::remove(log);

        const TWebRoute route{
            {tls, tls ? TlsCertificate(QStringLiteral("ca.pem")) : QString()}, {}, {}};
        // Resuming is asked for only when a part was put in place; an older file is to be
        // replaced. The temporary client lives until the end of the full expression, so it
        // outlasts the wait inside WaitForEnd.
        const TEnd end = WaitForEnd(THttpClient(FTrace).Get(
            url, route, LocalPath(), local == TLocal::Part, maxBytes, false));

        QCOMPARE(end.Ends, 1);
        // An empty error column marks the rows that must succeed; their kind is only a filler and
        // is not compared.
        if (error.isEmpty()) {
            QVERIFY2(!end.Failure, qPrintable(end.Message()));
            // Reported holds a value here: there was exactly one end and it was not a failure.
            QCOMPARE(*end.Reported, reported);
        } else {
            const QByteArray held = FileContent(LocalPath());
            QVERIFY2(end.Failure,
                     qPrintable(QStringLiteral("the retrieval succeeded (%1 bytes reported), the "
                                               "local file holds %2 bytes: %3")
                                    .arg(*end.Reported)
                                    .arg(held.size())
                                    .arg(QString::fromLatin1(
                                        held.left(80).toPercentEncoding(" <>/!=\"")))));
            // The address may itself contain percent escapes, but a single arg() call does not
            // scan the text it inserts.
            QCOMPARE(end.Failure->Message(), error.arg(url));
            QCOMPARE(end.Failure->Kind(), kind);
        }
        // A retrieval stopped at a limit fetched no more than the limit, whatever the blocks.
        if (after == TAfter::Removed)
            QVERIFY2(end.Fetched <= fetched, qPrintable(QString::number(end.Fetched)));
        else
            QCOMPARE(end.Fetched, fetched);
        AssertLocalFile(after, local, content, end.Fetched);
        // The first request asks for the rest of a part, and for nothing else otherwise.
        const QStringList requests = GetRequests(log);
        // Checked before first() is called, which needs a list that is not empty. In the
        // redirection rows the first entry is the request to the redirecting address.
        QVERIFY(!requests.isEmpty());
        // An open-ended range, bytes=100000-, because offsets count from 0 and the part holds
        // bytes 0 to 99999. The line breaks on both sides make the whole header line match, so
        // bytes=1000000- would not.
        const QString range = QStringLiteral("\nRange: bytes=%1-\n").arg(PartSize);
        QCOMPARE(requests.first().contains(range), local == TLocal::Part);
        // The check above rules out only this exact range when nothing is resumed; this one rules
        // out a Range header with any value.
        QVERIFY2(local == TLocal::Part || !requests.first().contains(QStringLiteral("\nRange:")),
                 qPrintable(requests.first()));
    }

    // Caches on the way are told to check with the server when the caller asks for it.
    void revalidation_data() {
        QTest::addColumn<bool>("revalidate");
        QTest::newRow("revalidated") << true;
        QTest::newRow("cached copy allowed") << false;
    }

    void revalidation() {
        QFETCH(bool, revalidate);
        const QByteArray content = RandomContent(FileSize);
        Publish(Modules, FileName, content);
        QFile::remove(LocalPath());
        QFile::remove(PlainLog);

        const TEnd end =
            WaitForEnd(THttpClient(FTrace).Get(PlainUrl(Scripted("inteiro")), {}, LocalPath(),
                                               false, DefaultMaxDownloadBytes, revalidate));
        QVERIFY2(!end.Failure, qPrintable(end.Message()));
        QCOMPARE(FileContent(LocalPath()), content);
        const QStringList requests = GetRequests(PlainLog);
        // A single request is expected, so the headers checked below belong to the one that
        // delivered the file.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().contains(QStringLiteral("\nCache-Control: no-cache\n")),
                 revalidate);
        QCOMPARE(requests.first().contains(QStringLiteral("\nPragma: no-cache\n")), revalidate);
    }

    // Without a proxy in the route, the environment's proxy variables, which name one that
    // listens nowhere, change nothing.
    void environmentProxyIgnored_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << PlainUrl(Scripted("inteiro")) << false;
        QTest::newRow("https") << TlsUrl(Scripted("inteiro")) << true;
    }

    void environmentProxyIgnored() {
        QFETCH(QString, url);
        QFETCH(bool, tls);
        const QByteArray nowhere = "http://127.0.0.1:1";
        const TEnvironmentVariable variables[] = {
            {"http_proxy", nowhere},  {"HTTP_PROXY", nowhere}, {"https_proxy", nowhere},
            {"HTTPS_PROXY", nowhere}, {"all_proxy", nowhere},  {"ALL_PROXY", nowhere},
            {"no_proxy", ""},         {"NO_PROXY", ""}};
        const QByteArray content = RandomContent(FileSize);
        if (tls)
            PublishTls(Modules, FileName, content);
        else
            Publish(Modules, FileName, content);
        QFile::remove(LocalPath());

        const TWebRoute route{
            {tls, tls ? TlsCertificate(QStringLiteral("ca.pem")) : QString()}, {}, {}};
        const TEnd end = WaitForEnd(THttpClient(FTrace).Get(url, route, LocalPath(), false,
                                                            DefaultMaxDownloadBytes, false));
        QCOMPARE(end.Ends, 1);
        // Had the proxy been used, the connection to port 1 would have failed and its message
        // would show here.
        QVERIFY2(!end.Failure, qPrintable(end.Message()));
        QCOMPARE(FileContent(LocalPath()), content);
    }
};

// Runs the tests with a QCoreApplication, which provides the event loop that WaitForEnd turns and
// needs no display.
QTEST_GUILESS_MAIN(TestHttpGet)
#include "tst_HttpGet.moc"
