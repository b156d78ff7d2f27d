#pragma once

#include <QObject>
#include <exception>
#include <functional>

// The base of the engine's operations: objects of the event loop that each own one job and end
// with one signal, never emitted from within the call that starts them. Destroying one stops its
// job at once and emits nothing. Every step an operation takes from the event loop runs through
// Passo, so that an error no step expected never crosses a Qt frame: it is handed on
// (ErroNaoTratado), the operation takes no further step, and its owner ends what it was doing.
class TOperacao : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void ErroNaoTratado(QObject *AOrigem, const std::exception &AErro);

protected:
    void Passo(const std::function<void()> &APasso);
    // Runs APasso from the event loop, once the caller has returned.
    void Depois(std::function<void()> APasso);
    // An operation started by this one: its unexpected errors are this one's.
    void Acompanha(TOperacao *AParte);

private:
    bool FInterrompida = false;
};
