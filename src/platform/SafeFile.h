#pragma once

#include "platform/ArquivoLocal.h"

#include <QByteArray>
#include <QString>
#include <sys/types.h>

// The files the updater writes in its folders are never written through a symbolic link and
// never left half-written: a link found where such a file goes is replaced by a regular file (its
// target untouched), and every write, fsync and close is checked. A file of the work folder is
// named relative to its checked handle (TArquivoLocal), and so is the temporary file beside it.

// The absolute folder of a file with one trailing separator, to which a file name is appended:
// "/opt/quarvel/" for "/opt/quarvel/QuarvelUpdate", and "/" for "/QuarvelUpdate".
QString FolderOf(const QString &AFileName);

// The whole content of a file; EFileError names the file when it cannot be read.
QByteArray ReadWholeFile(const QString &AFileName);

// Replaces the whole content of a file: the content is written to a new file beside it, checked,
// and renamed over it, so a reader sees the old or the new content, never a part. An existing
// file keeps its permissions (those of a link's target when a link stands at the name, since the
// caller read the content through it); a new one gets ANewFilePermissions (less the umask). On
// any failure the new file is removed, the former file stays as it was and EFileError names the
// file.
void SaveFileAtomically(const TArquivoLocal &AFile, const QByteArray &AContent,
                        mode_t ANewFilePermissions = 0666);

// Appends the content to a file, creating it when missing. On any failure the file is cut back to
// its former length and EFileError names the file. With ASync the data reach the disk before the
// call returns.
void AppendToFile(const TArquivoLocal &AFile, const QByteArray &AContent, bool ASync = true);

// A regular file opened for writing, from its start (emptied) or at its end. Whatever else stands
// at the name (a link, a pipe) is removed first and a regular file created in its place, so
// nothing is written through it; a folder there is an error. Every operation raises EFileError
// naming the file.
class TOutputFile {
public:
    enum TMode { Truncate, Append };

    TOutputFile(const TArquivoLocal &AFile, TMode AMode, mode_t ANewFilePermissions = 0666);
    // An unfinished file is closed as it stands, without check: a partial download stays for
    // the next run to continue.
    ~TOutputFile();
    TOutputFile(const TOutputFile &) = delete;
    TOutputFile &operator=(const TOutputFile &) = delete;

    const QString &FileName() const { return FFileName; }
    int Handle() const { return FHandle; }
    // The file's length when it was opened.
    qint64 InitialSize() const { return FInitialSize; }

    // Writes every byte, or raises.
    void Write(const char *AData, qint64 ASize);
    // Data to the disk (unless ASync is false), then the file closed; both checked. After a
    // failed sync the file stays open, so that Discard can still cut it back.
    void Finish(bool ASync = true);
    // Cuts the file back to its length when it was opened and closes it; never raises.
    void Discard();

private:
    QString FFileName;
    int FHandle = -1;
    qint64 FInitialSize = 0;
};
