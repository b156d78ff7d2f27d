#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// What closes a list the vendor publishes: a series that grows with every publication and the
// moment after which the updaters no longer take the list; then, when the vendor gives them, the
// share of workstations that take the publication's builds now (a staged publication) and the
// channel the list is for. The vendor tool writes them and the updater reads them by the same
// rules.
struct TPublicacao {
    quint64 Serie = 0;
    QDateTime Validade;
    // The percentage of workstations, 0 to 100, that take the builds of this publication; none
    // means every workstation. An entry may give a share of its own.
    std::optional<int> Etapa;
    // Empty when the list names no channel, which is the vendor's main channel.
    QString Canal;

    bool operator==(const TPublicacao &) const = default;
};

// The most digits a series has: the default form yyyyMMddHHmmss fits, and a series typed with a
// slip far beyond it would make every later list look old to the updaters that accepted it.
constexpr int SerieDigitosMaximo = 14;

// A series: digits only, above 0 and at most SerieDigitosMaximo digits past leading zeros, since
// a sign, blanks or a fraction would let two texts name one series; none otherwise.
std::optional<quint64> LeSerie(const QString &ATexto);

// Whether the text is a number of more digits than a series may have, which deserves its own
// message rather than "not a number".
bool SerieLongaDemais(const QString &ATexto);

// A moment in ISO 8601 with its zone (Z or an offset), in UTC; none otherwise, since a moment
// without a zone would be read in the reader's zone, which the writer cannot know.
std::optional<QDateTime> LeValidade(const QString &ATexto);

// The channel of a list that names none, and of a workstation whose settings name none.
inline const QString CanalPrincipal = QStringLiteral("principal");

// A share of workstations: a whole percentage from 0 to 100, digits only; none otherwise.
std::optional<int> LeEtapa(const QString &ATexto);

// A channel's name: lower-case letters, digits, "-" and "_", starting with a letter or digit, at
// most 32 characters, so that it can stand in a message and a file name as it is.
bool CanalValido(const QString &ACanal);

// A moment as the list and the updater's records write it: UTC, yyyy-MM-ddTHH:mm:ssZ.
QString TextoUtc(const QDateTime &AMomento);
