#pragma once

#include "platform/QVError.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A minisign public key: the 8-byte key id and the 32-byte Ed25519 key.
struct TChaveMinisign {
    QByteArray Id;
    QByteArray Chave;
    // The id as minisign prints it: the 8 bytes read as a little-endian number, 16 upper-case
    // hex digits (e.g. "55199D52245E9437").
    QString IdTexto() const;
};

// A signature refused; the message is a clause that fits after "foi recusada: ", starting in
// lower case and ending with a full stop, e.g. "a assinatura não confere com o conteúdo."
class EAssinaturaRecusada : public EQVError {
public:
    using EQVError::EQVError;
};

// The keys of a setting: the base64 line of one or more minisign .pub files, separated by
// commas (blanks around each ignored). Raises EQVError naming the setting ChavePublica of the
// section [Seguranca], and the position and text of the key, when one is not a minisign Ed25519
// public key (base64 of "Ed", the 8-byte id and the 32-byte key). An empty or blank text gives
// an empty list.
QList<TChaveMinisign> LeChavesMinisign(const QString &AConfiguracao);

// Verifies a minisign signature file (its bytes, as read from the server) over AConteudo with
// the key among AChaves whose id the signature names: line 1 "untrusted comment: ...", line 2
// base64 of the algorithm ("Ed": signature of the content itself; "ED": of its BLAKE2b-512
// hash), the key id and the 64-byte Ed25519 signature, line 3 "trusted comment: TEXT", line 4
// base64 of the global signature over the 64-byte signature followed by TEXT. Lines end in LF or
// CR LF. Returns TEXT. Raises EAssinaturaRecusada telling apart a file that is not a minisign
// signature, a key that is not among AChaves, a signature that does not match the content and a
// trusted comment that does not match its global signature.
QString VerificaAssinaturaMinisign(const QByteArray &AConteudo, const QByteArray &AAssinatura,
                                   const QList<TChaveMinisign> &AChaves);
