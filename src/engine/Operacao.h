#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

// Why something the engine tried did not happen, by kind, so that the run summary and the
// metrics count failures by their cause, and a stable name of each kind that a monitoring script
// may match.
enum class TTipoFalha {
    Nenhuma,
    // The settings do not allow it (servers, keys, folders).
    Configuracao,
    // The server or the network: a transfer or a size query that did not succeed.
    Transferencia,
    // The list was refused (signature, series, validity, size).
    ListaRecusada,
    // The file brought is not the one the list gives (digest, size).
    Integridade,
    // A file of the work folder could not be read, written or put in place.
    Arquivo,
    // The suite's database could not record the module.
    Banco,
    // The program was closed before the end.
    Interrompida,
};

QString NomeTipoFalha(TTipoFalha ATipo);

// The end of something the engine tried: no failure, or its kind and its message.
struct TFalha {
    TTipoFalha Tipo = TTipoFalha::Nenhuma;
    QString Texto;

    bool Houve() const { return Tipo != TTipoFalha::Nenhuma; }
};

// The base of the engine's operations: objects of the event loop that each own one job and end
// with one signal (Concluida, declared by each with its own outcome). It is emitted once, never
// from within the call that starts the operation, and the operation then goes by itself (Encerra).
// Destroying one before its end stops its job at once and emits nothing. Every step an operation
// takes from the event loop runs through Passo, so that an error no step expected never crosses a
// Qt frame: it is handed on (ErroNaoTratado), the operation takes no further step, and its owner
// ends what it was doing.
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
    // Emits the end (AEmite) once and lets the operation go from the event loop.
    void Encerra(const std::function<void()> &AEmite);

private:
    bool FInterrompida = false;
    bool FEncerrada = false;
};

// An object of the event loop that its owner started and that may still be under way: the owner
// stops it by destroying the holder; when it ends by itself, the owner lets it go (Solta), and it
// is deleted from the event loop, never within its own signal.
template <typename T> class TEmCurso {
public:
    TEmCurso() = default;
    TEmCurso(const TEmCurso &) = delete;
    TEmCurso &operator=(const TEmCurso &) = delete;
    ~TEmCurso() { Para(); }

    // What it held before has ended (it may still be emitting its end): it goes from the event
    // loop.
    T *Inicia(T *AObjeto) {
        Solta();
        FObjeto = AObjeto;
        return AObjeto;
    }
    // Stops what is under way at once.
    void Para() { delete FObjeto.data(); }
    // What ended goes from the event loop.
    void Solta() {
        if (FObjeto)
            FObjeto->deleteLater();
        FObjeto.clear();
    }
    T *operator->() const { return FObjeto.data(); }
    T *get() const { return FObjeto.data(); }
    explicit operator bool() const { return !FObjeto.isNull(); }

private:
    QPointer<T> FObjeto;
};
