#pragma once

#include "platform/ArquivoLocal.h"
#include "platform/QVError.h"

#include <QString>
#include <QStringList>

// A module file is downloaded beside its target under a name no module file has, and only a
// file whose digest matches the update list takes the target's place, in one rename.

// The temporary download file of a target.
QString ArquivoTemporario(const QString &ATarget);
TArquivoLocal ArquivoTemporario(const TArquivoLocal &ATarget);

// What a signed update list vouches for about a file: its SHA-256 in lower-case hexadecimal and
// its size in bytes; empty and -1 when the list is not signed.
struct TIntegridade {
    QString Sha256;
    qint64 Tamanho = -1;
};

// Why the file may not be installed as the module of the list: its size, then the SHA-256 that
// the signature vouches for, then the MD5 of the list as always, all from one read of the file;
// empty when it may. A file that cannot be read raises EFileError.
QString MotivoArquivoRecusado(const TArquivoLocal &ATemporary, const QString &AMd5,
                              const TIntegridade &AIntegridade);

// A file that is not the module the list gives: another digest or size.
class EArquivoRecusado : public EQVError {
public:
    using EQVError::EQVError;
};

// Checks the MD5 digest of the temporary file against AMd5 (ignoring case) and, when a signed
// list gives them, its size and SHA-256 (all three from one read of the file), and moves it onto
// the target, replacing it at once and durably. On a missing or different digest or size the
// temporary file is deleted, the target keeps its bytes, and EArquivoRecusado names the module;
// EFileError tells what could not be done with the files.
void InstalaArquivo(const TArquivoLocal &ATemporary, const TArquivoLocal &ATarget,
                    const QString &AMd5, const QString &AModulo,
                    const TIntegridade &AIntegridade = {});

// Moves a complete temporary file onto its target in one rename, durably, so that a reader sees
// the former or the new file whatever happens. EFileError says what could not be done (AWhat,
// as in "instalar o módulo X").
void SubstituiArquivo(const TArquivoLocal &ATemporary, const TArquivoLocal &ATarget,
                      const QString &AWhat);

// Removes the temporary download files in the checked folders (a null one is skipped), except
// those of the listed targets (paths as the folders' paths begin them); only files are
// removed (a link, not its target), through the folders' handles.
void RemoveTemporariosOrfaos(const TPastasVerificadas &AFolders, const QStringList &AKeepTargets);
