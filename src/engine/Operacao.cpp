/*
 * Steps run behind one guard that turns an escaping exception into a signal and refuses later
 * steps; a separate flag lets the end go out once.
 */
#include "engine/Operacao.h"

#include <QTimer>

QString NomeTipoFalha(TTipoFalha ATipo) {
    switch (ATipo) {
    case TTipoFalha::Nenhuma:
        return {};
    case TTipoFalha::Configuracao:
        return QStringLiteral("configuracao");
    case TTipoFalha::Transferencia:
        return QStringLiteral("transferencia");
    case TTipoFalha::ListaRecusada:
        return QStringLiteral("lista-recusada");
    case TTipoFalha::Integridade:
        return QStringLiteral("integridade");
    case TTipoFalha::Arquivo:
        return QStringLiteral("arquivo");
    case TTipoFalha::Banco:
        return QStringLiteral("banco");
    case TTipoFalha::Interrompida:
        return QStringLiteral("interrompida");
    }
    return {};
}

void TOperacao::Passo(const std::function<void()> &APasso) {
    if (FInterrompida)
        return;
    try {
        APasso();
    } catch (const std::exception &error) {
        // Set before the signal, so a step that a receiver starts in response is already refused.
        FInterrompida = true;
        emit ErroNaoTratado(this, error);
    }
}

void TOperacao::Depois(std::function<void()> APasso) {
    // This object is the timer's context, so destroying the operation also drops the queued step.
    QTimer::singleShot(0, this, [this, APasso = std::move(APasso)] { Passo(APasso); });
}

void TOperacao::Acompanha(TOperacao *AParte) {
    connect(AParte, &TOperacao::ErroNaoTratado, this,
            [this](QObject *AOrigem, const std::exception &AErro) {
                // AOrigem passes through unchanged: the receiver sees the operation where the
                // error arose, not this one.
                FInterrompida = true;
                emit ErroNaoTratado(AOrigem, AErro);
            });
}

void TOperacao::Encerra(const std::function<void()> &AEmite) {
    if (FEncerrada)
        return;
    // Set before AEmite, so a nested call returns at once. AEmite must not delete this object
    // directly, as deleteLater still needs it.
    FEncerrada = true;
    AEmite();
    deleteLater();
}
