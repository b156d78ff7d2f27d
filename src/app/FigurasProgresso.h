#pragma once

#include "engine/Progresso.h"

#include <QLocale>
#include <QString>

// The figures of one progress report of a transfer, as the window shows them.
struct TFigurasProgresso {
    QString Contador;  // "Transmitidos: ... Kb de ... Kb; Restam: ... Kb"
    QString Status;    // "Taxa de transferência: ... Kb/s; Tempo de download hh:mm:ss"
    int Percentual;    // the gauge, 0 to 100
    QString Rodape;    // "<size> - 100,00 - <percentage>"
    double TempoMedio; // the average rate in Kb/s, kept from the last report when no time passed
};

// One report: ATamanhoArquivo is the size the server announced, AReceived the bytes received so
// far, AElapsedMilliseconds the time since the transfer started and ATempoMedio the rate of the
// previous report. "Kb" is 1024 bytes; numbers follow the locale. A size of 0 gives 0 %.
TFigurasProgresso CalculaProgresso(quint32 ATamanhoArquivo, qint64 AReceived,
                                   qint64 AElapsedMilliseconds, double ATempoMedio,
                                   const QLocale &ALocale = QLocale());

// The figures of the reports of the transfers, one after the other: the average rate is carried
// from one report to the next of the same transfer.
class TMedidaProgresso {
public:
    TFigurasProgresso Figuras(const TProgresso &AProgresso);

private:
    QString FArquivo;
    qint64 FMilissegundos = -1;
    double FTempoMedio = 0;
};
