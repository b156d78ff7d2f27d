#include "engine/Configuracoes.h"

#include "platform/QVError.h"
#include "platform/TIniFile.h"

#include <QDir>
#include <QFileInfo>

TConfiguracoes LeConfiguracoes(const QString &AWorkFolder) {
    const std::optional<QByteArray> content =
        IniFileContent(AWorkFolder + QStringLiteral("QuarvelUpdate.ini"));
    TConfiguracoes configuracoes;
    configuracoes.Transferencia = LoadTransferSettings(AWorkFolder, content.value_or(QByteArray()));
    try {
        configuracoes.Canal.emplace(AWorkFolder, content);
    } catch (const EQVError &error) {
        configuracoes.ProblemaSeguranca = error.Message();
    }
    return configuracoes;
}

QStringList TConfiguracoes::ArquivosProprios(const QString &AExecutable) const {
    const QFileInfo executable(AExecutable);
    QStringList proprios = {executable.fileName()};
    const QString &passwordFile = Transferencia.PasswordFile;
    if (!passwordFile.isEmpty() &&
        QFileInfo(passwordFile).absolutePath() == executable.absoluteDir().absolutePath())
        proprios.append(QFileInfo(passwordFile).fileName());
    return proprios;
}

QList<TChaveMinisign> TConfiguracoes::Chaves() const {
    if (!Canal)
        throw EQVError(ProblemaSeguranca);
    return Canal->Chaves();
}
