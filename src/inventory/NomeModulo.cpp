#include "inventory/NomeModulo.h"

#include <algorithm>

namespace {

bool IsBareFileName(const QString &AName) {
    const bool hasControl = std::any_of(AName.begin(), AName.end(), [](QChar ACharacter) {
        return ACharacter.category() == QChar::Other_Control;
    });
    return !hasControl && !AName.contains(u'\\') && !AName.contains(u'/') &&
           !AName.contains(u':') && AName != QLatin1String(".") && AName != QLatin1String("..");
}

bool IsModuleFileName(const QString &AName) {
    const bool moduleExtension = AName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) ||
                                 AName.endsWith(QLatin1String(".bpl"), Qt::CaseInsensitive);
    return moduleExtension && AName.size() > 4;
}

} // namespace

QString MotivoNomeRecusado(const QString &AModulo, const QStringList &AReservados) {
    if (!IsBareFileName(AModulo))
        return QStringLiteral("não é um nome simples de arquivo");
    if (!IsModuleFileName(AModulo))
        return QStringLiteral("só arquivos .exe e .bpl são módulos do sistema");
    if (AReservados.contains(AModulo, Qt::CaseInsensitive))
        return QStringLiteral("é um arquivo do próprio atualizador");
    return {};
}
