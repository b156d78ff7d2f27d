#pragma once

#include <QString>
#include <QStringList>

// The update server's list names the files to fetch, and each name becomes a path in the work
// folder and on the servers. Only a module file can be named that way: a bare file name ending in
// ".exe" or ".bpl" (any case) that is none of the updater's own files (AReservados, compared
// without regard to case). Anything else (a path, a control character, a library, a settings
// file, the updater itself) could make a download replace what the updater runs or reads.

// Why the name cannot be taken, as the end of a sentence; empty when it can.
QString MotivoNomeRecusado(const QString &AModulo, const QStringList &AReservados);

// Module files are named without regard to case, as on the file system the suite was made for: a
// package installed as "QVPkgBase.BPL" is the "QVPkgBase.bpl" of the lists. The files right in a
// folder, listed once when this object is made, looked up by name that way.
class TArquivosDaPasta {
public:
    explicit TArquivosDaPasta(const QString &AFolder);

    // The name on disk of the file named AName without regard to case; empty when there is none.
    // AName is taken literally (no wildcards, no path: a name with a separator is never found),
    // and only files count, not folders. Of two or more files that differ only in case the one
    // spelled exactly AName is taken when present, else the first in sorted order; AAmbiguity
    // then receives a sentence for the log naming them all and the one taken, else it is cleared.
    QString ExistingSpelling(const QString &AName, QString *AAmbiguity = nullptr) const;

private:
    QString FFolder;
    QStringList FNames;
};

// The same for one name: the folder is listed once per call.
QString ExistingSpelling(const QString &AFolder, const QString &AName,
                         QString *AAmbiguity = nullptr);
