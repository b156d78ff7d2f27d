#pragma once

#include "platform/ArquivoLocal.h"

// A module file of the work folder may have been replaced by another account or program with
// something that is no file: a link leading out of the folder, a device that never ends
// (/dev/zero), a pipe that blocks whoever opens it. Such a name is refused before anything is
// read from it.

// Opens the file for reading without following a link at its name and without waiting for a
// pipe's writer, and keeps it open only when it is a regular file. Returns the descriptor
// (close-on-exec, reads that wait for data) and the file's size at that moment in ASize when
// given, or -1 with errno set when the name cannot be opened (missing, no permission). Raises
// EFileError naming the file and what it is when something other than a regular file stands at
// the name.
int OpenRegularFile(const TArquivoLocal &AFile, qint64 *ASize = nullptr);
