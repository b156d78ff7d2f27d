#include "engine/Operacao.h"

#include <QTimer>

void TOperacao::Passo(const std::function<void()> &APasso) {
    if (FInterrompida)
        return;
    try {
        APasso();
    } catch (const std::exception &error) {
        FInterrompida = true;
        emit ErroNaoTratado(this, error);
    }
}

void TOperacao::Depois(std::function<void()> APasso) {
    QTimer::singleShot(0, this, [this, APasso = std::move(APasso)] { Passo(APasso); });
}

void TOperacao::Acompanha(TOperacao *AParte) {
    connect(AParte, &TOperacao::ErroNaoTratado, this,
            [this](QObject *AOrigem, const std::exception &AErro) {
                FInterrompida = true;
                emit ErroNaoTratado(AOrigem, AErro);
            });
}
