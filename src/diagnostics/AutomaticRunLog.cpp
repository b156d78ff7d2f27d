/*
 * Writes dated lines to standard error and, for errors, to the journal file. LogLine, RecordError
 * and the Qt message handler all pass through WriteDatedLine, which shares JournalLine's format
 * with the journal.
 */
#include "diagnostics/AutomaticRunLog.h"

#include "diagnostics/ErrorLog.h"
#include "platform/QVError.h"

#include <cstdio>

namespace {

void MensagemDatada(QtMsgType, const QMessageLogContext &, const QString &AMessage) {
    WriteDatedLine(AMessage);
}

} // namespace

TAutomaticRunLog::TAutomaticRunLog(const QString &AExecutable, bool AEveryLineToStandardError)
    : FJournal(AExecutable.isEmpty() ? QString() : JournalFileName(AExecutable)),
      FEveryLine(AEveryLineToStandardError) {}

void TAutomaticRunLog::LogLine(const QString &ALine) const {
    if (FEveryLine)
        WriteDatedLine(ALine);
}

void TAutomaticRunLog::RecordError(const QString &AText) const {
    if (!FEveryLine)
        WriteDatedLine(AText);
    // An empty name, set by the constructor when it gets no executable, means that no journal is
    // kept.
    if (FJournal.isEmpty())
        return;
    try {
        AppendJournalLine(FJournal, JournalLine(QDateTime::currentDateTime(), AText));
    } catch (const EFileError &error) {
        // The error itself is on standard error all the same.
        WriteDatedLine(error.Message());
    }
}

void WriteDatedLine(const QString &AText) {
    // The line is built whole, break included, and written in one call, then flushed so that it
    // does not wait in a buffer.
    const QByteArray line =
        (JournalLine(QDateTime::currentDateTime(), AText) + u'\n').toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

QtMessageHandler DataMensagensDoQt() {
    return qInstallMessageHandler(MensagemDatada);
}
