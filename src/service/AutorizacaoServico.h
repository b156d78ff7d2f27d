#pragma once

#include <QString>
#include <sys/types.h>

// Who may ask the service to start a check or a run: the accounts in the group that the
// updater's settings name ([Servico] Grupo=), as the system's account database tells today.
// The installation's own group never grants it: its members could as well write the folder, and
// naming it would hand the service to whoever the package puts there.

// The group of the settings of the work folder APastaTrabalho (ending with "/"), or the default.
QString GrupoAutorizado(const QString &APastaTrabalho);

// Why the account AUid may not start work with the group AGrupo; empty when it may.
QString MotivoRecusa(uid_t AUid, const QString &AGrupo);
