/*
 * Follows an error from the place where it arises to the places where it is reported: one line in
 * the journal, a block in the detailed log, and a message box or a line on standard error. Most
 * tests first set a timer with WatchForBox and then raise the error through TErrorHandlers,
 * because the call does not return until the box is closed. Others call the log functions directly
 * to check file names, line format and what happens when a log cannot be written normally. The
 * handlers and the folder are shared, so init() resets the modes and removes both logs before each
 * test.
 */
#include "BoxWatcher.h"
#include "TestFiles.h"
#include "diagnostics/AutomaticRunLog.h"
#include "diagnostics/ErrorHandlers.h"
#include "diagnostics/ErrorLog.h"
#include "diagnostics/QVInfo.h"
#include "platform/QVError.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cerrno>
#include <sys/stat.h>

namespace {

// One line on standard error: the date and time with the seconds, " : " and the text.
bool IsDatedLine(const QByteArray &AWritten, const QString &AText) {
    // Ending in the text plus a line feed, with just one line feed in all, means nothing else was
    // written before or after. The pattern leaves the form of the date open and accepts an hour of
    // one or two digits.
    const QString line = QString::fromLocal8Bit(AWritten);
    return line.endsWith(QStringLiteral(" : ") + AText + u'\n') && line.count(u'\n') == 1 &&
           QRegularExpression(QStringLiteral("^.+ \\d{1,2}:\\d{2}:\\d{2} : "))
               .match(line)
               .hasMatch();
}

// The whole journal is one line "<date> <time> : <text>" ended by CR LF, with no other break.
bool IsOneJournalLine(const QByteArray &AContent, const QString &AText) {
    // Latin-1 turns each byte into one character, so accented letters compare directly and no byte
    // is lost in the conversion. Counting CR and LF separately also catches a lone one inside the
    // text.
    const QString content = QString::fromLatin1(AContent);
    return content.endsWith(QStringLiteral(" : ") + AText + QStringLiteral("\r\n")) &&
           content.count(u'\n') == 1 && content.count(u'\r') == 1 &&
           QRegularExpression(QStringLiteral("^\\d{2}/\\d{2}/\\d{4} \\d{2}:\\d{2}:\\d{2} : "))
               .match(content)
               .hasMatch();
}

// What the error box showed.
struct TShownBox {
    QString Title;
    QString Text;
    // Stays NoIcon when no box was seen, which makes a comparison with the expected icon fail.
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    // Both logs are read while the box is still open; this is what proves they were written before
    // it and not after it was closed.
    QByteArray JournalWhenShown;
    QByteArray DetailedLogWhenShown;
};

// The content must end in CR LF: split() then leaves an empty piece after the last break, which is
// dropped. "a\r\n\r\n" gives "a" and one empty line, and an empty log gives no lines.
QStringList LinesOf(const QByteArray &AContent) {
    QStringList lines = QString::fromLatin1(AContent).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

// The journal or the detailed log of the updater in the folder.
QString LogFile(const QString &ALog, const QTemporaryDir &AFolder) {
    // Only the name matters here; no such program has to exist in the folder.
    const QString executable = AFolder.filePath(QStringLiteral("QuarvelUpdate"));
    return ALog == QLatin1String("journal") ? JournalFileName(executable)
                                            : DetailedLogFileName(executable);
}

// Writes a line to the journal or, as a block of that line and an empty one, to the detailed log.
void WriteLog(const QString &ALog, const QString &AFileName, const QString &ALine) {
    // Any name other than "journal" means the detailed log, as in LogFile. The block's empty
    // second line is why that log ends in two CR LF where the journal ends in one.
    if (ALog == QLatin1String("journal"))
        AppendJournalLine(AFileName, ALine);
    else
        AppendDetailBlock(AFileName, {ALine, QString()});
}

} // namespace

// Owns the single TErrorHandlers that the tests share. Helpers raise an error through it and note
// the box, and the tests then read the two logs from the folder.
class TestErrorLog : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FFolder;
    QString FExecutable;
    // Made in initTestCase, after the program has been copied, and freed by Qt as a child of this
    // object.
    TErrorHandlers *FHandlers = nullptr;

