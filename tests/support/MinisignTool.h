#pragma once

#include <QString>

// A minisign key pair made by the minisign command, its secret key without a password: the base64
// line of the public key (as the settings take it), the id minisign printed for it (to 16
// digits: minisign leaves out leading zeros) and the secret key file.
struct TChaveDeTeste {
    QString Publica;
    QString Id;
    QString ArquivoSecreto;
};

// A new key pair, AFolder/ANome.pub and AFolder/ANome.sec.
TChaveDeTeste NovaChaveMinisign(const QString &AFolder, const QString &ANome);

// Signs AFile with the minisign command into AFile.minisig, with the trusted comment given;
// ALegado signs the file itself (the legacy algorithm) instead of its hash.
bool AssinaComMinisign(const QString &AFile, const TChaveDeTeste &AChave,
                       const QString &AComentario, bool ALegado = false);

// Signs the build of the updater AFile with the vendor's command scripts/assinar-build into
// ASaida: the build followed by its signature, the signature's length and "QVMINSIG".
bool AssinaBuild(const QString &AFile, const TChaveDeTeste &AChave, const QString &ASaida);
