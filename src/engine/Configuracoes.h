#pragma once

#include "engine/ListaAssinada.h"
#include "transfer/TransferSettings.h"

#include <QStringList>
#include <optional>

// The updater's settings for the start-up, one check or one run, from one reading of
// QuarvelUpdate.ini in the work folder (and one of the password file): the servers, the
// vendor's keys that a list and a build of the updater must be signed with, and where an
// automatic run leaves its metrics.
struct TConfiguracoes {
    TTransferSettings Transferencia;
    // [Monitoramento] PastaMetricas, absolute (a relative value is taken from the work folder);
    // empty when the setting is missing or empty: no metrics are written then.
    QString PastaMetricas;
    // The signed channel; absent when [Seguranca] cannot be used, which ProblemaSeguranca tells:
    // every list and every build is refused then.
    std::optional<TListaAssinada> Canal;
    QString ProblemaSeguranca;

    // The updater's own files in the work folder (its executable and, when it lies there, the
    // password file), which no entry of a list may name.
    QStringList ArquivosProprios(const QString &AExecutavel) const;
    // The keys a build of the updater must be signed with. Raises EQVError when [Seguranca]
    // cannot be used.
    QList<TChaveMinisign> Chaves() const;
};

TConfiguracoes LeConfiguracoes(const QString &APastaTrabalho);
