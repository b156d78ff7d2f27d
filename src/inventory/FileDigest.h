#pragma once

#include "platform/ArquivoLocal.h"

#include <QString>

// The size of the blocks in which a file is read for its digests.
constexpr qint64 DigestBlockSize = 1 << 20;

// The MD5 digest of the whole file as 32 upper-case hexadecimal digits. The file is streamed in
// blocks and holds a shared lock while it is read, so a program that locks it for writing makes
// this fail with a sharing error. Raises EFileError naming the file when it cannot be read, or
// when it is not a regular file (a link, a device or a pipe at its name; see OpenRegularFile).
QString GetMd5FromFile(const QString &AFileName);

struct TDigestosArquivo {
    QString Md5;    // 32 upper-case hex digits (as GetMd5FromFile)
    QString Sha256; // 64 lower-case hex digits
    qint64 Tamanho = 0;
};

enum class TDigestos { Md5, Sha256, Md5ESha256 };

// The file's digests and size from one read of it, with the same locking and errors as
// GetMd5FromFile; a digest not asked for stays empty. Both digests of a block are computed at the
// same time, SHA-256 on a thread of its own, so that the two take about the time of MD5 alone.
TDigestosArquivo GetDigestsFromFile(const TArquivoLocal &AFile,
                                    TDigestos AQuais = TDigestos::Md5ESha256);
