#pragma once

#include "engine/Motor.h"
#include "selfupdate/QVUpdateExe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QHash>
#include <functional>

// The installation's service, seen from an account that does not own the work folder: its
// signals on the system bus become the engine's own, with the same values, so the window and
// the texts show what they show of an engine in their own process. Its requests go to the
// service, which may refuse them (the refusal's text arrives as an unhandled error). It writes
// nothing: the service works in the folder.
class TClienteServico : public TMotor {
    Q_OBJECT

public:
    // AAvisos shows the self-update's notice and boxes that the service tells.
    TClienteServico(bool AAutoUpdate, TQVUpdateExeReports &AAvisos,
                    const QDBusConnection &ABarramento, QObject *AParent = nullptr);

    // Why the service does not answer on ABarramento (the bus starts it when it can); empty when
    // it answers. Waits for the answer, so it is asked before the event loop runs.
    static QString ServicoAusente(const QDBusConnection &ABarramento);

    bool AutoUpdate() const override { return FAutoUpdate; }
    TEstado Estado() const override { return FEstado; }
    int CodigoSaida() const override { return FCodigoSaida; }

    // A check by the service; in automatic mode, a check and a run with nobody to click.
    void Inicia() override;
    void VerificaDeNovo() override;
    void AtualizaModulos() override;
    // The window closes: the work this client started stops, and nothing more is shown.
    void Fecha() override;

private slots:
    void Recebe(const QDBusMessage &ASinal);

private:
    void Conecta();
    void Pede(const QString &AMetodo);
    void Recusado(const QDBusError &AErro);
    void ServicoEncerrado();
    void Encerrado(int ACodigo);

    bool FAutoUpdate;
    TQVUpdateExeReports &FAvisos;
    QDBusConnection FBarramento;
    QDBusServiceWatcher FVigia;
    TEstado FEstado = TEstado::Parado;
    // The work under way is this client's request.
    bool FPediu = false;
    int FCodigoSaida = 0;
    // The rows of the list shown since it was last emptied: a client that came in during a check
    // has not seen the rows before it, and no row it did not see is marked.
    int FLinhas = 0;
    QHash<QString, std::function<void(const QList<QVariant> &)>> FSinais;
};
