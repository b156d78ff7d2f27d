/*
 * Decides which names a list entry may carry and finds the file on disk that such a name stands
 * for. The name check is a chain of tests that returns the first reason for refusal, or an empty
 * text when the name passes. The lookup works on a folder listing taken once and then searched in
 * memory, so several lookups on one object see the same state of the folder. When spellings differ
 * only in case, it also builds the warning sentence for the log.
 */
#include "inventory/NomeModulo.h"

#include <QDir>
#include <algorithm>

namespace {

// An empty name passes here; IsModuleFileName is what turns it away, so the two tests belong
// together.
bool IsBareFileName(const QString &AName) {
    const bool hasControl = std::any_of(AName.begin(), AName.end(), [](QChar ACharacter) {
        return ACharacter.category() == QChar::Other_Control;
    });
    return !hasControl && !AName.contains(u'\\') && !AName.contains(u'/') &&
           !AName.contains(u':') && AName != QLatin1String(".") && AName != QLatin1String("..");
}

bool IsModuleFileName(const QString &AName) {
    const bool moduleExtension = AName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) ||
                                 AName.endsWith(QLatin1String(".bpl"), Qt::CaseInsensitive);
    // Both extensions have four characters, so the length test refuses a bare ".exe" (4) and lets
    // "a.exe" (5) through.
    return moduleExtension && AName.size() > 4;
}

// Needs at least one name, since takeLast requires a non-empty list, and reads properly from two
// on: A, B and C become "A", "B" e "C".
QString QuotedList(const QStringList &ANames) {
    QStringList quoted;
    for (const QString &name : ANames)
        quoted.append(u'"' + name + u'"');
    const QString last = quoted.takeLast();
    return quoted.join(QStringLiteral(", ")) + QStringLiteral(" e ") + last;
}

QString AmbiguityText(const QString &AFolder, const QStringList &ASpellings,
                      const QString &ATaken) {
    const QString others = ASpellings.size() == 2
                               ? QStringLiteral("o outro foi deixado como está")
                               : QStringLiteral("os outros foram deixados como estão");
    // The four values go in by a single arg call, so a file name that itself holds "%1" is not
    // expanded again.
    return QStringLiteral("Os arquivos %1 da pasta \"%2\" diferem só em maiúsculas e minúsculas; "
                          "foi usado \"%3\" e %4.")
        .arg(QuotedList(ASpellings), QDir(AFolder).absolutePath(), ATaken, others);
}

} // namespace

QString MotivoNomeRecusado(const QString &AModulo, const QStringList &AReservados) {
    if (!IsBareFileName(AModulo))
        return QStringLiteral("não é um nome simples de arquivo");
    if (!IsModuleFileName(AModulo))
        return QStringLiteral("só arquivos .exe e .bpl são módulos do sistema");
    if (AReservados.contains(AModulo, Qt::CaseInsensitive))
        return QStringLiteral("é um arquivo do próprio atualizador");
    return {};
}

TArquivosDaPasta::TArquivosDaPasta(const QString &AFolder)
    : FFolder(AFolder),
      FNames(QDir(AFolder).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
    // The listing comes unsorted; sorting fixes which spelling wins when none is exact. The order
    // is case-sensitive, so "A.BPL" comes before "a.bpl".
    FNames.sort();
}

QString TArquivosDaPasta::ExistingSpelling(const QString &AName, QString *AAmbiguity) const {
    QStringList spellings;
    for (const QString &name : FNames)
        if (name.compare(AName, Qt::CaseInsensitive) == 0)
            spellings.append(name);
    // Cleared before the early return, so a caller that reuses one string never keeps the sentence
    // of an earlier lookup.
    if (AAmbiguity)
        AAmbiguity->clear();
    if (spellings.isEmpty())
        return {};
    const QString taken = spellings.contains(AName) ? AName : spellings.first();
    if (AAmbiguity && spellings.size() > 1)
        *AAmbiguity = AmbiguityText(FFolder, spellings, taken);
    return taken;
}

QString ExistingSpelling(const QString &AFolder, const QString &AName, QString *AAmbiguity) {
    return TArquivosDaPasta(AFolder).ExistingSpelling(AName, AAmbiguity);
}
