/*
 * Derives the settings from a single reading of the INI file, so that a change to it meanwhile
 * cannot mix two versions. Trouble with the signed channel does not stop the reading: its text is
 * kept, and Chaves raises it when the keys are asked for.
 */
#include "engine/Configuracoes.h"

#include "platform/QVError.h"
#include "platform/TIniFile.h"

#include <QDir>
#include <QFileInfo>

TConfiguracoes LeConfiguracoes(const QString &APastaTrabalho) {
    const std::optional<QByteArray> content =
        IniFileContent(APastaTrabalho + QStringLiteral("QuarvelUpdate.ini"));
    TConfiguracoes configuracoes;
    configuracoes.Transferencia =
        LoadTransferSettings(APastaTrabalho, content.value_or(QByteArray()));
    const QString pastaMetricas =
        IniTextValue(content.value_or(QByteArray()), QStringLiteral("Monitoramento"),
                     QStringLiteral("PastaMetricas"))
            .value_or(QString());
    // An empty value would resolve to the work folder itself. With /dados/ as that folder,
    // "metricas" gives /dados/metricas, and an absolute path stays.
    if (!pastaMetricas.isEmpty())
        configuracoes.PastaMetricas =
            QDir::cleanPath(QDir(APastaTrabalho).absoluteFilePath(pastaMetricas));
    try {
        configuracoes.Canal.emplace(APastaTrabalho, content);
    } catch (const EQVError &error) {
        configuracoes.ProblemaSeguranca = error.Message();
    }
    return configuracoes;
}

QStringList TConfiguracoes::ArquivosProprios(const QString &AExecutavel) const {
    const QFileInfo executable(AExecutavel);
    QStringList proprios = {executable.fileName()};
    const QString &passwordFile = Transferencia.PasswordFile;
    // Compares absolute paths as text, without resolving symbolic links.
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
