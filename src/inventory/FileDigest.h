#pragma once

#include <QString>

// The MD5 digest of the whole file as 32 upper-case hexadecimal digits. The file is streamed in
// blocks and holds a shared lock while it is read, so a program that locks it for writing makes
// this fail with a sharing error. Raises EFileError naming the file when it cannot be read.
QString GetMd5FromFile(const QString &AFileName);
