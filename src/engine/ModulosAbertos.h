#pragma once

#include "engine/Operacao.h"

#include <QObject>
#include <QString>
#include <memory>

// The suite's windows that an update run must deal with, as objects of the event loop: each
// waits with timers, never by blocking, and ends with one signal. Destroying one stops it at
// once and emits nothing. Without an X display there are no such windows, and each ends at once.

// Asks every module window ("TfrmPrincipal") to close, again every 500 ms while one remains, for
// at most ALimitSeconds.
class TFechamentoModulos : public QObject {
    Q_OBJECT

public:
    explicit TFechamentoModulos(int ALimitSeconds = 60, QObject *AParent = nullptr);
    ~TFechamentoModulos() override;

    // The first look and request happen from the event loop, never from within Inicia.
    void Inicia();

signals:
    // No module window is left; or some are still open at the limit, and the failure names them
    // by title: "Estes módulos continuam abertos depois de 60 segundos e podem impedir a
    // atualização: "A", "B"."
    void Concluido(const TFalha &AFalha);

private:
    class TPrivate;
    std::unique_ptr<TPrivate> d;
};

// Tells the suite's resident window ("TReceptMainForm0001") that an installed executable is about
// to be fetched, and waits for its reply, for at most AReplyMilliseconds.
class TAvisoReceptor : public QObject {
    Q_OBJECT

public:
    explicit TAvisoReceptor(int AReplyMilliseconds = 10000, QObject *AParent = nullptr);
    ~TAvisoReceptor() override;

    // The message goes from the event loop, never from within Inicia.
    void Inicia();

signals:
    // The receiver answered, there is none, or the wait ran out.
    void Concluido();

private:
    class TPrivate;
    std::unique_ptr<TPrivate> d;
};
