/*
 * Turns a transfer's byte counts and elapsed time into the texts and gauge value of one report.
 * The calculation keeps no state: the previous rate comes in as an argument and goes out in the
 * result, and TMedidaProgresso holds it between reports.
 */
#include "app/FigurasProgresso.h"

#include "platform/LocaleFormat.h"

#include <cmath>

namespace {

constexpr qint64 SecondsPerDay = 86400;

QString TwoDigits(int AValue) {
    return QStringLiteral("%1").arg(AValue, 2, 10, QChar(u'0'));
}

} // namespace

TFigurasProgresso CalculaProgresso(quint32 ATamanhoArquivo, qint64 AReceived,
                                   qint64 AElapsedMilliseconds, double ATempoMedio,
                                   const QLocale &ALocale) {
    // The elapsed time as a time of day, its whole seconds held in 16 bits.
    const quint16 seconds = quint16((AElapsedMilliseconds / 1000) % SecondsPerDay);
    // The fraction of a second counts for the rate but not for the clock text: 90500 ms gives 90.5
    // here and 00:01:30 below.
    const double elapsed = seconds + double(AElapsedMilliseconds % 1000) / 1000.0;

    const qint32 sizeKb = qint32(ATamanhoArquivo / 1024);
    const qint32 doneKb = qint32(AReceived / 1024);
    // Subtracting the rounded figures keeps the three numbers consistent: 10240 bytes with 1535
    // received shows 10, 1 and 9.
    const qint32 leftKb = sizeKb - doneKb;
    const double percentage =
        ATamanhoArquivo == 0 ? 0.0 : (100.0 / double(ATamanhoArquivo)) * double(AReceived);
    const double truncated = std::trunc(percentage);

    TFigurasProgresso figures;
    figures.Contador =
        QStringLiteral("Transmitidos: %1 Kb de %2 Kb; Restam: %3 Kb")
            .arg(ALocale.toString(doneKb), ALocale.toString(sizeKb), ALocale.toString(leftKb));
    figures.TempoMedio = ATempoMedio;
    QString timeText;
    // With no time elapsed the division is skipped: the previous rate stands and the time text
    // stays empty.
    if (elapsed > 0) {
        // For example, 1048576 bytes in 2.5 s are 1024 Kb / 2.5 = 409.6 Kb/s.
        figures.TempoMedio = double(AReceived) / 1024.0 / elapsed;
        const QChar separator = TimeSeparator(ALocale);
        timeText = QStringLiteral("Tempo de download ") + TwoDigits(seconds / 3600) + separator +
                   TwoDigits((seconds / 60) % 60) + separator + TwoDigits(seconds % 60);
    }
    // A copy of the locale, so that only the rate loses its group separators.
    QLocale ungrouped(ALocale);
    ungrouped.setNumberOptions(QLocale::OmitGroupSeparator);
    figures.Status = QStringLiteral("Taxa de transferência: %1 Kb/s; %2")
                         .arg(ungrouped.toString(figures.TempoMedio, 'f', 2), timeText);
    // More bytes than announced would pass 100, so the gauge is clamped; the footer shows the
    // unclamped percentage.
    figures.Percentual = int(std::clamp(truncated, 0.0, 100.0));
    figures.Rodape = ALocale.toString(double(ATamanhoArquivo), 'f', 2) + QStringLiteral(" - ") +
                     ALocale.toString(100.0, 'f', 2) + QStringLiteral(" - ") +
                     ALocale.toString(truncated, 'f', 2);
    return figures;
}

// A report of another file, or from an earlier moment, is of a new transfer.
TFigurasProgresso TMedidaProgresso::Figuras(const TProgresso &AProgresso) {
    // This must compare before the fields below are overwritten with the new report.
    if (AProgresso.Arquivo != FArquivo || AProgresso.Milissegundos < FMilissegundos)
        FTempoMedio = 0;
    FArquivo = AProgresso.Arquivo;
    FMilissegundos = AProgresso.Milissegundos;
    const TFigurasProgresso figures = CalculaProgresso(
        quint32(AProgresso.Tamanho), AProgresso.Recebidos, AProgresso.Milissegundos, FTempoMedio);
    FTempoMedio = figures.TempoMedio;
    return figures;
}
