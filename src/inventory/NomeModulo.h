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
