#pragma once

#include "trust/Minisign.h"

class TMemIniFile;

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The update list as the vendor signs it with minisign, checked before the list is taken when
// the settings name the vendor's keys: QuarvelUpdate.ini of the work folder, section
// [Seguranca], key ChavePublica (the base64 line of one or more minisign public keys, separated
// by commas, so that a vendor can move to a new key while lists signed with the old one still
// arrive), and optionally Canal, the channel of publication the workstation follows (by default
// the vendor's main channel): a list signed for another channel is refused. A signed list carries,
// per module, its SHA-256 (Sha256N) and size (TamanhoN), and a section [Publicacao] with Serie (a
// number that grows with every publication) and Validade (UTC, ISO 8601). The highest series this
// installation accepted is kept in the work folder, so that an older list sent again is refused.
//
// Signing cannot be off by mistake: a [Seguranca] section that is present (its name matched
// without regard to case, as the INI reader matches it) holds one setting ChavePublica, with at
// least one key, and at most one Canal. A section whose name differs from Seguranca only by
// accents, blanks or punctuation ([Segurança], [Segu ranca]) was meant as it, but the reader would
// not find it; a second ChavePublica, in the same or a later [Seguranca] section, would be hidden
// by the first. Each of these, an unknown key and an empty value, refuses every list and every
// build.
class TListaAssinada {
public:
    static const QString NomeEstado;

    // Reads the keys from the content of the work folder's settings (AWorkFolder ends with "/"),
    // read once by the caller; nothing when the file could not be read. Raises EQVError naming
    // the setting or the section when a key is malformed or the section is not usable, or the
    // file when it could not be read.
    TListaAssinada(const QString &AWorkFolder, const std::optional<QByteArray> &AConfiguracoes);

    // The settings name keys: a list is taken only when signed by one of them.
    bool Exigida() const { return !FChaves.isEmpty(); }
    const QList<TChaveMinisign> &Chaves() const { return FChaves; }

    // Checks the list against its signature, the series accepted before and its validity, and
    // records its series as accepted. Raises EQVError ("A lista de atualizações foi recusada:
    // ...") telling why; nothing is recorded then.
    void Aceita(const QByteArray &ALista, const QByteArray &AAssinatura,
                const QDateTime &AAgora = QDateTime::currentDateTimeUtc()) const;

    // The refusal of a list for AMotivo, a clause that ends with a full stop.
    static QString Recusa(const QString &AMotivo);

private:
    // The workstation follows the channel the list names. Raises EQVError otherwise.
    void VerificaCanal(const TMemIniFile &ALista) const;
    // The highest series accepted before, 0 when none was.
    quint64 SerieAceita() const;
    void RegistraSerie(quint64 ASerie) const;

    QString FEstado;
    QList<TChaveMinisign> FChaves;
    QString FCanal;
};
