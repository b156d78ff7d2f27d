/*
 * Formats errors for people and keeps two logs beside the executable. The journal gets one line
 * per error, made by JournalLine and simply appended by AppendJournalLine. The detailed log gets a
 * block from DetailBlock, and AppendDetailBlock reads the whole file, adds the block and replaces
 * the file, keeping the encoding its byte order mark names. UmaLinha is what holds a journal entry
 * to a single line.
 */
#include "diagnostics/ErrorLog.h"

#include "platform/LocaleFormat.h"
#include "platform/QVError.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace {

constexpr qsizetype DetailedLogLineLimit = 500;
const QString LineBreak = QStringLiteral("\r\n");

QString WithExtension(const QString &AExecutable, const QString &AExtension) {
    const QFileInfo executable(AExecutable);
    const QString suffix = executable.suffix();
    // Only the last suffix is replaced: "app.1.exe" gives "app.1.log", and "app" without a suffix
    // gives "app.log".
    return FolderOf(AExecutable) +
           (suffix.isEmpty() ? executable.fileName() : executable.completeBaseName()) + AExtension;
}

QString Labelled(const char *ALabel, const QString &AValue) {
    // The label is decoded first so that the padding counts characters, not bytes: the 9 of
    // "Data/Hora" are followed by 21 dots.
    return QString::fromUtf8(ALabel).leftJustified(30, u'.') + QStringLiteral(": ") + AValue;
}

struct TEncodedText {
    QStringList Lines;
    std::optional<QStringConverter::Encoding> MarkedEncoding;
};

TEncodedText ReadDetailedLog(const QString &AFileName) {
    // Only a regular file's content counts, through a link its target's: a pipe at the name
    // would block the read, and the write replaces whatever stands there.
    if (!QFileInfo(AFileName).isFile())
        return {};
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(AFileName, QStringLiteral("Não foi possível ler o arquivo \"%1\": %2")
                                        .arg(AFileName, file.errorString()));
    const QByteArray content = file.readAll();
    TEncodedText text;
    // Only a byte order mark is recognised here; content without one is read as Latin-1.
    text.MarkedEncoding = QStringConverter::encodingForData(content);
    const QString decoded = text.MarkedEncoding ? QStringDecoder(*text.MarkedEncoding)(content)
                                                : QString::fromLatin1(content);
    text.Lines = decoded.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // split returns at least one element, even for an empty file. The empty one after the closing
    // line break is dropped, or each append would add a blank line.
    if (text.Lines.last().isEmpty())
        text.Lines.removeLast();
    return text;
}

} // namespace

QString JournalFileName(const QString &AExecutable) {
    return WithExtension(AExecutable, QStringLiteral(".error.log"));
}

QString DetailedLogFileName(const QString &AExecutable) {
    return WithExtension(AExecutable, QStringLiteral(".log"));
}

QString UmaLinha(const QString &AText) {
    // The tab is missing from this set, so a tab within a line survives; it is swallowed only next
    // to a break. "a \r\n\tb" becomes "a b", and breaks at either end vanish because empty parts
    // are skipped.
    static const QString control =
        QStringLiteral("[\\x{0}-\\x{8}\\x{A}-\\x{1F}\\x{7F}-\\x{9F}\\x{2028}\\x{2029}]");
    static const QRegularExpression breaks(QStringLiteral("[ \\t]*") + control +
                                           QStringLiteral("(?:\\s|") + control +
                                           QStringLiteral(")*"));
    return AText.split(breaks, Qt::SkipEmptyParts).join(u' ');
}

QString JournalLine(const QDateTime &ANow, const QString &AMessage, const QLocale &ALocale) {
    QString when = ALocale.toString(ANow.date(), QLocale::ShortFormat);
    // At exactly midnight, to the millisecond, the line carries the date alone.
    if (ANow.time() != QTime(0, 0)) {
        // The long time format without the time zone, which the journal never carried.
        const QString format = ALocale.timeFormat(QLocale::LongFormat).remove(u't').trimmed();
        when += u' ' + ALocale.toString(ANow.time(), format);
    }
    return when + QStringLiteral(" : ") + UmaLinha(AMessage);
}

void AppendJournalLine(const QString &AFileName, const QString &ALine) {
    // A line from JournalLine passes through UmaLinha unchanged; the call covers text that comes
    // from elsewhere, so the break added here is the only one.
    AppendToFile(AFileName, (UmaLinha(ALine) + LineBreak).toLatin1());
}

QStringList DetailBlock(const TErrorDetails &ADetails, const QLocale &ALocale) {
    const QString when =
        ADetails.Now.toString(QStringLiteral("dd'%1'MM'%1'yyyy HH'%2'mm")
                                  .arg(DateSeparator(ALocale), TimeSeparator(ALocale)));
    QStringList block{QString(56, u'*'), Labelled("Data/Hora", when),
                      Labelled("Versão do sistema", ADetails.ProgramVersion),
                      Labelled("Versão do SO", ADetails.SystemVersion)};
    // Left out when no window was known; a window with an empty caption still gets its line.
    if (ADetails.ActiveWindowCaption)
        block.append(Labelled("Caption do formulario", *ADetails.ActiveWindowCaption));
    if (ADetails.FocusedControlName)
        block.append(Labelled("Controle", *ADetails.FocusedControlName));
    block.append(Labelled("Classe do erro", ADetails.ErrorClass));
    block.append(Labelled("Mensagem de erro", ADetails.Message));
    block.append(QString());
    return block;
}

void AppendDetailBlock(const QString &AFileName, const QStringList &ABlock) {
    TEncodedText log = ReadDetailedLog(AFileName);
    // Checked before the block is added, so the limit can be passed once: 499 lines plus a block
    // of 9 make 508, and the next call starts the log afresh.
    if (log.Lines.size() >= DetailedLogLineLimit)
        log.Lines.clear();
    log.Lines.append(ABlock);
    const QString text = log.Lines.join(LineBreak) + LineBreak;
    // Decoding removed the byte order mark, so it is written again; without it the next read would
    // take the file for Latin-1.
    SaveFileAtomically(AFileName,
                       log.MarkedEncoding
                           ? QByteArray(QStringEncoder(*log.MarkedEncoding,
                                                       QStringConverter::Flag::WriteBom)(text))
                           : text.toLatin1());
}

QString ErrorBoxText(const QString &AMessage) {
    // The comparison is by character code, so a text ending in a space, a line break, "!" or ","
    // is also left as it is.
    if (AMessage.isEmpty() || AMessage.back() <= u'.')
        return AMessage;
    return AMessage + u'.';
}

QString ErrorClassName(const std::exception &AError) {
    // Gives the class actually thrown, not std::exception, because the type is polymorphic.
    // "St13runtime_error" is then demangled to "std::runtime_error"; if that fails, the raw name
    // is returned.
    const char *mangled = typeid(AError).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
}
