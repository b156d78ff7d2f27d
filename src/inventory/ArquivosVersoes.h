#pragma once

#include "inventory/FileDigest.h"
#include "inventory/ListaAtualizacoes.h"
#include "inventory/Publicacao.h"
#include "inventory/QVTypes.h"

#include <QString>
#include <QStringList>
#include <optional>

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

    // Writes the list as the vendor publishes it, as CriarVersaoArquivos(true) does with, after
    // each entry's Md5N, its SHA-256 (Sha256N, lower-case hexadecimal) and size (TamanhoN, in
    // bytes) from the same read of the file, and the section [Publicacao] at the end: Serie and
    // Validade (in UTC, as yyyy-MM-ddTHH:mm:ssZ).
    QStringList CriarListaPublicacao(const TPublicacao &APublicacao);

    // The file version from the file's version resource; 0.0.0.0 when it has none.
    TFileVersionNumber doGetFileVersionInfo(const QString &FileName) const;

    // The folder's files that match the wildcard pattern, one full path a line, each followed
    // by CR LF; an empty pattern lists "*.exe" and then "*.bpl".
    QString getFileList(const QString &Extension) const;

private:
    // Writes the list with the digests asked for (none without ADigests), then the publication
    // when given.
    QStringList WriteList(std::optional<TDigestos> ADigests,
                          const std::optional<TPublicacao> &APublicacao);
    // One entry for each catalogue place whose file is there; each place passed is counted in
    // the list's Lugares, so that the local list keeps a blank line for every place.
    void AddEntries(TListaAtualizacoes &AList, QStringList &AErrorLines, QStringList &AWarnings,
                    std::optional<TDigestos> ADigests) const;

    QString FPathQuarvel;
    QString FFileNameVersion;
};
