#pragma once

#include "inventory/QVTypes.h"

#include <QString>
#include <QStringList>

// Writes the version list of a folder: for each catalogue entry whose file is present, its file
// name as spelled on disk, file version and title (and digest on request), numbered by catalogue
// position. A file is found whatever the case of its name and extension.
class TArquivosVersoes {
public:
    // WorkPath ends with its separator; the list is written to WorkPath followed by FileName.
    TArquivosVersoes(const QString &WorkPath, const QString &FileName);

    // Rewrites the list file and "_updateError.log" (in the current directory), which names the
    // catalogue entries without a file. Both are saved also when gathering the entries fails.
    // Returns, for the log, a sentence for each set of files that differ only in case, naming
    // the one listed.
    QStringList CriarVersaoArquivos(bool WithMd5);

    // The file version from the file's version resource; 0.0.0.0 when it has none.
    TFileVersionNumber doGetFileVersionInfo(const QString &FileName) const;

    // The folder's files that match the wildcard pattern, one full path a line, each followed
    // by CR LF; an empty pattern lists "*.exe" and then "*.bpl".
    QString getFileList(const QString &Extension) const;

private:
    void AddEntries(QStringList &AListLines, QStringList &AErrorLines, QStringList &AWarnings,
                    bool AWithMd5) const;

    QString FPathQuarvel;
    QString FFileNameVersion;
};