    // Written out rather than asked of JournalFileName, so that a handler writing to another name
    // fails the tests.
    QString Journal() const { return FFolder.filePath(QStringLiteral("QuarvelUpdate.error.log")); }
    QString DetailedLog() const { return FFolder.filePath(QStringLiteral("QuarvelUpdate.log")); }

    // Answers the error box once it is shown, unless the box is left to close itself, and
    // notes what it showed and what the logs held at that moment.
    void WatchForBox(TShownBox &AShown, bool AClick = true) {
        // Has to be called before the error is raised, since the box holds up the caller and only
        // its event loop lets this timer run. The timer keeps a reference to AShown, which must
        // therefore live until a box has appeared. One call serves one box.
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll, &AShown, AClick] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped first, so that a box left open is not noted again every 10 ms. The timer is
            // deleted later because its own signal is still being handled; deleting it here would
            // destroy the running lambda.
            poll->stop();
            poll->deleteLater();
            // Everything is copied before the click, as the box may be gone once it is answered.
            AShown = {box->windowTitle(), box->text(), box->icon(), FileContent(Journal()),
                      FileContent(DetailedLog())};
            if (AClick)
                box->button(QMessageBox::Ok)->click();
        });
        poll->start(10);
    }

    // A window and its button, where the error arises.
    struct TFailingWindow {
        // Owns the button and the layout through Qt's parent relation, so both go when the window
        // does.
        QWidget Window;
        QPushButton *Button;

        TFailingWindow() {
            Window.setWindowTitle(QStringLiteral("Atualizador de teste"));
            Button = new QPushButton(QStringLiteral("Falhar"), &Window);
            // The object name is what the detailed log prints as "Controle", just as the window
            // title becomes its "Caption do formulario".
            Button->setObjectName(QStringLiteral("btnFalhar"));
            (new QVBoxLayout(&Window))->addWidget(Button);
        }
    };

    void FailInActiveWindow(const QString &AMessage) {
        TFailingWindow failing;
        failing.Window.show();
        failing.Window.activateWindow();
        // Activation is up to the window system and takes time. An error raised earlier could find
        // no active window, and the block would lack the lines these tests look for.
        QVERIFY(QTest::qWaitForWindowActive(&failing.Window));
        failing.Button->setFocus();
        // The button is both the object the error is reported for and the widget with the focus.
        // The "x" is the error's file name, which is not expected in the box or the logs.
        FHandlers->HandleException(failing.Button, EFileError(QStringLiteral("x"), AMessage));
    }

    // An error of a timer's handler, say, while no window exists.
    void FailWithoutWindow(const QString &AMessage) {
        // No object is given and the exception is a standard one, not of the program's own
        // classes, so the handler must take both. The text is passed as UTF-8.
        FHandlers->HandleException(nullptr, std::runtime_error(AMessage.toStdString()));
    }

