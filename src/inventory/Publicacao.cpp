/*
 * Reads the texts of a publication's series, share, channel and expiry into values, and writes a
 * moment back as text. Each reader checks the form of the text before converting it and gives
 * nullopt rather than a guessed value. The numeric readers share two helpers that look only at
 * digits, so leading zeros never count towards a length limit.
 */
#include "inventory/Publicacao.h"

#include <QRegularExpression>

namespace {

// Only ASCII 0 to 9 count, not the other digits of Unicode, and an empty text is not a number.
bool SoDigitos(const QString &ATexto) {
    for (const QChar c : ATexto)
        if (c < u'0' || c > u'9')
            return false;
    return !ATexto.isEmpty();
}

qsizetype DigitosSignificativos(const QString &ATexto) {
    qsizetype zeros = 0;
    while (zeros < ATexto.size() && ATexto[zeros] == u'0')
        ++zeros;
    return ATexto.size() - zeros;
}

} // namespace

std::optional<quint64> LeSerie(const QString &ATexto) {
    if (!SoDigitos(ATexto) || DigitosSignificativos(ATexto) > SerieDigitosMaximo)
        return std::nullopt;
    // At most 14 significant digits get here, which quint64 holds with room to spare. "000" has
    // none, converts to 0 and is refused below.
    const quint64 serie = ATexto.toULongLong();
    return serie > 0 ? std::optional(serie) : std::nullopt;
}

std::optional<int> LeEtapa(const QString &ATexto) {
    // Three significant digits keep the conversion small: "0100" gives 100, "101" is refused by
    // the range test and "0" is a valid share.
    if (!SoDigitos(ATexto) || DigitosSignificativos(ATexto) > 3)
        return std::nullopt;
    const int etapa = ATexto.toInt();
    return etapa <= 100 ? std::optional(etapa) : std::nullopt;
}

bool CanalValido(const QString &ACanal) {
    static const QRegularExpression nome(QStringLiteral("^[a-z0-9][a-z0-9_-]{0,31}$"));
    return nome.match(ACanal).hasMatch();
}

bool SerieLongaDemais(const QString &ATexto) {
    return SoDigitos(ATexto) && DigitosSignificativos(ATexto) > SerieDigitosMaximo;
}

std::optional<QDateTime> LeValidade(const QString &ATexto) {
    const QDateTime validade = QDateTime::fromString(ATexto.trimmed(), Qt::ISODate);
    // Qt gives a text without a zone the local time spec, which is how it is told apart here.
    // "2024-05-01T10:00:00-03:00" is accepted and becomes 13:00 UTC.
    if (!validade.isValid() || validade.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return validade.toUTC();
}

QString TextoUtc(const QDateTime &AMomento) {
    return AMomento.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}
