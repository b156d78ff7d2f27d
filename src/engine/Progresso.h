#pragma once

#include <QElapsedTimer>
#include <QMetaType>
#include <QString>
#include <optional>

// Where a transfer stands: the file, the bytes received and the size announced, and the time
// since the transfer started. Reported only once the size is known.
struct TProgresso {
    QString Arquivo;
    qint64 Recebidos = 0;
    quint64 Tamanho = 0;
    qint64 Milissegundos = 0;
};

// The reports of one transfer, from its start.
class TMedicaoTransferencia {
public:
    explicit TMedicaoTransferencia(const QString &AArquivo) : FArquivo(AArquivo) {
        FRelogio.start();
    }

    // None while the size is unknown: a figure of "0 Kb de 0 Kb" tells the user nothing.
    std::optional<TProgresso> Relata(qint64 ARecebidos, quint64 ATamanho) const {
        if (ATamanho == 0)
            return std::nullopt;
        return TProgresso{FArquivo, ARecebidos, ATamanho, FRelogio.elapsed()};
    }

private:
    QString FArquivo;
    QElapsedTimer FRelogio;
};
