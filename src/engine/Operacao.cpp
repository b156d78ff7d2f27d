#include "engine/Operacao.h"

#include <QTimer>

void TOperacao::Passo(const std::function<void()> &AStep) {
    if (FInterrompida)
        return;
    try {
        AStep();
    } catch (const std::exception &error) {
        FInterrompida = true;
        emit ErroNaoTratado(this, error);
    }
}

void TOperacao::Depois(std::function<void()> AStep) {
    QTimer::singleShot(0, this, [this, AStep = std::move(AStep)] { Passo(AStep); });
}

void TOperacao::Acompanha(TOperacao *AParte) {
    connect(AParte, &TOperacao::ErroNaoTratado, this,
            [this](QObject *ASender, const std::exception &AError) {
                FInterrompida = true;
                emit ErroNaoTratado(ASender, AError);
            });
}