private slots:
    void initTestCase() {
        // Fixes the default locale before any date is written, whatever the machine's own setting.
        QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
        FExecutable = FFolder.filePath(QStringLiteral("QuarvelUpdate"));
        // The logs take their folder and names from the executable's path, so a copy in the
        // temporary folder keeps them out of the build folder.
        QVERIFY(QFile::copy(QStringLiteral(QV_PROGRAM), FExecutable));
        FHandlers = new TErrorHandlers(FExecutable, this);
    }

    // Some tests turn on the automatic mode or turn off the boxes, and the next one must not
    // inherit that. Removing the logs makes exact line counts possible; removing one that does not
    // exist does no harm.
    void init() {
        FHandlers->SetAutomatic(false);
        FHandlers->SetShowBoxes(true);
        QFile::remove(Journal());
        QFile::remove(DetailedLog());
    }

    // A full stop is added after a letter or a slash. A text that already ends in a full stop,
    // comma, hyphen, exclamation mark or blank is shown as it is, and an empty one stays empty.
    void boxText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("full stop") << "Falhou."
                                   << "Falhou.";
        QTest::newRow("comma") << "Falhou,"
                               << "Falhou,";
        QTest::newRow("hyphen") << "Falhou -"
                                << "Falhou -";
        QTest::newRow("exclamation") << "Falhou!"
                                     << "Falhou!";
        QTest::newRow("blank") << "Falhou "
                               << "Falhou ";
        QTest::newRow("letter") << "Falhou"
                                << "Falhou.";
        QTest::newRow("slash") << "em C:/"
                               << "em C:/.";
        QTest::newRow("accented letter") << "Não conectou à máquina"
                                         << "Não conectou à máquina.";
        QTest::newRow("empty") << ""
                               << "";
    }

    // The box shows the text by the full-stop rule, with the application's title and an error
    // icon; both logs keep the message unchanged.
    void boxText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        TShownBox box;
        WatchForBox(box);
        FailInActiveWindow(message);
        QCOMPARE(box.Text, shown);
        QCOMPARE(box.Title, QStringLiteral("Atualizador automático de Módulos da Quarvel"));
        QCOMPARE(box.Icon, QMessageBox::Critical);
        // The full stop belongs to the box alone. For "Falhou " the blank at the end must be kept
        // as well, so the journal may not trim plain blanks there.
        QVERIFY(QString::fromLatin1(FileContent(Journal())).endsWith(" : " + message + "\r\n"));
        QVERIFY(LinesOf(FileContent(DetailedLog()))
                    .contains("Mensagem de erro..............: " + message));
    }

    void blockWithWindowAndFocus() {
        TShownBox box;
        WatchForBox(box);
        FailInActiveWindow(QStringLiteral("Arquivo em uso"));
        const QStringList block = LinesOf(FileContent(DetailedLog()));
        // Nine lines: the row of asterisks, date and time, two versions, window, control, error
        // class, message and the empty line that ends the block.
        QCOMPARE(block.size(), 9);
        QCOMPARE(block[0], QString(56, u'*'));
        // "Data/Hora" and its 21 dots fill 30 columns before the colon. The time stops at the
        // minutes, unlike the journal's.
        QVERIFY2(QRegularExpression(QStringLiteral("^Data/Hora\\.{21}: \\d\\d/\\d\\d/\\d{4} "
                                                   "\\d\\d:\\d\\d$"))
                     .match(block[1])
                     .hasMatch(),
                 qPrintable(block[1]));
        // The program version and the system's name are taken at run time, so the test holds on
        // another machine and after a new version.
        QCOMPARE(block.mid(2),
                 (QStringList{"Versão do sistema.............: " QV_PROJECT_VERSION,
                              "Versão do SO..................: " + TQVInfo().GetWindowsVersion(),
                              "Caption do formulario.........: Atualizador de teste",
                              "Controle......................: btnFalhar",
                              "Classe do erro................: EFileError",
                              "Mensagem de erro..............: Arquivo em uso", ""}));
    }

    void blockWithoutWindow() {
        TShownBox box;
        WatchForBox(box);
        FailWithoutWindow(QStringLiteral("Tempo esgotado"));
        const QStringList block = LinesOf(FileContent(DetailedLog()));
        // Two lines fewer than with a window, since the window and control lines are left out
        // rather than written empty. The class therefore stands at index 4 and the message at 5.
        QCOMPARE(block.size(), 7);
        QCOMPARE(block.mid(4), (QStringList{"Classe do erro................: std::runtime_error",
                                            "Mensagem de erro..............: Tempo esgotado", ""}));
        QCOMPARE(box.Text, QStringLiteral("Tempo esgotado."));
    }

    // The journal only grows, one line per error, with the seconds; two errors of the same
    // minute carry the same "Data/Hora" in the detailed log.
    void journalGrowsAndSameMinute() {
        // 600 lines are more than the detailed log is allowed to keep in detailedLogStartsOver, so
        // the journal is shown to follow no such limit.
        QVERIFY(WriteFileContent(Journal(), QByteArray("linha antiga\r\n").repeated(600)));
        // The minute may change between the two errors, for instance from 10:00:59 to 10:01:00,
        // and their stamps would then rightly differ. In that case the pair is raised once more.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Leaves only the blocks of the current attempt, which the count of 14 lines below
            // depends on.
            QFile::remove(DetailedLog());
            const QTime started = QTime::currentTime();
            for (const char *message : {"primeiro", "segundo"}) {
                TShownBox box;
                WatchForBox(box);
                FailWithoutWindow(QString::fromLatin1(message));
            }
            if (started.minute() == QTime::currentTime().minute())
                break;
        }
        const QStringList journal = LinesOf(FileContent(Journal()));
        // 602 after one attempt and 604 after two, as the journal is not cleared between them.
        QVERIFY(journal.size() >= 602);
        QCOMPARE(journal.first(), QStringLiteral("linha antiga"));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d : "
                                                   "segundo$"))
                     .match(journal.last())
                     .hasMatch(),
                 qPrintable(journal.last()));
        const QStringList detailed = LinesOf(FileContent(DetailedLog()));
        QCOMPARE(detailed.size(), 14);
        // With seven lines to a block, the date lines are at 1 and 1 + 7.
        QCOMPARE(detailed[1], detailed[8]);
    }

    void detailedLogStartsOver() {
        // 499 lines are still few enough for a block to be added. That makes 506, which is too
        // many, so the next error begins the log anew.
        QVERIFY(WriteFileContent(DetailedLog(), QByteArray("linha antiga\r\n").repeated(499)));
        TShownBox box;
        WatchForBox(box);
        FailWithoutWindow(QStringLiteral("primeiro"));
        QStringList lines = LinesOf(FileContent(DetailedLog()));
        QCOMPARE(lines.size(), 499 + 7);
        // Index 498 is the last of the old lines and 499 the first of the new block: nothing was
        // dropped or put between them.
        QCOMPARE(lines[498], QStringLiteral("linha antiga"));
        QCOMPARE(lines[499], QString(56, u'*'));

        // The first timer ended with its box, so the second error needs a new one; without it
        // nobody would answer the box.
        WatchForBox(box);
        FailWithoutWindow(QStringLiteral("segundo"));
        lines = LinesOf(FileContent(DetailedLog()));
        // Only the second block is left: the old lines and the first error are gone.
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[5], QStringLiteral("Mensagem de erro..............: segundo"));
    }

    // The log goes on in the encoding it already has. With the byte-order mark the "ã" of the
    // version label is written as the two bytes C3 A3, without it as the single byte E3.
    void detailedLogEncoding_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("versionLabel");
        QTest::newRow("byte-order mark kept")
            << QByteArray("\xEF\xBB\xBFlinha com acentua\xC3\xA7\xC3\xA3o\r\n")
            << QByteArray("\xEF\xBB\xBFlinha com acentua\xC3\xA7\xC3\xA3o\r\n")
            << QByteArray("Vers\xC3\xA3o do sistema");
        QTest::newRow("no mark: Latin-1")
            << QByteArray("linha com acentua\xE7\xE3o\r\n")
            << QByteArray("linha com acentua\xE7\xE3o\r\n") << QByteArray("Vers\xE3o do sistema");
    }

    void detailedLogEncoding() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, versionLabel);
        QVERIFY(WriteFileContent(DetailedLog(), before));
        TShownBox box;
        WatchForBox(box);
        FailWithoutWindow(QStringLiteral("falha"));
        const QByteArray after = FileContent(DetailedLog());
        // Compared as bytes: the old text must neither be converted nor get a second mark.
        QVERIFY(after.startsWith(start));
        QVERIFY(after.contains(versionLabel));
    }

    // Logs that cannot be written do not hide the error.
    void unwritableLogsStillShowTheBox() {
        // A folder at the log's name cannot be opened for writing even by root, whom file
        // permissions would not stop.
        QVERIFY(QDir(FFolder.path()).mkpath(QStringLiteral("QuarvelUpdate.error.log")));
        QVERIFY(QDir(FFolder.path()).mkpath(QStringLiteral("QuarvelUpdate.log")));
        TShownBox box;
        WatchForBox(box);
        FailWithoutWindow(QStringLiteral("Sem disco"));
        QCOMPARE(box.Text, QStringLiteral("Sem disco."));
        // init() removes files but not folders, so these must go here or they would spoil the
        // following tests. rmdir succeeds only on an empty folder, which also shows that nothing
        // was left inside.
        QVERIFY(QDir(FFolder.path()).rmdir(QStringLiteral("QuarvelUpdate.error.log")));
        QVERIFY(QDir(FFolder.path()).rmdir(QStringLiteral("QuarvelUpdate.log")));
    }

    // On a full disk the error names the log and the log holds what it held. The line is
    // longer than a memory page, so that a part of it fits in the journal's last page.
    void logsOnFullDisk_data() {
        QTest::addColumn<QString>("log");
        QTest::newRow("journal") << "journal";
        QTest::newRow("detailed log") << "detailed";
    }

    void logsOnFullDisk() {
        QFETCH(QString, log);
        QTemporaryDir folder;
        // Declared after the folder and so destroyed before it; the reverse order would remove the
        // folder while the disk is still in use.
        TFullDisk disk(folder.path());
        if (!disk.Mounted())
            QSKIP("a file system of the test's own cannot be mounted here (needs root)");
        const QString path = LogFile(log, folder);
        const QByteArray former = "15/12/2026 04:05:06 : primeiro\r\n";
        // Written before the disk is filled, as there would be no room for it afterwards.
        QVERIFY(WriteFileContent(path, former));
        QVERIFY(disk.Fill());
        try {
            // With pages of 4096 bytes, the 32 bytes already there leave 4064 free in a page the
            // file owns. A plain append could put that much of the 5000 characters there and then
            // fail, leaving half a line.
            WriteLog(log, path, QString(5000, u'x'));
            QFAIL("the log was reported as written");
        } catch (const EFileError &error) {
            // The error must name the log itself, not any other file used on the way to writing
            // it.
            QCOMPARE(error.FileName(), path);
            QCOMPARE(error.Message(), QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2")
                                          .arg(path, qt_error_string(ENOSPC)));
        }
        QVERIFY(disk.Free());
        // Hidden entries are listed too, so a temporary file left behind by the failed writing
        // would be found.
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList(QFileInfo(path).fileName()));
        QCOMPARE(FileContent(path), former);
    }

    // A link or a pipe at a log's name gives way to a regular file; the link's target stays as
    // it was. The detailed log goes on from what it read through the link.
    void logsReplaceWhatStandsAtTheirName_data() {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("expected");
        // The detailed log gets an additional CR LF for the empty line of its block. Only that
        // log, and only when the link leads to a file, starts with the text read from there; the
        // journal begins with the new line alone.
        const QByteArray line = "15/12/2026 04:05:06 : segundo\r\n";
        for (const char *kind : {"dangling link", "pipe"}) {
            QTest::addRow("journal, %s", kind) << "journal" << kind << line;
            QTest::addRow("detailed log, %s", kind) << "detailed" << kind << line + "\r\n";
        }
        QTest::newRow("journal, link to a file") << "journal"
                                                 << "link to a file" << line;
        QTest::newRow("detailed log, link to a file") << "detailed"
                                                      << "link to a file"
                                                      << "linha de fora\r\n" + line + "\r\n";
    }

    void logsReplaceWhatStandsAtTheirName() {
        QFETCH(QString, log);
        QFETCH(QString, kind);
        QFETCH(QByteArray, expected);
        QTemporaryDir folder;
        // The target lies in another folder, so that the log's own folder can be checked for
        // holding the log and nothing else.
        QTemporaryDir outside;
        const QString path = LogFile(log, folder);
        const QString target = outside.filePath(QStringLiteral("alvo.log"));
        if (kind == QLatin1String("pipe")) {
            // Opening a pipe for writing waits until somebody reads from it. Nobody does here, so
            // a writer that simply opened the name would hang.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        } else {
            if (kind == QLatin1String("link to a file"))
                QVERIFY(WriteFileContent(target, "linha de fora\r\n"));
            // Creates the link at the log's path. Unless the target was written just above, it
            // does not exist and the link leads nowhere.
            QVERIFY(QFile::link(target, path));
        }
        WriteLog(log, path, QStringLiteral("15/12/2026 04:05:06 : segundo"));
        // isFile() follows links and would be true for a link to a file as well, hence the second
        // condition.
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList(QFileInfo(path).fileName()));
        QCOMPARE(FileContent(path), expected);
        // FileContent answers "<missing>" for a file that does not exist. Writing through the
        // dangling link would have created the target.
        QCOMPARE(FileContent(target), kind == QLatin1String("link to a file")
                                          ? QByteArray("linha de fora\r\n")
                                          : QByteArray("<missing>"));
    }

    // Unattended: both logs hold the error before the box appears, standard error has it with its
    // date and time, and the box closes itself.
    void automaticModeBoxClosesItself() {
        FHandlers->SetAutomatic(true);
        TShownBox box;
        // The box is only noted, not answered, so the call below returns only when the box closes
        // by itself.
        WatchForBox(box, false);
        QElapsedTimer timer;
        timer.start();
        QByteArray written;
        {
            // The capture ends with these braces, before the checks, so that their own messages
            // are not caught in it. The text has to be read while it still lasts.
            TStandardErrorCapture standardError;
            FailWithoutWindow(QStringLiteral("Servidor fora do ar"));
            written = standardError.Text();
        }
        QVERIFY2(IsDatedLine(written, QStringLiteral("Servidor fora do ar.")), written.constData());
        // The box is expected to stay for about 30 seconds, and the test takes as long. The upper
        // bound leaves room for a slow machine.
        QVERIFY(timer.elapsed() >= 29000);
        QVERIFY(timer.elapsed() < 40000);
        QCOMPARE(box.Text, QStringLiteral("Servidor fora do ar."));
        // The journal has the plain message, while the box and standard error have it with the
        // full stop.
        QVERIFY(box.JournalWhenShown.endsWith(" : Servidor fora do ar\r\n"));
        QVERIFY(box.DetailedLogWhenShown.contains("Mensagem de erro..............: Servidor fora "
                                                  "do ar\r\n"));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Without a display the box's text is a dated line on standard error and no box appears; both
    // logs are written as with a display.
    void withoutDisplayTheTextGoesToStandardError_data() {
        QTest::addColumn<bool>("automatic");
        QTest::newRow("attended") << false;
        QTest::newRow("automatic") << true;
    }

    // Both modes must behave alike once boxes are turned off. There is no call to WatchForBox
    // because no box may appear; the watcher's empty list confirms it.
    void withoutDisplayTheTextGoesToStandardError() {
        QFETCH(bool, automatic);
        FHandlers->SetAutomatic(automatic);
        FHandlers->SetShowBoxes(false);
        TBoxWatcher watcher;
        QByteArray written;
        {
            TStandardErrorCapture standardError;
            FailWithoutWindow(QStringLiteral("Servidor fora do ar"));
            written = standardError.Text();
        }
        QVERIFY2(IsDatedLine(written, QStringLiteral("Servidor fora do ar.")), written.constData());
        QCOMPARE(watcher.Boxes, QStringList());
        QVERIFY(QString::fromLatin1(FileContent(Journal())).endsWith(" : Servidor fora do ar\r\n"));
        QVERIFY(LinesOf(FileContent(DetailedLog()))
                    .contains("Mensagem de erro..............: Servidor fora do ar"));
    }

    // At exactly 00:00:00 the time is left out, blank included, and " : " follows the date
    // directly.
    void journalLine_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("line");
        QTest::newRow("with time")
            << QDateTime(QDate(2026, 12, 15), QTime(4, 5, 6)) << "15/12/2026 04:05:06 : falha";
        QTest::newRow("midnight") << QDateTime(QDate(2026, 12, 15), QTime(0, 0))
                                  << "15/12/2026 : falha";
    }

    void journalLine() {
        QFETCH(QDateTime, now);
        QFETCH(QString, line);
        QCOMPARE(JournalLine(now, QStringLiteral("falha")), line);
    }

    // An entry is one dated line whatever its text holds: line breaks and the control characters
    // a server's reply could carry become one blank, in the journal and on standard error, be it
    // an error of the run or a message of Qt. Tab and accented letters stay.
    void entryOnOneLine_data() {
        // Breaks and control characters in a row, with the blanks around them, shrink to one
        // blank; at the start or the end they vanish.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("CR LF")
            << "Ocorreu um erro durante o carregamento da nova versão \r\nErro : "
               "disco cheio"
            << "Ocorreu um erro durante o carregamento da nova versão Erro : "
               "disco cheio";
        QTest::newRow("LF") << "Ocorreu o seguinte erro durante a atualização do módulo:\n'x'"
                            << "Ocorreu o seguinte erro durante a atualização do módulo: 'x'";
        QTest::newRow("lone CR") << "primeira\rsegunda"
                                 << "primeira segunda";
        QTest::newRow("breaks in a row, blanks around") << "primeira  \r\n\r\n\n  segunda"
                                                        << "primeira segunda";
        QTest::newRow("breaks at the start and the end") << "\r\nVerificando módulos: X.\r\n"
                                                         << "Verificando módulos: X.";
        QTest::newRow("only a break") << "\r\n"
                                      << "";
        // The escape and bell characters go, but the printable rest of the sequences, such as
        // "[2J", stays as harmless text. "fim" is a separate literal because its "f" would
        // otherwise be read as another digit of \x07.
        QTest::newRow("terminal escape") << "220 Bem-vindo\x1b[2J\x1b]0;titulo\x07"
                                            "fim"
                                         << "220 Bem-vindo [2J ]0;titulo fim";
        // DEL is followed by a plain blank, and the two together become one.
        QTest::newRow("NUL, backspace, DEL and 8-bit CSI")
            << QStringLiteral("a") + QChar(0) + QStringLiteral("b\bc\x7f d") + QChar(0x9B) +
                   QStringLiteral("e")
            << "a b c d e";
        // U+2028 is neither CR nor LF nor an ASCII control character, yet it separates lines and
        // is treated like them.
        QTest::newRow("line separator")
            << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") << "a b";
        QTest::newRow("tab and accents stay") << "Não\tconectou à máquina"
                                              << "Não\tconectou à máquina";
    }

    void entryOnOneLine() {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(JournalLine(QDateTime(QDate(2026, 12, 15), QTime(4, 5, 6)), text),
                 QStringLiteral("15/12/2026 04:05:06 : ") + line);

        // An error of an automatic run, with a window: on standard error and in the journal.
        QByteArray written;
        {
            TStandardErrorCapture standardError;
            // Standard error gets the same text as the journal here, without the full stop that
            // TErrorHandlers adds for its box text.
            TAutomaticRunLog(FExecutable, false).RecordError(text);
            written = standardError.Text();
        }
        QVERIFY2(IsDatedLine(written, line) && !written.contains('\r'), written.constData());
        QVERIFY2(IsOneJournalLine(FileContent(Journal()), line),
                 FileContent(Journal()).constData());

        // A line given whole to the journal is one line there too.
        QFile::remove(Journal());
        AppendJournalLine(Journal(), QStringLiteral("15/12/2026 04:05:06 : ") + text);
        const QByteArray journal = FileContent(Journal());
        // Only compared up to the colon: with a text that is nothing but a break, the blank after
        // the colon may go together with it.
        QVERIFY2(journal.startsWith("15/12/2026 04:05:06 :") && journal.endsWith("\r\n") &&
                     journal.count('\r') == 1 && journal.count('\n') == 1,
                 journal.constData());

        // A warning of Qt or of the program, once the updater dates them.
        {
            TStandardErrorCapture standardError;
            // Installs the dating handler for the whole process and returns the one before it,
            // which is put back right after the warning so that later messages are not changed.
            const QtMessageHandler former = DataMensagensDoQt();
            // noquote() is needed because qWarning() would otherwise put quotation marks around
            // the string and escape its control characters, and they would never reach the
            // handler.
            qWarning().noquote() << text;
            qInstallMessageHandler(former);
            written = standardError.Text();
        }
        QVERIFY2(IsDatedLine(written, line) && !written.contains('\r'), written.constData());
    }

    // The names are worked out from the path alone, so these programs need not exist. An extension
    // is replaced, not added to: QuarvelUpdate.exe gives QuarvelUpdate.log.
    void logFileNames_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("detailed");
        QTest::newRow("no extension") << "/opt/quarvel/QuarvelUpdate"
                                      << "/opt/quarvel/QuarvelUpdate.error.log"
                                      << "/opt/quarvel/QuarvelUpdate.log";
        QTest::newRow("extension replaced") << "/opt/quarvel/QuarvelUpdate.exe"
                                            << "/opt/quarvel/QuarvelUpdate.error.log"
                                            << "/opt/quarvel/QuarvelUpdate.log";
    }

    void logFileNames() {
        QFETCH(QString, executable);
        QFETCH(QString, journal);
        QFETCH(QString, detailed);
        QCOMPARE(JournalFileName(executable), journal);
        QCOMPARE(DetailedLogFileName(executable), detailed);
    }
};

// Creates a QApplication, which the windows and message boxes of these tests need.
QTEST_MAIN(TestErrorLog)

#include "tst_ErrorLog.moc"
