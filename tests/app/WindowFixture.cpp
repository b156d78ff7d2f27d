/*
 * Fails a window's start-up if an override cursor outlives the check.
 */
#include "WindowFixture.h"

#include <QApplication>
#include <QSignalSpy>

bool StartAndCheck(TfrmPrincipalQuarvelUpdate &AWindow) {
    QSignalSpy ended(&AWindow.Motor(), &TMotorAtualizacao::VerificacaoEncerrada);
    AWindow.show();
    AWindow.FormCreate();
    // wait() ignores earlier emissions, so the check must end after FormCreate() returns.
    return ended.wait(20000) && !QApplication::overrideCursor();
}
