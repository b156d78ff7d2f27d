#include "inventory/Publicacao.h"

std::optional<quint64> LeSerie(const QString &ATexto) {
    for (const QChar c : ATexto)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool isNumber = false;
    const quint64 serie = ATexto.toULongLong(&isNumber);
    return isNumber && serie > 0 ? std::optional(serie) : std::nullopt;
}

std::optional<QDateTime> LeValidade(const QString &ATexto) {
    const QDateTime validade = QDateTime::fromString(ATexto.trimmed(), Qt::ISODate);
    if (!validade.isValid() || validade.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return validade.toUTC();
}

QString TextoUtc(const QDateTime &AMomento) {
    return AMomento.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}
